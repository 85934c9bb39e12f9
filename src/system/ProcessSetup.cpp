/*
 * Changes one signal disposition, which programs started from this process inherit.
 */
#include "ProcessSetup.h"

#include <csignal>

void prepareProcess()
{
    std::signal(SIGXFSZ, SIG_IGN);
}
