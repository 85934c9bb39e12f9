#include "IndexNow.h"

#include "CloseMatches.h"
#include "CommandContext.h"
#include "Console.h"
#include "Interruption.h"
#include "SkippedLines.h"
#include "history/SubmissionHistory.h"
#include "indexnow/Announcement.h"
#include "indexnow/AnnouncementDraft.h"
#include "indexnow/IndexNowKey.h"
#include "indexnow/KeyFileCheck.h"
#include "sitemaps/SitemapReader.h"
#include "sitemaps/UrlCleaner.h"
#include "submission/EngineCatalogue.h"
#include "system/BackgroundQueue.h"
#include "system/RegularFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>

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
// A skipped line is shown on one line of a terminal, and a line of a broken file can be long.
constexpr int kShownLineChars = 300;

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString urlCount(qsizetype count)
{
    return count == 1 ? tr("1 URL") : tr("%1 URLs").arg(count);
}

// A sentence of the logic's, to be followed by more words on the same line.
QString clause(QString sentence)
{
    if (sentence.endsWith(QLatin1Char('.')))
        sentence.chop(1);
    return sentence;
}

void printJson(Console &console, const QJsonObject &object)
{
    console.out(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

QString now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// A line that is not UTF-8 as the user can find it in the file: printable ASCII as it is, every
// other byte as \xNN, so nothing of it can act on the terminal.
QString escapedBytes(QByteArrayView line)
{
    QString shown;
    for (const char byte : line) {
        if (shown.size() >= kShownLineChars) {
            shown += QChar(0x2026);
            break;
        }
        const auto code = static_cast<unsigned char>(byte);
        if (code >= 0x20 && code < 0x7f)
            shown += QLatin1Char(byte);
        else
            shown += QStringLiteral("\\x%1").arg(QString::number(code, 16).toUpper(), 2,
                                                 QLatin1Char('0'));
    }
    return shown;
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
// kMaxUrlListBytes. Empty error when read. Lines that are not UTF-8 go to *skipped.
QStringList readUrlList(const QString &source, QString *error, SkippedLines *skipped)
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
    // A line that is not UTF-8 is left out rather than guessed at: its bytes most likely come
    // from a file in another code page, and percent-encoding them would post an address (%E9)
    // other than the one the site serves (%C3%A9), while replacing them would post yet another.
    QStringList lines;
    for (qsizetype start = 0; start <= bytes.size();) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        QByteArrayView line = QByteArrayView(bytes).sliced(start, end - start);
        start = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(line);
        if (decoder.hasError()) {
            skipped->add(escapedBytes(line), tr("not UTF-8"));
            continue;
        }
        lines.append(std::move(text));
    }
    return lines;
}

void tellSkipped(Console &console, const SkippedLines &skipped)
{
    for (const QString &line : skipped.messages())
        console.error(QStringLiteral("quorvel indexnow: ") + line);
}

QJsonArray urlList(const QList<AnnouncedUrl> &urls)
{
    QJsonArray list;
    for (const AnnouncedUrl &url : urls)
        list.append(url.url);
    return list;
}

// "Nothing new to announce: 2 URLs received before and not changed since." Every engine of the
// run left out the same URLs, each by its own history; the first tells the reasons, which differ
// between engines only when one of them was added to the run later.
QString nothingNewText(const QList<EndpointSkips> &skips)
{
    if (skips.isEmpty())
        return tr("Nothing new to announce.");
    const EndpointSkips &first = skips.first();
    QStringList why;
    if (first.unchanged > 0)
        why.append(tr("%1 received before and not changed since").arg(urlCount(first.unchanged)));
    if (first.recent > 0)
        why.append(tr("%1 received less than 24 hours ago").arg(urlCount(first.recent)));
    if (first.elsewhere > 0)
        why.append(tr("%1 being sent by another run").arg(urlCount(first.elsewhere)));
    if (why.isEmpty())
        return tr("Nothing new to announce.");
    return tr("Nothing new to announce: %1.").arg(why.join(QLatin1String(", ")));
}

QString keyNotKept(const SubmissionHistory &history)
{
    return tr("the key was not kept (%1); give it with --key.").arg(clause(history.error()));
}

} // namespace

