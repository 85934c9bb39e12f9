#include "CurlLibrary.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>
#include <string>

#if !defined(QUORVEL_CURL_MODULE) || !defined(QUORVEL_CURL_MODULE_IN_BUILD)
#error "QUORVEL_CURL_MODULE and QUORVEL_CURL_MODULE_IN_BUILD must be defined by the build"
#endif

namespace {

const CurlFunctions *load()
{
    // Where the build tree keeps it, next to the folder of the program (or test) that runs;
    // else where the package put it.
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string beside;
    if (length > 0) {
        beside.assign(self, std::size_t(length));
        beside.erase(beside.rfind('/') + 1);
        beside += QUORVEL_CURL_MODULE_IN_BUILD;
    }
    for (const std::string &path : { beside, std::string(QUORVEL_CURL_MODULE) }) {
        if (path.empty())
            continue;
        void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module)
            continue;
        using Table = const CurlFunctions *(*)();
        const auto table = reinterpret_cast<Table>(dlsym(module, kCurlFunctionsSymbol));
        const CurlFunctions *functions = table ? table() : nullptr;
        if (functions && functions->size == sizeof(CurlFunctions)) {
            // Also sets up OpenSSL; once per process, before any handle is made. The module
            // stays loaded for the rest of the process, as curl's global state wants.
            functions->globalInit(CURL_GLOBAL_DEFAULT);
            return functions;
        }
        dlclose(module);
    }
    return nullptr;
}

} // namespace

const CurlFunctions *curlFunctions()
{
    static const CurlFunctions *const functions = load();
    return functions;
}

bool isCurlLoaded()
{
    bool found = false;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "/libcurl"))
                *static_cast<bool *>(data) = true;
            return 0;
        },
        &found);
    return found;
}
