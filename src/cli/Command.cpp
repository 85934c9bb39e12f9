/*
 * Gives each command one way to parse, explain itself and fail. run() builds a parser through
 * prepare(), parses, and ends with the help text, a usage error or the subclass's execute().
 * helpText() goes through the same prepare() and joins Qt's option list with the texts the
 * subclass supplies. The remaining helpers give commands shared options, a shared choice of
 * history, and matching error lines and exit codes.
 */
#include "Command.h"

#include "CommandContext.h"
#include "Console.h"
#include "history/SubmissionHistory.h"

#include <QCoreApplication>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("Command", text);
}

// Built and translated once, on the first call; prepare() and run() both use this same option.
const QCommandLineOption &helpOption()
{
    static const QCommandLineOption option({ QStringLiteral("h"), QStringLiteral("help") },
                                           tr("Shows this help and exits."));
    return option;
}

// Help lines stay within a terminal of 80 columns, as Qt lays out the options.
constexpr int kHelpWidth = 79;

QString wrapped(const QString &paragraph, int width)
{
    QString text;
    qsizetype lineLength = 0;
    for (const QString &word : paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The 1 counts the space before the word. At width 10, "aaaa bbbb" fills 9 and "cc" would
        // make 12, so it starts a new line. A word longer than the width is never cut; it gets a
        // line to itself.
        if (lineLength > 0 && lineLength + 1 + word.size() > width) {
            text += QLatin1Char('\n');
            lineLength = 0;
        } else if (lineLength > 0) {
            text += QLatin1Char(' ');
            ++lineLength;
        }
        text += word;
        lineLength += word.size();
    }
    return text;
}

} // namespace

Command::Command(const QString &name, const QString &summary)
    : m_name(name)
    , m_summary(summary)
{ }

void Command::prepare(QCommandLineParser &parser)
{
    // Added first, so it heads the option list in the help.
    parser.addOption(helpOption());
    addOptions(parser);
}

int Command::run(const QStringList &arguments, CommandContext &context)
{
    QCommandLineParser parser;
    prepare(parser);
    // The parser skips the first entry, which is normally the program.
    const QStringList forParser = QStringList { QStringLiteral("quorvel ") + m_name } + arguments;
    // parse() only reports a fault, where process() would print its own message and end the
    // program; this way the command chooses the wording and the exit code.
    const bool parsed = parser.parse(forParser);
    // Help is given even when other options are wrong: the user is asking how to get them right.
    if (parser.isSet(helpOption())) {
        context.console.out(helpText());
        return Success;
    }
    if (!parsed)
        return usageError(context, parser.errorText());
    return execute(parser, context);
}

QString Command::helpText()
{
    QCommandLineParser parser;
    prepare(parser);
    // Qt lays out the options; the usage line and the sections around them are the command's.
    QString options = parser.helpText();
    // Drops the usage line that Qt puts before the options. Positional arguments come after them
    // in Qt's text and are kept.
    options = options.mid(options.indexOf(QLatin1String("Options:")));

    QString text = tr("Usage: quorvel %1").arg(synopsis()) + QLatin1String("\n\n")
        + wrapped(description(), kHelpWidth) + QLatin1String("\n\n") + options.trimmed()
        + QLatin1String("\n\n") + tr("Examples:");
    for (const QString &example : examples())
        text += QLatin1String("\n  ") + example;
    text += QLatin1String("\n\n") + tr("Exit codes:");
    for (const QString &code : exitCodes())
        text += QLatin1String("\n  ") + code;
    return text;
}

int Command::usageError(CommandContext &context, const QString &message) const
{
    // Both values go into one arg() call, so a "%1" inside the message, which may quote what the
    // user typed, is left as it is.
    context.console.error(QStringLiteral("quorvel %1: %2").arg(m_name, message));
    context.console.error(tr("Try 'quorvel %1 --help'.").arg(m_name));
    return BadUsage;
}

int Command::fail(CommandContext &context, const QString &message, int code) const
{
    context.console.error(QStringLiteral("quorvel %1: %2").arg(m_name, message));
    return code;
}

QCommandLineOption Command::historyOption()
{
    return QCommandLineOption(
        QStringLiteral("history"),
        tr("Where the history is kept: an SQLite file, or a PostgreSQL database that several "
           "machines share, as postgresql://user@host:port/dbname (the password from PGPASSWORD "
           "or ~/.pgpass, never here). Without it, $QUORVEL_HISTORY, else quorvel.sqlite beside "
           "profiles.txt. Example: --history postgresql://ci@db.example.org/quorvel"),
        tr("FILE|URL"));
}

QCommandLineOption Command::siteOption()
{
    return QCommandLineOption(QStringLiteral("site"),
                              tr("The site: its scheme, host and port, no path. Required. "
                                 "Example: --site https://www.example.org"),
                              tr("URL"));
}

bool Command::findHistory(const QCommandLineParser &parser, CommandContext &context,
                          HistoryLocation &location) const
{
    // Built anew from the same function that declared it; the parser looks options up by name, so
    // the two need not be the same object.
    const QCommandLineOption option = historyOption();
    if (parser.values(option).size() > 1) {
        usageError(context, tr("--history may be given once."));
        return false;
    }
    QString error;
    const bool chosen = parser.isSet(option)
        ? HistoryLocation::parse(parser.value(option), location, error)
        : HistoryLocation::choose({}, SubmissionHistory::filePathBeside(context.places.profileFile),
                                  location, error);
    // The prefix names the option only when its text was at fault; otherwise the history was
    // chosen without it, and blaming --history would mislead.
    if (!chosen) {
        if (parser.isSet(option))
            error = QStringLiteral("--history: ") + error;
        usageError(context, error);
        return false;
    }
    return true;
}

int Command::historyUnusable(CommandContext &context, const SubmissionHistory &history) const
{
    return fail(context, history.error(),
                history.failure() == SubmissionHistory::Failure::Unreachable ? TryAgain : BadUsage);
}
