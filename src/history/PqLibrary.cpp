#include "history/PqLibrary.h"

#include <dlfcn.h>

namespace {

// The soname Debian's libpq5 installs and Qt's driver links.
constexpr char kLibrary[] = "libpq.so.5";

const PqFunctions *load()
{
    // Stays loaded for the rest of the process, as the driver's connections use it.
    void *library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return nullptr;
    static PqFunctions functions {
        reinterpret_cast<decltype(&PQpingParams)>(dlsym(library, "PQpingParams")),
        reinterpret_cast<decltype(&PQstatus)>(dlsym(library, "PQstatus")),
    };
    if (!functions.pingParams || !functions.status)
        return nullptr;
    return &functions;
}

} // namespace

const PqFunctions *pqFunctions()
{
    static const PqFunctions *const functions = load();
    return functions;
}
