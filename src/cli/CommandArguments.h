#pragma once

// What the first argument asks of the program. No Qt in here: the launcher answers --version
// before any of Qt is loaded.

bool isHelpArgument(const char *argument);
bool isVersionArgument(const char *argument);

// True when the arguments ask for the command line rather than the window: a first argument
// that is not an option (a command, known or mistyped), or --help or --version. Anything else,
// such as Qt's own window options ("-platform offscreen"), leaves the program to its window.
bool wantsCommandLine(int argc, char *argv[]);
