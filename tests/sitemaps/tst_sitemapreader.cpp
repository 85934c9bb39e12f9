#include "sitemaps/SitemapReader.h"
#include "support/Gzip.h"
#include "support/LocalSiteServer.h"

#include "net/HttpClient.h"
#include <QSignalSpy>
#include <QTest>

using Behaviour = LocalSiteServer::Response::Behaviour;

namespace {

const QByteArray kOpen = "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";

// A sitemap of the given paths on `origin`; a path may carry its date after a space.
QByteArray urlset(const QString &origin, const QList<QByteArray> &paths)
{
    QByteArray xml = kOpen;
    for (const QByteArray &path : paths) {
        const QList<QByteArray> parts = path.split(' ');
        xml += "<url><loc>" + origin.toLatin1() + parts[0] + "</loc>";
        if (parts.size() > 1)
            xml += "<lastmod>" + parts[1] + "</lastmod>";
        xml += "</url>";
    }
    return xml + "</urlset>";
}

QByteArray index(const QList<QByteArray> &locs)
{
    QByteArray xml = "<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";
    for (const QByteArray &loc : locs)
        xml += "<sitemap><loc>" + loc + "</loc></sitemap>";
    return xml + "</sitemapindex>";
}

} // namespace

class TestSitemapReader : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void robotsSitemapLinesAreRead();
    void robotsWithoutSitemapFallsBackAndSaysSo_data();
    void robotsWithoutSitemapFallsBackAndSaysSo();
    void givenAddressSkipsRobots();
    void indexIsFollowedOneLevelOnTheSiteOnly();
    void changedSinceKeepsNewerAndUndated();
    void badFileDoesNotStopTheOthers();
    void siteThatNeverAnswersTimesOut();
    void cancelStopsAtOnce();
    void badOriginReadsNothing();

private:
    // Runs the reader to its end; the URLs it handed over, in order.
    QStringList read(const QString &sitemapAddress, const QDate &changedSince = {},
                     int timeoutMs = 10'000);

    std::unique_ptr<LocalSiteServer> m_server;
    HttpClient m_network;
    SitemapReader::Report m_report;
    int m_finishedCount = 0;
};

void TestSitemapReader::init()
{
    m_server = std::make_unique<LocalSiteServer>();
    QVERIFY(m_server->listen());
    m_report = {};
}

