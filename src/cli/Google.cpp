/*
 * Turns one command line into a GoogleRun plan, carries the plan out and prints what the run
 * reports. execute() checks the action and the options, reads the key, the engine catalogue and
 * the history, gathers the pages and only then starts the run. The run speaks through signals,
 * whose handlers print a line of text or a JSON object as each result comes in, while an event
 * loop holds execute() until the run is finished. The run's outcome then decides the exit code.
 */
#include "Google.h"

#include "CommandContext.h"
#include "Console.h"
#include "Interruption.h"
#include "google/GoogleHttpTransport.h"
#include "google/GoogleRun.h"
#include "google/GoogleSession.h"
#include "google/ServiceAccountKey.h"
#include "history/SubmissionHistory.h"
#include "indexnow/Announcement.h"
#include "submission/EngineCatalogue.h"
#include "system/RegularFile.h"
#include "text/PlainLine.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// A free function, so that helpers outside the class can translate under the context "Google".
QString tr(const char *text)
{
    return QCoreApplication::translate("Google", text);
}

// One URL a line: room for far more pages than a day's 2,000 inspections, while a file that is
// something else entirely is not read whole.
constexpr qint64 kMaxUrlListBytes = 8LL * 1024 * 1024;

const QString kEnvironmentKey = QStringLiteral("GOOGLE_APPLICATION_CREDENTIALS");

