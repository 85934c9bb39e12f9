#include "net/HttpClient.h"
#include "net/HttpTransfer.h"
#include "support/LocalSiteServer.h"
#include "text/PlainLine.h"

#include <QSignalSpy>
#include <QTest>

using Outcome = HttpOutcome::Kind;
using Behaviour = LocalSiteServer::Response::Behaviour;

class TestHttpClient : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void answersWithStatusBodyAndAddress();
    void bodyPastTheLimitStopsTheFetch_data();
    void bodyPastTheLimitStopsTheFetch();
    void serverThatNeverFinishesTimesOut_data();
    void serverThatNeverFinishesTimesOut();
    void redirectsAreFollowedWithinTheirLimits_data();
    void redirectsAreFollowedWithinTheirLimits();
    void redirectToAnotherHostIsNotFollowedWhenStayingOnHost();
    void refusedConnectionIsShortWords();
    void badAddressFailsWithoutNetwork();
    void sinkTakesTheBodyAndCanStopIt();
    void abortEndsAtOnce();
    void outsideTextBecomesOnePlainLine_data();
    void outsideTextBecomesOnePlainLine();

private:
    // Runs one fetch to its end and returns its result.
    HttpOutcome fetch(const QString &url, HttpRequest limits = {});

    std::unique_ptr<LocalSiteServer> m_server;
    HttpClient m_network;
};

void TestHttpClient::init()
{
    m_server = std::make_unique<LocalSiteServer>();
    QVERIFY(m_server->listen());
}

