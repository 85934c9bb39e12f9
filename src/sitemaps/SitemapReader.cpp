#include "SitemapReader.h"

#include "text/PlainLine.h"

#include <QLocale>

namespace {

QString shown(const QUrl &url)
{
    return toPlainLine(url.toEncoded(), 300);
}

QString count(qint64 n)
{
    return QLocale::system().toString(n);
}

bool isWebAddress(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

} // namespace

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
    cancel();
    m_report = Report();
    m_queue.clear();
    m_seen.clear();
    m_parser.reset();
    m_skippedEntries = 0;
    m_unreadableDates = 0;
    m_changedSince = changedSince;
    m_running = true;
    m_origin.clear();
    m_origin.setScheme(origin.scheme());
    m_origin.setHost(origin.host());
    m_origin.setPort(origin.port());
    if (!isWebAddress(m_origin)) {
        m_report.messages.append(tr("The site's address is not an http or https address."));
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
    QMetaObject::invokeMethod(this, &SitemapReader::readNext, Qt::QueuedConnection);
}

void SitemapReader::cancel()
{
    if (!m_running)
        return;
    m_report.cancelled = true;
    m_report.messages.append(tr("Reading the sitemaps was cancelled."));
    m_fetch.abort();
    end();
}

void SitemapReader::readRobots()
{
    QUrl robots = m_origin;
    robots.setPath(QStringLiteral("/robots.txt"));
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
        const QList<QUrl> named = sitemapLines(fetch.body, fetch.finalUrl);
        m_report.robotsNamesSitemap = !named.isEmpty();
        for (const QUrl &url : named)
            queueSitemap(url, 0, tr("robots.txt"));
    } else {
        m_report.messages.append(tr("robots.txt could not be read: %1.").arg(fetch.describe()));
    }
    if (!m_report.robotsNamesSitemap) {
        m_report.robotsNoteIndex = m_report.messages.size();
        m_report.messages.append(
            tr("robots.txt names no sitemap. Google finds a site's sitemap through a line "
               "\"Sitemap: %1/sitemap.xml\" there; it is worth adding.")
                .arg(shown(m_origin)));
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
    if (url.host().compare(m_origin.host(), Qt::CaseInsensitive) != 0) {
        m_report.messages.append(tr("%1%2 is on another host than %3; it was not read.")
                                     .arg(shown(url), from, m_origin.host()));
        return;
    }
    QUrl key = url.adjusted(QUrl::RemoveFragment);
    // An index that lists itself, or two that list each other, read each file once.
    if (m_seen.contains(key.toString()))
        return;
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
    m_current = m_queue.takeFirst();
    const QString address = shown(m_current.url);
    m_report.sitemapsRead.append(address);
    emit reading(address);
    m_parser = std::make_unique<SitemapParser>(address);
    HttpRequest request;
    request.url = m_current.url;
    request.maxBodyBytes = kMaxDownloadBytes;
    request.timeoutMs = m_timeoutMs;
    request.stayOnHost = true;
    request.acceptCompressed = true;
    request.bodyUse = HttpRequest::BodyUse::Sink;
    // An error page is not fed to the XML reader; its status says enough.
    request.bodyWanted = [](int status) {
        return status == 200;
    };
    request.sink = [this](QByteArrayView data) {
        return m_parser->feed(data);
    };
    m_fetch.start(request);
}

void SitemapReader::onSitemapFetched()
{
    const HttpOutcome &fetch = m_fetch.outcome();
    std::unique_ptr<SitemapParser> parser = std::move(m_parser);
    const QString address = shown(m_current.url);
    using Outcome = HttpOutcome::Kind;
    const bool got = fetch.kind == Outcome::Answered || fetch.kind == Outcome::StoppedByReader;
    if (got && fetch.httpStatus != 200) {
        // The body of an error page was not read; its status is the answer.
        HttpOutcome answer = fetch;
        answer.kind = Outcome::Answered;
        m_report.messages.append(tr("%1 could not be read: %2.").arg(address, answer.describe()));
    } else if (!got && parser->entries().isEmpty()
               && parser->kind() == SitemapParser::Kind::Unknown) {
        m_report.messages.append(tr("%1 could not be read: %2.").arg(address, fetch.describe()));
    } else {
        if (fetch.kind == Outcome::Answered)
            parser->finish();
        else if (!got)
            m_report.messages.append(tr("%1 was not read to its end: %2; what came before is kept.")
                                         .arg(address, fetch.describe()));
        takeFile(*parser, m_current);
    }
    readNext();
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
    QList<SitemapEntry> entries = parser.takeEntries();
    m_report.urlsFound += entries.size();
    qsizetype kept = 0;
    for (SitemapEntry &entry : entries) {
        if (!entry.hasLastModified())
            ++m_report.urlsWithoutDate;
        else if (m_changedSince.isValid() && entry.lastModifiedDate() < m_changedSince)
            continue;
        if (&entries[kept] != &entry)
            entries[kept] = std::move(entry);
        ++kept;
    }
    m_report.urlsOlder += entries.size() - kept;
    m_report.urlsKept += kept;
    entries.resize(kept);
    if (!entries.isEmpty())
        emit urlsRead(entries);
}

void SitemapReader::end()
{
    if (!m_running)
        return;
    m_running = false;
    m_readingRobots = false;
    m_queue.clear();
    if (m_skippedEntries > 0)
        m_report.messages.append(
            tr("%1 entries had no usable <loc> (missing, or longer than %2 characters) and "
               "were skipped.")
                .arg(count(m_skippedEntries))
                .arg(SitemapParser::kMaxLocChars));
    if (m_unreadableDates > 0)
        m_report.messages.append(tr("%1 <lastmod> values are not W3C dates; those URLs count as "
                                    "having no date and are kept.")
                                     .arg(count(m_unreadableDates)));
    emit finished();
}
