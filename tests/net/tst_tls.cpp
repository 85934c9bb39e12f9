/*
 * Runs HttpTransfer, KeyFileCheck and HiddenBrowser against TLS servers on the local machine, with
 * certificates issued by an authority made for the test. initTestCase writes that authority's
 * certificate to a file, and a test that wants the server accepted gives the file to its
 * HttpClient before the first request. Most checks look at both ends: the outcome the client
 * reports, and the requests that the servers or the proxy recorded. The second half matters for
 * refusals, where a correct error text would not show that nothing had been sent.
 */
#include "indexnow/KeyFileCheck.h"
#include "net/HiddenBrowser.h"
#include "net/HttpClient.h"
#include "net/HttpTransfer.h"
#include "support/LocalSiteServer.h"
#include "support/RecordingProxy.h"
#include "support/TestCertificates.h"
#include "support/TlsTestServer.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using Kind = HttpOutcome::Kind;

class tst_Tls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void certificateIsChecked_data();
    void certificateIsChecked();
    void httpsLeadsOnlyToHttpsOnTheSameHostAndPort_data();
    void httpsLeadsOnlyToHttpsOnTheSameHostAndPort();
    void keyCheckRefusesAPlainCopy();
    void engineLoadFollowsTheSameRule();
    void httpsGoesThroughTheProxyTunnel_data();
    void httpsGoesThroughTheProxyTunnel();

private:
    HttpOutcome get(HttpClient &client, const QString &url);

    // Signs the certificates of all the servers here, so one authority file serves every test.
    TestAuthority m_authority;
    // Deleted with its contents when the test object goes, so m_authorityFile is valid for as long
    // as the tests run.
    QTemporaryDir m_folder;
    QString m_authorityFile;
};

// Qt Test runs this once before the first test, and a failure here keeps the tests from running.
// The QFile closes on return, so the certificate is fully written before a client reads it.
void tst_Tls::initTestCase()
{
    QVERIFY(m_authority.isValid());
    QVERIFY(m_folder.isValid());
    m_authorityFile = m_folder.filePath(QStringLiteral("authority.pem"));
    QFile file(m_authorityFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(m_authority.certificatePem()) > 0);
}

