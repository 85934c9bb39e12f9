/*
 * Dispatches one command line: run() answers help and version itself, otherwise looks the first
 * argument up among the objects from commands() and hands the match the remaining arguments with a
 * CommandContext. The help text, the lookup and the suggestions for a mistyped name draw on that
 * same list, so a command added there appears in all three. Results and errors leave through one
 * Console, whose write failures can turn a command's success into a failure.
 */
#include "CommandLine.h"

#include "CloseMatches.h"
#include "Command.h"
#include "CommandArguments.h"
#include "CommandContext.h"
#include "Console.h"
#include "Google.h"
#include "History.h"
#include "IndexNow.h"
#include "Interruption.h"
#include "Submit.h"
#include "history/SubmissionHistory.h"
#include "net/TickClock.h"

#include <QCoreApplication>

#include <cstring>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("CommandLine", text);
}

} // namespace

namespace CommandLine {

bool isWanted(int argc, char *argv[])
{
    return wantsCommandLine(argc, argv);
}

std::vector<std::unique_ptr<Command>> commands()
{
    // Filled by push_back because a braced list would not compile: its elements can only be
    // copied, and a unique_ptr cannot be.
    std::vector<std::unique_ptr<Command>> all;
    all.push_back(std::make_unique<Submit>());
    all.push_back(std::make_unique<IndexNow>());
    all.push_back(std::make_unique<Google>());
    all.push_back(std::make_unique<History>());
    return all;
}

QString helpText()
{
    QString text = tr("Usage: quorvel [COMMAND [OPTIONS]]\n"
                      "\n"
                      "Without a command Quorvel opens its window. With one it works without a "
                      "window\nor a display: results go to standard output, progress and errors "
                      "to standard\nerror, and the exit code tells scripts how it went.\n"
                      "\n"
                      "Commands:");
    // The negative width pads on the right: an eight-letter name gets two spaces, so summaries
    // start after 14 characters unless a name is longer than ten.
    for (const auto &command : commands())
        text += QStringLiteral("\n  %1  %2").arg(command->name(), -10).arg(command->summary());
    text += tr("\n"
               "\n"
               "Options:\n"
               "  -h, --help     Shows this help; \"quorvel COMMAND --help\" shows a command's.\n"
               "  -v, --version  Shows the version.\n"
               "\n"
               "Examples:\n"
               "  quorvel                                  # opens the window\n"
               "  quorvel submit --profile \"My site\"       # tells every engine\n"
               "  quorvel indexnow --site https://www.example.org --key KEY\n"
               "  quorvel google submit --site https://www.example.org --credentials key.json\n"
               "  quorvel history export --site https://www.example.org > example.jsonl\n"
               "  quorvel submit --help\n"
               "\n"
               "See also: man quorvel");
    return text;
}

int run(int argc, char *argv[])
{
    // Must exist before arguments() and applicationDirPath() are called below.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorvel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORVEL_VERSION));

    // Two runs on one machine take turns at the history's write lock, each for as long as it
    // records a post; under load that can pass the window's short wait, and a run that gives
    // up would go on without the history (or stop at a claim). Ctrl-C still ends the wait at
    // its end.
    SubmissionHistory::setBusyWait(std::chrono::seconds(10));

    Console console;
    const QStringList arguments = QCoreApplication::arguments();
    // value() gives an empty string when there is no first argument, where an index would be out
    // of range.
    const QString first = arguments.value(1);
    const QByteArray firstBytes = first.toLocal8Bit();
    // Only the first argument is tested, so in "quorvel submit --help" the option reaches the
    // command.
    if (isHelpArgument(firstBytes.constData())) {
        console.out(helpText());
        return Command::Success;
    }
    if (isVersionArgument(firstBytes.constData())) {
        console.out(QStringLiteral("quorvel %1").arg(QCoreApplication::applicationVersion()));
        return Command::Success;
    }

    auto all = commands();
    for (const auto &command : all) {
        if (command->name() != first)
            continue;
        Interruption interruption;
        const QString programFolder = QCoreApplication::applicationDirPath();
        CommandContext context { console, interruption, TickClock::system(), programFolder,
                                 ProgramPlaces::find(programFolder) };
        // mid(2) drops the program and command names: "quorvel google submit --site X" passes on
        // "submit --site X".
        const int code = command->run(arguments.mid(2), context);
        // Asked after run() because outputFailed() writes what is still held. Only Success is
        // replaced; a command's own code, say 3, tells a script more and stays.
        if (console.outputFailed() && code == Command::Success) {
            console.error(tr("quorvel %1: the results could not be written to standard output.")
                              .arg(command->name()));
            return Command::Failure;
        }
        return code;
    }

    QStringList names;
    for (const auto &command : all)
        names.append(command->name());
    const QStringList close = closeMatches(first, names);
    // Both texts go into one arg() call, so a "%2" typed by the user is not taken for a
    // placeholder.
    console.error(close.isEmpty() ? tr("quorvel: unknown command \"%1\"; the commands are: %2.")
                                        .arg(first, names.join(QLatin1String(", ")))
                                  : tr("quorvel: unknown command \"%1\"; did you mean %2?")
                                        .arg(first, close.join(QLatin1String(", "))));
    console.error(tr("Try 'quorvel --help'."));
    return Command::BadUsage;
}

} // namespace CommandLine
