#include "EndpointServer.h"
#include "indexnow/IndexNowClient.h"
#include "support/EndlessHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

class tst_IndexNowClient : public QObject
{
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void postIsJsonWithItsHeaders();
    void hugeAnswerIsNotReadWhole();
    void noServer();
    void silentEngineTimesOut();
    void tricklingBodyDoesNotHoldTheAnswer();
    void abortEndsAtOnce();
    void body_data();
    void body();
    void retryWait_data();
    void retryWait();
    void onHost_data();
    void onHost();

private:
    // Posts to `server` and waits for the answer.
    IndexNowAnswer postTo(EndpointServer &server, IndexNowClient &client);
};

// The answer must be queued on the server before this is called. It comes back by value, since the
// post is deleted on return.
IndexNowAnswer tst_IndexNowClient::postTo(EndpointServer &server, IndexNowClient &client)
{
    std::unique_ptr<IndexNowPost> post(client.post(QUrl(server.address()), "{}"));
    // The spy is attached after post() has returned, so the count reaches 1 only if finished()
    // comes later, from the event loop.
    QSignalSpy finished(post.get(), &IndexNowPost::finished);
    // The macro leaves with a bare return when it fails, which would not compile in a function
    // that returns a value. Inside the lambda it ends only the lambda, so after a timeout the test
    // is marked failed and the answer is returned as it stands.
    [&] {
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    }();
    return post->answer();
}

void tst_IndexNowClient::answers_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("received");
    QTest::addColumn<bool>("retryable");

    QTest::newRow("200") << QByteArray("200 OK") << QByteArray() << "Received." << true << false;
    // A body sent with a 200 does not show in the text.
    QTest::newRow("200 with a body")
        << QByteArray("200 OK") << QByteArray("<html>ok</html>") << "Received." << true << false;
    QTest::newRow("202") << QByteArray("202 Accepted") << QByteArray()
                         << "Received; the engine has not checked the key yet." << true << false;
    // The body of a 400 is not quoted either; among these rows only the 403 ones quote what the
    // engine said.
    QTest::newRow("400") << QByteArray("400 Bad Request") << QByteArray("bad")
                         << "Rejected: bad request." << false << false;
    QTest::newRow("403 without body")
        << QByteArray("403 Forbidden") << QByteArray()
        << "Rejected: the key is not valid (the key file is missing or does not hold the key)."
        << false << false;
    // The line break and tab become one space, while the escape, the bell and the direction
    // override vanish without leaving one: "at[31m", not "at [31m". That differs from
    // toPlainLine(), which puts a space in place of a control character.
    QTest::newRow("403 with body")
        << QByteArray("403 Forbidden")
        << QByteArray("Key not found\r\n\tat\x1b[31m /k.txt\x07\xe2\x80\xae!")
        << "Rejected: the key is not valid (the key file is missing or does not hold the key). The "
           "engine said: Key not found at[31m /k.txt!"
        << false << false;
    // The quote is cut to 200 characters with no ellipsis and no full stop, so the END after the
    // 300 x's is gone.
    QTest::newRow("403 long body")
        << QByteArray("403 Forbidden") << QByteArray(300, 'x') + "END"
        << "Rejected: the key is not valid (the key file is missing or does not hold the key). The "
           "engine said: "
            + QString(200, QLatin1Char('x'))
        << false << false;
    QTest::newRow("422") << QByteArray("422 Unprocessable Entity") << QByteArray()
                         << "Rejected: the URLs do not belong to the host, or the key does not fit."
                         << false << false;
    // 429 and the 5xx rows are the ones worth a retry; the other refusals would only repeat
    // themselves.
    QTest::newRow("429") << QByteArray("429 Too Many Requests") << QByteArray()
                         << "Too many requests: try again later." << false << true;
    QTest::newRow("500") << QByteArray("500 Internal Server Error") << QByteArray()
                         << "Failed: HTTP 500 Internal Server Error." << false << true;
    QTest::newRow("503") << QByteArray("503 Service Unavailable") << QByteArray()
                         << "Failed: HTTP 503 Service Unavailable." << false << true;
    QTest::newRow("404") << QByteArray("404 Not Found") << QByteArray()
                         << "Failed: HTTP 404 Not Found." << false << false;
    // A redirect is not followed: the URLs go nowhere nobody chose.
    QTest::newRow("301") << QByteArray("301 Moved Permanently") << QByteArray()
                         << "Failed: HTTP 301 Moved Permanently." << false << false;
    // A 2xx status is not enough: of these rows only 200 and 202 count as received.
    QTest::newRow("204") << QByteArray("204 No Content") << QByteArray()
                         << "Failed: HTTP 204 No Content." << false << false;
    // The \x01 is dropped and the tab becomes a space.
    QTest::newRow("reason with control characters")
        << QByteArray("418 I'm\x01 a\tteapot") << QByteArray() << "Failed: HTTP 418 I'm a teapot."
        << false << false;
    // Without a reason phrase there is no stray space before the full stop, and 599 is still
    // retryable as a 5xx.
    QTest::newRow("no reason") << QByteArray("599") << QByteArray() << "Failed: HTTP 599." << false
                               << true;
}

