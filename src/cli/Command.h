#pragma once

#include "history/HistoryLocation.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

struct CommandContext;
class SubmissionHistory;

// One command of the command line ("quorvel submit ..."). A command declares its options and
// its help; the base parses the arguments, answers --help and reports bad usage, so every command
// reads and fails the same way. The work itself is done by the logic library; a command only
// turns options into calls and results into lines.
class Command
{
public:
    // The exit codes every command shares; a command may add its own between 3 and 125.
    enum ExitCode {
        Success = 0,
        Failure = 1, // the work was done and some of it failed
        BadUsage = 2, // bad options or input: nothing was done
        // EX_TEMPFAIL of sysexits.h: a server did not answer; the same run later may well work.
        TryAgain = 75,
        Interrupted = 130, // Ctrl-C, as shells report a program ended by SIGINT
    };

    virtual ~Command() = default;

    // "submit"
    QString name() const { return m_name; }
    // One line for the list of commands in "quorvel --help".
    QString summary() const { return m_summary; }

    // Runs the command on its arguments, those after its name, and returns the exit code.
    int run(const QStringList &arguments, CommandContext &context);

    // The full help text of the command: usage, description, options, examples, exit codes.
    QString helpText();

protected:
    Command(const QString &name, const QString &summary);

    // What follows "quorvel " in the usage line: "submit --profile NAME [--json]".
    virtual QString synopsis() const = 0;
    // A paragraph on what the command does.
    virtual QString description() const = 0;
    // Command lines to copy, one per line, each optionally followed by "  # what it does".
    virtual QStringList examples() const = 0;
    // "code  meaning" lines.
    virtual QStringList exitCodes() const = 0;
    // Adds the command's options (and positional arguments) to `parser`.
    virtual void addOptions(QCommandLineParser &parser) = 0;
    // Does the work once the arguments have parsed; returns the exit code.
    virtual int execute(const QCommandLineParser &parser, CommandContext &context) = 0;

    // Prints "quorvel NAME: message" and a hint to --help on standard error; returns BadUsage.
    int usageError(CommandContext &context, const QString &message) const;
    // Prints "quorvel NAME: message" on standard error and returns `code`.
    int fail(CommandContext &context, const QString &message, int code) const;

    // --history, for every command that opens the history; its words are the same in each.
    static QCommandLineOption historyOption();
    // --site, for the commands that announce a site; likewise.
    static QCommandLineOption siteOption();
    // The history a command uses: --history, else QUORVEL_HISTORY, else quorvel.sqlite beside
    // profiles.txt. False after telling the user what is wrong with the text given.
    bool findHistory(const QCommandLineParser &parser, CommandContext &context,
                     HistoryLocation &location) const;

    // Ends a command whose shared history (a server) could not be opened before anything was
    // done: 75 when no server answered (try again later), else 2. Going on without it would
    // send again what other machines sent.
    int historyUnusable(CommandContext &context, const SubmissionHistory &history) const;

private:
    void prepare(QCommandLineParser &parser);

    QString m_name;
    QString m_summary;
};
