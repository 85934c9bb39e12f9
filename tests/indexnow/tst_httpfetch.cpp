/*
 * Runs HttpFetch against a small local server and checks how each fetch ends, what it keeps of the
 * body and which words describe() gives. Most tests register paths on the server, set Limits and
 * call the fetch() helper, which waits for finished() and hands back the result. Tests that need
 * the object while it runs, or want to start it twice, make their own HttpFetch with a signal spy.
 * The last test needs no server: it feeds raw bytes to toPlainLine().
 */
#include "indexnow/HttpFetch.h"
#include "support/LocalSiteServer.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>

using Outcome = HttpFetch::Outcome;
using Behaviour = LocalSiteServer::Response::Behaviour;

class TestHttpFetch : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls a slot of this name before each test function, and again before each data row.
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
    HttpFetch::Result fetch(const QString &url, const HttpFetch::Limits &limits = {});

    // A pointer, so that init() can put a new server in place and one test can take the server
    // away.
    std::unique_ptr<LocalSiteServer> m_server;
    QNetworkAccessManager m_network;
};

void TestHttpFetch::init()
{
    // The old server goes with its paths and its list of requests, so no row sees what an earlier
    // one asked for.
    m_server = std::make_unique<LocalSiteServer>();
    // If this fails, QtTest does not run the test that init() was called for.
    QVERIFY(m_server->listen());
}

