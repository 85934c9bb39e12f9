#include "CurlLibrary.h"

#include "system/ProgramModule.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>

#ifndef QUORVEL_CURL_MODULE_FROM_BIN
#error "QUORVEL_CURL_MODULE_FROM_BIN must be defined by the build"
#endif

namespace {

const CurlFunctions *load()
{
    void *module = openProgramModule("libquorvel-curl.so", QUORVEL_CURL_MODULE_FROM_BIN);
    if (!module)
        return nullptr;
    using Table = const CurlFunctions *(*)();
    const auto table = reinterpret_cast<Table>(dlsym(module, kCurlFunctionsSymbol));
    const CurlFunctions *functions = table ? table() : nullptr;
    if (!functions || functions->size != sizeof(CurlFunctions)) {
        dlclose(module);
        return nullptr;
    }
    // Also sets up OpenSSL; once per process, before any handle is made. The module stays
    // loaded for the rest of the process, as curl's global state wants.
    functions->globalInit(CURL_GLOBAL_DEFAULT);
    return functions;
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