int IndexNow::noUrls(CommandContext &context, const SkippedLines &skipped,
                     const QString &host) const
{
    tellSkipped(context.console, skipped);
    if (skipped.total() == 0) {
        // Not one line came from the sources: more often a broken set-up (a sitemap that lists
        // nothing, an empty list file) than a quiet day.
        return fail(context,
                    tr("no URL found to announce for %1: the sources were empty.").arg(host),
                    NoUrlFound);
    }
    return fail(context, tr("no URL of %1 to announce (URL, --urls, --sitemap).").arg(host),
                BadUsage);
}

IndexNow::IndexNow()
    : Command(QStringLiteral("indexnow"), tr("Tells the IndexNow engines which pages changed"))
    , m_site(siteOption())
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
             tr("A file with one URL a line, or - for standard input; a line that is not UTF-8 "
                "is left out. Example: --urls changed.txt"),
             tr("FILE"))
    , m_since(QStringLiteral("since"),
              tr("Takes from the sitemaps only the URLs whose lastmod is on or after this date, "
                 "given as YYYY-MM-DD (a URL without one is taken). Example: --since 2026-12-01"),
              tr("DATE"))
    , m_endpoint(QStringLiteral("endpoint"),
                 tr("An engine to post to, by id (default, bing, yandex, naver, seznam, yep, or "
                    "one of engines.json) or as an http or https address; may be given more than "
                    "once, and an engine named twice is posted to once. The default is "
                    "\"default\" (api.indexnow.org), which shares the URLs with the others. "
                    "Example: --endpoint bing"),
                 tr("ID|URL"))
    , m_again(QStringLiteral("again"),
              tr("Sends also what the history says an engine already has. Example: --again"))
    , m_dryRun(QStringLiteral("dry-run"),
               tr("Prints what would be posted, and where, and posts nothing. Example: "
                  "--dry-run"))
    , m_json(QStringLiteral("json"),
             tr("Prints one JSON object per post instead of a line of text: endpoint, url, urls, "
                "status (the HTTP status, null without an answer), ok, outcome, time, urlList. "
                "Nothing new to announce and a failed key check are one object too. Example: "
                "--json"))
{ }

QString IndexNow::synopsis() const
{
    return QStringLiteral("indexnow --site URL [--key KEY | --new-key] [--check-key] "
                          "[--sitemap URL]... [--urls FILE|-] [URL]... [--since DATE] "
                          "[--endpoint ID|URL]... [--again] [--dry-run] [--json] "
                          "[--history FILE|URL]");
}

QString IndexNow::description() const
{
    return tr("Posts the changed URLs of a site to IndexNow engines, at most %1 in one post, one "
              "retry for each post that meets a busy engine. The URLs are cleaned as in the window "
              "(only "
              "addresses of the site are kept) and what an engine already received is left "
              "out, by the history the window keeps too (quorvel.sqlite beside profiles.txt). "
              "Before posting, the site must serve the key file <site>/<key>.txt holding the key. "
              "Each post's answer is printed on standard output, one line each. When every URL "
              "was sent before and has not changed since, one line on standard error says so and "
              "the command succeeds. Engines come from engines.json beside the program, then "
              "from ~/.config/quorvel/engines.json ($XDG_CONFIG_HOME), which wins entry by "
              "entry.")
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
        // Each within a terminal of 80 columns, as the rest of the help.
        tr("0    every post received (200, 202), the key checks out, or nothing new"),
        tr("1    some post was rejected (400, 403, 422 ...); wins over 75"),
        tr("2    bad usage or input, a broken engines.json, or the history's server\n"
           "     refused the login or the tables (nothing was posted)"),
        tr("3    the site does not serve the key file (nothing was posted)"),
        tr("4    no URL found at all: the sources were empty (nothing was posted)"),
        tr("75   try again later: an engine busy after its retry, or no answer, or the\n"
           "     history's server unreachable or lost mid-run"),
        tr("130  interrupted by Ctrl-C (what was received is still recorded)"),
    };
}