HttpFetch::Result TestHttpFetch::fetch(const QString &url, const HttpFetch::Limits &limits)
{
    HttpFetch fetch(&m_network);
    // wait() counts only signals that arrive while it is waiting. A finished() sent from inside
    // start() would therefore run into the 10 seconds and give an empty result, so even a bad
    // address has to be reported after start() has returned.
    QSignalSpy finished(&fetch, &HttpFetch::finished);
    fetch.start(QUrl(url), limits);
    if (!finished.wait(10'000))
        return {};
    // QVERIFY leaves with a bare return, which a function with a return value cannot have; a
    // repeated finished() is therefore only a warning.
    if (finished.size() != 1)
        qWarning("finished() came %d times", int(finished.size()));
    return fetch.result();
}

void TestHttpFetch::answersWithStatusBodyAndAddress()
{
    m_server->serve("/page.txt", "the page");
    LocalSiteServer::Response missing;
    missing.status = "404 Not Found";
    missing.body = "nothing here";
    m_server->serve("/missing", missing);

    const HttpFetch::Result ok = fetch(m_server->url("/page.txt"));
    QCOMPARE(ok.outcome, Outcome::Answered);
    QCOMPARE(ok.httpStatus, 200);
    QCOMPARE(ok.body, QByteArray("the page"));
    // Without a redirect the final address is the one asked for.
    QCOMPARE(ok.finalUrl, QUrl(m_server->url("/page.txt")));
    QCOMPARE(ok.describe(), QStringLiteral("HTTP 200 OK"));

    // An error status is an answer too: the caller decides what it means.
    const HttpFetch::Result notFound = fetch(m_server->url("/missing"));
    QCOMPARE(notFound.outcome, Outcome::Answered);
    QCOMPARE(notFound.httpStatus, 404);
    QCOMPARE(notFound.body, QByteArray("nothing here"));
    QCOMPARE(notFound.describe(), QStringLiteral("HTTP 404 Not Found"));
}

void TestHttpFetch::bodyPastTheLimitStopsTheFetch_data()
{
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<int>("bodySize");
    QTest::addColumn<bool>("tooLarge");
    // With a Content-Length the fetch stops before the body; without one it counts the bytes.
    QTest::newRow("declared, over") << int(Behaviour::Normal) << 300'000 << true;
    // The body ends when the connection closes, so its size is not known beforehand.
    QTest::newRow("undeclared, over") << int(Behaviour::CloseDelimited) << 300'000 << true;
    // The limit is inclusive: 4096 bytes under a limit of 4096 are a full answer, with or without
    // a declared length.
    QTest::newRow("declared, exactly the limit") << int(Behaviour::Normal) << 4096 << false;
    QTest::newRow("undeclared, exactly the limit")
        << int(Behaviour::CloseDelimited) << 4096 << false;
}

void TestHttpFetch::bodyPastTheLimitStopsTheFetch()
{
    QFETCH(int, behaviour);
    QFETCH(int, bodySize);
    QFETCH(bool, tooLarge);
    LocalSiteServer::Response big;
    big.body = QByteArray(bodySize, 'x');
    big.behaviour = Behaviour(behaviour);
    m_server->serve("/big", big);

    HttpFetch::Limits limits;
    limits.maxBodyBytes = 4096;
    const HttpFetch::Result result = fetch(m_server->url("/big"), limits);
    QCOMPARE(result.outcome, tooLarge ? Outcome::TooLarge : Outcome::Answered);
    // This holds for both outcomes: even a fetch stopped as too large keeps no more than the
    // limit.
    QVERIFY(result.body.size() <= 4096);
    if (tooLarge)
        QVERIFY2(result.describe().startsWith(QStringLiteral("Larger than 4")),
                 qPrintable(result.describe()));
    else
        QCOMPARE(result.body, big.body);
}

void TestHttpFetch::serverThatNeverFinishesTimesOut_data()
{
    QTest::addColumn<int>("behaviour");
    QTest::newRow("never answers") << int(Behaviour::Silent);
    QTest::newRow("stops halfway through the body") << int(Behaviour::Stall);
}

void TestHttpFetch::serverThatNeverFinishesTimesOut()
{
    QFETCH(int, behaviour);
    LocalSiteServer::Response response;
    response.body = QByteArray(1000, 'x');
    response.behaviour = Behaviour(behaviour);
    m_server->serve("/slow", response);

    HttpFetch::Limits limits;
    // Far below the helper's 10 seconds, so it is the fetch's own limit that ends the wait. The
    // stalled row shows that it covers the body too, not just the wait for the status line.
    limits.timeoutMs = 150;
    const HttpFetch::Result result = fetch(m_server->url("/slow"), limits);
    QCOMPARE(result.outcome, Outcome::TimedOut);
    QCOMPARE(result.describe(), QStringLiteral("No answer within 150 ms"));
}

void TestHttpFetch::redirectsAreFollowedWithinTheirLimits_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<int>("maxRedirects");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QByteArray>("finalPath");
    QTest::newRow("two hops") << QByteArray("/a") << 5 << int(Outcome::Answered)
                              << QByteArray("/c");
    // The cap is inclusive: /a to /b and /b to /c make two redirects, and two are allowed.
    QTest::newRow("two hops, cap two")
        << QByteArray("/a") << 2 << int(Outcome::Answered) << QByteArray("/c");
    // The first redirect is followed and the second is not, so the final address stays at /b, the
    // last page asked for.
    QTest::newRow("two hops, cap one")
        << QByteArray("/a") << 1 << int(Outcome::TooManyRedirects) << QByteArray("/b");
    QTest::newRow("a loop") << QByteArray("/loop") << 5 << int(Outcome::TooManyRedirects)
                            << QByteArray("/loop");
    // An empty path skips the comparison with a local address; the ftp target is compared
    // separately in the test.
    QTest::newRow("to ftp") << QByteArray("/ftp") << 5 << int(Outcome::RedirectRefused)
                            << QByteArray();
}

void TestHttpFetch::redirectsAreFollowedWithinTheirLimits()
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

    HttpFetch::Limits limits;
    limits.maxRedirects = maxRedirects;
    const HttpFetch::Result result = fetch(m_server->url(start), limits);
    QCOMPARE(result.outcome, Outcome(outcome));
    if (!finalPath.isEmpty())
        QCOMPARE(result.finalUrl, QUrl(m_server->url(finalPath)));
    if (result.outcome == Outcome::Answered)
        QCOMPARE(result.body, QByteArray("arrived"));
    // A refused redirect reports the target it would not go to, unlike too many redirects, which
    // reports the last page reached.
    if (result.outcome == Outcome::RedirectRefused)
        QCOMPARE(result.finalUrl, QUrl(QStringLiteral("ftp://127.0.0.1/file")));
    // The bodies of the redirects themselves never reach the result.
    QVERIFY(result.outcome == Outcome::Answered || result.body.isEmpty());
}

void TestHttpFetch::redirectToAnotherHostIsNotFollowedWhenStayingOnHost()
{
    // Names under .invalid never resolve, so a fetch that followed this would end in a network
    // error instead of RedirectedAway.
    m_server->redirect("/key.txt", "https://elsewhere.invalid/key.txt");
    HttpFetch::Limits limits;
    limits.stayOnHost = true;
    const HttpFetch::Result result = fetch(m_server->url("/key.txt"), limits);
    QCOMPARE(result.outcome, Outcome::RedirectedAway);
    QCOMPARE(result.finalUrl, QUrl(QStringLiteral("https://elsewhere.invalid/key.txt")));
    QCOMPARE(result.describe(),
             QStringLiteral("Redirected to another host: https://elsewhere.invalid/key.txt"));
}

void TestHttpFetch::refusedConnectionIsShortWords()
{
    // The address is taken first, because it comes from the server that the next line destroys.
    const QString url = m_server->url("/page");
    m_server.reset(); // nothing listens on that port any more
    const HttpFetch::Result result = fetch(url);
    QCOMPARE(result.outcome, Outcome::NetworkError);
    QCOMPARE(result.describe(), QStringLiteral("Connection refused"));
}

