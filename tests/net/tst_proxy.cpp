#include "indexnow/IndexNowClient.h"
#include "indexnow/KeyFileCheck.h"
#include "net/HiddenBrowser.h"
#include "net/HttpClient.h"
#include "net/HttpTransfer.h"
#include "sitemaps/SitemapReader.h"
#include "support/LocalSiteServer.h"
#include "support/RecordingProxy.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using namespace std::chrono_literals;

namespace {

const QString kKey = QStringLiteral("0123456789abcdef");

// Every variable curl reads for its proxy choice; each test starts without any of them.
const char *const kProxyVariables[] = { "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                        "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY" };

} // namespace

class tst_Proxy : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void everyKindOfRequestHonoursTheEnvironment_data();
    void everyKindOfRequestHonoursTheEnvironment();
    void refusingProxyHasWordsOfItsOwn();

private:
    // Makes one request of every kind the program makes against `site`.
    void requestEveryKind(LocalSiteServer &site);
};

void tst_Proxy::init()
{
    for (const char *name : kProxyVariables)
        qunsetenv(name);
}

void tst_Proxy::cleanup()
{
    init();
}

void tst_Proxy::requestEveryKind(LocalSiteServer &site)
{
    HttpClient client;

    // A classic engine's address, exactly as built.
    HiddenBrowser browser(&client, nullptr);
    std::unique_ptr<Navigation> load(browser.navigate(site.url("/addurl?q=a%20b&dq="), 5s));
    QTRY_VERIFY(!load->isPending());
    QCOMPARE(load->outcome().kind, NavigationOutcome::Kind::Answered);

    KeyFileCheck check(&client);
    QSignalSpy checked(&check, &KeyFileCheck::finished);
    check.start(QUrl(site.origin()), kKey);
    QVERIFY(checked.wait());
    QVERIFY2(check.result().passed(), qPrintable(check.result().message));

    SitemapReader reader(&client);
    QSignalSpy read(&reader, &SitemapReader::finished);
    reader.start(QUrl(site.origin()), QString());
    QVERIFY(read.wait());
    QCOMPARE(reader.report().urlsKept, 1);

    IndexNowClient indexNow(&client, nullptr);
    std::unique_ptr<IndexNowPost> post(indexNow.post(QUrl(site.url("/indexnow")), "{}"));
    QTRY_VERIFY(!post->isPending());
    QCOMPARE(post->answer().status, 200);
}

void tst_Proxy::everyKindOfRequestHonoursTheEnvironment_data()
{
    QTest::addColumn<QByteArray>("variable"); // set to the proxy's address
    QTest::addColumn<QByteArray>("noProxy"); // no_proxy, when not empty
    QTest::addColumn<bool>("throughProxy");

    QTest::newRow("http_proxy") << QByteArray("http_proxy") << QByteArray() << true;
    QTest::newRow("all_proxy") << QByteArray("all_proxy") << QByteArray() << true;
    // Upper case is not read for http: in a CGI program it comes from a request's "Proxy:" header.
    QTest::newRow("HTTP_PROXY is not read") << QByteArray("HTTP_PROXY") << QByteArray() << false;
    // For https addresses only.
    QTest::newRow("https_proxy") << QByteArray("https_proxy") << QByteArray() << false;
    QTest::newRow("no_proxy names the host")
        << QByteArray("http_proxy") << QByteArray("example.org,127.0.0.1") << false;
    QTest::newRow("no_proxy names its range")
        << QByteArray("http_proxy") << QByteArray("127.0.0.0/8") << false;
    QTest::newRow("no_proxy is everything") << QByteArray("http_proxy") << QByteArray("*") << false;
    QTest::newRow("no_proxy names another host")
        << QByteArray("http_proxy") << QByteArray("example.org,.example.net") << true;
}

// The window and the command line make the same requests: the classic engines' GET, the key
// file, robots.txt and the sitemaps, and the IndexNow post. Each goes through the proxy the
// environment names, with its full address, or none does.
void tst_Proxy::everyKindOfRequestHonoursTheEnvironment()
{
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, noProxy);
    QFETCH(bool, throughProxy);

    LocalSiteServer site;
    QVERIFY(site.listen());
    site.serve("/addurl?q=a%20b&dq=", "added");
    site.serve("/" + kKey.toLatin1() + ".txt", kKey.toLatin1());
    site.serve("/robots.txt", "Sitemap: /sitemap.xml\n");
    site.serve("/sitemap.xml",
               "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\"><url><loc>"
                   + site.url("/page").toLatin1() + "</loc></url></urlset>",
               "application/xml");
    site.serve("/indexnow", "");
    RecordingProxy proxy;
    QVERIFY(proxy.listen());
    qputenv(variable.constData(), proxy.address().toLatin1());
    if (!noProxy.isEmpty())
        qputenv("no_proxy", noProxy);

    requestEveryKind(site);

    const QByteArray origin = site.origin().toLatin1();
    const QList<QByteArray> paths = { "/addurl?q=a%20b&dq=", "/" + kKey.toLatin1() + ".txt",
                                      "/robots.txt", "/sitemap.xml", "/indexnow" };
    QCOMPARE(site.requestedPaths(), paths);
    QList<QByteArray> expected;
    if (throughProxy) {
        for (const QByteArray &path : paths)
            expected.append((path == "/indexnow" ? "POST " : "GET ") + origin + path + " HTTP/1.1");
    }
    QCOMPARE(proxy.requestLines(), expected);
}

// A proxy that is not there is named as the culprit, not the site.
void tst_Proxy::refusingProxyHasWordsOfItsOwn()
{
    quint16 closedPort = 0;
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        closedPort = closed.serverPort();
    }
    LocalSiteServer site;
    QVERIFY(site.listen());
    qputenv("http_proxy", QByteArray("http://127.0.0.1:") + QByteArray::number(closedPort));
    const QString words =
        QStringLiteral("The proxy 127.0.0.1:%1 refused the connection").arg(closedPort);

    HttpClient client;
    HttpTransfer fetch(&client);
    QSignalSpy finished(&fetch, &HttpTransfer::finished);
    HttpRequest request;
    request.url = QUrl(site.url("/robots.txt"));
    fetch.start(request);
    QVERIFY(finished.wait());
    QCOMPARE(fetch.outcome().kind, HttpOutcome::Kind::NetworkError);
    QCOMPARE(fetch.outcome().errorText, words);

    IndexNowClient indexNow(&client, nullptr);
    std::unique_ptr<IndexNowPost> post(indexNow.post(QUrl(site.url("/indexnow")), "{}"));
    QTRY_VERIFY(!post->isPending());
    QCOMPARE(post->answer().text, QStringLiteral("Failed: %1.").arg(words));
    QVERIFY(site.requestedPaths().isEmpty());
}

QTEST_GUILESS_MAIN(tst_Proxy)
#include "tst_proxy.moc"
