/*
 * Classifies the first argument by exact, case-sensitive comparison with fixed words;
 * wantsCommandLine() builds on the two option tests.
 */
#include "CommandArguments.h"

#include <cstring>
#include <initializer_list>

namespace {

bool isOneOf(const char *argument, std::initializer_list<const char *> words)
{
    for (const char *word : words) {
        if (std::strcmp(argument, word) == 0)
            return true;
    }
    return false;
}

} // namespace

bool isHelpArgument(const char *argument)
{
    return isOneOf(argument, { "-h", "--help", "-?", "--help-all" });
}

bool isVersionArgument(const char *argument)
{
    return isOneOf(argument, { "-v", "--version" });
}

bool wantsCommandLine(int argc, char *argv[])
{
    if (argc < 2 || !argv[1])
        return false;
    const char *first = argv[1];
    // An empty first argument also counts as a command: its first character is the terminating
    // null, not '-'.
    return first[0] != '-' || isHelpArgument(first) || isVersionArgument(first);
}
