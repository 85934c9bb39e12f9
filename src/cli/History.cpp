/*
 * Moves a site's history out to a file or standard output, or back in from a file. execute()
 * chooses the direction by the first word. Either direction checks its own options, opens the
 * history through openHistory() and leaves the records to HistoryTransfer. An export hands over a
 * callback that writes each block of bytes and says why when it cannot, while an import hands over
 * the path and gets counts back. Failures at each stage turn into an exit code that tells bad
 * input from a history or an output that failed.
 */
#include "History.h"

#include "CommandContext.h"
#include "Console.h"
#include "history/HistoryTransfer.h"
#include "history/SubmissionHistory.h"
#include "indexnow/Announcement.h"
#include "system/SavedFile.h"
#include "text/PlainLine.h"

#include <QCoreApplication>
#include <QIODevice>

#include <memory>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("History", text);
}

} // namespace

// --format carries the default "jsonl", so value() returns that when the option is absent, while
// isSet() stays false. importFile() relies on this to refuse only a --format that was really
// given.
History::History()
    : Command(QStringLiteral("history"),
              tr("Exports a site's history to a file, or imports one (to move it between "
                 "machines or databases)"))
    , m_site(QStringLiteral("site"),
             tr("export: the site: its scheme, host and port, no path. Required. Example: "
                "--site https://www.example.org"),
             tr("URL"))
    , m_format(QStringLiteral("format"),
               tr("export: jsonl (one JSON object a line, the default) or csv. Example: "
                  "--format csv"),
               tr("FORMAT"), QStringLiteral("jsonl"))
    , m_output(QStringLiteral("output"),
               tr("export: the file to write, whole or not at all; without it the records go "
                  "to standard output. Example: --output history.jsonl"),
               tr("FILE"))
{ }

QString History::synopsis() const
{
    return QStringLiteral("history export --site URL [--format jsonl|csv] [--output FILE] "
                          "[--history FILE|URL]\n"
                          "       quorvel history import FILE [--history FILE|URL]");
}

QString History::description() const
{
    // The limits are worked out from HistoryExchange's constants in whole units: 1,073,741,824
    // bytes shifted by 30 give 1 GiB. A limit that is not a whole number of GiB or KiB would be
    // shown rounded down.
    return tr("\"export\" writes what the history keeps of a site: the URLs sent to each "
              "IndexNow engine of the site's host with the answer, the time and the lastmod; "
              "the IndexNow key of the host; and for Google the key file's path (never the "
              "key), the URL Inspection results and the inspections counted per property and "
              "day. Times are UTC to the millisecond. \"import\" adds the records of such a "
              "file to the history in one transaction: all of them, or none when a record is "
              "bad (its line is named). A record the history has already is not added again, "
              "so a file may be imported twice; of two keys for a host the later one stays, of "
              "two counts of a day the larger. The file is a regular file of at most %1 GiB, "
              "each record at most %2 KiB. A CSV export opens in a spreadsheet without running "
              "anything: a cell that begins with = + - @, a tab, a carriage return or ' gets a ' "
              "in front, and import takes one leading ' off every cell, so every value comes "
              "back exactly.")
        .arg(HistoryExchange::kMaxFileBytes >> 30)
        .arg(HistoryExchange::kMaxRecordBytes / 1024);
}

QStringList History::examples() const
{
    return {
        QStringLiteral("quorvel history export --site https://www.example.org > example.jsonl"),
        QStringLiteral("quorvel history export --site https://www.example.org --format csv "
                       "--output example.csv"),
        QStringLiteral("quorvel history import example.jsonl"),
    };
}

QStringList History::exitCodes() const
{
    // Whether a failed import ends with 1 or 2 is decided in importFile() by the badFile flag, so
    // these texts and that line belong together.
    return {
        tr("0    done"),
        tr("1    the history could not be read or written, or the export not written\n"
           "       (an import changed nothing)"),
        tr("2    bad usage, or a bad import file (nothing was imported)"),
    };
}

void History::addOptions(QCommandLineParser &parser)
{
    parser.addOptions({ m_site, m_format, m_output, historyOption() });
    // The two arguments are declared for both directions, for the help text. How many are allowed
    // differs, and each direction counts for itself.
    parser.addPositionalArgument(QStringLiteral("ACTION"), tr("export or import."),
                                 QStringLiteral("export|import"));
    parser.addPositionalArgument(QStringLiteral("FILE"), tr("import: the file to import."),
                                 QStringLiteral("[FILE]"));
}

int History::execute(const QCommandLineParser &parser, CommandContext &context)
{
    const QStringList positional = parser.positionalArguments();
    const QString action = positional.value(0);
    if (action == QLatin1String("export"))
        return exportSite(parser, context);
    if (action == QLatin1String("import"))
        return importFile(parser, context);
    if (action.isEmpty())
        return usageError(context, tr("say what to do: export or import."));
    return usageError(
        context,
        tr("unknown action \"%1\"; the actions are export and import.").arg(plainLine(action, 40)));
}

