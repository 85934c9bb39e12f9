/*
 * Runs HTTP fetches against a local server that can answer, redirect, stall or stay silent, and
 * checks how each one ends: its kind, status, body and final address. A typical test sets up the
 * server's paths, puts limits into an HttpRequest and calls fetch(), which runs one HttpTransfer
 * and returns its outcome. The sink and abort tests drive HttpTransfer themselves, because they
 * start one object twice or end it midway. The server is new for each run while one HttpClient is
 * shared by all of them.
 */
#include "net/HttpClient.h"
#include "net/HttpTransfer.h"
#include "support/LocalSiteServer.h"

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
    void redirectToAnotherHostIsNotFollowedWhenStayingOnHost_data();
    void redirectToAnotherHostIsNotFollowedWhenStayingOnHost();
    void headIsBounded_data();
    void headIsBounded();
    void refusedConnectionIsShortWords();
    void badAddressFailsWithoutNetwork();
    void sinkTakesTheBodyAndCanStopIt();
    void abortEndsAtOnce();

private:
    // Runs one fetch to its end and returns its result.
    HttpOutcome fetch(const QString &url, HttpRequest limits = {});

    // Null after refusedConnectionIsShortWords() has dropped it, until the next init().
    std::unique_ptr<LocalSiteServer> m_server;
    HttpClient m_network;
};

// Runs before each data row as well, so requestedPaths() holds one row's requests and a redirect
// set for one row cannot answer another.
void TestHttpClient::init()
{
    m_server = std::make_unique<LocalSiteServer>();
    QVERIFY(m_server->listen());
}

