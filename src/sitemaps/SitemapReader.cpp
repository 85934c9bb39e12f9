/*
 * Walks a queue of sitemap files one at a time, each step started by a queued call or by a fetch
 * that ended. start() fills the queue from the given address or from robots.txt, and readNext()
 * fetches its first file. The pieces that arrive go to the parser, and readSlice() reads them in
 * turns of the event loop. Download and slices end in either order; whichever is last calls
 * completeSitemap(), which hands the entries to takeFile() and moves on. m_running guards the
 * queued steps, and end() closes the reading.
 */
#include "SitemapReader.h"

#include "text/PlainLine.h"

#include <QLocale>

namespace {

QString shown(const QUrl &url)
{
    return plainLine(url.toEncoded(), 300);
}

// Digits are grouped as the system's locale does it: 5000000 reads 5,000,000 under US English.
QString count(qint64 n)
{
    return QLocale::system().toString(n);
}

// Network words may end in a full stop; the sentences around them bring their own.
QString words(const HttpOutcome &fetch)
{
    QString text = fetch.describe();
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

// QUrl keeps the scheme in lower case, so an exact comparison also takes an address written with
// HTTP in capitals. The host is tested apart because a URL without one can still be valid.
bool isWebAddress(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

} // namespace

// The comment is cut first, then the line is split at its first colon, so colons inside the
// address stay in the value. "SiteMap : /a.xml # main" gives the name "SiteMap" and the value
// "/a.xml"; trimmed() also takes off the "\r" of a CRLF file. Lines with no colon, another name or
// no value are passed over, and a repeated address is returned each time, as queueSitemap() drops
// duplicates.
QList<QUrl> sitemapLines(const QByteArray &robots, const QUrl &robotsUrl)
{
    QList<QUrl> found;
    for (QByteArray line : robots.split('\n')) {
        const qsizetype hash = line.indexOf('#');
        if (hash >= 0)
            line = line.left(hash);
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        if (line.left(colon).trimmed().compare("sitemap", Qt::CaseInsensitive) != 0)
            continue;
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (!value.isEmpty())
            found.append(robotsUrl.resolved(QUrl::fromEncoded(value, QUrl::TolerantMode)));
    }
    return found;
}

SitemapReader::SitemapReader(HttpClient *client, QObject *parent)
    : QObject(parent)
    , m_fetch(client)
{
    connect(&m_fetch, &HttpTransfer::finished, this, [this] {
        // The next step starts from the event loop, not from inside the fetch's own signal.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The reading may have ended between the signal and this queued call; its result
                // is then dropped.
                if (!m_running)
                    return;
                if (m_readingRobots)
                    onRobotsFetched();
                else
                    onSitemapFetched();
            },
            Qt::QueuedConnection);
    });
}

SitemapReader::~SitemapReader() = default;

void SitemapReader::start(const QUrl &origin, const QString &sitemapAddress,
                          const QDate &changedSince)
{
    // If a reading is still running, this ends it and emits finished() for it before start() goes
    // on. Its report can be read in that handler only, as the next line replaces it.
    cancel();
    m_report = Report();
    m_queue.clear();
    m_seen.clear();
    m_parser.reset();
    m_skippedEntries = 0;
    m_unreadableDates = 0;
    m_sliceQueued = false;
    m_fetchDone = false;
    m_urlCapReached = false;
    m_filesLeftOut = 0;
    m_changedSince = changedSince;
    m_running = true;
    m_startTick = m_clock->tickCount();
    // Only scheme, host and port are taken over; a path, query or user name in `origin` is
    // dropped, so paths resolve from the root of the site.
    m_origin.clear();
    m_origin.setScheme(origin.scheme());
    m_origin.setHost(origin.host());
    m_origin.setPort(origin.port());
    if (!isWebAddress(m_origin)) {
        m_report.messages.append(tr("The site's address is not an http or https address."));
        // Queued, so that finished() comes after start() has returned. m_running is already true
        // here, without which end() would do nothing.
        QMetaObject::invokeMethod(this, &SitemapReader::end, Qt::QueuedConnection);
        return;
    }
    const QString address = sitemapAddress.trimmed();
    if (address.isEmpty()) {
        readRobots();
        return;
    }
    // A path alone ("/sitemap_index.xml") is taken on the site.
    queueSitemap(m_origin.resolved(QUrl(address, QUrl::TolerantMode)), 0, QString());
    // If queueSitemap() refused the address, the queue is empty and readNext() ends the reading
    // with that message. robots.txt is not tried in its place.
    QMetaObject::invokeMethod(this, &SitemapReader::readNext, Qt::QueuedConnection);
}