// Both directions need the history open, read and write: one that cannot be opened ends the
// command with its own exit code in `exitCode`.
std::unique_ptr<SubmissionHistory> History::openHistory(const QCommandLineParser &parser,
                                                        CommandContext &context, int &exitCode)
{
    // On success the caller owns the history and exitCode is left alone. On failure the result is
    // null and exitCode is set, so the caller returns it without printing anything more.
    HistoryLocation historyLocation;
    if (!findHistory(parser, context, historyLocation)) {
        exitCode = BadUsage;
        return nullptr;
    }
    auto history = std::make_unique<SubmissionHistory>(historyLocation);
    // Stricter than the google command, which goes on without a history file: here the history is
    // the very thing to read or write.
    if (!history->isOpen()) {
        // For a server historyUnusable() picks the exit code. A file that cannot be opened is a
        // plain Failure.
        exitCode = history->isServer() ? historyUnusable(context, *history)
                                       : fail(context, history->error(), Failure);
        return nullptr;
    }
    return history;
}

// All options are checked before the history is opened, so bad usage ends without touching it or
// the output.
int History::exportSite(const QCommandLineParser &parser, CommandContext &context)
{
    // The action counts as a positional argument too, so "export example.jsonl" has two and is
    // refused.
    if (parser.positionalArguments().size() > 1)
        return usageError(context, tr("export takes no file; --output FILE names one."));
    // Catches a missing --site and a repeated one alike. value() alone would quietly take the
    // last.
    if (parser.values(m_site).size() != 1)
        return usageError(context, tr("--site URL is required, once."));
    const QUrl origin(parser.value(m_site), QUrl::StrictMode);
    if (!Announcement::isOrigin(origin)) {
        return usageError(context,
                          tr("--site must be an http or https address of a host with no "
                             "path, such as https://www.example.org, not \"%1\".")
                              .arg(plainLine(parser.value(m_site), 100)));
    }
    HistoryExchange::Format format = HistoryExchange::Format::JsonLines;
    const QString formatName = parser.value(m_format);
    // The comparison is exact, so "CSV" in capitals is refused. jsonl needs no branch, as it is
    // preset above.
    if (formatName == QLatin1String("csv"))
        format = HistoryExchange::Format::Csv;
    else if (formatName != QLatin1String("jsonl"))
        return usageError(
            context, tr("--format is jsonl or csv, not \"%1\".").arg(plainLine(formatName, 40)));
    if (parser.values(m_output).size() > 1)
        return usageError(context, tr("--output may be given once."));

    int exitCode = Success;
    const std::unique_ptr<SubmissionHistory> opened = openHistory(parser, context, exitCode);
    if (!opened)
        return exitCode;
    SubmissionHistory &history = *opened;

    // Declared outside the callbacks, since the record count is still needed for the closing line
    // after the file is written.
    HistoryTransfer::Exported exported;
    if (parser.isSet(m_output)) {
        // The callback's result decides about the file: false makes the write fail, so an export
        // that breaks off halfway must not return true.
        const SavedFile saved =
            SavedFile::write(parser.value(m_output), [&](QIODevice &out, QString *why) {
                exported = HistoryTransfer::exportSite(
                    history, origin, format, [&out](const QByteArray &bytes, QString *writeWhy) {
                        // write() may take fewer bytes than asked, or return -1. Anything but the
                        // full count is a failure, or records would be missing unnoticed.
                        if (out.write(bytes) == bytes.size())
                            return true;
                        *writeWhy = out.errorString();
                        return false;
                    });
                // Only saved.error is printed below, so the export's own reason has to be passed
                // on through *why. A reason that is already there is kept.
                if (!exported.ok && why->isEmpty())
                    *why = exported.error;
                return exported.ok;
            });
        if (!saved.ok)
            return fail(context, saved.error, Failure);
    } else {
        Console &console = context.console;
        // Standard output cannot be taken back: when this fails partway, the records written
        // before stay written, and only the exit code and the message tell that the export is
        // incomplete.
        exported = HistoryTransfer::exportSite(
            history, origin, format, [&console](const QByteArray &bytes, QString *why) {
                if (console.outBytes(bytes))
                    return true;
                *why = tr("the records could not be written to standard output.");
                return false;
            });
        if (!exported.ok)
            return fail(context, exported.error, Failure);
    }
    // Goes to standard error, so that "export ... > example.jsonl" leaves nothing but records in
    // the file.
    context.console.error(tr("quorvel history: %1 records of %2 exported.")
                              .arg(exported.records)
                              .arg(origin.host(QUrl::FullyEncoded)));
    return Success;
}

int History::importFile(const QCommandLineParser &parser, CommandContext &context)
{
    // Options of the export are refused, not ignored, so nobody takes "--site" for a filter on
    // what is imported.
    if (parser.isSet(m_site) || parser.isSet(m_format) || parser.isSet(m_output))
        return usageError(context, tr("--site, --format and --output belong to export."));
    const QStringList positional = parser.positionalArguments();
    // Two means the action and one file. "import a.jsonl b.jsonl" has three and is refused before
    // the history is opened.
    if (positional.size() != 2)
        return usageError(context, tr("import takes one file: quorvel history import FILE."));

    int exitCode = Success;
    const std::unique_ptr<SubmissionHistory> opened = openHistory(parser, context, exitCode);
    if (!opened)
        return exitCode;
    SubmissionHistory &history = *opened;
    const HistoryTransfer::Imported imported =
        HistoryTransfer::importFile(history, positional.at(1));
    if (!imported.ok) {
        // A bad file is the user's input; a history that refuses is not.
        return fail(context, imported.error, imported.badFile ? BadUsage : Failure);
    }
    // Goes to standard output, unlike the count of an export, because an import writes no records
    // there that it could mix with.
    context.console.out(tr("Imported: %1 new, %2 already in the history.")
                            .arg(imported.added)
                            .arg(imported.present));
    return Success;
}
