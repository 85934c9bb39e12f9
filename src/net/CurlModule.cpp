// The module the HTTP client loads at its first request: it links libcurl, and hands over its
// functions as one table.
#include "CurlLibrary.h"

extern "C" __attribute__((visibility("default"))) const CurlFunctions *quorvel_curl_functions()
{
    static const CurlFunctions functions {
        sizeof(CurlFunctions),     &curl_global_init,      &curl_multi_init,
        &curl_multi_setopt,        &curl_multi_add_handle, &curl_multi_remove_handle,
        &curl_multi_socket_action, &curl_multi_info_read,  &curl_multi_cleanup,
        &curl_easy_init,           &curl_easy_setopt,      &curl_easy_getinfo,
        &curl_easy_strerror,       &curl_easy_cleanup,     &curl_slist_append,
        &curl_slist_free_all,
    };
    return &functions;
}
