#pragma once

#include "SitemapParser.h"
#include "net/HttpTransfer.h"
#include "net/TickClock.h"

#include <QDate>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <memory>

class HttpClient;

// The "Sitemap:" lines of a robots.txt, in order. The field name is matched in any case, a "#"
// starts a comment, and a relative address is taken relative to robots.txt.
QList<QUrl> sitemapLines(const QByteArray &robots, const QUrl &robotsUrl);

// Finds and reads a site's sitemaps. With no sitemap address it takes the "Sitemap:" lines of
// <origin>/robots.txt, else <origin>/sitemap.xml; a sitemap index is followed one level (an index
// inside an index is not), and every file is read once. Only sitemaps on the site's own host are
// read: the URLs a sitemap lists must be on its host anyway, and the program asks no other
// server. Each file's URLs are handed over as soon as that file is read, so the caller can put
// them away (clean them, check them) without the reader holding all of them.
//
// One reading is capped as a whole too (Caps): a robots.txt may name many indexes of 50,000
// sitemaps each, and every file is bounded on its own but their sum is not.
//
// "Changed since" keeps the URLs whose <lastmod> date, as the sitemap writes it, is on or after
// the date. A URL without <lastmod> (or with one that is not a date) is kept: nothing says it is
// unchanged, and leaving it out could leave a page unannounced for good.
class SitemapReader : public QObject
{
    Q_OBJECT

public:
    // robots.txt is small by nature; the large search engines read no more than this of it.
    static constexpr qint64 kMaxRobotsBytes = 500 * 1024;
    // A gzip file is never much larger than what it holds, so the download is bounded by the
    // unpacked limit and a little room for gzip's own bytes.
    static constexpr qint64 kMaxDownloadBytes = SitemapParser::kMaxUnpackedBytes + 1024 * 1024;
    static constexpr int kDefaultTimeoutMs = 60'000;

    // What one reading of a site takes at most; each cap reached is said in the report.
    struct Caps
    {
        // Twenty full indexes; far more than any real site has, far less than a hostile
        // robots.txt can name.
        int maxFiles = 1'000;
        // 100 full sitemaps' worth; the held URLs stay some hundreds of megabytes.
        qint64 maxUrls = 5'000'000;
        // Reading on for longer is no announcement a user waits for.
        qint64 maxTotalMs = 10 * 60 * 1000;
    };

    struct Report
    {
        bool robotsRead = false; // robots.txt answered 200
        bool robotsNamesSitemap = false; // ... and has at least one "Sitemap:" line
        QStringList sitemapsRead; // every file asked for, in order
        qint64 urlsFound = 0; // <url> entries read
        qint64 urlsKept = 0; // handed over: the ones the date filter kept
        qint64 urlsOlder = 0; // left out by the date filter
        qint64 urlsWithoutDate = 0; // kept for want of a usable <lastmod>
        QStringList messages; // plain sentences: what could not be read, and why
        // Which of the messages says that robots.txt names no sitemap, or -1: a window that reads
        // the same site again tells that once, not on every reading.
        qsizetype robotsNoteIndex = -1;
        bool cancelled = false;
    };

    explicit SitemapReader(HttpClient *client = nullptr, QObject *parent = nullptr);
    ~SitemapReader() override;

    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    void setCaps(const Caps &caps) { m_caps = caps; }
    // The clock the total time is measured by; it must outlive the reader.
    void setClock(TickClock *clock) { m_clock = clock; }

    // Starts reading and returns at once. `origin` is the site (scheme, host, port);
    // `sitemapAddress` is empty, an absolute address, or a path on the site; an invalid
    // `changedSince` keeps every URL. finished() follows, whatever happens.
    void start(const QUrl &origin, const QString &sitemapAddress, const QDate &changedSince = {});
    // Stops at once and lets go of the file in hand; what was handed over stays handed over.
    void cancel();

    bool isRunning() const { return m_running; }
    const Report &report() const { return m_report; }

signals:
    // Reading `address` begins.
    void reading(const QString &address);
    // The kept URLs of one sitemap file, in the file's order.
    void urlsRead(const SitemapEntries &entries);
    void finished();

private:
    struct Pending
    {
        QUrl url;
        int level = 0; // 0: named by the user or robots.txt; 1: listed in an index
    };

    void readRobots();
    void onRobotsFetched();
    void queueSitemap(const QUrl &url, int level, const QString &source);
    void readNext();
    bool acceptBody(QByteArrayView data);
    void scheduleSlice();
    void readSlice();
    void onSitemapFetched();
    void completeSitemap();
    void takeFile(SitemapParser &parser, const Pending &file);
    bool isOverTime() const;
    void stopOverTime();
    void end();

    HttpTransfer m_fetch;
    QUrl m_origin;
    QDate m_changedSince;
    int m_timeoutMs = kDefaultTimeoutMs;
    Caps m_caps;
    TickClock *m_clock = &TickClock::system();
    quint32 m_startTick = 0;
    bool m_sliceQueued = false;
    bool m_fetchDone = false; // the file in hand is downloaded; its slices may still be read
    bool m_urlCapReached = false;
    qint64 m_filesLeftOut = 0; // past maxFiles
    bool m_running = false;
    bool m_readingRobots = false;
    QList<Pending> m_queue;
    Pending m_current;
    QSet<QString> m_seen;
    std::unique_ptr<SitemapParser> m_parser;
    int m_skippedEntries = 0;
    int m_unreadableDates = 0;
    Report m_report;
};