// The compact form has no line breaks, which keeps each object on a line of its own.
void printJson(Console &console, const QJsonObject &object)
{
    console.out(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

// Converts to UTC and drops the seconds: 09:05:40 at +01:00 on 2026-12-01 is shown as "2026-12-01
// 08:05 UTC". The quotes in the format keep the letters of UTC from being read as format codes. An
// invalid time would give an empty string, so callers test for that first.
QString shownTime(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'"));
}

// An invalid time becomes JSON null, so a reader of the output need not treat an empty string as a
// special case.
QJsonValue timeOrNull(const QDateTime &time)
{
    return time.isValid() ? QJsonValue(time.toUTC().toString(Qt::ISODate)) : QJsonValue();
}

// Null says that no count is known, which is not the same as a count of 0.
QJsonValue countOrNull(const std::optional<qint64> &count)
{
    return count ? QJsonValue(*count) : QJsonValue();
}

// The lines of a URL list from a regular file or standard input, at most kMaxUrlListBytes.
QStringList readUrlList(const QString &source, QString *error)
{
    // A failure sets *error and returns an empty list. An empty list with *error untouched means
    // that the source was read but names no URL, so the caller has to look at the error, not at
    // the size.
    QByteArray bytes;
    if (source == QLatin1String("-")) {
        QFile in;
        // Descriptor 0 is standard input. QFile does not close a descriptor it was handed, so the
        // end of this block leaves it open.
        if (!in.open(0, QIODevice::ReadOnly)) {
            *error = tr("standard input cannot be read.");
            return {};
        }
        // Input from a pipe can arrive in pieces, hence the loop. It reads at most one byte past
        // the limit: with exactly 8,388,608 bytes in hand it asks for one more, and if that byte
        // comes, the size check below knows the list is too long. A list of exactly the limit
        // passes.
        while (bytes.size() <= kMaxUrlListBytes) {
            const QByteArray chunk = in.read(kMaxUrlListBytes + 1 - bytes.size());
            if (chunk.isEmpty())
                break;
            bytes += chunk;
        }
    } else {
        RegularFileRead read = readRegularFile(source, kMaxUrlListBytes);
        if (read.missing) {
            *error = tr("%1 does not exist.").arg(source);
            return {};
        }
        if (!read.error.isEmpty()) {
            *error = tr("%1 cannot be read: %2").arg(source, read.error);
            return {};
        }
        bytes = std::move(read.bytes);
        // A file that was cut goes into the same size check as standard input, so both sources end
        // in the same message and no list is used without its tail.
        if (read.cutShort)
            bytes.append('x'); // over the limit, told below
    }
    // The shift by 20 turns bytes into MiB for the message: 8,388,608 becomes 8.
    if (bytes.size() > kMaxUrlListBytes) {
        *error = tr("%1 holds more than %2 MiB.").arg(source).arg(kMaxUrlListBytes >> 20);
        return {};
    }
    QStringList urls;
    for (const QString &line : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
        const QString url = line.trimmed();
        if (!url.isEmpty() && !url.startsWith(QLatin1Char('#')))
            urls.append(url);
    }
    return urls;
}

// Joins the parts with commas after the path. Unknown times and counts are said in words, while
// the two flags appear only when they are set. A new sitemap may read: "submitted 2026-12-01 08:05
// UTC, Google has not read it yet, pending, URLs not counted yet, errors not counted, warnings not
// counted".
QString sitemapLine(const GoogleSitemapStatus &status)
{
    QStringList parts;
    parts.append(status.lastSubmitted.isValid()
                     ? tr("submitted %1").arg(shownTime(status.lastSubmitted))
                     : tr("never submitted"));
    parts.append(status.lastDownloaded.isValid()
                     ? tr("read by Google %1").arg(shownTime(status.lastDownloaded))
                     : tr("Google has not read it yet"));
    if (status.isPending)
        parts.append(tr("pending"));
    if (status.isSitemapsIndex)
        parts.append(tr("sitemap index"));
    QStringList types;
    // A type without a count is left out here, whereas the JSON output keeps it with null.
    for (const GoogleSitemapStatus::Content &content : status.contents) {
        if (content.submitted)
            types.append(QStringLiteral("%1 %2").arg(*content.submitted).arg(content.type));
    }
    const auto total = status.submittedTotal();
    // The breakdown is added only for two or more counted types. A total of 150 with "120 web" and
    // "30 image" reads "150 URLs (120 web, 30 image)", while a single type gives just the total.
    parts.append(total ? (types.size() > 1
                              ? tr("%1 URLs (%2)").arg(*total).arg(types.join(QLatin1String(", ")))
                              : tr("%1 URLs").arg(*total))
                       : tr("URLs not counted yet"));
    parts.append(status.errors ? tr("%1 errors").arg(*status.errors) : tr("errors not counted"));
    parts.append(status.warnings ? tr("%1 warnings").arg(*status.warnings)
                                 : tr("warnings not counted"));
    return plainLine(status.path, 2000) + QStringLiteral(": ") + parts.join(QLatin1String(", "));
}

// Puts the verdict right after the URL and the coverage in brackets, then adds the rest as clauses
// set off by semicolons. The crawl clause is there in either case, and the canonical and the
// blocks only when there is something to tell.
QString inspectionLine(const GoogleInspection &inspection)
{
    QString line =
        plainLine(inspection.url, 2000) + QStringLiteral(": ") + inspection.verdictWords();
    if (!inspection.coverageState.isEmpty())
        line += QStringLiteral(" (") + plainLine(inspection.coverageState) + QLatin1Char(')');
    line += inspection.lastCrawlTime.isValid()
        ? tr("; last crawled %1").arg(shownTime(inspection.lastCrawlTime))
        : tr("; never crawled");
    // The text line mentions a canonical only when otherCanonical() returns one. The JSON object
    // carries googleCanonical as it is instead.
    const QString canonical = inspection.otherCanonical();
    if (!canonical.isEmpty())
        line += tr("; Google's canonical: %1").arg(plainLine(canonical, 2000));
    for (const QString &block : inspection.blocks())
        line += QStringLiteral("; ") + block;
    return line;
}

} // namespace

// An option with a value name, such as FILE, takes a value. --again and --json have none and are
// plain switches, which is why execute() asks isSet() for them.
Google::Google()
    : Command(QStringLiteral("google"),
              tr("Submits sitemaps to Google Search Console and checks pages there"))
    , m_site(siteOption())
    , m_credentials(QStringLiteral("credentials"),
                    tr("The service account's JSON key file. Without it the file named by "
                       "GOOGLE_APPLICATION_CREDENTIALS is used. Example: --credentials "
                       "~/keys/announcer.json"),
                    tr("FILE"))
    , m_sitemap(QStringLiteral("sitemap"),
                tr("submit: a sitemap of the site to submit; may be given more than once. "
                   "Without it the sitemaps named in robots.txt are submitted, else "
                   "/sitemap.xml. Example: --sitemap https://www.example.org/sitemap.xml"),
                tr("URL"))
    , m_urls(QStringLiteral("urls"),
             tr("inspect: a file with one URL a line, or - for standard input. Example: --urls "
                "pages.txt"),
             tr("FILE"))
    , m_announcedSince(QStringLiteral("announced-since"),
                       tr("inspect: the pages of the site that an IndexNow engine received on or "
                          "after this date (UTC), from the history. Example: --announced-since "
                          "2026-12-01"),
                       tr("DATE"))
    , m_again(QStringLiteral("again"),
              tr("inspect: asks also about pages inspected in the last 24 hours. Example: "
                 "--again"))
    , m_json(QStringLiteral("json"),
             tr("Prints one JSON object a line instead of text. Example: --json"))
{ }

QString Google::synopsis() const
{
    return QStringLiteral("google submit|status|inspect --site URL [--credentials FILE] "
                          "[--sitemap URL]... [--urls FILE|-] [--announced-since DATE] [URL]... "
                          "[--again] [--json] [--history FILE|URL]");
}

QString Google::description() const
{
    // The two limits come from InspectionQuota, so the help text follows when those constants
    // change.
    return tr("Works with Google Search Console as a service account. \"submit\" submits the "
              "site's sitemaps; \"status\" shows, per sitemap, when it was submitted and last "
              "read by Google, whether it is pending, how many URLs it has, and its errors and "
              "warnings; \"inspect\" asks URL Inspection whether each page is on Google, its "
              "coverage, and when Google last crawled it. The property is the site's URL-prefix "
              "property, else a domain property that covers its host. A page inspected in the "
              "last 24 hours is not asked again (--again does), and Google's %1 inspections a day "
              "and %2 a minute per property are counted in the history (quorvel.sqlite) and kept "
              "to. The key file is read once; neither it nor the access token is ever shown or "
              "written. Progress goes to standard error when it is a terminal.")
        .arg(InspectionQuota::kPerDay)
        .arg(InspectionQuota::kPerMinute);
}

QStringList Google::examples() const
{
    return {
        QStringLiteral("quorvel google submit --site https://www.example.org --credentials "
                       "key.json"),
        QStringLiteral("GOOGLE_APPLICATION_CREDENTIALS=key.json quorvel google status --site "
                       "https://www.example.org"),
        QStringLiteral("quorvel google inspect --site https://www.example.org "
                       "https://www.example.org/news --json"),
        QStringLiteral("quorvel google inspect --site https://www.example.org --announced-since "
                       "2026-12-01"),
    };
}

QStringList Google::exitCodes() const
{
    // The numbers are typed out in these texts. A change to GoogleExitCode, or to the switch at
    // the end of execute(), has to be repeated here.
    return {
        tr("0    done (also when every page was checked in the last 24 hours)"),
        tr("1    Google refused some call (a sitemap, a page)"),
        tr("2    bad usage or input, no credentials, or the history's server refused\n"
           "     the login or the tables (nothing was sent)"),
        tr("3    Google refused the account, the key or the property"),
        tr("4    no sitemap or URL found at all"),
        tr("75   try again later: the day's inspections are used, Google is busy or\n"
           "     failing, or there is no connection (to Google or the history's server)"),
        tr("130  interrupted by Ctrl-C"),
    };
}

void Google::addOptions(QCommandLineParser &parser)
{
    parser.addOptions({ m_site, m_credentials, m_sitemap, m_urls, m_announcedSince, m_again, m_json,
                        historyOption() });
    // QCommandLineParser uses these declarations for its help text only. It does not check the
    // number or the values of positional arguments, so execute() does that itself.
    parser.addPositionalArgument(QStringLiteral("ACTION"), tr("submit, status or inspect."),
                                 QStringLiteral("submit|status|inspect"));
    parser.addPositionalArgument(QStringLiteral("URL"), tr("inspect: pages to check."),
                                 QStringLiteral("[URL...]"));
}

// Returns the exit code of the whole command. Each check returns at once when it fails, so the run
// starts only with a complete plan. The signal handlers capture locals of this function by
// reference, which holds because the function does not return before the run has ended.
int Google::execute(const QCommandLineParser &parser, CommandContext &context)
{
    Console &console = context.console;
    const bool json = parser.isSet(m_json);
    const QStringList positional = parser.positionalArguments();
    // value(0) gives an empty string when no argument was given, and that case gets its own
    // message below.
    const QString actionName = positional.value(0);
    GoogleRun::Plan plan;
    if (actionName == QLatin1String("submit"))
        plan.action = GoogleRun::Action::Submit;
    else if (actionName == QLatin1String("status"))
        plan.action = GoogleRun::Action::Status;
    else if (actionName == QLatin1String("inspect"))
        plan.action = GoogleRun::Action::Inspect;
    else if (actionName.isEmpty())
        return usageError(context, tr("say what to do: submit, status or inspect."));
    else
        return usageError(context,
                          tr("unknown action \"%1\"; the actions are submit, status and "
                             "inspect.")
                              .arg(actionName.left(40)));
    // What follows the action: "inspect A B" leaves A and B, and the action alone leaves an empty
    // list.
    const QStringList urls = positional.mid(1);
    const bool inspect = plan.action == GoogleRun::Action::Inspect;
    // An option of another action is refused rather than ignored: "status --again" ends here as
    // bad usage.
    if (!inspect
        && (!urls.isEmpty() || parser.isSet(m_urls) || parser.isSet(m_announcedSince)
            || parser.isSet(m_again)))
        return usageError(context,
                          tr("pages, --urls, --announced-since and --again belong to "
                             "inspect."));
    if (plan.action != GoogleRun::Action::Submit && parser.isSet(m_sitemap))
        return usageError(context, tr("--sitemap belongs to submit."));

    if (!parser.isSet(m_site))
        return usageError(context, tr("--site URL is required."));
    // StrictMode keeps QUrl from repairing a malformed address, so the user is told about it
    // instead of getting a run for a site they did not type.
    const QUrl origin(parser.value(m_site), QUrl::StrictMode);
    if (!Announcement::isOrigin(origin)) {
        return usageError(context,
                          tr("--site must be an http or https address of a host with no "
                             "path, such as https://www.example.org, not \"%1\".")
                              .arg(parser.value(m_site)));
    }
    plan.site = origin;
    // Holds every --sitemap in the order given. For submit an empty list leaves the choice of
    // sitemaps to the run.
    plan.sitemaps = parser.values(m_sitemap);
    plan.again = parser.isSet(m_again);

    // The key: named, or where Google's own tools look.
    QString keyPath = parser.value(m_credentials);
    // An empty --credentials value counts as none given, so it falls back to the environment too.
    if (keyPath.isEmpty())
        keyPath = qEnvironmentVariable(qPrintable(kEnvironmentKey));
    if (keyPath.isEmpty()) {
        return usageError(context,
                          tr("no service account key: give --credentials FILE or set %1 "
                             "to the key file's path.")
                              .arg(kEnvironmentKey));
    }
    ServiceAccountKey::Loaded key = ServiceAccountKey::readFile(keyPath);
    if (!key.error.isEmpty())
        return fail(context, key.error, BadUsage);

    const EngineCatalogue::Loaded catalogue =
        EngineCatalogue::loadFromFolder(context.programFolder);
    if (!catalogue.error.isEmpty())
        return fail(context, catalogue.error, BadUsage);

    HistoryLocation historyLocation;
    if (!findHistory(parser, context, historyLocation))
        return BadUsage;
    SubmissionHistory history(historyLocation);
    // A history on a server that cannot be reached or used ends the command. A history file that
    // cannot be opened only brings the warning below, and the run then gets a null history.
    if (!history.isOpen() && history.isServer())
        return historyUnusable(context, history);
    if (!history.isOpen()) {
        console.error(tr("quorvel google: %1; inspections are neither counted nor remembered.")
                          .arg(history.error()));
    }

    if (inspect) {
        // value() would quietly take the last of several, so a second --urls is refused.
        if (parser.values(m_urls).size() > 1)
            return usageError(context, tr("--urls may be given once."));
        // The sources add up in a fixed order: pages from the command line, then the list, then
        // the history. A page named by two of them is in the plan twice, since nothing is filtered
        // here.
        plan.urls = urls;
        if (parser.isSet(m_urls)) {
            QString error;
            const QStringList listed = readUrlList(parser.value(m_urls), &error);
            if (!error.isEmpty())
                return usageError(context, QStringLiteral("--urls: ") + error);
            plan.urls += listed;
        }
        if (parser.isSet(m_announcedSince)) {
            // Text in another form gives an invalid date, and so does a day that does not exist,
            // such as 2026-02-30.
            const QDate since = QDate::fromString(parser.value(m_announcedSince), Qt::ISODate);
            if (!since.isValid()) {
                return usageError(context,
                                  tr("--announced-since must be a date such as "
                                     "2026-12-01, not \"%1\".")
                                      .arg(parser.value(m_announcedSince)));
            }
            // 2026-12-01 becomes 2026-12-01 00:00 UTC, so the named day itself is included. The
            // fully encoded host is the ASCII form, in which an international name begins with
            // "xn--".
            plan.urls +=
                history.announcedSince(origin.host(QUrl::FullyEncoded), since.startOfDay(Qt::UTC));
        }
        // Reached, for example, when the list holds nothing but # lines or the history knows no
        // page since the date. The command then ends before a session exists.
        if (plan.urls.isEmpty())
            return fail(context, tr("no page to check (URL, --urls, --announced-since)."),
                        NothingFound);
    }

    // Locals are destroyed in reverse order, so the run goes before the session and the transport
    // it works through, and before the history it points to. Keep the declarations in this order.
    GoogleHttpTransport transport;
    // The key is moved out here. Code further down may use keyPath, but no longer key.key.
    GoogleSession session(std::move(key.key), transport, context.clock);
    GoogleRun run(session, catalogue.googleApi, history.isOpen() ? &history : nullptr,
                  context.clock);

    if (console.showsProgress()) {
        QObject::connect(&run, &GoogleRun::progress, &run, [&console](const QString &text) {
            QString line = text;
            // Keeps the text one column short of the width, 79 characters on a terminal of 80,
            // because a line that fills the last column can wrap and then cannot be cleared as one
            // line. The lower bound of 1 covers a width of 0 or 1.
            line.truncate(std::max(1, console.terminalWidth() - 1));
            console.progress(line);
        });
    }
    QObject::connect(&run, &GoogleRun::historyProblem, &run, [&console](const QString &text) {
        console.error(QStringLiteral("quorvel google: ") + text);
    });
    // The property is read from the run's result while the run is still going, so the run must
    // have set it before it sends this signal. As in the other result handlers, the progress line
    // is cleared first, or the output would land on top of it.
    QObject::connect(&run, &GoogleRun::sitemapSubmitted, &run, [&](const QString &sitemap) {
        console.clearProgress();
        if (json) {
            printJson(console,
                      { { QStringLiteral("sitemap"), sitemap },
                        { QStringLiteral("property"), run.result().property },
                        { QStringLiteral("ok"), true } });
        } else {
            console.out(tr("Submitted to Google: %1").arg(sitemap));
        }
    });
    // With --json a failure goes to the same stream as the successes, marked "ok": false, so a
    // reader finds every item in one place. As text it goes to standard error. The key is "url"
    // for inspect and "sitemap" for the other actions.
    QObject::connect(
        &run, &GoogleRun::itemFailed, &run, [&](const QString &item, const QString &why) {
            console.clearProgress();
            const QString shown = plainLine(item, 2000);
            if (json) {
                printJson(console,
                          { { inspect ? QStringLiteral("url") : QStringLiteral("sitemap"), shown },
                            { QStringLiteral("ok"), false },
                            { QStringLiteral("error"), why } });
            } else {
                // Both values go into one arg() call on purpose. With two calls in a row, a "%2F"
                // inside the URL would be taken for the placeholder %2 and part of the address
                // replaced by the reason.
                console.error(QStringLiteral("quorvel google: %1: %2").arg(shown, why));
            }
        });
    // The whole list comes in one signal, and an empty one prints nothing.
    QObject::connect(
        &run, &GoogleRun::sitemapsListed, &run, [&](const QList<GoogleSitemapStatus> &list) {
            console.clearProgress();
            for (const GoogleSitemapStatus &status : list) {
                if (!json) {
                    console.out(sitemapLine(status));
                    continue;
                }
                QJsonArray contents;
                for (const auto &content : status.contents) {
                    contents.append(QJsonObject {
                        { QStringLiteral("type"), content.type },
                        { QStringLiteral("submitted"), countOrNull(content.submitted) } });
                }
                printJson(console,
                          { { QStringLiteral("sitemap"), status.path },
                            { QStringLiteral("lastSubmitted"), timeOrNull(status.lastSubmitted) },
                            { QStringLiteral("lastDownloaded"), timeOrNull(status.lastDownloaded) },
                            { QStringLiteral("isPending"), status.isPending },
                            { QStringLiteral("isSitemapsIndex"), status.isSitemapsIndex },
                            { QStringLiteral("type"), status.type },
                            { QStringLiteral("urls"), countOrNull(status.submittedTotal()) },
                            { QStringLiteral("errors"), countOrNull(status.errors) },
                            { QStringLiteral("warnings"), countOrNull(status.warnings) },
                            { QStringLiteral("contents"), contents } });
            }
        });
    // The JSON object gives the verdict twice, as the raw value and in words. "blocked" is an
    // empty array when nothing blocks the page.
    QObject::connect(
        &run, &GoogleRun::pageInspected, &run, [&](const GoogleInspection &inspection) {
            console.clearProgress();
            if (!json) {
                console.out(inspectionLine(inspection));
                return;
            }
            printJson(
                console,
                { { QStringLiteral("url"), inspection.url },
                  { QStringLiteral("ok"), true },
                  { QStringLiteral("verdict"), inspection.verdict },
                  { QStringLiteral("onGoogle"), inspection.verdictWords() },
                  { QStringLiteral("coverageState"), inspection.coverageState },
                  { QStringLiteral("lastCrawlTime"), timeOrNull(inspection.lastCrawlTime) },
                  { QStringLiteral("googleCanonical"), inspection.googleCanonical },
                  { QStringLiteral("blocked"), QJsonArray::fromStringList(inspection.blocks()) },
                  { QStringLiteral("link"), inspection.resultLink } });
        });

    QEventLoop loop;
    // The connections are made before start(), since a run that reports or ends while it is being
    // started would otherwise go unheard.
    QObject::connect(&run, &GoogleRun::finished, &loop, &QEventLoop::quit);
    QObject::connect(&context.interruption, &Interruption::requested, &run,
                     [&run] { run.cancel(); });
    run.start(plan);
    // An interruption may have come before the connection above existed, for instance while
    // standard input was being read. The signal is then missed, so the flag is asked as well.
    if (context.interruption.isRequested())
        run.cancel();
    // The run may be over by now, after a cancel or an early failure. Its finished signal has then
    // already passed, and quit() has no effect on a loop that is not running, so exec() would wait
    // forever.
    if (run.isRunning())
        loop.exec();
    console.clearProgress();

    const GoogleRun::Result &result = run.result();
    // The path (never the key) is kept once Google took the account, so the window offers it.
    if (history.isOpen() && !result.property.isEmpty()) {
        // Stored as an absolute path, because a relative one depends on the folder the command was
        // started in: "keys/a.json" given in /srv is kept as "/srv/keys/a.json". This also happens
        // after a failed or cancelled run, provided a property was found.
        history.setGoogleKeyPath(origin.toString(QUrl::FullyEncoded),
                                 QFileInfo(keyPath).absoluteFilePath(),
                                 QDateTime::currentDateTimeUtc());
    }
    // Without a property there is no quota to speak of. With one, the line may read "12 checked, 3
    // left out (checked in the last 24 hours); 1988 inspections left today for" and the property.
    if (inspect && result.outcome != GoogleRun::Outcome::Cancelled && !result.property.isEmpty()) {
        QString summary = tr("quorvel google: %1 checked").arg(result.inspected);
        if (result.recent > 0)
            summary += tr(", %1 left out (checked in the last 24 hours)").arg(result.recent);
        summary +=
            tr("; %1 inspections left today for %2.").arg(result.leftToday).arg(result.property);
        // A run that is done, left nothing out and shows no progress stays silent here, so
        // standard error remains empty when all went well.
        if (result.outcome != GoogleRun::Outcome::Done || result.recent > 0
            || console.showsProgress())
            console.error(summary);
    }
    // The switch has no default, so a compiler that checks enum switches can point out an outcome
    // added later.
    switch (result.outcome) {
    case GoogleRun::Outcome::Done:
        if (!result.message.isEmpty())
            console.error(QStringLiteral("quorvel google: ") + result.message);
        return Success;
    // The refused items were already printed one by one by the itemFailed handler, so a closing
    // message is optional here.
    case GoogleRun::Outcome::Rejected:
        if (!result.message.isEmpty())
            console.error(QStringLiteral("quorvel google: ") + result.message);
        return Failure;
    case GoogleRun::Outcome::Refused:
        return fail(context, result.message, Refused);
    case GoogleRun::Outcome::NothingFound:
        return fail(context, result.message, NothingFound);
    case GoogleRun::Outcome::Later:
        return fail(context, result.message, TryLater);
    case GoogleRun::Outcome::BadInput:
        return fail(context, result.message, BadUsage);
    // Both leave the switch and end as Interrupted.
    case GoogleRun::Outcome::Cancelled:
    case GoogleRun::Outcome::Running:
        break;
    }
    return Interrupted;
}
