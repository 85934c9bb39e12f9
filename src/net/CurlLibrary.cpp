#include "CurlLibrary.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstring>
#include <string>

#ifndef QUORVEL_CURL_MODULE_FROM_BIN
#error "QUORVEL_CURL_MODULE_FROM_BIN must be defined by the build"
#endif

namespace {

const CurlFunctions *load()
{
    // Found from the program's own place: where the package puts it (for any prefix), where the
    // build tree keeps it (beside the folders of the programs and tests that load it), or beside
    // a copy of the program, as the command-line tests run it.
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return nullptr;
    std::string folder(self, std::size_t(length));
    folder.erase(folder.rfind('/') + 1);
    for (const char *relative :
         { QUORVEL_CURL_MODULE_FROM_BIN, "../modules/libquorvel-curl.so", "libquorvel-curl.so" }) {
        const std::string path = folder + relative;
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