// The caller's limits are used as given except for url, which is overwritten here. If nothing ends
// within 10 s a default outcome comes back, so a timeoutMs under test has to be much shorter.
HttpOutcome TestHttpClient::fetch(const QString &url, HttpRequest limits)
{
    HttpTransfer fetch(&m_network);
    QSignalSpy finished(&fetch, &HttpTransfer::finished);
    limits.url = QUrl(url);
    // The spy is connected before this, but wait() counts only signals that arrive while it runs.
    // Even a bad address therefore has to report its end after start() has returned.
    fetch.start(limits);
    if (!finished.wait(10'000))
        return {};
    // A warning rather than QCOMPARE, which on failure returns without a value and so does not fit
    // a function that returns one. A doubled signal is logged but does not fail the test.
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
    // describe() joins the status code and the server's reason phrase.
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
    // The limit itself is allowed: 4096 bytes under a limit of 4096 arrive whole. These two rows
    // catch a comparison that is off by one.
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
    // Holds for both outcomes: a fetch stopped partway may keep some of the body, but no more than
    // the limit.
    QVERIFY(result.body.size() <= 4096);
    // Only the start of the text is compared, which leaves open how the number 4096 is written.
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
    // Gives the stalling row a body to stop in the middle of.
    response.body = QByteArray(1000, 'x');
    response.behaviour = Behaviour(behaviour);
    m_server->serve("/slow", response);

    HttpRequest limits;
    limits.timeoutMs = 150;
    const HttpOutcome result = fetch(m_server->url("/slow"), limits);
    // The limit covers the whole answer, not just its start: a body that breaks off midway ends as
    // TimedOut too, and is not passed off as a short but complete answer.
    QCOMPARE(result.kind, Outcome::TimedOut);
    QCOMPARE(result.describe(), QStringLiteral("No answer within 150 ms"));
}

// finalPath is a path on the local server; left empty, it means the end address lies elsewhere and
// is checked separately.
void TestHttpClient::redirectsAreFollowedWithinTheirLimits_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<int>("maxRedirects");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QByteArray>("finalPath");
    QTest::newRow("two hops") << QByteArray("/a") << 5 << int(Outcome::Answered)
                              << QByteArray("/c");
    // The chain is /a to /b to /c, two redirects, so a cap of two is just enough.
    QTest::newRow("two hops, cap two")
        << QByteArray("/a") << 2 << int(Outcome::Answered) << QByteArray("/c");
    // The first redirect uses up the cap. The one from /b to /c is not followed, so finalUrl stays
    // at /b, the last address asked for.
    QTest::newRow("two hops, cap one")
        << QByteArray("/a") << 1 << int(Outcome::TooManyRedirects) << QByteArray("/b");
    // A loop is reported as too many redirects. Every hop leads back to /loop, so the final
    // address is the same whatever the count.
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
    // Here finalUrl is the refused target itself, unlike TooManyRedirects, where it is the last
    // address that was fetched.
    if (result.kind == Outcome::RedirectRefused)
        QCOMPARE(result.finalUrl, QUrl(QStringLiteral("ftp://127.0.0.1/file")));
    // The bodies of the redirects themselves never reach the result.
    QVERIFY(result.kind == Outcome::Answered || result.body.isEmpty());
}

void TestHttpClient::redirectToAnotherHostIsNotFollowedWhenStayingOnHost_data()
{
    QTest::addColumn<QByteArray>("location"); // %PORT% is the server's port
    QTest::addColumn<bool>("followed");

    QTest::newRow("another domain") << QByteArray("https://elsewhere.invalid/key.txt") << false;
    // A name that merely ends like the host, and one under it; both lead back to this machine,
    // so following them would succeed.
    QTest::newRow("evil<host>") << QByteArray("http://evillocalhost:%PORT%/landed") << false;
    // A subdomain counts as another host, even though it belongs to the same domain.
    QTest::newRow("cdn.<host>") << QByteArray("http://cdn.localhost:%PORT%/landed") << false;
    // Host names do not depend on case, so this is the same host and the redirect is followed.
    QTest::newRow("the host in capitals") << QByteArray("http://LOCALHOST:%PORT%/landed") << true;
}

void TestHttpClient::redirectToAnotherHostIsNotFollowedWhenStayingOnHost()
{
    QFETCH(QByteArray, location);
    QFETCH(bool, followed);
    // Qt Test runs the data function before init() starts the row's server, so the port is not
    // known there and is filled in here.
    location.replace("%PORT%", QByteArray::number(m_server->port()));
    m_server->redirect("/key.txt", location);
    m_server->serve("/landed", "arrived");
    HttpRequest limits;
    limits.stayOnHost = true;
    // Built by hand with localhost, because the rows are variations of that name.
    const HttpOutcome result =
        fetch(QStringLiteral("http://localhost:%1/key.txt").arg(m_server->port()), limits);
    if (followed) {
        QCOMPARE(result.kind, Outcome::Answered);
        QCOMPARE(result.body, QByteArray("arrived"));
        return;
    }
    QCOMPARE(result.kind, Outcome::RedirectedAway);
    // The outcome names the target that was turned down, so a caller can say where the site
    // points.
    QCOMPARE(result.finalUrl, QUrl::fromEncoded(location));
    QCOMPARE(result.describe(),
             QStringLiteral("Redirected to another host: ") + QString::fromLatin1(location));
    // /landed is served above, so for the rows that lead back to this server a followed redirect
    // would show up as a second request.
    QCOMPARE(m_server->requestedPaths(), QList<QByteArray>({ "/key.txt" }));
}

void TestHttpClient::headIsBounded_data()
{
    QTest::addColumn<int>("lines"); // header lines in the answer, Content-Length included
    QTest::addColumn<int>("lineBytes");
    QTest::addColumn<QString>("failure"); // empty: answered

    // 100 lines are still accepted; the next row, with 101, is the first to fail.
    QTest::newRow("100 lines") << 100 << 10 << QString();
    QTest::newRow("101 lines") << 101 << 10 << QStringLiteral("More than 100 header lines");
    QTest::newRow("just under 64 KiB") << 64 << 1000 << QString();
    QTest::newRow("over 64 KiB") << 70 << 1000
                                 << QStringLiteral("The headers are longer than 64 KiB");
}

// The same bounds hold for every request, the classic engines' and the sitemaps' alike.
void TestHttpClient::headIsBounded()
{
    QFETCH(int, lines);
    QFETCH(int, lineBytes);
    QFETCH(QString, failure);
    LocalSiteServer::Response response;
    response.body = "body";
    // Starts at 1 because the server's own Content-Length is one of the lines: 100 lines means 99
    // added here.
    for (int i = 1; i < lines; ++i) {
        const QByteArray name = "X-Line-" + QByteArray::number(i);
        // With lineBytes 1000, name and value make 997 bytes. The row with 70 lines adds 69 of
        // them, 68,793 bytes and so over 65,536; the row with 64 adds 63, or 62,811, which leaves
        // room for the rest of the head.
        response.headers.append({ name, QByteArray(lineBytes - name.size() - 3, 'v') });
    }
    m_server->serve("/head", response);
    const HttpOutcome result = fetch(m_server->url("/head"));
    if (failure.isEmpty()) {
        QCOMPARE(result.kind, Outcome::Answered);
        QCOMPARE(result.body, QByteArray("body"));
        // Confirms that the answer really had the number of lines the row asks for, so the limit
        // is tested where it is meant to be.
        QCOMPARE(result.headers.size(), lines);
    } else {
        // A head that is too long counts as a failed fetch, not as TooLarge, which is the outcome
        // for bodies.
        QCOMPARE(result.kind, Outcome::NetworkError);
        QCOMPARE(result.errorText, failure);
    }
}

void TestHttpClient::refusedConnectionIsShortWords()
{
    // Taken first, since the server that knows its port is destroyed on the next line.
    const QString url = m_server->url("/page");
    m_server.reset(); // nothing listens on that port any more
    const HttpOutcome result = fetch(url);
    QCOMPARE(result.kind, Outcome::NetworkError);
    // The whole text is compared, so neither the address nor the port may appear in it.
    QCOMPARE(result.describe(), QStringLiteral("Connection refused"));
}

void TestHttpClient::badAddressFailsWithoutNetwork()
{
    // Each address fails for its own reason: a scheme that is not http or https, no scheme at all,
    // and no host.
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
    // The bytes are copied out of the view during the call. Returning true asks for more; taken is
    // captured by reference and has to live until the fetch has ended.
    request.sink = [&taken](QByteArrayView data) {
        taken.append(data);
        return true;
    };
    QSignalSpy finished(&fetch, &HttpTransfer::finished);
    fetch.start(request);
    QVERIFY(finished.wait());
    QCOMPARE(fetch.outcome().kind, Outcome::Answered);
    QCOMPARE(taken, body);
    // With a sink the outcome's body stays empty and bodyBytes alone tells how much came, here
    // 200,000.
    QVERIFY(fetch.outcome().body.isEmpty());
    QCOMPARE(fetch.outcome().bodyBytes, body.size());

    // The request keeps its address and body use; only the sink changes. The same HttpTransfer is
    // started again, which is possible here because its first run has ended.
    request.sink = [](QByteArrayView) {
        return false;
    };
    fetch.start(request);
    QVERIFY(finished.wait());
    QCOMPARE(fetch.outcome().kind, Outcome::StoppedByReader);
    // The head was complete before the sink was first called, so the status is kept although the
    // body was refused.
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
    // Waits until the request has reached the server, so that abort() meets a fetch in progress
    // and not one still connecting.
    QTRY_COMPARE(m_server->requestedPaths().size(), 1);
    QVERIFY(fetch.isRunning());
    fetch.abort();
    // No event loop runs between abort() and this line, so finished() has to be sent from within
    // abort(). A caller must be ready for its slot to run during that call.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(fetch.outcome().kind, Outcome::Cancelled);
    QVERIFY(!fetch.isRunning());
    // Aborting a fetch that has already ended does nothing: the signal count stays at one.
    fetch.abort();
    QCOMPARE(finished.size(), 1);
}

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