void tst_IndexNowClient::answers()
{
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    QFETCH(bool, received);
    QFETCH(bool, retryable);

    EndpointServer server;
    QVERIFY(server.listen());
    // A 301 needs a Location, or there would be nothing to follow and the row would prove little.
    const QList<std::pair<QByteArray, QByteArray>> headers = status.startsWith("301")
        ? QList<std::pair<QByteArray, QByteArray>> { { "Location", "/elsewhere" } }
        : QList<std::pair<QByteArray, QByteArray>> {};
    server.queue(status, body, headers);
    IndexNowClient client;
    const IndexNowAnswer answer = postTo(server, client);
    QCOMPARE(answer.kind, IndexNowAnswer::Kind::Answered);
    QCOMPARE(answer.status, status.left(3).toInt());
    QCOMPARE(answer.text, text);
    QCOMPARE(answer.isReceived(), received);
    QCOMPARE(answer.isRetryable(), retryable);
    // Receiving a URL does not mean it is indexed, so no wording may claim that. The missing first
    // letter lets the check match both "Indexed" and "indexed".
    QVERIFY(!answer.text.contains(QLatin1String("ndexed")));
    // A followed redirect or a retry made by the client itself would show up here as a second
    // request.
    QCOMPARE(server.requests().size(), 1);
}

void tst_IndexNowClient::postIsJsonWithItsHeaders()
{
    EndpointServer server;
    QVERIFY(server.listen());
    IndexNowClient client;
    // The empty third argument leaves keyLocation out of the body.
    const QByteArray body = IndexNowClient::buildBody("www.example.org", "abcdefgh", {},
                                                      { "https://www.example.org/a" })
                                .json;
    std::unique_ptr<IndexNowPost> post(client.post(QUrl(server.address()), body));
    QTRY_COMPARE(server.requests().size(), 1);
    const EndpointServer::Request &request = server.requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QByteArray("/indexnow"));
    QCOMPARE(request.headers.value("content-type"), QByteArray("application/json; charset=utf-8"));
    // The bytes must arrive just as buildBody() made them.
    QCOMPARE(request.body, body);
    QTRY_VERIFY(!post->isPending());
}

void tst_IndexNowClient::hugeAnswerIsNotReadWhole()
{
    // An engine that sends megabytes: the answer is settled from its first part.
    EndpointServer server;
    QVERIFY(server.listen());
    // That is 8,388,608 bytes, far more than the 200 characters the text may quote.
    server.queue("403 Forbidden", QByteArray(8 * 1024 * 1024, 'y'));
    IndexNowClient client;
    const IndexNowAnswer answer = postTo(server, client);
    QCOMPARE(answer.status, 403);
    // Together with the next line this pins the quote to exactly 200: it ends in 200 y's, and no
    // run of 201 exists.
    QVERIFY(answer.text.endsWith(QString(200, QLatin1Char('y'))));
    QVERIFY(!answer.text.contains(QString(201, QLatin1Char('y'))));
}

void tst_IndexNowClient::noServer()
{
    quint16 port = 0;
    {
        // The server is opened only to be given a free port. It closes at the end of the block, so
        // nothing listens there when the post goes out.
        EndpointServer closed;
        QVERIFY(closed.listen());
        port = QUrl(closed.address()).port();
    }
    IndexNowClient client;
    std::unique_ptr<IndexNowPost> post(
        client.post(QUrl(QStringLiteral("http://127.0.0.1:%1/indexnow").arg(port)), "{}"));
    QTRY_VERIFY(!post->isPending());
    QCOMPARE(post->answer().kind, IndexNowAnswer::Kind::Failed);
    QCOMPARE(post->answer().text, QStringLiteral("Failed: Connection refused."));
    // A refused connection is not retryable for the client, unlike a 429 or a 5xx answer.
    QVERIFY(!post->answer().isRetryable());
}

