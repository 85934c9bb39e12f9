#pragma once

#include <string>

// Opens one of the program's own modules (shared objects it loads when it needs them, rather
// than at start-up), looking where each layout keeps them, seen from the folder of the running
// program: `installedFromBin` (where the package puts it, relative to the program's folder, so
// that an installation under any prefix finds its own), then the build tree's modules/ folder
// beside the folders of the programs and tests, then the program's own folder, for a copy of the
// program with its modules beside it. No Qt in here: the launcher in main.cpp uses it before any
// of Qt is loaded. Returns the dlopen() handle, or nullptr with the reason in *error (when given):
// the loader's words for a module that is there but cannot be loaded (a library it needs is
// missing), else that it was found nowhere.
void *openProgramModule(const char *fileName, const char *installedFromBin,
                        std::string *error = nullptr);
