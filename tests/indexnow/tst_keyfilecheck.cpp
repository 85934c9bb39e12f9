/*
 * Checks the key-file verdict against a local HTTP server, comparing verdict, message and final
 * address with what each answer deserves. The tests that go over the network set up what the
 * server returns at the key's path and then call check(), which runs one KeyFileCheck to its end
 * and hands back the result. Address building and judging are also tested without a server,
 * through the static keyFileUrl() and judge(), the latter fed with hand-built HttpOutcome values.
 * init() starts a new server for each run, so served paths and recorded requests do not carry
 * over.
 */
#include "indexnow/KeyFileCheck.h"
#include "support/LocalSiteServer.h"

#include "net/HttpClient.h"
#include <QSignalSpy>
#include <QTest>

using Verdict = KeyFileCheck::Verdict;
using Behaviour = LocalSiteServer::Response::Behaviour;

namespace {
// kKeyPath repeats this text between a slash and ".txt". The two must change together, or the
// check asks for an address at which the tests have served nothing.
const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef");
const QByteArray kKeyPath = "/0123456789abcdef0123456789abcdef.txt";
} // namespace

class TestKeyFileCheck : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void keyFileAddressIsOnTheSiteRoot_data();
    void keyFileAddressIsOnTheSiteRoot();
    void servedFileIsJudged_data();
    void servedFileIsJudged();
    void redirectWithinTheSiteIsFollowed();
    void redirectToAnotherHostFailsAndSaysWhere();
    void siteThatNeverAnswersTimesOut();
    void missingKeyIsNotAsked();
    void emptyKeyNeverPasses_data();
    void emptyKeyNeverPasses();
    void reasonIsShownOnOneLine();

private:
    KeyFileCheck::Result check(const QString &key = kKey, int timeoutMs = 10'000);

    std::unique_ptr<LocalSiteServer> m_server;
    // One client for all tests; each KeyFileCheck is handed a pointer to it and is gone before it.
    HttpClient m_network;
};

// Qt Test calls this before each data row too, not once per function. If listen() fails, the test
// function is not run for that row.
void TestKeyFileCheck::init()
{
    m_server = std::make_unique<LocalSiteServer>();
    QVERIFY(m_server->listen());
}