void tst_IndexNowClient::silentEngineTimesOut()
{
    EndpointServer server;
    QVERIFY(server.listen());
    server.setSilent(true);
    IndexNowClient client;
    // The first value limits how long the connection may be idle, the second how long the whole
    // post may take. Here the idle limit is the short one.
    client.setTimeouts(300ms, 5000ms);
    std::unique_ptr<IndexNowPost> post(client.post(QUrl(server.address()), "{}"));
    QTRY_VERIFY_WITH_TIMEOUT(!post->isPending(), 5000);
    QCOMPARE(post->answer().kind, IndexNowAnswer::Kind::Failed);
    // Only the start of the text is fixed; the rest is left open, but it has to stay on one line.
    QVERIFY2(post->answer().text.startsWith(QLatin1String("Failed: ")),
             qPrintable(post->answer().text));
    QVERIFY(!post->answer().text.contains(QLatin1Char('\n')));

    // The whole-post deadline holds too, even while the connection is not idle for long.
    IndexNowClient patient;
    // The limits are swapped, so only the deadline for the whole post can end this one in time.
    patient.setTimeouts(60000ms, 300ms);
    std::unique_ptr<IndexNowPost> second(patient.post(QUrl(server.address()), "{}"));
    QTRY_VERIFY_WITH_TIMEOUT(!second->isPending(), 5000);
    // The limit is given in whole seconds, and 300 ms is less than one, hence 0.
    QCOMPARE(second->answer().text, QStringLiteral("Failed: no answer within 0 seconds."));
}

// An engine that answers 200 and then sends its page a byte at a time: the status is the
// answer, and nobody shows the page, so the post settles at once instead of at its deadline.
void tst_IndexNowClient::tricklingBodyDoesNotHoldTheAnswer()
{
    // The header promises a million bytes that come one at a time, so the body cannot be complete
    // while the test runs.
    EndlessHttpServer server("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n", "x", 50);
    QVERIFY(server.listen());
    IndexNowClient client;
    client.setTimeouts(60000ms, 5000ms);
    std::unique_ptr<IndexNowPost> post(
        client.post(QUrl(server.host() + QStringLiteral("/indexnow")), "{}"));
    // The wait is shorter than the 5000 ms deadline set above, so a post that settles only at its
    // deadline fails here.
    QTRY_VERIFY_WITH_TIMEOUT(!post->isPending(), 4000);
    QCOMPARE(post->answer().kind, IndexNowAnswer::Kind::Answered);
    QCOMPARE(post->answer().status, 200);
    QCOMPARE(post->answer().text, QStringLiteral("Received."));
    // The client has to close the connection itself rather than leave the rest of the page coming
    // in.
    QTRY_COMPARE(server.closedByClient(), 1);
}

void tst_IndexNowClient::abortEndsAtOnce()
{
    EndpointServer server;
    QVERIFY(server.listen());
    server.setSilent(true);
    IndexNowClient client;
    std::unique_ptr<IndexNowPost> post(client.post(QUrl(server.address()), "{}"));
    QSignalSpy finished(post.get(), &IndexNowPost::finished);
    // The abort must meet a post whose request has gone out, so the test waits until the server
    // has it.
    QTRY_COMPARE(server.requests().size(), 1);
    post->abort();
    // At once, not at the next turn of the event loop.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(post->answer().kind, IndexNowAnswer::Kind::Cancelled);
    // A second abort is harmless: the signal count stays at 1.
    post->abort();
    QCOMPARE(finished.size(), 1);
}

void tst_IndexNowClient::body_data()
{
    QTest::addColumn<QString>("keyLocation");
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<bool>("ok");

    const QString a = "https://www.example.org/a";
    // Only the host has to match, so an http URL may stand beside an https one.
    QTest::newRow("default key place")
        << QString() << QStringList { a, "http://www.example.org/b?x=1" } << true;
    QTest::newRow("key elsewhere")
        << "https://www.example.org/keys/k.txt" << QStringList { a } << true;
    // Case does not matter when hosts are compared, but the URL is sent as it was written, as the
    // comparison of the sent list shows.
    QTest::newRow("upper-case host")
        << QString() << QStringList { "https://WWW.Example.org/c" } << true;
    // 10,000 URLs is the most one body takes, and one more fails. The list repeats one URL, so
    // duplicates are neither merged nor refused.
    QTest::newRow("10,000") << QString() << QStringList(10000, a) << true;
    QTest::newRow("10,001") << QString() << QStringList(10001, a) << false;
    QTest::newRow("none") << QString() << QStringList() << false;
    // One URL of another host fails the whole body; the good one is not sent without it.
    QTest::newRow("other host") << QString() << QStringList { a, "https://example.org/a" } << false;
    QTest::newRow("sub-domain") << QString() << QStringList { "https://shop.www.example.org/a" }
                                << false;
    QTest::newRow("host as a prefix")
        << QString() << QStringList { "https://www.example.org.evil.example/a" } << false;
    // Everything before the @ is a user name, so the real host here is evil.example.
    QTest::newRow("user name") << QString()
                               << QStringList { "https://www.example.org@evil.example/a" } << false;
    QTest::newRow("ftp") << QString() << QStringList { "ftp://www.example.org/a" } << false;
    QTest::newRow("no scheme") << QString() << QStringList { "www.example.org/a" } << false;
}