void SitemapReader::cancel()
{
    if (!m_running)
        return;
    // The flag and the message must be in the report before end(), whose finished() signal is the
    // caller's cue to read it.
    m_report.cancelled = true;
    m_report.messages.append(tr("Reading the sitemaps was cancelled."));
    m_fetch.abort();
    // The file in hand may hold tens of megabytes; nothing of it is wanted any more.
    m_parser.reset();
    end();
}

void SitemapReader::readRobots()
{
    QUrl robots = m_origin;
    robots.setPath(QStringLiteral("/robots.txt"));
    // Tells the handler of the fetch's finished signal that this answer is robots.txt and not a
    // sitemap.
    m_readingRobots = true;
    emit reading(shown(robots));
    HttpRequest request;
    request.url = robots;
    request.maxBodyBytes = kMaxRobotsBytes;
    request.timeoutMs = m_timeoutMs;
    request.stayOnHost = true;
    request.acceptCompressed = true;
    m_fetch.start(request);
}

void SitemapReader::onRobotsFetched()
{
    m_readingRobots = false;
    const HttpOutcome &fetch = m_fetch.outcome();
    if (fetch.isAnswered() && fetch.httpStatus == 200) {
        m_report.robotsRead = true;
        // Relative addresses resolve against the address that answered in the end, which after a
        // redirect is not the one asked for.
        const QList<QUrl> named = sitemapLines(fetch.body, fetch.finalUrl);
        m_report.robotsNamesSitemap = !named.isEmpty();
        for (const QUrl &url : named)
            queueSitemap(url, 0, tr("robots.txt"));
    } else if (fetch.isAnswered() && (fetch.httpStatus == 404 || fetch.httpStatus == 410)) {
        // No robots.txt and none naming a sitemap are one fact: it is told once.
        m_report.robotsNoteIndex = m_report.messages.size();
        m_report.messages.append(
            tr("There is no robots.txt (%1). Google finds a site's sitemap through a line "
               "\"Sitemap: %2/sitemap.xml\" in it; it is worth adding one.")
                .arg(words(fetch), shown(m_origin)));
    } else {
        // Whether it names a sitemap is not known; only the failure is told.
        m_report.messages.append(tr("robots.txt could not be read: %1.").arg(words(fetch)));
    }
    // The fallback also runs when robots.txt is absent or could not be read. It does not run when
    // robots.txt names sitemaps that queueSitemap() all refused: the queue then stays empty and
    // readNext() ends the reading.
    if (!m_report.robotsNamesSitemap) {
        if (m_report.robotsRead) {
            m_report.robotsNoteIndex = m_report.messages.size();
            m_report.messages.append(
                tr("robots.txt names no sitemap. Google finds a site's sitemap through a line "
                   "\"Sitemap: %1/sitemap.xml\" there; it is worth adding.")
                    .arg(shown(m_origin)));
        }
        QUrl fallback = m_origin;
        fallback.setPath(QStringLiteral("/sitemap.xml"));
        queueSitemap(fallback, 0, QString());
    }
    readNext();
}

void SitemapReader::queueSitemap(const QUrl &url, int level, const QString &source)
{
    const QString from = source.isEmpty() ? QString() : tr(" (named in %1)").arg(source);
    if (!isWebAddress(url)) {
        m_report.messages.append(
            tr("%1%2 is not an http or https address; it was not read.").arg(shown(url), from));
        return;
    }
    // Only the host is compared; a sitemap on another port, or on https where the origin is http,
    // is accepted.
    if (url.host().compare(m_origin.host(), Qt::CaseInsensitive) != 0) {
        m_report.messages.append(tr("%1%2 is on another host than %3; it was not read.")
                                     .arg(shown(url), from, m_origin.host()));
        return;
    }
    QUrl key = url.adjusted(QUrl::RemoveFragment);
    // An index that lists itself, or two that list each other, read each file once.
    if (m_seen.contains(key.toString()))
        return;
    // m_seen keeps its entries until the next start(), so its size counts the files queued in the
    // whole reading, not those still waiting. With maxFiles at 1,000, the 1,001st different
    // address is counted as left out.
    if (m_seen.size() >= m_caps.maxFiles) {
        ++m_filesLeftOut;
        return;
    }
    m_seen.insert(key.toString());
    m_queue.append({ key, level });
}