QStringList TestSitemapReader::read(const QString &sitemapAddress, const QDate &changedSince,
                                    int timeoutMs)
{
    SitemapReader reader(&m_network);
    reader.setTimeoutMs(timeoutMs);
    QStringList urls;
    connect(&reader, &SitemapReader::urlsRead, this, [&urls](const QList<SitemapEntry> &entries) {
        for (const SitemapEntry &entry : entries)
            urls.append(entry.loc);
    });
    QSignalSpy finished(&reader, &SitemapReader::finished);
    reader.start(QUrl(m_server->url("/")), sitemapAddress, changedSince);
    if (!finished.wait(10'000))
        return { QStringLiteral("did not finish") };
    // Still running after finished() would be a fault; it shows as a wrong count.
    m_finishedCount = reader.isRunning() ? -1 : int(finished.size());
    m_report = reader.report();
    return urls;
}

void TestSitemapReader::robotsSitemapLinesAreRead()
{
    const QString site = m_server->origin();
    m_server->serve("/robots.txt",
                    "User-agent: *\nDisallow: /private\n"
                    "Sitemap: "
                        + site.toLatin1()
                        + "/one.xml\r\n"
                          "sitemap:/two.xml   # relative, and in lower case\n"
                          "SITEMAP: "
                        + site.toLatin1() + "/one.xml\n"); // named twice, read once
    m_server->serve("/one.xml", urlset(site, { "/a", "/b" }));
    m_server->serve("/two.xml", urlset(site, { "/c" }));

    const QStringList urls = read(QString());
    QCOMPARE(urls, QStringList({ site + "/a", site + "/b", site + "/c" }));
    QCOMPARE(m_server->requestedPaths(),
             QList<QByteArray>({ "/robots.txt", "/one.xml", "/two.xml" }));
    QVERIFY(m_report.robotsRead);
    QVERIFY(m_report.robotsNamesSitemap);
    QCOMPARE(m_report.robotsNoteIndex, qsizetype(-1));
    QCOMPARE(m_report.messages, QStringList());
    QCOMPARE(m_report.urlsFound, 3);
    QCOMPARE(m_report.urlsKept, 3);
    QCOMPARE(m_finishedCount, 1);
}

void TestSitemapReader::robotsWithoutSitemapFallsBackAndSaysSo_data()
{
    QTest::addColumn<bool>("robotsServed");
    QTest::newRow("robots.txt without Sitemap lines") << true;
    QTest::newRow("no robots.txt") << false;
}

void TestSitemapReader::robotsWithoutSitemapFallsBackAndSaysSo()
{
    QFETCH(bool, robotsServed);
    const QString site = m_server->origin();
    if (robotsServed)
        m_server->serve("/robots.txt", "User-agent: *\nDisallow:\n# Sitemap: /commented.xml\n");
    m_server->serve("/sitemap.xml", urlset(site, { "/only" }));

    QCOMPARE(read(QString()), QStringList { site + "/only" });
    QCOMPARE(m_server->requestedPaths(), QList<QByteArray>({ "/robots.txt", "/sitemap.xml" }));
    QCOMPARE(m_report.robotsRead, robotsServed);
    QVERIFY(!m_report.robotsNamesSitemap);
    const QString says = m_report.messages.join(QLatin1Char('\n'));
    QVERIFY2(says.contains(QStringLiteral("robots.txt names no sitemap. Google finds a site's "
                                          "sitemap through a line \"Sitemap: ")),
             qPrintable(says));
    QVERIFY(m_report.messages.value(m_report.robotsNoteIndex)
                .startsWith(QStringLiteral("robots.txt names no sitemap.")));
    QCOMPARE(says.contains(QStringLiteral("robots.txt could not be read: HTTP 404 Not Found.")),
             !robotsServed);
}

void TestSitemapReader::givenAddressSkipsRobots()
{
    const QString site = m_server->origin();
    m_server->serve("/maps/pages.xml", urlset(site, { "/p" }));
    QCOMPARE(read(QStringLiteral("/maps/pages.xml")), QStringList { site + "/p" });
    QCOMPARE(read(site + "/maps/pages.xml"), QStringList { site + "/p" });
    QCOMPARE(m_server->requestedPaths(),
             QList<QByteArray>({ "/maps/pages.xml", "/maps/pages.xml" }));
    QCOMPARE(m_report.messages, QStringList());
}

void TestSitemapReader::indexIsFollowedOneLevelOnTheSiteOnly()
{
    const QByteArray site = m_server->origin().toLatin1();
    m_server->serve("/robots.txt", "Sitemap: " + site + "/index.xml\n");
    m_server->serve(
        "/index.xml",
        index({ site + "/s1.xml.gz", site + "/s2.xml", site + "/index.xml",
                site + "/inner-index.xml", "https://other.example/s3.xml", site + "/s1.xml.gz" }));
    m_server->serve("/s1.xml.gz", gzip(urlset(m_server->origin(), { "/1", "/2" })),
                    "application/gzip");
    m_server->serve("/s2.xml", urlset(m_server->origin(), { "/3" }));
    m_server->serve("/inner-index.xml", index({ site + "/deeper.xml" }));

    const QStringList urls = read(QString());
    QCOMPARE(urls, QStringList({ site + "/1", site + "/2", site + "/3" }));
    // Each file once; nothing from the inner index; nothing from the other host.
    QCOMPARE(m_server->requestedPaths(),
             QList<QByteArray>(
                 { "/robots.txt", "/index.xml", "/s1.xml.gz", "/s2.xml", "/inner-index.xml" }));
    const QString says = m_report.messages.join(QLatin1Char('\n'));
    QVERIFY2(says.contains(QStringLiteral("https://other.example/s3.xml (named in ") + site
                           + QStringLiteral("/index.xml) is on another host than "
                                            "127.0.0.1; it was not read.")),
             qPrintable(says));
    QVERIFY2(says.contains(site
                           + QStringLiteral("/inner-index.xml is a sitemap index inside a "
                                            "sitemap index; it was not followed.")),
             qPrintable(says));
    QCOMPARE(m_report.messages.size(), 2);
}

void TestSitemapReader::changedSinceKeepsNewerAndUndated()
{
    const QString site = m_server->origin();
    m_server->serve("/sitemap.xml",
                    urlset(site,
                           { "/old 2024-04-30", "/same-day 2024-05-01",
                             "/late-west 2024-05-01T23:30:00-05:00", "/new 2024-06-01T00:00Z",
                             "/undated", "/unreadable yesterday", "/early 2024-04-30T23:59:59Z" }));
    const QStringList urls = read(QStringLiteral("/sitemap.xml"), QDate(2024, 5, 1));
    QCOMPARE(urls,
             QStringList({ site + "/same-day", site + "/late-west", site + "/new",
                           site + "/undated", site + "/unreadable" }));
    QCOMPARE(m_report.urlsFound, 7);
    QCOMPARE(m_report.urlsKept, 5);
    QCOMPARE(m_report.urlsOlder, 2);
    QCOMPARE(m_report.urlsWithoutDate, 2);
    QVERIFY(m_report.messages.join(QLatin1Char('\n'))
                .contains(QStringLiteral("1 <lastmod> values are not W3C dates")));

    // Without a date every URL is kept.
    QCOMPARE(read(QStringLiteral("/sitemap.xml")).size(), 7);
}

void TestSitemapReader::badFileDoesNotStopTheOthers()
{
    const QByteArray site = m_server->origin().toLatin1();
    m_server->serve("/index.xml",
                    index({ site + "/broken.xml", site + "/missing.xml", site + "/good.xml" }));
    m_server->serve("/broken.xml",
                    kOpen + "<url><loc>" + site + "/before</loc></url>\n<url><loc>x</url>");
    m_server->serve("/good.xml", urlset(m_server->origin(), { "/good" }));

    QCOMPARE(read(QStringLiteral("/index.xml")), QStringList({ site + "/before", site + "/good" }));
    const QString says = m_report.messages.join(QLatin1Char('\n'));
    QVERIFY2(says.contains(site + "/broken.xml: bad XML at line 2, column"), qPrintable(says));
    QVERIFY2(says.contains(site + "/missing.xml could not be read: HTTP 404 Not Found."),
             qPrintable(says));
}

void TestSitemapReader::siteThatNeverAnswersTimesOut()
{
    LocalSiteServer::Response silent;
    silent.behaviour = Behaviour::Silent;
    m_server->serve("/robots.txt", silent);
    m_server->serve("/sitemap.xml", silent);
    QCOMPARE(read(QString(), {}, 100), QStringList());
    QCOMPARE(m_finishedCount, 1);
    QCOMPARE(m_report.messages,
             QStringList({ QStringLiteral("robots.txt could not be read: No answer within 100 ms."),
                           m_report.messages.value(1),
                           m_server->url("/sitemap.xml")
                               + QStringLiteral(" could not be read: No answer within 100 ms.") }));
    QVERIFY(m_report.messages.value(1).startsWith(QStringLiteral("robots.txt names no sitemap.")));
}

void TestSitemapReader::cancelStopsAtOnce()
{
    LocalSiteServer::Response silent;
    silent.behaviour = Behaviour::Silent;
    m_server->serve("/sitemap.xml", silent);
    SitemapReader reader(&m_network);
    QSignalSpy finished(&reader, &SitemapReader::finished);
    reader.start(QUrl(m_server->origin()), QStringLiteral("/sitemap.xml"));
    QTRY_COMPARE(m_server->requestedPaths().size(), 1);
    reader.cancel();
    QCOMPARE(finished.size(), 1);
    QVERIFY(reader.report().cancelled);
    QVERIFY(!reader.isRunning());
    // Whatever the cancelled fetch had queued must not start another step or a second end.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(m_server->requestedPaths().size(), 1);
}

void TestSitemapReader::badOriginReadsNothing()
{
    SitemapReader reader(&m_network);
    QSignalSpy finished(&reader, &SitemapReader::finished);
    reader.start(QUrl(QStringLiteral("ftp://example.org")), QString());
    QVERIFY(finished.wait());
    QCOMPARE(reader.report().messages,
             QStringList { QStringLiteral("The site's address is not an http or https address.") });
}

QTEST_GUILESS_MAIN(TestSitemapReader)
#include "tst_sitemapreader.moc"