void TestHttpFetch::badAddressFailsWithoutNetwork()
{
    // One scheme that is not HTTP, one text without a scheme, and one address without a host.
    for (const char *address : { "ftp://127.0.0.1/file", "no address", "http:///path" }) {
        const HttpFetch::Result result = fetch(QString::fromLatin1(address));
        QCOMPARE(result.outcome, Outcome::BadAddress);
    }
    QVERIFY(m_server->requestedPaths().isEmpty());
}

void TestHttpFetch::sinkTakesTheBodyAndCanStopIt()
{
    const QByteArray body(200'000, 'y');
    m_server->serve("/stream", body);

    HttpFetch fetch(&m_network);
    QByteArray taken;
    // The sink may be called many times with parts of the body, so it appends; returning true asks
    // for more.
    fetch.setBodySink([&taken](QByteArrayView data) {
        taken.append(data);
        return true;
    });
    QSignalSpy finished(&fetch, &HttpFetch::finished);
    fetch.start(QUrl(m_server->url("/stream")), {});
    QVERIFY(finished.wait());
    QCOMPARE(fetch.result().outcome, Outcome::Answered);
    QCOMPARE(taken, body);
    // With a sink the result holds no body of its own, but bodyBytes still counts all 200,000
    // bytes.
    QVERIFY(fetch.result().body.isEmpty());
    QCOMPARE(fetch.result().bodyBytes, body.size());

    // The same object is started again with another sink, so nothing of the first run may leak
    // into the second result.
    fetch.setBodySink([](QByteArrayView) { return false; });
    fetch.start(QUrl(m_server->url("/stream")), {});
    QVERIFY(finished.wait());
    QCOMPARE(fetch.result().outcome, Outcome::StoppedByReader);
    // The status came before the body, so it is kept although the reader refused the first part.
    QCOMPARE(fetch.result().httpStatus, 200);
}

void TestHttpFetch::abortEndsAtOnce()
{
    LocalSiteServer::Response silent;
    silent.behaviour = Behaviour::Silent;
    m_server->serve("/silent", silent);
    HttpFetch fetch(&m_network);
    QSignalSpy finished(&fetch, &HttpFetch::finished);
    fetch.start(QUrl(m_server->url("/silent")), {});
    // Waits until the server has the request, so that abort() meets a fetch that is really under
    // way.
    QTRY_COMPARE(m_server->requestedPaths().size(), 1);
    QVERIFY(fetch.isRunning());
    fetch.abort();
    // No event loop runs between abort() and this line, so finished() must be sent from inside
    // abort().
    QCOMPARE(finished.size(), 1);
    QCOMPARE(fetch.result().outcome, Outcome::Cancelled);
    QVERIFY(!fetch.isRunning());
    // Aborting a fetch that has ended does nothing and sends no second signal.
    fetch.abort();
    QCOMPARE(finished.size(), 1);
}

void TestHttpFetch::outsideTextBecomesOnePlainLine_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("maxChars");
    QTest::addColumn<QString>("line");
    // A run of white space becomes one space, and both ends are trimmed.
    QTest::newRow("line breaks and tabs")
        << QByteArray("  Bad\r\n\tRequest\n\n") << 200 << QStringLiteral("Bad Request");
    // Each control character turns into a space, and the one at the end is then trimmed. The
    // "[31m" after the escape is ordinary text and stays.
    QTest::newRow("control characters")
        << QByteArray("a\x1b[31mb\x07") << 200 << QStringLiteral("a [31mb");
    // A right-to-left override would make the rest of a report line read backwards.
    QTest::newRow("direction override")
        << QByteArray("evil\xE2\x80\xAEtxt.exe") << 200 << QStringLiteral("evil txt.exe");
    // The byte 0xff cannot occur in UTF-8, so the replacement character takes its place.
    QTest::newRow("bad UTF-8") << QByteArray("a\xff") << 200 << QStringLiteral("a\uFFFD");
    // The ellipsis comes on top of the limit: four characters are kept and the line is five long.
    QTest::newRow("cut") << QByteArray("abcdefghij") << 4 << QStringLiteral("abcd\u2026");
    // The emoji takes two UTF-16 units, so the text has five. A cut after four would leave half a
    // pair, so that half goes too and three letters remain.
    QTest::newRow("cut not inside a pair")
        << QByteArray("abc\xF0\x9F\x98\x80") << 4 << QStringLiteral("abc\u2026");
}

void TestHttpFetch::outsideTextBecomesOnePlainLine()
{
    QFETCH(QByteArray, text);
    QFETCH(int, maxChars);
    QFETCH(QString, line);
    QCOMPARE(toPlainLine(text, maxChars), line);
}

QTEST_GUILESS_MAIN(TestHttpFetch)
#include "tst_httpfetch.moc"