void SitemapReader::readNext()
{
    if (!m_running)
        return;
    if (m_queue.isEmpty()) {
        end();
        return;
    }
    if (isOverTime()) {
        stopOverTime();
        return;
    }
    // Files are taken from the front and added at the back, so those listed in an index are read
    // after the ones already waiting.
    m_current = m_queue.takeFirst();
    const QString address = shown(m_current.url);
    m_report.sitemapsRead.append(address);
    emit reading(address);
    m_parser = std::make_unique<SitemapParser>(address);
    m_fetchDone = false;
    HttpRequest request;
    request.url = m_current.url;
    request.maxBodyBytes = kMaxDownloadBytes;
    // No file outlasts the reading as a whole.
    const qint64 left = m_caps.maxTotalMs - ticksBetween(m_startTick, m_clock->tickCount());
    // With 600,000 ms allowed and 570,000 gone, a 60,000 ms timeout is cut to 30,000. The lower
    // bound of 1 covers time running out since the check above, which would make `left` zero or
    // negative.
    request.timeoutMs = int(qBound<qint64>(1, left, qint64(m_timeoutMs)));
    request.stayOnHost = true;
    request.acceptCompressed = true;
    request.bodyUse = HttpRequest::BodyUse::Sink;
    // An error page is not fed to the XML reader; its status says enough.
    request.bodyWanted = [](int status) {
        return status == 200;
    };
    request.sink = [this](QByteArrayView data) {
        return acceptBody(data);
    };
    m_fetch.start(request);
}

bool SitemapReader::acceptBody(QByteArrayView data)
{
    // Returning false tells the fetch that no more is wanted, for instance once the parser has
    // stopped at one of its limits.
    if (m_fetch.outcome().httpStatus != 200 || !m_parser || m_parser->isStopped())
        return false;
    // The bytes are read in slices from the event loop, not here: a few kilobytes of gzip can
    // unpack into 50 MB, and a Cancel in between must act at once.
    m_parser->append(data);
    scheduleSlice();
    return true;
}

void SitemapReader::scheduleSlice()
{
    // At most one slice is queued at a time, however many pieces arrive. onSitemapFetched() relies
    // on the flag to know whether reading is still under way.
    if (m_sliceQueued)
        return;
    m_sliceQueued = true;
    QMetaObject::invokeMethod(this, &SitemapReader::readSlice, Qt::QueuedConnection);
}

void SitemapReader::readSlice()
{
    // Cleared before anything else, or scheduleSlice() below would queue nothing and reading would
    // stall.
    m_sliceQueued = false;
    if (!m_running || !m_parser)
        return;
    if (isOverTime()) {
        stopOverTime();
        return;
    }
    // A file of 50 MB unpacked takes about 200 slices of 256 KB. When step() returns false before
    // the download is done, the next piece in acceptBody() or the end of the fetch carries on.
    if (m_parser->step())
        scheduleSlice();
    else if (m_fetchDone)
        completeSitemap();
}

void SitemapReader::onSitemapFetched()
{
    m_fetchDone = true;
    // A fetch cut short by the time left of the reading is no fault of the file.
    if (isOverTime()) {
        stopOverTime();
        return;
    }
    // Slices still to read finish the file themselves.
    if (!m_sliceQueued)
        completeSitemap();
}

void SitemapReader::completeSitemap()
{
    const HttpOutcome &fetch = m_fetch.outcome();
    // Held in a local, so a cancel() from a urlsRead() handler, which resets m_parser, does not
    // destroy the parser while takeFile() uses it. The readNext() or end() below then finds
    // m_running false and returns.
    std::unique_ptr<SitemapParser> parser = std::move(m_parser);
    const QString address = shown(m_current.url);
    using Outcome = HttpOutcome::Kind;
    const bool got = fetch.kind == Outcome::Answered || fetch.kind == Outcome::StoppedByReader;
    if (got && fetch.httpStatus != 200) {
        // The body of an error page was not read; its status is the answer.
        HttpOutcome answer = fetch;
        // A body refused for its status can leave the kind at StoppedByReader; as Answered, the
        // outcome is described by its status.
        answer.kind = Outcome::Answered;
        m_report.messages.append(tr("%1 could not be read: %2.").arg(address, words(answer)));
    } else if (!got && parser->entries().isEmpty()
               && parser->kind() == SitemapParser::Kind::Unknown) {
        m_report.messages.append(tr("%1 could not be read: %2.").arg(address, words(fetch)));
    } else {
        // finish() is for a complete body only. After a cut-off download it would report a file
        // ending in the middle on top of the fetch's own message; after StoppedByReader, the
        // parser's problem() says why.
        if (fetch.kind == Outcome::Answered)
            parser->finish();
        else if (!got)
            m_report.messages.append(tr("%1 was not read to its end: %2; what came before is kept.")
                                         .arg(address, words(fetch)));
        takeFile(*parser, m_current);
    }
    if (m_urlCapReached)
        end();
    else
        readNext();
}