void tst_IndexNowClient::body()
{
    QFETCH(QString, keyLocation);
    QFETCH(QStringList, urls);
    QFETCH(bool, ok);

    const IndexNowClient::Body body =
        IndexNowClient::buildBody("www.example.org", "abcdef-123", keyLocation, urls);
    // Exactly one of error and json is filled, so a caller can tell from either whether the body
    // can be sent.
    QCOMPARE(body.error.isEmpty(), ok);
    QCOMPARE(body.json.isEmpty(), !ok);
    if (!ok)
        return;
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(body.json, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(object.value("host").toString(), QStringLiteral("www.example.org"));
    QCOMPARE(object.value("key").toString(), QStringLiteral("abcdef-123"));
    QCOMPARE(object.contains("keyLocation"), !keyLocation.isEmpty());
    // A missing member reads as an empty string, so this line also holds for the rows without a
    // key location.
    QCOMPARE(object.value("keyLocation").toString(), keyLocation);
    QStringList sent;
    for (const QJsonValue &url : object.value("urlList").toArray())
        sent.append(url.toString());
    // Order, spelling and number of the URLs must survive.
    QCOMPARE(sent, urls);
    // host, key and urlList make three members, and keyLocation is the fourth when given. Anything
    // extra in the body would fail here.
    QCOMPARE(object.size(), keyLocation.isEmpty() ? 3 : 4);
}

void tst_IndexNowClient::retryWait_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<qint64>("expectedMs");

    // Without a usable header the wait is 10 seconds; the negative and garbage rows fall back to
    // the same value.
    QTest::newRow("none") << QByteArray() << qint64(10000);
    QTest::newRow("seconds") << QByteArray("5") << qint64(5000);
    QTest::newRow("zero") << QByteArray("0") << qint64(0);
    // Waits are capped at a minute, so 120 seconds become 60.
    QTest::newRow("over a minute") << QByteArray("120") << qint64(60000);
    // The number does not fit in 64 bits. It must end at the cap, not at the 10-second default or
    // at a wrapped value.
    QTest::newRow("huge") << QByteArray("99999999999999999999999") << qint64(60000);
    // Now is 10:00:00 GMT in this test, so the date is 30 seconds away.
    QTest::newRow("date ahead") << QByteArray("Tue, 15 Dec 2026 10:00:30 GMT") << qint64(30000);
    QTest::newRow("date far ahead") << QByteArray("Wed, 16 Dec 2026 10:00:00 GMT") << qint64(60000);
    // A date that has passed is a valid header and means no wait at all, unlike garbage.
    QTest::newRow("date past") << QByteArray("Mon, 14 Dec 2026 10:00:00 GMT") << qint64(0);
    QTest::newRow("negative") << QByteArray("-5") << qint64(10000);
    QTest::newRow("garbage") << QByteArray("soon") << qint64(10000);
}

void tst_IndexNowClient::retryWait()
{
    QFETCH(QByteArray, header);
    QFETCH(qint64, expectedMs);
    // CTest runs this in Berlin's zone (one hour east of GMT in December); without the zone
    // data the run would be on UTC and prove nothing.
    if (qEnvironmentVariable("TZ") == QLatin1String("Europe/Berlin"))
        QCOMPARE(QDateTime(QDate(2026, 12, 15), QTime(10, 0)).offsetFromUtc(), 3600);
    // The time is passed in, so the dates in the rows stay ahead or past for good. A header date
    // wrongly read as Berlin time would make 10:00:30 into 09:00:30 GMT, which is past, and give 0
    // instead of 30000.
    const QDateTime now(QDate(2026, 12, 15), QTime(10, 0), Qt::UTC);
    QCOMPARE(IndexNowClient::retryWait(header, now).count(), expectedMs);
}

