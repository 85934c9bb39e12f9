#pragma once

#include <curl/curl.h>

#include <cstddef>

// libcurl's functions as the HTTP client calls them. libcurl and the twenty-odd libraries it
// links (TLS, HTTP/2, IDN, LDAP, SSH, Kerberos ...) are mapped at the first request rather than at
// start-up, so a window that has made no request yet and "quorvel --version" do not pay for them
// (about 5 MiB and most of the dynamic loader's work). They come through a small module of the
// program's own, libquorvel-curl.so, which links libcurl as any program does: the package's
// dependency on libcurl is still worked out from what is linked.
struct CurlFunctions
{
    // The size of the table the module was built with; a module of another build is refused.
    std::size_t size;
    decltype(&curl_global_init) globalInit;
    decltype(&curl_multi_init) multiInit;
    decltype(&curl_multi_setopt) multiSetopt;
    decltype(&curl_multi_add_handle) multiAddHandle;
    decltype(&curl_multi_remove_handle) multiRemoveHandle;
    decltype(&curl_multi_socket_action) multiSocketAction;
    decltype(&curl_multi_info_read) multiInfoRead;
    decltype(&curl_multi_cleanup) multiCleanup;
    decltype(&curl_easy_init) easyInit;
    decltype(&curl_easy_setopt) easySetopt;
    decltype(&curl_easy_getinfo) easyGetinfo;
    decltype(&curl_easy_strerror) easyStrerror;
    decltype(&curl_easy_cleanup) easyCleanup;
    decltype(&curl_slist_append) slistAppend;
    decltype(&curl_slist_free_all) slistFreeAll;
};

// The name of the module's one function, which returns its table.
inline constexpr char kCurlFunctionsSymbol[] = "quorvel_curl_functions";

// The table, the module loaded (and curl set up) at the first call; nullptr when the module is
// missing or of another build, and then every request fails with "the network library could not
// start".
const CurlFunctions *curlFunctions();

// The table, for code that runs only once a handle was made from it.
inline const CurlFunctions &curl()
{
    return *curlFunctions();
}

// Whether libcurl is mapped into this process; what the start-up tests check.
bool isCurlLoaded();