bool SitemapReader::isOverTime() const
{
    return ticksBetween(m_startTick, m_clock->tickCount()) >= m_caps.maxTotalMs;
}

void SitemapReader::stopOverTime()
{
    m_report.messages.append(
        tr("Reading the sitemaps stopped after %1, the most one reading takes; the URLs read "
           "before are kept.")
            .arg(m_caps.maxTotalMs == 60'000 ? tr("1 minute")
                     : m_caps.maxTotalMs % 60'000 == 0
                     ? tr("%1 minutes").arg(m_caps.maxTotalMs / 60'000)
                     : tr("%1 seconds").arg(m_caps.maxTotalMs / 1000.0, 0, 'f', 1)));
    m_fetch.abort();
    // What the file in hand held so far is kept, as for a download cut off.
    if (std::unique_ptr<SitemapParser> parser = std::move(m_parser);
        parser && parser->kind() == SitemapParser::Kind::UrlSet)
        takeFile(*parser, m_current);
    end();
}

void SitemapReader::takeFile(SitemapParser &parser, const Pending &file)
{
    if (!parser.problem().isEmpty())
        m_report.messages.append(parser.problem());
    m_skippedEntries += parser.skippedEntries();
    m_unreadableDates += parser.unreadableDates();
    if (parser.kind() == SitemapParser::Kind::Index) {
        if (file.level > 0) {
            m_report.messages.append(
                tr("%1 is a sitemap index inside a sitemap index; it was not followed.")
                    .arg(shown(file.url)));
            return;
        }
        for (const SitemapEntry &entry : parser.entries())
            queueSitemap(QUrl(entry.loc, QUrl::TolerantMode), 1, shown(file.url));
        return;
    }
    if (parser.kind() != SitemapParser::Kind::UrlSet)
        return;
    SitemapEntries entries = parser.takeEntries();
    const qsizetype found = entries.size();
    m_report.urlsFound += found;
    // The filter also counts, which works because keepByDate() calls it exactly once for each
    // entry. Undated entries are counted even when no date is set.
    entries.keepByDate([this](const SitemapEntry &entry) {
        if (!entry.hasLastModified()) {
            ++m_report.urlsWithoutDate;
            return true;
        }
        return !m_changedSince.isValid() || entry.lastModifiedDate() >= m_changedSince;
    });
    // Taken before the cap is applied, so URLs cut off by the cap do not count as older.
    m_report.urlsOlder += found - entries.size();
    qsizetype kept = entries.size();
    // With 4,980,000 kept and 50,000 more here, 20,000 fit under the cap of 5,000,000 and the rest
    // is cut. Landing exactly on the cap does not stop the reading; the next file with a URL to
    // keep does, with `kept` at 0 and nothing emitted.
    if (m_report.urlsKept + kept > m_caps.maxUrls) {
        kept = m_caps.maxUrls - m_report.urlsKept;
        m_urlCapReached = true;
        m_report.messages.append(
            tr("%1 URLs were read, the most one reading takes; reading stopped there.")
                .arg(count(m_caps.maxUrls)));
    }
    m_report.urlsKept += kept;
    entries.truncate(kept);
    if (!entries.isEmpty())
        emit urlsRead(entries);
}

void SitemapReader::end()
{
    // Lets finished() go out once for each reading, even when a queued end() or readNext() runs
    // after a cancel().
    if (!m_running)
        return;
    m_running = false;
    m_readingRobots = false;
    m_queue.clear();
    m_parser.reset();
    if (m_filesLeftOut > 0)
        m_report.messages.append(
            tr("%1 sitemap files were read, the most one reading takes; %2 more were not read.")
                .arg(count(m_caps.maxFiles), count(m_filesLeftOut)));
    if (m_skippedEntries == 1)
        m_report.messages.append(tr("1 entry had no usable <loc> (missing, or longer than %1 "
                                    "characters) and was skipped.")
                                     .arg(SitemapParser::kMaxLocChars));
    else if (m_skippedEntries > 1)
        m_report.messages.append(
            tr("%1 entries had no usable <loc> (missing, or longer than %2 characters) and "
               "were skipped.")
                .arg(count(m_skippedEntries))
                .arg(SitemapParser::kMaxLocChars));
    if (m_unreadableDates == 1)
        m_report.messages.append(tr("1 <lastmod> value is not a W3C date; that URL counts as "
                                    "having no date and is kept."));
    else if (m_unreadableDates > 1)
        m_report.messages.append(tr("%1 <lastmod> values are not W3C dates; those URLs count as "
                                    "having no date and are kept.")
                                     .arg(count(m_unreadableDates)));
    // Comes last, with the report complete and m_running false, so that a handler can call start()
    // again at once.
    emit finished();
}
