#include "system/ProgramModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <string>

void *openProgramModule(const char *fileName, const char *installedFromBin, std::string *error)
{
    std::string problem; // why the first place that holds the module could not load it
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        if (error)
            *error = "the program cannot find its own folder";
        return nullptr;
    }
    std::string folder(self, std::size_t(length));
    folder.erase(folder.rfind('/') + 1);
    for (const std::string &relative :
         { std::string(installedFromBin), "../modules/" + std::string(fileName),
           std::string(fileName) }) {
        const std::string path = folder + relative;
        // Bound as the dynamic loader binds the libraries of any program it starts: a function
        // when it is first called. RTLD_NOW also bound at once every function of every library
        // the module brings that is not bound at load anyway (GLib, FreeType, HarfBuzz, X11 ...):
        // 5 million instructions before the window could show, for functions mostly never
        // called. A library that is missing still fails here.
        if (void *module = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL))
            return module;
        // Of the places that hold the module, the first says why it cannot be loaded.
        if (const char *why = dlerror(); why && problem.empty() && access(path.c_str(), F_OK) == 0)
            problem = why;
    }
    if (error)
        *error = problem.empty() ? "it is not where the program looks for it" : problem;
    return nullptr;
}