// The KeyFileCheck lives only in this call, so the result is returned by value. QSignalSpy::wait()
// counts only signals that arrive while it runs: finished() has to come from the event loop, and
// one sent inside start() would be waited for in vain.
KeyFileCheck::Result TestKeyFileCheck::check(const QString &key, int timeoutMs)
{
    KeyFileCheck check(&m_network);
    check.setTimeoutMs(timeoutMs);
    QSignalSpy finished(&check, &KeyFileCheck::finished);
    // The site as the first page gives it: a path on it does not move the key file.
    check.start(QUrl(m_server->url("/blog/index.html")), key);
    // This limit is separate from timeoutMs. A timeout under test has to be well below 10 s, or
    // the default result comes back in place of the real verdict.
    if (!finished.wait(10'000))
        return {};
    return check.result();
}

void TestKeyFileCheck::keyFileAddressIsOnTheSiteRoot_data()
{
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("address");
    QTest::newRow("https") << QStringLiteral("https://www.example.org") << kKey
                           << QByteArray("https://www.example.org/" + kKey.toLatin1() + ".txt");
    // Scheme, host and port 8080 stay; the path /a/b, the query c and the fragment d are dropped
    // before the key is put at the root.
    QTest::newRow("port and path")
        << QStringLiteral("http://example.org:8080/a/b?c#d") << QStringLiteral("abcd1234")
        << QByteArray("http://example.org:8080/abcd1234.txt");
    // Whatever a key holds stays inside the one path segment.
    QTest::newRow("slashes and dots")
        << QStringLiteral("https://example.org") << QStringLiteral("../x/y")
        << QByteArray("https://example.org/..%2Fx%2Fy.txt");
}

void TestKeyFileCheck::keyFileAddressIsOnTheSiteRoot()
{
    QFETCH(QString, origin);
    QFETCH(QString, key);
    QFETCH(QByteArray, address);
    // The encoded bytes are compared so that %2F can be told from a real slash: "../x/y" has to
    // become the single segment "..%2Fx%2Fy.txt" and not climb or add folders.
    QCOMPARE(KeyFileCheck::keyFileUrl(QUrl(origin), key).toEncoded(), address);
}

// The says column is a part of the message, not all of it; the address is looked for separately.
// In the home-page row the line break after <html> is expected as one space, since quoted content
// is shown on one line.
void TestKeyFileCheck::servedFileIsJudged_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<QString>("says");
    const QByteArray key = kKey.toLatin1();
    QTest::newRow("the key") << QByteArray("200 OK") << key << int(Verdict::Ok)
                             << QStringLiteral("is served and holds the key");
    // White space around the key does not count: two spaces in front and CR LF behind still give
    // Ok.
    QTest::newRow("the key and a line break")
        << QByteArray("200 OK") << QByteArray("  " + key + "\r\n") << int(Verdict::Ok)
        << QStringLiteral("is served and holds the key");
    QTest::newRow("not served") << QByteArray("404 Not Found") << QByteArray("gone")
                                << int(Verdict::NotServed)
                                << QStringLiteral("is not served: HTTP 404 Not Found.");
    // The body is the right key, yet the verdict is NotServed: good content cannot make up for an
    // error status.
    QTest::newRow("forbidden") << QByteArray("403 Forbidden") << key << int(Verdict::NotServed)
                               << QStringLiteral("is not served: HTTP 403 Forbidden.");
    // A site that answers every address with its home page.
    QTest::newRow("a page instead")
        << QByteArray("200 OK") << QByteArray("<html>\n<title>Home</title></html>")
        << int(Verdict::WrongContent)
        << QStringLiteral("is served but holds something else: \"<html> <title>Home</title>"
                          "</html>\".");
    QTest::newRow("another key") << QByteArray("200 OK") << QByteArray("ffffffff")
                                 << int(Verdict::WrongContent)
                                 << QStringLiteral("holds something else: \"ffffffff\"");
    // The key must be the whole content, not merely occur in it.
    QTest::newRow("the key twice")
        << QByteArray("200 OK") << QByteArray(key + "\n" + key) << int(Verdict::WrongContent)
        << QStringLiteral("holds something else");
    // A lone line break is white space, so the file counts as empty.
    QTest::newRow("empty") << QByteArray("200 OK") << QByteArray("\n") << int(Verdict::WrongContent)
                           << QStringLiteral("is served but empty.");
    // EF BB BF is the UTF-8 byte-order mark. It is not dropped like white space, and the message
    // names it because it would not show in quoted text.
    QTest::newRow("byte-order mark")
        << QByteArray("200 OK") << QByteArray("\xEF\xBB\xBF" + key) << int(Verdict::WrongContent)
        << QStringLiteral("holds the key after a byte-order mark");
    // Past 4 KiB nothing more is read: no key file is that large.
    QTest::newRow("too large") << QByteArray("200 OK") << QByteArray(key + QByteArray(5000, ' '))
                               << int(Verdict::WrongContent)
                               << QStringLiteral("holds something else: more than 4096 bytes");
}

void TestKeyFileCheck::servedFileIsJudged()
{
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, body);
    QFETCH(int, verdict);
    QFETCH(QString, says);
    LocalSiteServer::Response response;
    response.status = status;
    // The too-large row sends 32 + 5000 = 5032 bytes. Trimmed, they would equal the key, so the
    // size has to be judged before the white space is dropped.
    response.body = body;
    m_server->serve(kKeyPath, response);

    const KeyFileCheck::Result result = check();
    QCOMPARE(result.verdict, Verdict(verdict));
    QCOMPARE(result.passed(), verdict == int(Verdict::Ok));
    QVERIFY2(result.message.contains(says), qPrintable(result.message));
    QVERIFY2(result.message.contains(m_server->url(kKeyPath)), qPrintable(result.message));
    // Exactly one request, at the root; the /blog/index.html that check() passes in is not
    // fetched.
    QCOMPARE(m_server->requestedPaths(), QList<QByteArray> { kKeyPath });
}

