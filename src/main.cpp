// The launcher. The program itself (the window and the commands) is the module
// libquorvel-program.so, loaded from here; the launcher links neither Qt nor anything else but
// the C and C++ runtime. "quorvel --version" is answered here, so a deploy script that asks for
// the version waits for no library to be mapped, and everything else is handed on unchanged.

#include "cli/CommandArguments.h"
#include "system/ProgramModule.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

#ifndef QUORVEL_PROGRAM_MODULE_FROM_BIN
#error "QUORVEL_PROGRAM_MODULE_FROM_BIN must be defined by the build"
#endif

namespace {

constexpr char kModule[] = "libquorvel-program.so";
// EX_SOFTWARE: the installation is broken, which no later try or other input mends.
constexpr int kCannotStart = 70;

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 2 && isVersionArgument(argv[1])) {
        // Checked like every other result: a full disk or a closed pipe is a failure.
        const bool written = std::fputs("quorvel " QUORVEL_VERSION "\n", stdout) >= 0;
        return std::fflush(stdout) == 0 && written ? 0 : 1;
    }
    std::string problem;
    void *module = openProgramModule(kModule, QUORVEL_PROGRAM_MODULE_FROM_BIN, &problem);
    using ProgramMain = int (*)(int, char **);
    const auto programMain =
        module ? reinterpret_cast<ProgramMain>(dlsym(module, "quorvel_program_main")) : nullptr;
    if (!programMain) {
        if (module)
            problem = "it is of another build";
        std::fprintf(stderr,
                     "quorvel: the program's library %s could not be loaded (%s); install the "
                     "package again.\n",
                     kModule, problem.c_str());
        return kCannotStart;
    }
    return programMain(argc, argv);
}