void IndexNow::addOptions(QCommandLineParser &parser)
{
    parser.addOptions({ m_site, m_key, m_newKey, m_checkKey, m_sitemap, m_urls, m_since, m_endpoint,
                        m_again, m_dryRun, m_json, historyOption() });
    parser.addPositionalArgument(QStringLiteral("URL"), tr("URLs to announce."),
                                 QStringLiteral("[URL...]"));
}

int IndexNow::execute(const QCommandLineParser &parser, CommandContext &context)
{
    Console &console = context.console;
    const bool json = parser.isSet(m_json);

    // An option that takes one value takes it once: the last of two is as likely a mistake as
    // the first, and a script that repeats one should hear so rather than guess which counts.
    for (const QCommandLineOption *option : { &m_site, &m_key, &m_urls, &m_since }) {
        if (parser.values(*option).size() > 1)
            return usageError(context,
                              tr("--%1 may be given once.").arg(option->names().constFirst()));
    }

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

    const QStringList listed = parser.positionalArguments();
    const bool hasSources = !listed.isEmpty() || parser.isSet(m_urls) || parser.isSet(m_sitemap);
    if (parser.isSet(m_newKey)
        && (parser.isSet(m_key) || parser.isSet(m_checkKey) || parser.isSet(m_dryRun)
            || hasSources)) {
        return usageError(context, tr("--new-key only makes a key; give it with --site alone."));
    }

    // The history, shared with the window. A new key tells its own failure to keep it.
    HistoryLocation historyLocation;
    if (!findHistory(parser, context, historyLocation))
        return BadUsage;
    SubmissionHistory history(historyLocation);
    if (!history.isOpen() && history.isServer())
        return historyUnusable(context, history);
    if (!history.isOpen() && !parser.isSet(m_newKey))
        console.error(tr("quorvel indexnow: %1; nothing is left out or recorded.")
                          .arg(clause(history.error())));

    if (parser.isSet(m_newKey)) {
        const QString key = IndexNowKey::generate();
        const QUrl keyFile = IndexNowKey::keyFileUrl(origin, key);
        // The key is printed either way: it is made, and the user may still give it with --key.
        const bool kept = history.setKeyForHost(host, key, QDateTime::currentDateTimeUtc());
        if (json) {
            printJson(console,
                      { { QStringLiteral("key"), key },
                        { QStringLiteral("keyFile"), keyFile.toString(QUrl::FullyEncoded) },
                        { QStringLiteral("kept"), kept } });
        } else {
            console.out(key);
            console.error(tr("Serve it at %1, a file that holds the key alone.")
                              .arg(keyFile.toString(QUrl::FullyEncoded)));
        }
        if (!kept)
            return fail(context, keyNotKept(history), Failure);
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
        // The date alone: sitemaps are compared by day, and a time given here would be dropped
        // without a word.
        static const QRegularExpression kDay(
            QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{4}-[0-9]{2}-[0-9]{2}")));
        const QString given = parser.value(m_since);
        if (kDay.match(given).hasMatch())
            since = QDate::fromString(given, Qt::ISODate);
        if (!since.isValid())
            return usageError(context,
                              tr("--since must be a date as YYYY-MM-DD, such as 2026-12-01, not "
                                 "%1.")
                                  .arg(quoted(given)));
    }

    auto loaded =
        EngineCatalogue::loadForUser(context.programFolder, EngineCatalogue::userConfigFolder());
    // The built-in endpoints in place of a broken file would post a test set-up's URLs to the
    // real engines.
    if (!loaded.error.isEmpty())
        return fail(context, loaded.error, BadUsage);
    QList<IndexNowEndpoint> endpoints;
    QStringList wanted = parser.values(m_endpoint);
    if (wanted.isEmpty())
        wanted.append(QString::fromLatin1(IndexNowEndpoints::kDefaultId));
    QStringList enginesTaken; // each engine once, however often it is named
    for (const QString &given : std::as_const(wanted)) {
        const QList<IndexNowEndpoint> &known = loaded.indexNow.entries();
        const auto found = std::find_if(known.cbegin(), known.cend(), [&](const auto &entry) {
            return entry.id.compare(given, Qt::CaseInsensitive) == 0;
        });
        IndexNowEndpoint endpoint;
        if (found != known.cend()) {
            endpoint = *found;
        } else if (IndexNowEndpoints::isValidEndpoint(given)) {
            const QUrl address(given, QUrl::StrictMode);
            endpoint = { given, address.host(), address };
        } else {
            QStringList ids;
            for (const IndexNowEndpoint &entry : known)
                ids.append(entry.id);
            const QStringList close = closeMatches(given, ids);
            return usageError(context,
                              close.isEmpty()
                                  ? tr("--endpoint %1 is no engine id (%2) and no http or https "
                                       "address.")
                                        .arg(quoted(given), ids.join(QLatin1String(", ")))
                                  : tr("--endpoint %1 is no engine id; did you mean %2?")
                                        .arg(quoted(given), close.join(QLatin1String(", "))));
        }
        const QString engine = IndexNowEndpoints::engineKey(endpoint.endpoint);
        if (!enginesTaken.contains(engine)) {
            enginesTaken.append(engine);
            endpoints.append(endpoint);
        }
    }

    // The URLs given on the command line and in a list, cleaned as the window cleans them.
    // The URLs, gathered as the page gathers them in its box: the lines given on the command
    // line and in a list, then what the sitemaps list, each with its lastmod. AnnouncementLines
    // cleans them and makes the plan, as prepare() does for the page's draft.
    AnnouncementDraft draft;
    draft.origin = origin;
    draft.key = key;
    draft.endpoints = endpoints;
    draft.sendAgain = parser.isSet(m_again);
    SkippedLines skipped;
    qint64 linesFound = 0; // lines from the sources, blank ones aside
    // Each line is cleaned as it comes, so that a million sitemap URLs are held once, cleaned.
    AnnouncementLines gathered(origin, [&skipped](const UrlCleanResult::Skipped &line) {
        skipped.add(line.text, UrlCleanResult::reasonText(line.reason));
    });
    const auto take = [&](const QString &line, const QDateTime &lastmod) {
        if (QStringView(line).trimmed().isEmpty())
            return;
        ++linesFound;
        gathered.add(line, lastmod);
    };
    const auto prepare = [&] {
        PreparedAnnouncement prepared = gathered.finish(draft);
        // The plan holds the URLs; the cleaner's own list of them is of no further use here.
        prepared.cleaning.kept = {};
        return prepared;
    };
    // The list file is read before any line is cleaned: its lines that are not UTF-8 are told
    // first, then what cleaning left out, in the order of the lines.
    QStringList fromList;
    if (parser.isSet(m_urls)) {
        QString error;
        const qint64 before = skipped.total();
        fromList = readUrlList(parser.value(m_urls), &error, &skipped);
        if (!error.isEmpty())
            return usageError(context, QStringLiteral("--urls: ") + error);
        linesFound += skipped.total() - before;
    }
    for (const QString &line : listed)
        take(line, {});
    for (const QString &line : std::as_const(fromList))
        take(line, {});
    fromList.clear();

    // The sitemaps: those named, or the site's own when no URL is given at all.
    QStringList sitemaps = parser.values(m_sitemap);
    if (!hasSources)
        sitemaps.append(QString());
    const bool checkOnly = parser.isSet(m_checkKey) && !hasSources;
    PreparedAnnouncement prepared;
    if (sitemaps.isEmpty() && !checkOnly) {
        // No sitemap to wait for: the list is whole, and bad input is told before the site is
        // asked anything.
        prepared = prepare();
        if (prepared.plan.urls.isEmpty())
            return noUrls(context, skipped, host);
    }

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
        if (json) {
            if (!result.passed() || checkOnly) {
                printJson(console,
                          { { QStringLiteral("keyCheck"), result.passed() },
                            { QStringLiteral("url"),
                              IndexNowKey::keyFileUrl(origin, key).toString(QUrl::FullyEncoded) },
                            { QStringLiteral("ok"), result.passed() },
                            { QStringLiteral("outcome"), result.message },
                            { QStringLiteral("time"), now() } });
            }
        }
        if (!result.passed())
            return fail(context, tr("the key file check failed: %1").arg(result.message),
                        KeyCheckFailed);
        // A key given with --key that checks out is kept for the next run. The posts go on when
        // it cannot be kept: the user has the key, and the history's trouble was told above or
        // is told now.
        if (history.isOpen() && !history.setKeyForHost(host, key, QDateTime::currentDateTimeUtc()))
            console.error(QStringLiteral("quorvel indexnow: ") + keyNotKept(history));
        if (checkOnly) {
            if (!json)
                console.out(result.message);
            return Success;
        }
    }

    qint64 olderThanSince = 0;
    // A sitemap's address as it comes, in UTF-8, with its lastmod in milliseconds: the same as
    // take(), without a QString for the addresses that need no cleaning.
    static_assert(SitemapEntry::kNoDate == AnnouncedUrlList::kNoDate);
    const auto takeUtf8 = [&](QByteArrayView line, qint64 lastmodMs) {
        if (!std::all_of(line.begin(), line.end(), [](char c) { return uchar(c) < 0x80; })) {
            take(utf8Text(line), AnnouncedUrlList::dateOf(lastmodMs));
            return;
        }
        if (line.trimmed().isEmpty())
            return;
        ++linesFound;
        gathered.add(line, lastmodMs);
    };
    // Each sitemap's URLs are cleaned on a thread of their own while the next sitemap is read:
    // the two take about as long, so a large site is read in little more than half the time.
    // What the cleaning touches (the gathered lines, the skipped ones, the count) is its own
    // until it has finished. The reader hands a sitemap's URLs over packed in one block of
    // UTF-8, which the cleaning shares, and waits for the cleaning before it hands over the
    // next: two sitemaps' URLs at most are held beside the cleaned ones.
    BackgroundQueue cleaning(1);
    for (const QString &sitemap : std::as_const(sitemaps)) {
        SitemapReader reader;
        QObject::connect(&reader, &SitemapReader::urlsRead, &reader,
                         [&](const SitemapEntries &entries) {
                             cleaning.post([&takeUtf8, entries] {
                                 for (qsizetype i = 0; i < entries.size(); ++i)
                                     takeUtf8(entries.locUtf8(i), entries.lastModifiedMs(i));
                             });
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
        olderThanSince += reader.report().urlsOlder;
        for (const QString &message : reader.report().messages)
            console.error(QStringLiteral("quorvel indexnow: ") + message);
    }

    cleaning.finish();
    if (!sitemaps.isEmpty())
        prepared = prepare();
    const AnnouncedUrlList &urls = prepared.plan.urls;
    if (urls.isEmpty() && olderThanSince > 0 && skipped.total() == 0) {
        // --since left out every URL: nothing changed since the last deploy.
        return nothingNew(context, json,
                          tr("Nothing new to announce: %1 not changed since %2.")
                              .arg(urlCount(olderThanSince), since.toString(Qt::ISODate)));
    }
    if (urls.isEmpty())
        return linesFound == 0 ? noUrls(context, SkippedLines(), host)
                               : noUrls(context, skipped, host);
    tellSkipped(console, skipped);

    if (!prepared.isReady())
        return fail(context, prepared.problem, BadUsage);
    const AnnouncementPlan &plan = prepared.plan;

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
        qsizetype total = 0;
        for (const EndpointPosts &posts : planned) {
            const QString address = posts.endpoint.endpoint.toString(QUrl::FullyEncoded);
            for (qsizetype start = 0; start < posts.urls.size();
                 start += IndexNowClient::kMaxUrlsPerPost) {
                // A post's lines go out together, not in a write each.
                const Console::Block block(console);
                const qsizetype count =
                    std::min<qsizetype>(IndexNowClient::kMaxUrlsPerPost, posts.urls.size() - start);
                total += count;
                if (json) {
                    const QList<AnnouncedUrl> batch = posts.urls.toList(start, count);
                    printJson(console,
                              { { QStringLiteral("endpoint"), posts.endpoint.label },
                                { QStringLiteral("url"), address },
                                { QStringLiteral("urls"), batch.size() },
                                { QStringLiteral("status"), QJsonValue() },
                                { QStringLiteral("ok"), QJsonValue() },
                                { QStringLiteral("outcome"), tr("Not posted: dry run.") },
                                { QStringLiteral("time"), now() },
                                { QStringLiteral("urlList"), urlList(batch) } });
                } else {
                    console.out(tr("%1 (%2): would post %3:")
                                    .arg(posts.endpoint.label, address, urlCount(count)));
                    QByteArray line("  ");
                    for (qsizetype i = start; i < start + count; ++i) {
                        line.truncate(2);
                        line += posts.urls.urlUtf8(i);
                        console.outUtf8(line);
                    }
                }
            }
        }
        if (total == 0)
            return nothingNew(context, json, nothingNewText(skips));
        tellSkips(skips);
        return Success;
    }

    QObject::connect(
        &announcement, &Announcement::batchFinished, &announcement, [&](const BatchResult &result) {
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
                        { QStringLiteral("time"), now() },
                        { QStringLiteral("urlList"), urlList(result.urls) } });
        });
    QObject::connect(
        &announcement, &Announcement::retryWaiting, &announcement,
        [&console](const QString &label, qint64 waitMs) {
            console.clearProgress();
            // Whole seconds, rounded up: "in 0 s" would read as no wait at all.
            console.error(
                tr("%1: busy, trying again in %2 s").arg(label).arg((waitMs + 999) / 1000));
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
    if (!whole || announcement.wasCancelled()) {
        tellSkips(announcement.skips());
        return Interrupted;
    }
    if (announcement.historyFailed()) {
        // Without the shared history another machine may be sending the same URLs: the run
        // stopped, and a later one sends the rest.
        tellSkips(announcement.skips());
        const QString why = history.isConnectionLost()
            ? tr("the connection to the history %1 was lost").arg(history.location().text())
            : clause(history.error());
        return fail(context, tr("%1; the run stopped before its next post.").arg(why),
                    TryAgainLater);
    }
    if (announcement.results().isEmpty())
        return nothingNew(context, json, nothingNewText(announcement.skips()));
    tellSkips(announcement.skips());
    return exitCodeOf(announcement.results());
}

int IndexNow::exitCodeOf(const QList<BatchResult> &results)
{
    // A rejection needs the user to mend something, which a later try would not; it wins over a
    // busy engine wherever in the run either came.
    bool temporary = false;
    for (const BatchResult &result : results) {
        if (result.received)
            continue;
        if (!result.temporary)
            return Failure;
        temporary = true;
    }
    return temporary ? int(TryAgainLater) : int(Success);
}

int IndexNow::nothingNew(CommandContext &context, bool json, const QString &sentence) const
{
    if (json) {
        printJson(context.console,
                  { { QStringLiteral("nothingNew"), true },
                    { QStringLiteral("urls"), 0 },
                    { QStringLiteral("status"), QJsonValue() },
                    { QStringLiteral("ok"), true },
                    { QStringLiteral("outcome"), sentence },
                    { QStringLiteral("time"), now() } });
    }
    context.console.error(sentence);
    return Success;
}
