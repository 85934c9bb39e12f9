#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class Command;

// The program without its window: "quorvel COMMAND [options]". main() asks isWanted() before it
// creates anything; when it says yes, run() does the rest in a QCoreApplication, which needs no
// display and loads no platform plugin.
namespace CommandLine {

// True when the arguments ask for the command line (wantsCommandLine() says which do).
bool isWanted(int argc, char *argv[]);

// Runs the command line and returns the exit code for main().
int run(int argc, char *argv[]);

// Every command, in the order "quorvel --help" lists them.
std::vector<std::unique_ptr<Command>> commands();

// The text of "quorvel --help".
QString helpText();

} // namespace CommandLine
