#include "sitemaps/SitemapReader.h"
#include "support/Gzip.h"
#include "support/LocalSiteServer.h"
#include "support/StepClock.h"

#include "net/HttpClient.h"
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using Behaviour = LocalSiteServer::Response::Behaviour;

namespace {

// Kept apart from urlset() so that tests can also build files by hand, such as one with broken XML
// or one padded with blanks. The closing tag is left to the user of it.
const QByteArray kOpen = "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";

// A sitemap of the given paths on `origin`; a path may carry its date after a space.
QByteArray urlset(const QString &origin, const QList<QByteArray> &paths)
{
    // Nothing is escaped, so paths must be free of XML special characters. "/old 2024-04-30"
    // splits at the space into the loc "/old" and the lastmod "2024-04-30"; a path without a space
    // gets no lastmod element at all.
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

// Unlike urlset(), this takes whole addresses and writes them as they are, so that an index can
// also name a file on another host.
QByteArray index(const QList<QByteArray> &locs)
{
    QByteArray xml = "<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";
    for (const QByteArray &loc : locs)
        xml += "<sitemap><loc>" + loc + "</loc></sitemap>";
    return xml + "</sitemapindex>";
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, and a slot ending in _data
// supplies the rows for the test of the same name. read() is no slot, so it is not run as a test.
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
    void cancelActsWhileAFileIsUnpacked();
    void capsOnTheWholeReading_data();
    void capsOnTheWholeReading();
    void totalTimeIsCapped();
    void badOriginReadsNothing();

private:
    // Runs the reader to its end; the URLs it handed over, in order.
    QStringList read(const QString &sitemapAddress, const QDate &changedSince = {},
                     int timeoutMs = 10'000);

    // Replaced by init() before each test, so that served files and the request log do not carry
    // over.
    std::unique_ptr<LocalSiteServer> m_server;
    // Shared by the readers of all tests; they get a pointer to it, and as a member it outlives
    // them.
    HttpClient m_network;
    // A copy of the last reading's report, because the reader in read() is gone once that method
    // returns.
    SitemapReader::Report m_report;
    // 1 after a proper end, -1 if the reader still called itself running after finished().
    int m_finishedCount = 0;
};

void TestSitemapReader::init()
{
    // Qt Test calls init() before each test and before each data row, so rows do not see each
    // other's requests either.
    m_server = std::make_unique<LocalSiteServer>();
    // A failed check here makes Qt Test skip the test that would follow.
    QVERIFY(m_server->listen());
    m_report = {};
}

QStringList TestSitemapReader::read(const QString &sitemapAddress, const QDate &changedSince,
                                    int timeoutMs)
{
    SitemapReader reader(&m_network);
    reader.setTimeoutMs(timeoutMs);
    QStringList urls;
    connect(&reader, &SitemapReader::urlsRead, this, [&urls](const SitemapEntries &entries) {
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
    // The three lines differ on purpose: LF and CRLF endings, an absolute and a relative address,
    // three spellings of the key, a missing space after the colon and a trailing remark. All must
    // be understood.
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
    // -1 says that the messages hold no advice about robots.txt.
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
    // The commented-out line must not count as a Sitemap line; if it did, /commented.xml would
    // show up among the requests. In the other row nothing is served at that path, and the server
    // answers 404.
    QFETCH(bool, robotsServed);
    const QString site = m_server->origin();
    if (robotsServed)
        m_server->serve("/robots.txt", "User-agent: *\nDisallow:\n# Sitemap: /commented.xml\n");
    m_server->serve("/sitemap.xml", urlset(site, { "/only" }));

    QCOMPARE(read(QString()), QStringList { site + "/only" });
    QCOMPARE(m_server->requestedPaths(), QList<QByteArray>({ "/robots.txt", "/sitemap.xml" }));
    QCOMPARE(m_report.robotsRead, robotsServed);
    QVERIFY(!m_report.robotsNamesSitemap);
    // Missing or without a Sitemap line, it is said once, in one message.
    QCOMPARE(m_report.messages.size(), 1);
    // The index is the position of the advice within messages, here the first and only one.
    QCOMPARE(m_report.robotsNoteIndex, qsizetype(0));
    const QString says = m_report.messages.first();
    const QString note = robotsServed
        ? QStringLiteral("robots.txt names no sitemap. Google finds a site's sitemap through a "
                         "line \"Sitemap: %1/sitemap.xml\" there; it is worth adding.")
        : QStringLiteral("There is no robots.txt (HTTP 404 Not Found). Google finds a site's "
                         "sitemap through a line \"Sitemap: %1/sitemap.xml\" in it; it is worth "
                         "adding one.");
    QCOMPARE(says, note.arg(site));
}

void TestSitemapReader::givenAddressSkipsRobots()
{
    // The same file is given once relative to the site and once as a full address. Two requests
    // are expected because each read() has its own reader, and neither may ask for robots.txt
    // first.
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
    // Six entries lead to three further requests: the index naming itself and the second s1.xml.gz
    // are dropped without a message, and the other host is refused with one. The inner index has
    // to be fetched before it can be recognised as an index, so it is in the log while deeper.xml
    // is not.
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
    // One message for the other host and one for the inner index; a repeated address is not worth
    // a message.
    QCOMPARE(m_report.messages.size(), 2);
}

void TestSitemapReader::changedSinceKeepsNewerAndUndated()
{
    const QString site = m_server->origin();
    // The limit is 2024-05-01 and includes that day. /old and /early fall before it, /early by one
    // second. The dates come in three forms: a day alone, a time with an offset and a time without
    // seconds.
    m_server->serve("/sitemap.xml",
                    urlset(site,
                           { "/old 2024-04-30", "/same-day 2024-05-01",
                             "/late-west 2024-05-01T23:30:00-05:00", "/new 2024-06-01T00:00Z",
                             "/undated", "/unreadable yesterday", "/early 2024-04-30T23:59:59Z" }));
    const QStringList urls = read(QStringLiteral("/sitemap.xml"), QDate(2024, 5, 1));
    QCOMPARE(urls,
             QStringList({ site + "/same-day", site + "/late-west", site + "/new",
                           site + "/undated", site + "/unreadable" }));
    // Kept and older add up to found, 5 + 2 = 7. The two without a date, /undated and /unreadable,
    // are part of the five kept, and only the second of them causes a message.
    QCOMPARE(m_report.urlsFound, 7);
    QCOMPARE(m_report.urlsKept, 5);
    QCOMPARE(m_report.urlsOlder, 2);
    QCOMPARE(m_report.urlsWithoutDate, 2);
    QVERIFY(m_report.messages.join(QLatin1Char('\n'))
                .contains(QStringLiteral("1 <lastmod> value is not a W3C date; that URL counts as "
                                         "having no date and is kept.")));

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
    // The text stops at "column" so that the test does not depend on where exactly the parser
    // notices the error.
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
    // The 100 ms apply to each fetch, not to the reading as a whole: robots.txt runs out first,
    // then /sitemap.xml is still tried and runs out too, which gives two messages.
    QCOMPARE(read(QString(), {}, 100), QStringList());
    QCOMPARE(m_finishedCount, 1);
    // A robots.txt that could not be read may name a sitemap: only the failure is told.
    QCOMPARE(m_report.messages,
             QStringList({ QStringLiteral("robots.txt could not be read: No answer within 100 ms."),
                           m_server->url("/sitemap.xml")
                               + QStringLiteral(" could not be read: No answer within 100 ms.") }));
    QCOMPARE(m_report.robotsNoteIndex, qsizetype(-1));
}

void TestSitemapReader::cancelStopsAtOnce()
{
    LocalSiteServer::Response silent;
    silent.behaviour = Behaviour::Silent;
    m_server->serve("/sitemap.xml", silent);
    SitemapReader reader(&m_network);
    QSignalSpy finished(&reader, &SitemapReader::finished);
    reader.start(QUrl(m_server->origin()), QStringLiteral("/sitemap.xml"));
    // Cancelling before the request has reached the server would test a different case, so the
    // test waits for it.
    QTRY_COMPARE(m_server->requestedPaths().size(), 1);
    reader.cancel();
    // Checked without returning to the event loop: finished() must be sent from within cancel().
    QCOMPARE(finished.size(), 1);
    QVERIFY(reader.report().cancelled);
    QVERIFY(!reader.isRunning());
    // Whatever the cancelled fetch had queued must not start another step or a second end.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(m_server->requestedPaths().size(), 1);
}

void TestSitemapReader::cancelActsWhileAFileIsUnpacked()
{
    // 40 MB of blanks pack into 40 KB, which arrive in one or two reads; the URL at the end is
    // reached only after some 160 slices. A Cancel between two slices stops there.
    const QString site = m_server->origin();
    QByteArray xml = kOpen + QByteArray(40 * 1024 * 1024, ' ');
    xml += "<url><loc>" + site.toLatin1() + "/last</loc></url></urlset>";
    m_server->serve("/sitemap.xml.gz", gzip(xml, 9), "application/gzip");
    xml.clear();

    SitemapReader reader(&m_network);
    int urls = 0;
    connect(&reader, &SitemapReader::urlsRead, this,
            [&urls](const SitemapEntries &entries) { urls += int(entries.size()); });
    QSignalSpy finished(&reader, &SitemapReader::finished);
    // Cancel comes from the event loop, as a button press or a Ctrl-C does, once the file has
    // started to arrive.
    int turns = 0;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (!m_server->requestedPaths().isEmpty() && ++turns == 40)
            reader.cancel();
    });
    poll.start(0);
    reader.start(QUrl(site), QStringLiteral("/sitemap.xml.gz"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30'000);
    poll.stop();
    QVERIFY(reader.report().cancelled);
    QCOMPARE(urls, 0);
    QCOMPARE(reader.report().urlsFound, 0);
}

void TestSitemapReader::capsOnTheWholeReading_data()
{
    // Values in a row must match these columns in order and type, hence the qint64() around plain
    // numbers and the QString() for no message.
    QTest::addColumn<int>("maxFiles");
    QTest::addColumn<qint64>("maxUrls");
    QTest::addColumn<QStringList>("paths"); // the files read after the index
    QTest::addColumn<int>("urls");
    QTest::addColumn<QString>("message");
    const QStringList all = { "/s1.xml", "/s2.xml", "/s3.xml", "/s4.xml" };
    // The index and four sitemaps make exactly 5 files, so reaching the file cap without having to
    // leave anything out gives no message.
    QTest::newRow("under both caps") << 5 << qint64(100) << all << 8 << QString();
    // The index is a file too: with 3 files, two sitemaps are read and two are not.
    QTest::newRow("files") << 3 << qint64(100) << all.mid(0, 2) << 4
                           << QStringLiteral("3 sitemap files were read, the most one reading "
                                             "takes; 2 more were not read.");
    // Two URLs from s1, two from s2 and one from s3 make 5. s3.xml is thus requested but only half
    // used, and s4.xml is never asked for.
    QTest::newRow("URLs") << 5 << qint64(5) << all.mid(0, 3) << 5
                          << QStringLiteral("5 URLs were read, the most one reading takes; "
                                            "reading stopped there.");
    // Four files of two URLs fill the cap of 8 with nothing left over, so this is not reported as
    // a stop.
    QTest::newRow("URLs, exactly") << 5 << qint64(8) << all << 8 << QString();
}

void TestSitemapReader::capsOnTheWholeReading()
{
    QFETCH(int, maxFiles);
    QFETCH(qint64, maxUrls);
    QFETCH(QStringList, paths);
    QFETCH(int, urls);
    QFETCH(QString, message);
    const QByteArray site = m_server->origin().toLatin1();
    QList<QByteArray> locs;
    for (int i = 1; i <= 4; ++i) {
        const QByteArray path = "/s" + QByteArray::number(i) + ".xml";
        locs.append(site + path);
        m_server->serve(path, urlset(m_server->origin(), { path + "-a", path + "-b" }));
    }
    m_server->serve("/index.xml", index(locs));

    SitemapReader reader(&m_network);
    SitemapReader::Caps caps;
    caps.maxFiles = maxFiles;
    caps.maxUrls = maxUrls;
    reader.setCaps(caps);
    QStringList read;
    connect(&reader, &SitemapReader::urlsRead, this, [&read](const SitemapEntries &entries) {
        for (const SitemapEntry &entry : entries)
            read.append(entry.loc);
    });
    QSignalSpy finished(&reader, &SitemapReader::finished);
    reader.start(QUrl(m_server->origin()), QStringLiteral("/index.xml"));
    QVERIFY(finished.wait(10'000));

    QList<QByteArray> requested = { "/index.xml" };
    for (const QString &path : paths)
        requested.append(path.toLatin1());
    QCOMPARE(m_server->requestedPaths(), requested);
    QCOMPARE(read.size(), urls);
    QCOMPARE(reader.report().urlsKept, urls);
    QCOMPARE(reader.report().messages, message.isEmpty() ? QStringList() : QStringList { message });
}

void TestSitemapReader::totalTimeIsCapped()
{
    const QByteArray site = m_server->origin().toLatin1();
    m_server->serve("/index.xml", index({ site + "/s1.xml", site + "/s2.xml", site + "/s3.xml" }));
    for (const QByteArray path : { "/s1.xml", "/s2.xml", "/s3.xml" })
        m_server->serve(path, urlset(m_server->origin(), { path + "-page" }));

    // The clock stands still until the second sitemap is asked for, then ten minutes pass.
    StepClock clock(4'294'000'000u); // near the wrap of the tick count, which must not matter
    SitemapReader reader(&m_network);
    reader.setClock(&clock);
    QStringList read;
    connect(&reader, &SitemapReader::urlsRead, this, [&read](const SitemapEntries &entries) {
        for (const SitemapEntry &entry : entries)
            read.append(entry.loc);
    });
    connect(&reader, &SitemapReader::reading, this, [&](const QString &address) {
        if (address.endsWith(QLatin1String("/s2.xml")))
            clock.advance(10 * 60 * 1000);
    });
    QSignalSpy finished(&reader, &SitemapReader::finished);
    reader.start(QUrl(m_server->origin()), QStringLiteral("/index.xml"));
    QVERIFY(finished.wait(10'000));
    QCOMPARE(read, QStringList { site + "/s1.xml-page" });
    QVERIFY(!m_server->requestedPaths().contains("/s3.xml"));
    QCOMPARE(reader.report().messages,
             QStringList { QStringLiteral("Reading the sitemaps stopped after 10 minutes, the "
                                          "most one reading takes; the URLs read before are "
                                          "kept.") });
}

void TestSitemapReader::badOriginReadsNothing()
{
    // A refused address ends like any other reading: finished() still comes, and from the event
    // loop, as the wait below requires. The local server plays no part.
    SitemapReader reader(&m_network);
    QSignalSpy finished(&reader, &SitemapReader::finished);
    reader.start(QUrl(QStringLiteral("ftp://example.org")), QString());
    QVERIFY(finished.wait());
    QCOMPARE(reader.report().messages,
             QStringList { QStringLiteral("The site's address is not an http or https address.") });
}

// Sets up a QCoreApplication, whose event loop the waits and timers above depend on, without
// needing a display. The moc file is included below because a class with Q_OBJECT is declared in
// this source file and not in a header.
QTEST_GUILESS_MAIN(TestSitemapReader)
#include "tst_sitemapreader.moc"