// Makes one request and waits for it in a local event loop, so that the tests can read as
// straight-line code. QSignalSpy::wait() counts only signals that arrive after it is called, so
// this relies on finished() coming from the event loop and not from inside start().
HttpOutcome tst_Tls::get(HttpClient &client, const QString &url)
{
    HttpTransfer fetch(&client);
    QSignalSpy finished(&fetch, &HttpTransfer::finished);
    HttpRequest request;
    request.url = QUrl(url);
    // Shorter than the 15 seconds waited below, so a stalled transfer can end with its own outcome
    // first. If no signal comes at all, the caller gets a default-constructed outcome.
    request.timeoutMs = 10'000;
    fetch.start(request);
    if (!finished.wait(15'000))
        return {};
    return fetch.outcome();
}

void tst_Tls::certificateIsChecked_data()
{
    QTest::addColumn<QStringList>("names");
    // Start and end of the certificate's validity, in days from now: -30 to -1 ended yesterday, 2
    // to 30 begins the day after tomorrow.
    QTest::addColumn<int>("fromDays");
    QTest::addColumn<int>("toDays");
    QTest::addColumn<bool>("trustAuthority");
    QTest::addColumn<QString>("words"); // empty: answered

    const QStringList local = { QStringLiteral("127.0.0.1"), QStringLiteral("localhost") };
    QTest::newRow("trusted authority") << local << -1 << 30 << true << QString();
    QTest::newRow("authority not handed over")
        << local << -1 << 30 << false
        << "Secure connection failed: the server's certificate is not signed by a trusted "
           "authority";
    // The dates and the authority are good in this row, so only the name can be the cause of the
    // refusal.
    QTest::newRow("another name")
        << QStringList { QStringLiteral("www.example.org") } << -1 << 30 << true
        << "Secure connection failed: the server's certificate is for another name";
    QTest::newRow("expired") << local << -30 << -1 << true
                             << "Secure connection failed: the server's certificate has expired";
    QTest::newRow("not valid yet")
        << local << 2 << 30 << true
        << "Secure connection failed: the server's certificate is not valid yet";
}

// The system's authorities are trusted and nothing else, unless the test hands its own over;
// each refusal says what is wrong with the certificate.
void tst_Tls::certificateIsChecked()
{
    QFETCH(QStringList, names);
    QFETCH(int, fromDays);
    QFETCH(int, toDays);
    QFETCH(bool, trustAuthority);
    QFETCH(QString, words);

    const TestAuthority::Issued issued = m_authority.issue(names, fromDays, toDays);
    TlsTestServer server;
    QVERIFY(server.listen(issued.certificatePem, issued.keyPem));
    HttpClient client;
    if (trustAuthority)
        client.setAuthorityFile(m_authorityFile);
    const HttpOutcome outcome = get(client, server.origin() + QStringLiteral("/page"));
    if (words.isEmpty()) {
        // No answer was set for /page, so the 200 and the body "secure" are what the server gives
        // by default.
        QCOMPARE(outcome.kind, Kind::Answered);
        QCOMPARE(outcome.httpStatus, 200);
        QCOMPARE(outcome.body, QByteArray("secure"));
        QCOMPARE(server.requestLines(), QList<QByteArray>({ "GET /page HTTP/1.1" }));
    } else {
        QCOMPARE(outcome.kind, Kind::NetworkError);
        QCOMPARE(outcome.errorText, words);
        // The handshake fails before HTTP begins, so the server must not have seen a request line.
        QVERIFY(server.requestLines().isEmpty());
    }
}

void tst_Tls::httpsLeadsOnlyToHttpsOnTheSameHostAndPort_data()
{
    // %SAME% is the port of the server asked first. The ports are known only once the servers
    // listen, so the test fills them in, not this table.
    QTest::addColumn<QByteArray>("location"); // %PLAIN% and %OTHER% are the other servers' ports
    QTest::addColumn<int>("kind");

    // The relative form resolves against the address that was asked, so scheme, host and port stay
    // the same.
    QTest::newRow("https, same host and port") << QByteArray("/landed") << int(Kind::Answered);
    QTest::newRow("plain http on the same host")
        << QByteArray("http://127.0.0.1:%PLAIN%/landed") << int(Kind::RedirectRefused);
    QTest::newRow("https on another port")
        << QByteArray("https://127.0.0.1:%OTHER%/landed") << int(Kind::RedirectRefused);
    QTest::newRow("https on another name for the host")
        << QByteArray("https://localhost:%SAME%/landed") << int(Kind::RedirectRefused);
}

// A fetch that starts on https never goes on over plain http, nor to another port that another
// program may hold: neither is asked at all.
void tst_Tls::httpsLeadsOnlyToHttpsOnTheSameHostAndPort()
{
    QFETCH(QByteArray, location);
    QFETCH(int, kind);

    // The certificate names both hosts and also serves the second TLS server. A redirect to either
    // would pass the certificate check, so a refusal can come only from the redirect rule.
    const TestAuthority::Issued issued =
        m_authority.issue({ QStringLiteral("127.0.0.1"), QStringLiteral("localhost") });
    TlsTestServer server;
    QVERIFY(server.listen(issued.certificatePem, issued.keyPem));
    TlsTestServer other;
    QVERIFY(other.listen(issued.certificatePem, issued.keyPem));
    LocalSiteServer plain;
    QVERIFY(plain.listen());
    // The plain server has a good answer ready: a client that followed the redirect would succeed
    // and be noticed.
    plain.serve("/landed", "plain");
    // replace() changes the fetched copy in place and returns it, which allows the chain. A
    // location without placeholders, such as /landed, stays as it is.
    location.replace("%PLAIN%", QByteArray::number(plain.port()))
        .replace("%OTHER%", QByteArray::number(other.port()))
        .replace("%SAME%", QByteArray::number(server.port()));
    server.answer("/start",
                  "HTTP/1.1 302 Found\r\nLocation: " + location
                      + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");

    HttpClient client;
    client.setAuthorityFile(m_authorityFile);
    const HttpOutcome outcome = get(client, server.origin() + QStringLiteral("/start"));
    // The table holds the kind as an int, so it is cast back here.
    QCOMPARE(outcome.kind, Kind(kind));
    QVERIFY(plain.requestedPaths().isEmpty());
    QVERIFY(other.requestLines().isEmpty());
    if (outcome.kind == Kind::Answered) {
        QCOMPARE(outcome.body, QByteArray("secure"));
        // The last line is taken because /start was asked on the same server before it.
        QCOMPARE(server.requestLines().last(), QByteArray("GET /landed HTTP/1.1"));
    } else {
        // For a refused redirect, finalUrl is the target that was not visited, not the page that
        // redirected.
        QCOMPARE(outcome.finalUrl, QUrl::fromEncoded(location));
        QVERIFY2(outcome.errorText.startsWith(QLatin1String("Redirected from https to ")),
                 qPrintable(outcome.errorText));
    }
}

// A key file checked over https and answered by a plain copy fails the check: anybody between
// the site and the engine could have served that copy.
void tst_Tls::keyCheckRefusesAPlainCopy()
{
    const QString key = QStringLiteral("0123456789abcdef");
    const TestAuthority::Issued issued = m_authority.issue({ QStringLiteral("127.0.0.1") });
    TlsTestServer server;
    QVERIFY(server.listen(issued.certificatePem, issued.keyPem));
    LocalSiteServer plain;
    QVERIFY(plain.listen());
    const QByteArray keyPath = "/" + key.toLatin1() + ".txt";
    // The copy holds the right key, so the check can fail only because of where the copy is
    // served.
    plain.serve(keyPath, key.toLatin1());
    const QByteArray copy = plain.url(keyPath).toLatin1();
    server.answer(keyPath,
                  "HTTP/1.1 301 Moved Permanently\r\nLocation: " + copy
                      + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");

    HttpClient client;
    client.setAuthorityFile(m_authorityFile);
    KeyFileCheck check(&client);
    QSignalSpy finished(&check, &KeyFileCheck::finished);
    check.start(QUrl(server.origin()), key);
    QVERIFY(finished.wait());
    QCOMPARE(check.result().verdict, KeyFileCheck::Verdict::RedirectedAway);
    // The arg() overload with several arguments substitutes them in one pass, so a percent sign
    // inside an address is not taken for another placeholder.
    QCOMPARE(check.result().message,
             QStringLiteral("The key file %1%2 redirects to %3; the key file must be served over "
                            "https.")
                 .arg(server.origin(), QString::fromLatin1(keyPath), QString::fromLatin1(copy)));
    QVERIFY(plain.requestedPaths().isEmpty());
}

// An engine's address carries the site's details: a load that starts on https does not hand
// them on over plain http either.
void tst_Tls::engineLoadFollowsTheSameRule()
{
    const TestAuthority::Issued issued = m_authority.issue({ QStringLiteral("127.0.0.1") });
    TlsTestServer server;
    QVERIFY(server.listen(issued.certificatePem, issued.keyPem));
    LocalSiteServer plain;
    QVERIFY(plain.listen());
    // The target repeats the query, which is the part that must not reach the plain server.
    server.answer("/addurl?u=site",
                  "HTTP/1.1 302 Found\r\nLocation: " + plain.url("/addurl?u=site").toLatin1()
                      + "\r\nContent-Length: 0\r\n\r\n");

    HttpClient client;
    client.setAuthorityFile(m_authorityFile);
    HiddenBrowser browser(&client, nullptr);
    // navigate() returns an object that the caller owns; the unique_ptr deletes it at the end of
    // the test.
    std::unique_ptr<Navigation> load(
        browser.navigate(server.origin() + QStringLiteral("/addurl?u=site")));
    QTRY_VERIFY(!load->isPending());
    // Navigation reports the refusal as a plain Failed, so the reason is found only in errorText.
    QCOMPARE(load->outcome().kind, NavigationOutcome::Kind::Failed);
    QCOMPARE(load->outcome().errorText,
             QStringLiteral("Redirected from https to %1, which is not secure")
                 .arg(plain.url("/addurl?u=site")));
    QVERIFY(plain.requestedPaths().isEmpty());
}

void tst_Tls::httpsGoesThroughTheProxyTunnel_data()
{
    QTest::addColumn<QByteArray>("variable"); // the proxy variable set
    QTest::addColumn<QByteArray>("noProxy");
    QTest::addColumn<bool>("trustAuthority");
    QTest::addColumn<bool>("throughProxy");
    QTest::addColumn<QString>("words"); // empty: answered

    QTest::newRow("https_proxy") << QByteArray("https_proxy") << QByteArray() << true << true
                                 << QString();
    QTest::newRow("HTTPS_PROXY") << QByteArray("HTTPS_PROXY") << QByteArray() << true << true
                                 << QString();
    QTest::newRow("all_proxy") << QByteArray("all_proxy") << QByteArray() << true << true
                               << QString();
    // http_proxy is for http addresses only.
    QTest::newRow("http_proxy only")
        << QByteArray("http_proxy") << QByteArray() << true << false << QString();
    // The host is matched without its port, which the server gets only when it starts to listen.
    QTest::newRow("no_proxy names the host")
        << QByteArray("https_proxy") << QByteArray("127.0.0.1") << true << false << QString();
    // The tunnel changes nothing of the certificate check: the client speaks TLS with the origin.
    QTest::newRow("authority not handed over")
        << QByteArray("https_proxy") << QByteArray() << false << true
        << "Secure connection failed: the server's certificate is not signed by a trusted "
           "authority";
}

// An https request through a proxy asks it for a tunnel (CONNECT host:port) and speaks TLS with
// the origin through it: the proxy sees neither the path nor the answer.
void tst_Tls::httpsGoesThroughTheProxyTunnel()
{
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, noProxy);
    QFETCH(bool, trustAuthority);
    QFETCH(bool, throughProxy);
    QFETCH(QString, words);

    const TestAuthority::Issued issued =
        m_authority.issue({ QStringLiteral("127.0.0.1"), QStringLiteral("localhost") });
    TlsTestServer server;
    QVERIFY(server.listen(issued.certificatePem, issued.keyPem));
    RecordingProxy proxy;
    QVERIFY(proxy.listen());
    // Proxy settings of the machine running the test would otherwise decide the route, so all of
    // them are removed first.
    const char *const variables[] = { "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                      "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY" };
    const auto clear = [&variables] {
        for (const char *name : variables)
            qunsetenv(name);
    };
    clear();
    // A failing QCOMPARE returns from the function at once. The guard unsets the variables on that
    // path too, so they do not reach a later test in the same process.
    const auto restore = qScopeGuard(clear);
    // Set before the client is made, so it holds whether the client reads the environment when
    // built or when asked.
    qputenv(variable.constData(), proxy.address().toUtf8());
    if (!noProxy.isEmpty())
        qputenv("no_proxy", noProxy);

    HttpClient client;
    if (trustAuthority)
        client.setAuthorityFile(m_authorityFile);
    const HttpOutcome outcome = get(client, server.origin() + QStringLiteral("/page?q=1"));

    const QList<QByteArray> tunnel = { QByteArray("CONNECT 127.0.0.1:")
                                       + QByteArray::number(server.port()) + " HTTP/1.1" };
    // The untrusted row expects the tunnel as well: the certificate is seen only after CONNECT has
    // opened the way to the server.
    QCOMPARE(proxy.requestLines(), throughProxy ? tunnel : QList<QByteArray>());
    if (words.isEmpty()) {
        QCOMPARE(outcome.kind, Kind::Answered);
        QCOMPARE(outcome.httpStatus, 200);
        QCOMPARE(outcome.body, QByteArray("secure"));
        // Inside the tunnel the request line has the path alone, as in a direct request, and not
        // the full address that a proxy gets for plain http.
        QCOMPARE(server.requestLines(), QList<QByteArray>({ "GET /page?q=1 HTTP/1.1" }));
    } else {
        QCOMPARE(outcome.kind, Kind::NetworkError);
        QCOMPARE(outcome.errorText, words);
        QVERIFY(server.requestLines().isEmpty());
    }
}

QTEST_GUILESS_MAIN(tst_Tls)
#include "tst_tls.moc"