void TestKeyFileCheck::redirectWithinTheSiteIsFollowed()
{
    m_server->redirect(kKeyPath, "/keys" + kKeyPath, "301 Moved Permanently");
    m_server->serve("/keys" + kKeyPath, kKey.toLatin1());
    const KeyFileCheck::Result result = check();
    QCOMPARE(result.verdict, Verdict::Ok);
    QCOMPARE(result.finalUrl, QUrl(m_server->url("/keys" + kKeyPath)));
}

void TestKeyFileCheck::redirectToAnotherHostFailsAndSaysWhere()
{
    // The other host would serve the key; it is never asked, since the site itself must.
    m_server->redirect(kKeyPath, "https://cdn.example.invalid/files" + kKeyPath);
    const KeyFileCheck::Result result = check();
    QCOMPARE(result.verdict, Verdict::RedirectedAway);
    // finalUrl is the address the redirect names, although nothing was fetched from it.
    QCOMPARE(result.finalUrl,
             QUrl(QString::fromLatin1("https://cdn.example.invalid/files" + kKeyPath)));
    QVERIFY2(result.message.contains(QStringLiteral("redirects to another host (https://"
                                                    "cdn.example.invalid/files/")),
             qPrintable(result.message));
    QVERIFY2(result.message.contains(QStringLiteral("served by 127.0.0.1 itself")),
             qPrintable(result.message));
}

void TestKeyFileCheck::siteThatNeverAnswersTimesOut()
{
    LocalSiteServer::Response silent;
    silent.behaviour = Behaviour::Silent;
    m_server->serve(kKeyPath, silent);
    const KeyFileCheck::Result result = check(kKey, 100);
    // A timeout is reported as Unreachable, with the limit that ran out in the message.
    QCOMPARE(result.verdict, Verdict::Unreachable);
    QVERIFY2(result.message.endsWith(QStringLiteral("could not be read: No answer within 100 ms.")),
             qPrintable(result.message));
}

void TestKeyFileCheck::missingKeyIsNotAsked()
{
    const KeyFileCheck::Result result = check(QString());
    QCOMPARE(result.verdict, Verdict::BadInput);
    // The verdict alone would not show whether the site was contacted first; the empty list does.
    QVERIFY(m_server->requestedPaths().isEmpty());
}

// In each row key and body are equal once trimmed, both being empty. A plain comparison would pass
// them, so the key has to be turned down first.
void TestKeyFileCheck::emptyKeyNeverPasses_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("empty key, empty file") << QString() << QByteArray();
    QTest::newRow("empty key, blank file") << QString() << QByteArray(" \r\n");
    QTest::newRow("blank key, blank file") << QStringLiteral("  ") << QByteArray("  ");
}

// judge() is called directly because a check started with an empty key ends before it has a body
// to judge.
void TestKeyFileCheck::emptyKeyNeverPasses()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, body);
    HttpOutcome fetch;
    fetch.kind = HttpOutcome::Kind::Answered;
    fetch.requestedUrl = fetch.finalUrl = QUrl(QStringLiteral("https://www.example.org/.txt"));
    fetch.httpStatus = 200;
    fetch.body = body;
    const KeyFileCheck::Result result = KeyFileCheck::judge(fetch, key);
    QVERIFY(!result.passed());
    QCOMPARE(result.verdict, Verdict::BadInput);
    QCOMPARE(result.message, QStringLiteral("There is no key to check."));
}

// Over HTTP a line break ends the status line, so this reason is built by hand. Each break becomes
// one space, CR LF together counting as one, and the message stays a single line.
void TestKeyFileCheck::reasonIsShownOnOneLine()
{
    HttpOutcome fetch;
    fetch.kind = HttpOutcome::Kind::Answered;
    fetch.requestedUrl = fetch.finalUrl = QUrl(QStringLiteral("https://www.example.org/k.txt"));
    fetch.httpStatus = 404;
    fetch.reason = QStringLiteral("Not\r\nFound\nInjected: line");
    const KeyFileCheck::Result result = KeyFileCheck::judge(fetch, kKey);
    QCOMPARE(result.verdict, Verdict::NotServed);
    QCOMPARE(result.message,
             QStringLiteral("The key file https://www.example.org/k.txt is not served: HTTP 404 "
                            "Not Found Injected: line."));
}

// The sockets and signals need an event loop but no display, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestKeyFileCheck)
#include "tst_keyfilecheck.moc"