HttpOutcome TestHttpClient::fetch(const QString &url, HttpRequest limits)
{
    HttpTransfer fetch(&m_network);
    QSignalSpy finished(&fetch, &HttpTransfer::finished);
    limits.url = QUrl(url);
    fetch.start(limits);
    if (!finished.wait(10'000))
        return {};
    if (finished.size() != 1)
        qWarning("finished() came %d times", int(finished.size()));
    return fetch.outcome();
}

void TestHttpClient::answersWithStatusBodyAndAddress()
{
    m_server->serve("/page.txt", "the page");
    LocalSiteServer::Response missing;
    missing.status = "404 Not Found";
    missing.body = "nothing here";
    m_server->serve("/missing", missing);

    const HttpOutcome ok = fetch(m_server->url("/page.txt"));
    QCOMPARE(ok.kind, Outcome::Answered);
    QCOMPARE(ok.httpStatus, 200);
    QCOMPARE(ok.body, QByteArray("the page"));
    QCOMPARE(ok.finalUrl, QUrl(m_server->url("/page.txt")));
    QCOMPARE(ok.describe(), QStringLiteral("HTTP 200 OK"));

    // An error status is an answer too: the caller decides what it means.
    const HttpOutcome notFound = fetch(m_server->url("/missing"));
    QCOMPARE(notFound.kind, Outcome::Answered);
    QCOMPARE(notFound.httpStatus, 404);
    QCOMPARE(notFound.body, QByteArray("nothing here"));
    QCOMPARE(notFound.describe(), QStringLiteral("HTTP 404 Not Found"));
}

void TestHttpClient::bodyPastTheLimitStopsTheFetch_data()
{
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<int>("bodySize");
    QTest::addColumn<bool>("tooLarge");
    // With a Content-Length the fetch stops before the body; without one it counts the bytes.
    QTest::newRow("declared, over") << int(Behaviour::Normal) << 300'000 << true;
    QTest::newRow("undeclared, over") << int(Behaviour::CloseDelimited) << 300'000 << true;
    QTest::newRow("declared, exactly the limit") << int(Behaviour::Normal) << 4096 << false;
    QTest::newRow("undeclared, exactly the limit")
        << int(Behaviour::CloseDelimited) << 4096 << false;
}

void TestHttpClient::bodyPastTheLimitStopsTheFetch()
{
    QFETCH(int, behaviour);
    QFETCH(int, bodySize);
    QFETCH(bool, tooLarge);
    LocalSiteServer::Response big;
    big.body = QByteArray(bodySize, 'x');
    big.behaviour = Behaviour(behaviour);
    m_server->serve("/big", big);

    HttpRequest limits;
    limits.maxBodyBytes = 4096;
    const HttpOutcome result = fetch(m_server->url("/big"), limits);
    QCOMPARE(result.kind, tooLarge ? Outcome::TooLarge : Outcome::Answered);
    QVERIFY(result.body.size() <= 4096);
    if (tooLarge)
        QVERIFY2(result.describe().startsWith(QStringLiteral("Larger than 4")),
                 qPrintable(result.describe()));
    else
        QCOMPARE(result.body, big.body);
}

void TestHttpClient::serverThatNeverFinishesTimesOut_data()
{
    QTest::addColumn<int>("behaviour");
    QTest::newRow("never answers") << int(Behaviour::Silent);
    QTest::newRow("stops halfway through the body") << int(Behaviour::Stall);
}

void TestHttpClient::serverThatNeverFinishesTimesOut()
{
    QFETCH(int, behaviour);
    LocalSiteServer::Response response;
    response.body = QByteArray(1000, 'x');
    response.behaviour = Behaviour(behaviour);
    m_server->serve("/slow", response);

    HttpRequest limits;
    limits.timeoutMs = 150;
    const HttpOutcome result = fetch(m_server->url("/slow"), limits);
    QCOMPARE(result.kind, Outcome::TimedOut);
    QCOMPARE(result.describe(), QStringLiteral("No answer within 150 ms"));
}

void TestHttpClient::redirectsAreFollowedWithinTheirLimits_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<int>("maxRedirects");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QByteArray>("finalPath");
    QTest::newRow("two hops") << QByteArray("/a") << 5 << int(Outcome::Answered)
                              << QByteArray("/c");
    QTest::newRow("two hops, cap two")
        << QByteArray("/a") << 2 << int(Outcome::Answered) << QByteArray("/c");
    QTest::newRow("two hops, cap one")
        << QByteArray("/a") << 1 << int(Outcome::TooManyRedirects) << QByteArray("/b");
    QTest::newRow("a loop") << QByteArray("/loop") << 5 << int(Outcome::TooManyRedirects)
                            << QByteArray("/loop");
    QTest::newRow("to ftp") << QByteArray("/ftp") << 5 << int(Outcome::RedirectRefused)
                            << QByteArray();
}

void TestHttpClient::redirectsAreFollowedWithinTheirLimits()
{
    QFETCH(QByteArray, start);
    QFETCH(int, maxRedirects);
    QFETCH(int, outcome);
    QFETCH(QByteArray, finalPath);
    m_server->redirect("/a", "/b", "301 Moved Permanently");
    // An absolute address on the same server, and a 307 that keeps the method.
    m_server->redirect("/b", m_server->url("/c").toLatin1(), "307 Temporary Redirect");
    m_server->serve("/c", "arrived");
    m_server->redirect("/loop", "/loop");
    m_server->redirect("/ftp", "ftp://127.0.0.1/file");

    HttpRequest limits;
    limits.maxRedirects = maxRedirects;
    const HttpOutcome result = fetch(m_server->url(start), limits);
    QCOMPARE(result.kind, Outcome(outcome));
    if (!finalPath.isEmpty())
        QCOMPARE(result.finalUrl, QUrl(m_server->url(finalPath)));
    if (result.kind == Outcome::Answered)
        QCOMPARE(result.body, QByteArray("arrived"));
    if (result.kind == Outcome::RedirectRefused)
        QCOMPARE(result.finalUrl, QUrl(QStringLiteral("ftp://127.0.0.1/file")));
    // The bodies of the redirects themselves never reach the result.
    QVERIFY(result.kind == Outcome::Answered || result.body.isEmpty());
}

void TestHttpClient::redirectToAnotherHostIsNotFollowedWhenStayingOnHost()
{
    m_server->redirect("/key.txt", "https://elsewhere.invalid/key.txt");
    HttpRequest limits;
    limits.stayOnHost = true;
    const HttpOutcome result = fetch(m_server->url("/key.txt"), limits);
    QCOMPARE(result.kind, Outcome::RedirectedAway);
    QCOMPARE(result.finalUrl, QUrl(QStringLiteral("https://elsewhere.invalid/key.txt")));
    QCOMPARE(result.describe(),
             QStringLiteral("Redirected to another host: https://elsewhere.invalid/key.txt"));
}

void TestHttpClient::refusedConnectionIsShortWords()
{
    const QString url = m_server->url("/page");
    m_server.reset(); // nothing listens on that port any more
    const HttpOutcome result = fetch(url);
    QCOMPARE(result.kind, Outcome::NetworkError);
    QCOMPARE(result.describe(), QStringLiteral("Connection refused"));
}

void TestHttpClient::badAddressFailsWithoutNetwork()
{
    for (const char *address : { "ftp://127.0.0.1/file", "no address", "http:///path" }) {
        const HttpOutcome result = fetch(QString::fromLatin1(address));
        QCOMPARE(result.kind, Outcome::BadAddress);
    }
    QVERIFY(m_server->requestedPaths().isEmpty());
}

void TestHttpClient::sinkTakesTheBodyAndCanStopIt()
{
    const QByteArray body(200'000, 'y');
    m_server->serve("/stream", body);

    HttpTransfer fetch(&m_network);
    QByteArray taken;
    HttpRequest request;
    request.url = QUrl(m_server->url("/stream"));
    request.bodyUse = HttpRequest::BodyUse::Sink;
    request.sink = [&taken](QByteArrayView data) {
        taken.append(data);
        return true;
    };
    QSignalSpy finished(&fetch, &HttpTransfer::finished);
    fetch.start(request);
    QVERIFY(finished.wait());
    QCOMPARE(fetch.outcome().kind, Outcome::Answered);
    QCOMPARE(taken, body);
    QVERIFY(fetch.outcome().body.isEmpty());
    QCOMPARE(fetch.outcome().bodyBytes, body.size());

    request.sink = [](QByteArrayView) {
        return false;
    };
    fetch.start(request);
    QVERIFY(finished.wait());
    QCOMPARE(fetch.outcome().kind, Outcome::StoppedByReader);
    QCOMPARE(fetch.outcome().httpStatus, 200);
}

void TestHttpClient::abortEndsAtOnce()
{
    LocalSiteServer::Response silent;
    silent.behaviour = Behaviour::Silent;
    m_server->serve("/silent", silent);
    HttpTransfer fetch(&m_network);
    QSignalSpy finished(&fetch, &HttpTransfer::finished);
    HttpRequest request;
    request.url = QUrl(m_server->url("/silent"));
    fetch.start(request);
    QTRY_COMPARE(m_server->requestedPaths().size(), 1);
    QVERIFY(fetch.isRunning());
    fetch.abort();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(fetch.outcome().kind, Outcome::Cancelled);
    QVERIFY(!fetch.isRunning());
    fetch.abort();
    QCOMPARE(finished.size(), 1);
}

void TestHttpClient::outsideTextBecomesOnePlainLine_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("maxChars");
    QTest::addColumn<QString>("line");
    QTest::newRow("line breaks and tabs")
        << QByteArray("  Bad\r\n\tRequest\n\n") << 200 << QStringLiteral("Bad Request");
    QTest::newRow("control characters")
        << QByteArray("a\x1b[31mb\x07") << 200 << QStringLiteral("a [31mb");
    // A right-to-left override would make the rest of a report line read backwards.
    QTest::newRow("direction override")
        << QByteArray("evil\xE2\x80\xAEtxt.exe") << 200 << QStringLiteral("evil txt.exe");
    QTest::newRow("bad UTF-8") << QByteArray("a\xff") << 200 << QStringLiteral("a\uFFFD");
    QTest::newRow("cut") << QByteArray("abcdefghij") << 4 << QStringLiteral("abcd\u2026");
    QTest::newRow("cut not inside a pair")
        << QByteArray("abc\xF0\x9F\x98\x80") << 4 << QStringLiteral("abc\u2026");
}

void TestHttpClient::outsideTextBecomesOnePlainLine()
{
    QFETCH(QByteArray, text);
    QFETCH(int, maxChars);
    QFETCH(QString, line);
    QCOMPARE(toPlainLine(text, maxChars), line);
}

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