void tst_IndexNowClient::onHost_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("onHost");
    const auto row = [](const char *url, const char *host, bool onHost) {
        QTest::addRow("%s on %s", url, host)
            << QString::fromUtf8(url) << QString::fromUtf8(host) << onHost;
    };
    // Plain URLs of plain hosts, which are answered without QUrl, and their near misses.
    row("https://www.example.org/a/b?x=1&y=(2)", "www.example.org", true);
    row("http://www.example.org/", "www.example.org", true);
    row("https://127.0.0.1/x", "127.0.0.1", true);
    row("https://www.example.org/a", "WWW.example.org", true);
    row("https://WWW.example.org/a", "www.example.org", true);
    row("HTTPS://www.example.org/a", "www.example.org", true);
    row("https://www.example.org", "www.example.org", true);
    row("https://www.example.org:8080/a", "www.example.org", true);
    row("https://www.example.org.evil.example/a", "www.example.org", false);
    row("https://www.example.orgx/a", "www.example.org", false);
    row("https://user@www.example.org/a", "www.example.org", false);
    row("https://www.example.org/a b", "www.example.org", false);
    row("https://www.example.org/%zz", "www.example.org", false);
    row("https://www.example.org/%41", "www.example.org", true);
    row("https://www.example.org/a#b", "www.example.org", true);
    row("ftp://www.example.org/a", "www.example.org", false);
    row("https:/www.example.org/a", "www.example.org", false);
    // Ports: the ones QUrl writes back as they came take the shortcut, the rest go to QUrl.
    row("http://127.0.0.1:44361/a", "127.0.0.1", true);
    row("https://www.example.org:1/a", "www.example.org", true);
    row("https://www.example.org:65535/a", "www.example.org", true);
    row("https://www.example.org:65536/a", "www.example.org", false);
    row("https://www.example.org:99999/a", "www.example.org", false);
    row("https://www.example.org:123456/a", "www.example.org", false);
    row("https://www.example.org:0/a", "www.example.org", true);
    row("https://www.example.org:080/a", "www.example.org", true);
    row("https://www.example.org:/a", "www.example.org", true);
    row("https://www.example.org:8080", "www.example.org", true);
    row("https://www.example.org:8x/a", "www.example.org", false);
    row("https://www.example.org:8080:1/a", "www.example.org", false);
    row("https://www.example.org:8080@evil.example/a", "www.example.org", false);
    row("https://www.example.org:8080.evil.example/a", "www.example.org", false);
    // Hosts QUrl writes otherwise than they came, or checks more closely.
    row("https://127.1/x", "127.1", false);
    row("https://0x7f.0.0.1/x", "0x7f.0.0.1", false);
    row("https://0177.0.0.1/x", "0177.0.0.1", false);
    row("https://256.0.0.1/x", "256.0.0.1", true);
    row("https://1.2.3.4.5/x", "1.2.3.4.5", true);
    row("https://xn--bcher-kva.de/x", "xn--bcher-kva.de", true);
    row("https://xn--zzzzz.de/x", "xn--zzzzz.de", true);
    row("https://a..b/x", "a..b", false);
    row("https://-a.example/x", "-a.example", false);
    row("https://a_b.example/x", "a_b.example", true);
    row("https://www.example.org./x", "www.example.org.", true);
}

void tst_IndexNowClient::onHost()
{
    QFETCH(QString, url);
    QFETCH(QString, host);
    QFETCH(bool, onHost);
    // The answer QUrl gives, taken apart the long way: the shortcut for plain URLs must agree.
    const QUrl parsed(url, QUrl::StrictMode);
    const bool longWay = parsed.isValid() && !parsed.host().isEmpty() && parsed.userInfo().isEmpty()
        && (parsed.scheme() == QLatin1String("http") || parsed.scheme() == QLatin1String("https"))
        && parsed.host(QUrl::FullyEncoded).compare(host, Qt::CaseInsensitive) == 0;
    QCOMPARE(IndexNowClient::isOnHost(url, host), longWay);
    // A plan's URLs are checked as the UTF-8 they are kept in, with the same answers.
    const QByteArray utf8 = url.toUtf8();
    // The overload for bytes is a separate way in, so each row is put to it as well.
    QCOMPARE(IndexNowClient::isOnHost(QByteArrayView(utf8), host), longWay);
    // The column pins QUrl's own answer. If another Qt parses a host differently, this fails even
    // though isOnHost() still agrees with QUrl.
    QCOMPARE(longWay, onHost);
}

QTEST_GUILESS_MAIN(tst_IndexNowClient)
#include "tst_indexnowclient.moc"
