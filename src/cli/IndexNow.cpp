#include "IndexNow.h"

#include "CloseMatches.h"
#include "CommandContext.h"
#include "Console.h"
#include "Interruption.h"
#include "indexnow/Announcement.h"
#include "indexnow/IndexNowKey.h"
#include "indexnow/KeyFileCheck.h"
#include "sitemaps/SitemapReader.h"
#include "history/SubmissionHistory.h"
#include "sitemaps/UrlCleaner.h"
#include "submission/EngineCatalogue.h"
#include "system/RegularFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("IndexNow", text);
}

// A list of URLs is text of a few dozen bytes a line: this is room for several hundred thousand
// addresses, far more than a deploy announces at once, while a file that is something else
// entirely (an image, a log) is not read whole into memory.
constexpr qint64 kMaxUrlListBytes = 32LL * 1024 * 1024;

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString urlCount(qsizetype count)
{
    return count == 1 ? tr("1 URL") : tr("%1 URLs").arg(count);
}

void printJson(Console &console, const QJsonObject &object)
{
    console.out(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

QString now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// Runs the event loop until `sender` emits `signal` (unless `done` says it is over already), or
// Ctrl-C, which calls `stop` and still waits for the signal, so that what was under way ends in
// order. False when Ctrl-C was pressed.
template<typename Sender, typename Signal>
bool waitFor(Sender *sender, Signal signal, const std::function<bool()> &done,
             Interruption &interruption, const std::function<void()> &stop)
{
    QEventLoop loop;
    QObject::connect(sender, signal, &loop, &QEventLoop::quit);
    QObject::connect(&interruption, &Interruption::requested, &loop, stop);
    if (interruption.isRequested())
        stop();
    if (!done())
        loop.exec();
    return !interruption.isRequested();
}

// The lines of a URL list as text, read from standard input or a regular file, at most
// kMaxUrlListBytes. Empty error when read.
QStringList readUrlList(const QString &source, QString *error)
{
    QByteArray bytes;
    if (source == QLatin1String("-")) {
        // A script pipes its list in; the read ends at the end of the pipe or at the limit.
        QFile in;
        if (!in.open(0, QIODevice::ReadOnly)) {
            *error = tr("standard input cannot be read.");
            return {};
        }
        while (bytes.size() <= kMaxUrlListBytes) {
            const QByteArray chunk = in.read(kMaxUrlListBytes + 1 - bytes.size());
            if (chunk.isEmpty())
                break;
            bytes += chunk;
        }
        if (bytes.size() > kMaxUrlListBytes) {
            *error = tr("standard input holds more than %1 MiB.").arg(kMaxUrlListBytes >> 20);
            return {};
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
        if (read.cutShort) {
            *error = tr("%1 is larger than %2 MiB.").arg(source).arg(kMaxUrlListBytes >> 20);
            return {};
        }
        bytes = std::move(read.bytes);
    }
    QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return lines;
}

void tellSkipped(Console &console, const UrlCleanResult &cleaned)
{
    for (const UrlCleanResult::Skipped &skipped : cleaned.skipped) {
        console.error(tr("quorvel indexnow: left out %1: %2")
                          .arg(skipped.text, UrlCleanResult::reasonText(skipped.reason)));
    }
}

} // namespace

int IndexNow::noUrls(CommandContext &context, const UrlCleanResult &cleaned,
                     const QString &host) const
{
    tellSkipped(context.console, cleaned);
    return fail(context, tr("no URL of %1 to announce (URL, --urls, --sitemap).").arg(host),
                BadUsage);
}

IndexNow::IndexNow()
    : Command(QStringLiteral("indexnow"), tr("Tells the IndexNow engines which pages changed"))
    , m_site(QStringLiteral("site"),
             tr("The site: its scheme, host and port, no path. Required. Example: --site "
                "https://www.example.org"),
             tr("URL"))
    , m_key(QStringLiteral("key"),
            tr("The site's IndexNow key, served as <site>/<key>.txt. Without it the key last "
               "used for the site (by the window or a command) is taken. Example: --key "
               "0123456789abcdef0123456789abcdef"),
            tr("KEY"))
    , m_newKey(QStringLiteral("new-key"),
               tr("Makes a new key, prints it and where the site must serve it, and keeps it "
                  "for the site; writes nothing to the site. Example: --new-key"))
    , m_checkKey(QStringLiteral("check-key"),
                 tr("Checks that the site serves the key file. Alone (no URLs, no --sitemap) it "
                    "does nothing else; the check also runs before every post, and with "
                    "--dry-run only when this is given. Example: --check-key"))
    , m_sitemap(QStringLiteral("sitemap"),
                tr("A sitemap (or sitemap index) on the site to take the URLs from; may be "
                   "given more than once. With no URLs and no --sitemap the sitemaps named in "
                   "robots.txt are read, else /sitemap.xml. Example: --sitemap "
                   "https://www.example.org/sitemap.xml"),
                tr("URL"))
    , m_urls(QStringLiteral("urls"),
             tr("A file with one URL a line, or - for standard input. Example: --urls "
                "changed.txt"),
             tr("FILE"))
    , m_since(QStringLiteral("since"),
              tr("Takes from the sitemaps only the URLs whose lastmod is on or after this date "
                 "(a URL without one is taken). Example: --since 2026-12-01"),
              tr("DATE"))
    , m_endpoint(QStringLiteral("endpoint"),
                 tr("An engine to post to, by id (default, bing, yandex, naver, seznam, yep, or "
                    "one of engines.json) or as an https address; may be given more than once. "
                    "The default is \"default\" (api.indexnow.org), which shares the URLs with "
                    "the others. Example: --endpoint bing"),
                 tr("ID|URL"))
    , m_again(QStringLiteral("again"),
              tr("Sends also what the history says an engine already has. Example: --again"))
    , m_dryRun(QStringLiteral("dry-run"),
               tr("Prints what would be posted, and where, and posts nothing. Example: "
                  "--dry-run"))
    , m_json(QStringLiteral("json"),
             tr("Prints one JSON object per post instead of a line of text: endpoint, url, urls, "
                "status (the HTTP status, null without an answer), ok, outcome, time. Example: "
                "--json"))
{ }

QString IndexNow::synopsis() const
{
    return QStringLiteral("indexnow --site URL [--key KEY | --new-key] [--check-key] "
                          "[--sitemap URL]... [--urls FILE|-] [URL]... [--since DATE] "
                          "[--endpoint ID|URL]... [--again] [--dry-run] [--json]");
}

QString IndexNow::description() const
{
    return tr("Posts the changed URLs of a site to IndexNow engines, at most %1 in one post, one "
              "retry for an engine that is busy. The URLs are cleaned as in the window (only "
              "addresses of the site are kept) and what an engine already received is left "
              "out, by the history the window keeps too (quorvel.sqlite beside profiles.txt). "
              "Before posting, the site must serve the key file <site>/<key>.txt holding the key. "
              "Each post's answer is printed on standard output, one line each.")
        .arg(IndexNowClient::kMaxUrlsPerPost);
}

QStringList IndexNow::examples() const
{
    return {
        QStringLiteral("quorvel indexnow --site https://www.example.org --key KEY"
                       "  # the sitemaps"),
        QStringLiteral("git diff --name-only | sed 's|^|https://www.example.org/|' | quorvel "
                       "indexnow --site https://www.example.org --urls -"),
        QStringLiteral("quorvel indexnow --site https://www.example.org --new-key"),
        QStringLiteral("quorvel indexnow --site https://www.example.org --check-key"),
        QStringLiteral("quorvel indexnow --site https://www.example.org "
                       "https://www.example.org/news --dry-run --json"),
    };
}

QStringList IndexNow::exitCodes() const
{
    return {
        tr("0    every post was received (200 or 202), or the key checks out"),
        tr("1    some post was rejected or failed"),
        tr("2    bad usage or bad input (nothing was posted)"),
        tr("3    the site does not serve the key file (nothing was posted)"),
        tr("4    nothing to send: the engines have every URL already"),
        tr("130  interrupted by Ctrl-C (what was received is still recorded)"),
    };
}

void IndexNow::addOptions(QCommandLineParser &parser)
{
    parser.addOptions({ m_site, m_key, m_newKey, m_checkKey, m_sitemap, m_urls, m_since, m_endpoint,
                        m_again, m_dryRun, m_json });
    parser.addPositionalArgument(QStringLiteral("URL"), tr("URLs to announce."),
                                 QStringLiteral("[URL...]"));
}

int IndexNow::execute(const QCommandLineParser &parser, CommandContext &context)
{
    Console &console = context.console;
    const bool json = parser.isSet(m_json);

    // The site.
    if (!parser.isSet(m_site))
        return usageError(context, tr("--site URL is required."));
    const QUrl origin(parser.value(m_site), QUrl::StrictMode);
    if (!Announcement::isOrigin(origin)) {
        return usageError(context,
                          tr("--site must be an http or https address of a host with no path, "
                             "such as https://www.example.org, not %1.")
                              .arg(quoted(parser.value(m_site))));
    }
    const QString host = origin.host(QUrl::FullyEncoded);

    // The history, shared with the window.
    SubmissionHistory history(SubmissionHistory::filePathBeside(context.places.profileFile));
    if (!history.isOpen())
        console.error(
            tr("quorvel indexnow: %1; nothing is left out or recorded.").arg(history.error()));

    const QStringList listed = parser.positionalArguments();
    const bool hasSources = !listed.isEmpty() || parser.isSet(m_urls) || parser.isSet(m_sitemap);

    if (parser.isSet(m_newKey)) {
        if (parser.isSet(m_key) || parser.isSet(m_checkKey) || parser.isSet(m_dryRun)
            || hasSources) {
            return usageError(context,
                              tr("--new-key only makes a key; give it with --site alone."));
        }
        const QString key = IndexNowKey::generate();
        const QUrl keyFile = IndexNowKey::keyFileUrl(origin, key);
        if (history.isOpen())
            history.setKeyForHost(host, key, QDateTime::currentDateTimeUtc());
        if (json) {
            printJson(console,
                      { { QStringLiteral("key"), key },
                        { QStringLiteral("keyFile"), keyFile.toString(QUrl::FullyEncoded) } });
        } else {
            console.out(key);
            console.error(tr("Serve it at %1, a file that holds the key alone.")
                              .arg(keyFile.toString(QUrl::FullyEncoded)));
        }
        return Success;
    }

    // The key.
    QString key = parser.value(m_key);
    if (!parser.isSet(m_key)) {
        key = history.keyForHost(host);
        if (key.isEmpty()) {
            return usageError(
                context,
                tr("--key KEY is required: no key is kept for %1 (--new-key makes one).")
                    .arg(host));
        }
    }
    if (!IndexNowKey::isValid(key))
        return usageError(context,
                          tr("--key must be 8 to 128 characters of a-z, A-Z, 0-9 and '-'."));

    // The options that need no network.
    QDate since;
    if (parser.isSet(m_since)) {
        since = QDate::fromString(parser.value(m_since), Qt::ISODate);
        if (!since.isValid())
            return usageError(context,
                              tr("--since must be a date such as 2026-12-01, not %1.")
                                  .arg(quoted(parser.value(m_since))));
    }
    if (parser.values(m_urls).size() > 1)
        return usageError(context, tr("--urls may be given once."));

    auto loaded = EngineCatalogue::loadFromFolder(context.programFolder);
    if (!loaded.error.isEmpty())
        console.error(
            tr("quorvel indexnow: %1 The built-in endpoints are used.").arg(loaded.error));
    QList<IndexNowEndpoint> endpoints;
    QStringList wanted = parser.values(m_endpoint);
    if (wanted.isEmpty())
        wanted.append(QString::fromLatin1(IndexNowEndpoints::kDefaultId));
    for (const QString &given : std::as_const(wanted)) {
        const QList<IndexNowEndpoint> &known = loaded.indexNow.entries();
        const auto found = std::find_if(known.cbegin(), known.cend(), [&](const auto &entry) {
            return entry.id.compare(given, Qt::CaseInsensitive) == 0;
        });
        if (found != known.cend()) {
            endpoints.append(*found);
        } else if (IndexNowEndpoints::isValidEndpoint(given)) {
            const QUrl address(given, QUrl::StrictMode);
            endpoints.append({ given, address.host(), address });
        } else {
            QStringList ids;
            for (const IndexNowEndpoint &entry : known)
                ids.append(entry.id);
            const QStringList close = closeMatches(given, ids);
            return usageError(context,
                              close.isEmpty()
                                  ? tr("--endpoint %1 is no engine id (%2) and no http(s) "
                                       "address.")
                                        .arg(quoted(given), ids.join(QLatin1String(", ")))
                                  : tr("--endpoint %1 is no engine id; did you mean %2?")
                                        .arg(quoted(given), close.join(QLatin1String(", "))));
        }
    }

    // The URLs given on the command line and in a list, cleaned as the window cleans them.
    UrlCleaner cleaner(origin);
    QList<AnnouncedUrl> urls;
    const auto take = [&](const QString &line, const QDateTime &lastmod) {
        if (cleaner.add(line))
            urls.append({ cleaner.result().kept.last(), lastmod });
    };
    for (const QString &line : listed)
        take(line, {});
    if (parser.isSet(m_urls)) {
        QString error;
        const QStringList lines = readUrlList(parser.value(m_urls), &error);
        if (!error.isEmpty())
            return usageError(context, QStringLiteral("--urls: ") + error);
        for (const QString &line : lines)
            take(line, {});
    }

    // The sitemaps: those named, or the site's own when no URL is given at all.
    QStringList sitemaps = parser.values(m_sitemap);
    if (!hasSources)
        sitemaps.append(QString());
    const bool checkOnly = parser.isSet(m_checkKey) && !hasSources;
    if (sitemaps.isEmpty() && urls.isEmpty() && !checkOnly)
        return noUrls(context, cleaner.result(), host);

    // The key file, before anything is read from the site or posted to an engine.
    if (!parser.isSet(m_dryRun) || parser.isSet(m_checkKey)) {
        KeyFileCheck check;
        check.start(origin, key);
        const auto checked = [&check] {
            return check.result().verdict != KeyFileCheck::Verdict::Checking;
        };
        if (!waitFor(&check, &KeyFileCheck::finished, checked, context.interruption,
                     [&check] { check.abort(); }))
            return Interrupted;
        const KeyFileCheck::Result &result = check.result();
        if (!result.passed())
            return fail(context, tr("the key file check failed: %1").arg(result.message),
                        KeyCheckFailed);
        if (history.isOpen())
            history.setKeyForHost(host, key, QDateTime::currentDateTimeUtc());
        if (checkOnly) {
            console.out(result.message);
            return Success;
        }
    }

    for (const QString &sitemap : std::as_const(sitemaps)) {
        SitemapReader reader;
        QObject::connect(
            &reader, &SitemapReader::urlsRead, &reader, [&](const QList<SitemapEntry> &entries) {
                for (const SitemapEntry &entry : entries) {
                    take(entry.loc,
                         entry.hasLastModified()
                             ? QDateTime::fromMSecsSinceEpoch(entry.lastModifiedMs, Qt::UTC)
                             : QDateTime());
                }
            });
        if (console.showsProgress())
            QObject::connect(&reader, &SitemapReader::reading, &reader,
                             [&console](const QString &address) {
                                 console.progress(tr("reading %1").arg(address));
                             });
        reader.start(origin, sitemap, since);
        if (!waitFor(
                &reader, &SitemapReader::finished, [&reader] { return !reader.isRunning(); },
                context.interruption, [&reader] { reader.cancel(); })) {
            console.clearProgress();
            return Interrupted;
        }
        console.clearProgress();
        for (const QString &message : reader.report().messages)
            console.error(QStringLiteral("quorvel indexnow: ") + message);
    }

    if (urls.isEmpty())
        return noUrls(context, cleaner.result(), host);
    tellSkipped(console, cleaner.result());

    AnnouncementPlan plan;
    plan.origin = origin;
    plan.key = key;
    plan.urls = urls;
    plan.endpoints = endpoints;
    plan.sendAgain = parser.isSet(m_again);
    const QString problem = Announcement::checkPlan(plan);
    if (!problem.isEmpty())
        return fail(context, problem, BadUsage);

    Announcement announcement(history.isOpen() ? &history : nullptr);
    const auto tellSkips = [&console](const QList<EndpointSkips> &skips) {
        const QString report = Announcement::reportText({}, skips);
        for (const QString &line : report.split(QLatin1String("\r\n"), Qt::SkipEmptyParts)) {
            if (!line.startsWith(QLatin1String("IndexNow ")))
                console.error(QStringLiteral("quorvel indexnow: ") + line);
        }
    };

    if (parser.isSet(m_dryRun)) {
        QList<EndpointSkips> skips;
        const QList<EndpointPosts> planned = announcement.preview(plan, &skips);
        tellSkips(skips);
        qsizetype total = 0;
        for (const EndpointPosts &posts : planned) {
            const QString address = posts.endpoint.endpoint.toString(QUrl::FullyEncoded);
            for (qsizetype start = 0; start < posts.urls.size();
                 start += IndexNowClient::kMaxUrlsPerPost) {
                const QList<AnnouncedUrl> batch =
                    posts.urls.mid(start, IndexNowClient::kMaxUrlsPerPost);
                total += batch.size();
                if (json) {
                    QJsonArray list;
                    for (const AnnouncedUrl &url : batch)
                        list.append(url.url);
                    printJson(console,
                              { { QStringLiteral("endpoint"), posts.endpoint.label },
                                { QStringLiteral("url"), address },
                                { QStringLiteral("urls"), batch.size() },
                                { QStringLiteral("status"), QJsonValue() },
                                { QStringLiteral("ok"), QJsonValue() },
                                { QStringLiteral("outcome"), tr("Not posted: dry run.") },
                                { QStringLiteral("time"), now() },
                                { QStringLiteral("urlList"), list } });
                } else {
                    console.out(tr("%1 (%2): would post %3:")
                                    .arg(posts.endpoint.label, address, urlCount(batch.size())));
                    for (const AnnouncedUrl &url : batch)
                        console.out(QStringLiteral("  ") + url.url);
                }
            }
        }
        return total == 0 ? int(NothingToSend) : int(Success);
    }

    bool allReceived = true;
    QObject::connect(
        &announcement, &Announcement::batchFinished, &announcement, [&](const BatchResult &result) {
            allReceived = allReceived && result.received;
            console.clearProgress();
            if (!json) {
                console.out(
                    QStringLiteral("%1: %2: %3")
                        .arg(result.endpointLabel, urlCount(result.urlCount), result.answerText));
                return;
            }
            printJson(console,
                      { { QStringLiteral("endpoint"), result.endpointLabel },
                        { QStringLiteral("url"), result.endpoint.toString(QUrl::FullyEncoded) },
                        { QStringLiteral("urls"), result.urlCount },
                        { QStringLiteral("status"),
                          result.status ? QJsonValue(result.status) : QJsonValue() },
                        { QStringLiteral("ok"), result.received },
                        { QStringLiteral("outcome"), result.answerText },
                        { QStringLiteral("time"), now() } });
        });
    if (console.showsProgress()) {
        QObject::connect(&announcement, &Announcement::progress, &announcement,
                         [&console](qint64 done, qint64 total, const QString &label) {
                             QString line = tr("%1/%2 URLs  %3").arg(done).arg(total).arg(label);
                             // A wrapped line could not be redrawn in place.
                             line.truncate(std::max(1, console.terminalWidth() - 1));
                             console.progress(line);
                         });
    }
    QObject::connect(&announcement, &Announcement::historyProblem, &announcement,
                     [&console](const QString &text) {
                         console.error(QStringLiteral("quorvel indexnow: ") + text);
                     });

    QString error;
    if (!announcement.start(plan, &error))
        return fail(context, error, BadUsage);
    const bool whole = waitFor(
        &announcement, &Announcement::finished,
        [&announcement] { return !announcement.isRunning(); }, context.interruption,
        [&announcement] { announcement.cancel(); });
    console.clearProgress();
    tellSkips(announcement.skips());
    if (!whole || announcement.wasCancelled())
        return Interrupted;
    if (announcement.results().isEmpty())
        return NothingToSend;
    return allReceived ? Success : Failure;
}
