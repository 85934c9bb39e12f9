#pragma once

#include "startup/ProgramPlaces.h"

#include <QString>

class Console;
class Interruption;
class TickClock;

// What a command is given from outside: where to write, Ctrl-C, the clock, and where the
// program's files lie (the same places the window uses).
struct CommandContext
{
    Console &console;
    Interruption &interruption;
    TickClock &clock;
    // The folder that holds the program: engines.json is looked for there.
    QString programFolder;
    ProgramPlaces places;
};
