/*
 * Runs Announcement against local HTTP servers and checks what was posted, how answers, retries
 * and cancelling are reported, and which URLs the submission history holds back. A test usually
 * starts an EndpointServer, queues its answers, builds a plan with RunFixture and lets run() turn
 * the event loop until the announcement has finished; then it compares the recorded requests with
 * the results and skips. The server has to listen before a plan is built, because the plan copies
 * its address with the port. Time and waiting belong to the fixture, so rules about hours and
 * retry delays are tested without real delays.
 */
#include "EndpointServer.h"
#include "indexnow/Announcement.h"
#include "submission/EngineCatalogue.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

// A key of 32 hexadecimal digits that the plan check accepts; the "short" row in planChecks_data
// shows one it refuses.
const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef");

// Numbering starts at 0, so pages(10001) ends with p10000. The second member, the date of last
// change, stays empty, which makes these undated pages for the history's rules.
QList<AnnouncedUrl> pages(int count,
                          const QString &prefix = QStringLiteral("https://www.example.org/p"))
{
    QList<AnnouncedUrl> urls;
    urls.reserve(count);
    for (int i = 0; i < count; ++i)
        urls.append({ prefix + QString::number(i), {} });
    return urls;
}

// The label fills both leading text members. The address is read at this moment, so the server
// must already be listening.
IndexNowEndpoint endpointAt(const EndpointServer &server,
                            const QString &label = QStringLiteral("local"))
{
    return { label, label, QUrl(server.address()) };
}

// A body that is not JSON gives an empty object, so a test fails on the comparison of a missing
// value instead of working with half a document.
QJsonObject bodyOf(const EndpointServer::Request &request)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
    return error.error == QJsonParseError::NoError ? document.object() : QJsonObject();
}

// Keeps the order of the posted array, which lets tests compare position by position. A missing
// urlList gives an empty list.
QStringList urlListOf(const EndpointServer::Request &request)
{
    QStringList urls;
    for (const QJsonValue &url : bodyOf(request).value("urlList").toArray())
        urls.append(url.toString());
    return urls;
}

} // namespace

// A run with a clock the test sets and a waiter that notes every wait and goes on at once.
struct RunFixture
{
    // The history is optional and stays owned by the test. Without one, nothing is left out for
    // having been sent before.
    explicit RunFixture(SubmissionHistory *history = nullptr)
        : announcement(history)
    {
        // The clock reads the member at each call, so a test moves time for the next run simply by
        // assigning to now.
        announcement.setClock([this] { return now; });
        announcement.setWaiter(
            [this](std::chrono::milliseconds wait, QObject *context, std::function<void()> then) {
                // The wait is noted in milliseconds before anything else happens. Normally the
                // continuation then runs from the event loop, not from inside the caller, and is
                // dropped if context is destroyed first. With holdWaits it is kept in held until
                // the test calls it.
                waits.append(wait.count());
                if (holdWaits)
                    held = std::move(then);
                else
                    QTimer::singleShot(0, context, std::move(then));
            });
    }

    // The smallest complete plan: one endpoint, the default key location and no "send again".
    // Tests change single members of the returned copy before they run it.
    AnnouncementPlan plan(const EndpointServer &server, const QList<AnnouncedUrl> &urls) const
    {
        AnnouncementPlan plan;
        plan.origin = QUrl("https://www.example.org");
        plan.key = kKey;
        plan.urls = urls;
        plan.endpoints = { endpointAt(server) };
        return plan;
    }

    // Returns false if the plan is refused or the run does not finish within 20 seconds. It says
    // nothing about whether the engine accepted the URLs; that is in results().
    bool run(const AnnouncementPlan &plan)
    {
        // The spy has to exist before start(), or a run that finishes inside start() would be
        // missed. In that case wait() sees no new signal, which is why the count is looked at as
        // well.
        QSignalSpy finished(&announcement, &Announcement::finished);
        QString error;
        if (!announcement.start(plan, &error)) {
            qWarning() << error;
            return false;
        }
        return finished.wait(20000) || finished.size() == 1;
    }

    Announcement announcement;
    // Fixed so that dates in headers can be worked out by hand: the Retry-After date in
    // retries_data lies 20 seconds after it.
    QDateTime now { QDate(2026, 12, 15), QTime(10, 0), Qt::UTC };
    QList<qint64> waits;
    bool holdWaits = false;
    // Empty until a wait has come while holdWaits is set. Calling it earlier throws
    // std::bad_function_call, so wait for an entry in waits first.
    std::function<void()> held;
};

class tst_Announcement : public QObject
{
    Q_OBJECT

private slots:
    void everyAnswer_data();
    void everyAnswer();
    void tenThousandAndOne();
    void keyLocationOnlyWhenNotDefault_data();
    void keyLocationOnlyWhenNotDefault();
    void retries_data();
    void retries();
    void failedBatchLetsTheRestGoOn();
    void noUrlTwicePerEndpoint();
    void endpointByEndpoint();
    void cancelInFlight();
    void cancelWhileWaitingToRetry();
    void historyLeavesOutWhatWasReceived();
    void historyLastmodAndDayRules();
    void previewPostsNothing();
    void damagedHistoryDoesNotStopTheRun();
    void claimsOfAnotherRunAreLeftOut();
    void sentMeanwhileByAnotherRun();
    void unansweredPostGivesUpItsClaims();
    void historyBusyAtTheClaimStopsTheRun();
    void endpointFromEnginesJson();
    void planChecks_data();
    void planChecks();
    void report();
};

// The posts column shows which answers are tried again: 429 and 500 are posted twice, while 200,
// 202 and the other 4xx answers end the batch after one post.
void tst_Announcement::everyAnswer_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("posts");

    QTest::newRow("200") << QByteArray("200 OK") << "Received." << 1;
    QTest::newRow("202") << QByteArray("202 Accepted")
                         << "Received; the engine has not checked the key yet." << 1;
    QTest::newRow("400") << QByteArray("400 Bad Request") << "Rejected: bad request." << 1;
    QTest::newRow("403")
        << QByteArray("403 Forbidden")
        << "Rejected: the key is not valid (the key file is missing or does not hold the key)."
        << 1;
    QTest::newRow("422") << QByteArray("422 Unprocessable Entity")
                         << "Rejected: the URLs do not belong to the host, or the key does not fit."
                         << 1;
    QTest::newRow("429") << QByteArray("429 Too Many Requests")
                         << "Too many requests: try again later." << 2;
    QTest::newRow("500") << QByteArray("500 Internal Server Error")
                         << "Failed: HTTP 500 Internal Server Error." << 2;
    QTest::newRow("404") << QByteArray("404 Not Found") << "Failed: HTTP 404 Not Found." << 1;
}

void tst_Announcement::everyAnswer()
{
    QFETCH(QByteArray, status);
    QFETCH(QString, text);
    QFETCH(int, posts);

    EndpointServer server;
    QVERIFY(server.listen());
    // The same answer every time: a retried batch meets it again.
    server.queue(status);
    // Rows that expect one post leave this second answer in the queue, which is harmless because
    // the server lives for one row.
    server.queue(status);
    RunFixture fixture;
    QSignalSpy batches(&fixture.announcement, &Announcement::batchFinished);
    QVERIFY(fixture.run(fixture.plan(server, pages(3))));

    QCOMPARE(server.requests().size(), posts);
    QCOMPARE(batches.size(), 1);
    const QList<BatchResult> &results = fixture.announcement.results();
    QCOMPARE(results.size(), 1);
    QCOMPARE(results.first().answerText, text);
    // The expected number is cut from the status line: "429 Too Many Requests" gives 429.
    QCOMPARE(results.first().status, status.left(3).toInt());
    QCOMPARE(results.first().urlCount, 3);
    // Both 200 and 202 count as received, although for 202 the key is still unchecked.
    QCOMPARE(results.first().received, status.startsWith("20"));
    // Done means dealt with, not accepted: a rejected batch of three also counts as 3, so progress
    // reaches its end whatever the engine says.
    QCOMPARE(fixture.announcement.urlsDone(), 3);
}

// One URL more than a single post carries. The first post must take p0 to p9999 and the second
// only p10000, with host and key repeated in both.
void tst_Announcement::tenThousandAndOne()
{
    EndpointServer server;
    QVERIFY(server.listen());
    RunFixture fixture;
    QSignalSpy progress(&fixture.announcement, &Announcement::progress);
    const QList<AnnouncedUrl> urls = pages(10001);
    QVERIFY(fixture.run(fixture.plan(server, urls)));

    QCOMPARE(server.requests().size(), 2);
    QStringList sent;
    for (const EndpointServer::Request &request : server.requests()) {
        const QJsonObject body = bodyOf(request);
        QCOMPARE(body.value("host").toString(), QStringLiteral("www.example.org"));
        QCOMPARE(body.value("key").toString(), kKey);
        QVERIFY(!body.contains("keyLocation"));
        sent += urlListOf(request);
    }
    QCOMPARE(urlListOf(server.requests()[0]).size(), 10000);
    QCOMPARE(urlListOf(server.requests()[1]), QStringList { "https://www.example.org/p10000" });
    QCOMPARE(sent.size(), 10001);
    // Joined in posting order, the two lists must equal the input, so nothing is lost, doubled or
    // moved at the cut between batches.
    for (int i = 0; i < urls.size(); ++i)
        QCOMPARE(sent[i], urls[i].url);

    QCOMPARE(fixture.announcement.results().size(), 2);
    QCOMPARE(fixture.announcement.results()[0].urlCount, 10000);
    QCOMPARE(fixture.announcement.results()[1].urlCount, 1);
    // Progress by URLs, ending at all of them.
    QVERIFY(!progress.isEmpty());
    // The arguments are URLs done, URLs in total and the endpoint's label. The unit is URLs, so
    // the last signal reads 10001 of 10001 and not 2 of 2.
    QCOMPARE(progress.last().at(0).toLongLong(), 10001);
    QCOMPARE(progress.last().at(1).toLongLong(), 10001);
    QCOMPARE(progress.last().at(2).toString(), QStringLiteral("local"));
}

// The default place is the key's name plus ".txt" at the root of the site. An empty "sent" means
// that the post must not mention a location at all.
void tst_Announcement::keyLocationOnlyWhenNotDefault_data()
{
    QTest::addColumn<QString>("keyLocation");
    QTest::addColumn<QString>("sent");

    QTest::newRow("none") << QString() << QString();
    QTest::newRow("the default") << "https://www.example.org/" + kKey + ".txt" << QString();
    // Port 443 is what https uses anyway, so this is the default location in another spelling;
    // comparing the plain strings would wrongly send it.
    QTest::newRow("the default, port written")
        << "https://www.example.org:443/" + kKey + ".txt" << QString();
    QTest::newRow("elsewhere") << "https://www.example.org/keys/" + kKey + ".txt"
                               << "https://www.example.org/keys/" + kKey + ".txt";
    // The folder is the default one, but the file name is not the key, so the engine has to be
    // told.
    QTest::newRow("other name") << "https://www.example.org/indexnow.txt"
                                << "https://www.example.org/indexnow.txt";
}

void tst_Announcement::keyLocationOnlyWhenNotDefault()
{
    QFETCH(QString, keyLocation);
    QFETCH(QString, sent);

    EndpointServer server;
    QVERIFY(server.listen());
    RunFixture fixture;
    AnnouncementPlan plan = fixture.plan(server, pages(1));
    plan.keyLocation = keyLocation;
    QVERIFY(fixture.run(plan));
    QCOMPARE(server.requests().size(), 1);
    const QJsonObject body = bodyOf(server.requests().first());
    // Presence is checked apart from the value, because a missing member and an empty string both
    // read as an empty string in the next comparison.
    QCOMPARE(body.contains("keyLocation"), !sent.isEmpty());
    QCOMPARE(body.value("keyLocation").toString(), sent);
}

// With no usable Retry-After the wait is 10 seconds. A number is taken as seconds, but 120 is cut
// to 60000 ms. A date is measured against the fixture's clock: 10:00:20 less 10:00:00 gives 20000
// ms.
void tst_Announcement::retries_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("retryAfter");
    QTest::addColumn<qint64>("waitMs");

    QTest::newRow("429 without Retry-After")
        << QByteArray("429 Too Many Requests") << QByteArray() << qint64(10000);
    QTest::newRow("429 after 5 s")
        << QByteArray("429 Too Many Requests") << QByteArray("5") << qint64(5000);
    QTest::newRow("503 after 2 minutes")
        << QByteArray("503 Service Unavailable") << QByteArray("120") << qint64(60000);
    QTest::newRow("503 at a date") << QByteArray("503 Service Unavailable")
                                   << QByteArray("Tue, 15 Dec 2026 10:00:20 GMT") << qint64(20000);
    QTest::newRow("500 unreadable")
        << QByteArray("500 Internal Server Error") << QByteArray("later") << qint64(10000);
}

void tst_Announcement::retries()
{
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, retryAfter);
    QFETCH(qint64, waitMs);

    EndpointServer server;
    QVERIFY(server.listen());
    QList<std::pair<QByteArray, QByteArray>> headers;
    // An empty column means no header at all, which is a different case from a header that cannot
    // be read, such as "later".
    if (!retryAfter.isEmpty())
        headers.append({ "Retry-After", retryAfter });
    server.queue(status, {}, headers);
    server.queue("200 OK");
    RunFixture fixture;
    QVERIFY(fixture.run(fixture.plan(server, pages(2))));

    QCOMPARE(fixture.waits, QList<qint64> { waitMs });
    QCOMPARE(server.requests().size(), 2);
    // The retry must repeat the same batch byte for byte, not build a new one from the URLs that
    // follow.
    QCOMPARE(server.requests()[1].body, server.requests()[0].body);
    // One result for the batch: what the retry met.
    QCOMPARE(fixture.announcement.results().size(), 1);
    QCOMPARE(fixture.announcement.results().first().answerText, QStringLiteral("Received."));
}

// The three queued answers fall to the first batch, its retry and the second batch, in that order.
// A batch is given up after its second 429, and giving it up must not end the run.
void tst_Announcement::failedBatchLetsTheRestGoOn()
{
    EndpointServer server;
    QVERIFY(server.listen());
    server.queue("429 Too Many Requests");
    server.queue("429 Too Many Requests");
    server.queue("200 OK");
    RunFixture fixture;
    QVERIFY(fixture.run(fixture.plan(server, pages(10001))));

    // Tried twice, reported failed, then the second batch went.
    QCOMPARE(server.requests().size(), 3);
    // One wait in all: the final failure is not followed by another pause before the next batch.
    QCOMPARE(fixture.waits, QList<qint64> { 10000 });
    const QList<BatchResult> &results = fixture.announcement.results();
    QCOMPARE(results.size(), 2);
    QCOMPARE(results[0].answerText, QStringLiteral("Too many requests: try again later."));
    QCOMPARE(results[0].urlCount, 10000);
    QCOMPARE(results[1].answerText, QStringLiteral("Received."));
    QCOMPARE(urlListOf(server.requests()[2]), QStringList { "https://www.example.org/p10000" });
}

// Five URLs are listed, with p0 and p2 repeated, so three are posted and two are counted as
// duplicates. Endpoints are told apart by address and not by name, so the alias brings neither a
// second post nor a second skips entry.
void tst_Announcement::noUrlTwicePerEndpoint()
{
    EndpointServer server;
    QVERIFY(server.listen());
    RunFixture fixture;
    QList<AnnouncedUrl> urls = pages(3);
    urls.append(urls.first());
    urls.append(urls.last());
    AnnouncementPlan plan = fixture.plan(server, urls);
    // Two names for the same address.
    plan.endpoints.append({ "alias", "alias", QUrl(server.address()) });
    QVERIFY(fixture.run(plan));

    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(urlListOf(server.requests().first()),
             (QStringList { "https://www.example.org/p0", "https://www.example.org/p1",
                            "https://www.example.org/p2" }));
    QCOMPARE(fixture.announcement.skips().size(), 1);
    QCOMPARE(fixture.announcement.skips().first().duplicates, 2);
}

// Endpoints are served in the order of the plan, and a rejection by one leaves the other's result
// alone. The total counts a URL once per endpoint, so two pages at two endpoints make 4.
void tst_Announcement::endpointByEndpoint()
{
    EndpointServer first;
    EndpointServer second;
    QVERIFY(first.listen());
    QVERIFY(second.listen());
    second.queue("403 Forbidden", "Key mismatch");
    RunFixture fixture;
    AnnouncementPlan plan = fixture.plan(first, pages(2));
    plan.endpoints = { endpointAt(first, "one"), endpointAt(second, "two") };
    QVERIFY(fixture.run(plan));

    QCOMPARE(first.requests().size(), 1);
    QCOMPARE(second.requests().size(), 1);
    QCOMPARE(first.requests().first().body, second.requests().first().body);
    const QList<BatchResult> &results = fixture.announcement.results();
    QCOMPARE(results.size(), 2);
    QCOMPARE(results[0].endpointLabel, QStringLiteral("one"));
    QCOMPARE(results[1].endpointLabel, QStringLiteral("two"));
    // Text the engine sends in its body is added after the standard sentence for the status, so
    // the user sees both.
    QVERIFY(results[1].answerText.endsWith(
        QLatin1String("hold the key). The engine said: Key mismatch")));
    QCOMPARE(fixture.announcement.urlsTotal(), 4);
}

// The 25000 URLs make batches of 10000, 10000 and 5000. The first is received, the second is cut
// off while its answer is awaited, and the third is never posted.
void tst_Announcement::cancelInFlight()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    SubmissionHistory history(QDir(folder.path()).filePath("quorvel.sqlite"));
    QVERIFY(history.isOpen());

    EndpointServer server;
    QVERIFY(server.listen());
    RunFixture fixture(&history);
    QSignalSpy finished(&fixture.announcement, &Announcement::finished);
    QSignalSpy batches(&fixture.announcement, &Announcement::batchFinished);
    QVERIFY(fixture.announcement.start(fixture.plan(server, pages(25000))));
    // The first post is answered; the second meets an engine that says nothing.
    QTRY_COMPARE(batches.size(), 1);
    server.setSilent(true);
    QTRY_COMPARE(server.requests().size(), 2);

    fixture.announcement.cancel();
    // At once: the post is ended, the run is over.
    QCOMPARE(finished.size(), 1);
    QVERIFY(!fixture.announcement.isRunning());
    QVERIFY(fixture.announcement.wasCancelled());
    // The batch under way still gets a result of its own, marked as not received. The batch that
    // was never posted gets none.
    QCOMPARE(fixture.announcement.results().size(), 2);
    QCOMPARE(fixture.announcement.results()[1].answerText,
             QStringLiteral("Cancelled before the engine answered."));
    QVERIFY(!fixture.announcement.results()[1].received);

    // Nothing more goes out: once the queued events have run, no post is under way.
    server.setSilent(false);
    QCoreApplication::processEvents();
    // processEvents() alone may leave objects given to deleteLater() alive, so their deletion is
    // carried out here before the search for remaining posts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(fixture.announcement.client().findChildren<IndexNowPost *>().isEmpty());
    QCOMPARE(server.requests().size(), 2);
    QCOMPARE(finished.size(), 1);

    // What was received stays in the history; the rest is sent next time.
    RunFixture again(&history);
    QVERIFY(again.run(again.plan(server, pages(25000))));
    // Only the answered batch counts as received. The 10000 URLs that were in flight are not in
    // the history, so the new run starts again at p10000.
    QCOMPARE(again.announcement.skips().first().recent, 10000);
    QCOMPARE(urlListOf(server.requests()[2]).first(),
             QStringLiteral("https://www.example.org/p10000"));
}

// Cancels in the pause between the first try and the second, when no post is under way. Holding
// the wait keeps the run in that state until the test goes on.
void tst_Announcement::cancelWhileWaitingToRetry()
{
    EndpointServer server;
    QVERIFY(server.listen());
    server.queue("429 Too Many Requests");
    RunFixture fixture;
    fixture.holdWaits = true;
    QSignalSpy finished(&fixture.announcement, &Announcement::finished);
    QVERIFY(fixture.announcement.start(fixture.plan(server, pages(2))));
    QTRY_COMPARE(fixture.waits.size(), 1);

    fixture.announcement.cancel();
    QCOMPARE(finished.size(), 1);
    // The batch has had its first answer, 429, but no final result yet; cancelling has to supply
    // one so that the batch appears in the report.
    QCOMPARE(fixture.announcement.results().size(), 1);
    QCOMPARE(fixture.announcement.results().first().answerText,
             QStringLiteral("Cancelled before it was tried again."));
    // The wait ending later sends nothing.
    fixture.held();
    QCOMPARE(server.requests().size(), 1);
}

// A URL is held back only after an engine has received it. The 403 for p2 therefore leaves it
// free, and an hour later p2 is the one page of three that is posted.
void tst_Announcement::historyLeavesOutWhatWasReceived()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    SubmissionHistory history(QDir(folder.path()).filePath("quorvel.sqlite"));
    EndpointServer server;
    QVERIFY(server.listen());
    server.queue("200 OK");
    server.queue("403 Forbidden");

    RunFixture fixture(&history);
    // p0, p1 received; then p2 rejected.
    QVERIFY(fixture.run(fixture.plan(server, pages(2))));
    QVERIFY(fixture.run(fixture.plan(server, { { "https://www.example.org/p2", {} } })));
    QCOMPARE(server.requests().size(), 2);

    fixture.now = fixture.now.addSecs(3600);
    QVERIFY(fixture.run(fixture.plan(server, pages(3))));
    QCOMPARE(server.requests().size(), 3);
    QCOMPARE(urlListOf(server.requests()[2]), QStringList { "https://www.example.org/p2" });
    QCOMPARE(fixture.announcement.skips().first().recent, 2);

    // Everything already received: nothing is posted, the report says why.
    QVERIFY(fixture.run(fixture.plan(server, pages(2))));
    QCOMPARE(server.requests().size(), 3);
    // Results and skips belong to the latest run: the fixture's earlier runs had results, and here
    // the list is empty again.
    QVERIFY(fixture.announcement.results().isEmpty());
    QCOMPARE(fixture.announcement.urlsTotal(), 0);
    QVERIFY(Announcement::reportText(fixture.announcement.results(), fixture.announcement.skips())
                .contains(QLatin1String("2 URLs left out: received less than 24 hours ago.")));

    // "Send again" sends them anyway.
    AnnouncementPlan plan = fixture.plan(server, pages(2));
    // This switches off the history's rules for the plan, so both pages go out within the 24
    // hours.
    plan.sendAgain = true;
    QVERIFY(fixture.run(plan));
    QCOMPARE(server.requests().size(), 4);
    QCOMPARE(urlListOf(server.requests()[3]).size(), 2);
}

// The preview must apply the same rules as a run: duplicates out, one entry per address, received
// URLs left out. The plan lists p0, p1, p2, p2 and the endpoint twice; what remains is one post
// with p2.
void tst_Announcement::previewPostsNothing()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    SubmissionHistory history(QDir(folder.path()).filePath("quorvel.sqlite"));
    EndpointServer server;
    QVERIFY(server.listen());
    server.queue("200 OK");
    RunFixture fixture(&history);
    QVERIFY(fixture.run(fixture.plan(server, pages(2))));
    QCOMPARE(server.requests().size(), 1);

    // p0 and p1 are received; p2 is new and listed twice; the endpoint is named twice.
    AnnouncementPlan plan = fixture.plan(server, pages(3));
    plan.urls.append(plan.urls.last());
    plan.endpoints.append(plan.endpoints.first());
    QList<EndpointSkips> skips;
    const QList<EndpointPosts> posts = fixture.announcement.preview(plan, &skips);
    QCOMPARE(posts.size(), 1);
    QCOMPARE(posts.first().endpoint.endpoint, QUrl(server.address()));
    QCOMPARE(posts.first().urls, (QList<AnnouncedUrl> { { "https://www.example.org/p2", {} } }));
    QCOMPARE(skips.size(), 1);
    QCOMPARE(skips.first().recent, 2);
    QCOMPARE(skips.first().duplicates, 1);

    // Nothing went out and nothing was recorded: a real run still sends p2.
    QCOMPARE(server.requests().size(), 1);
    // A second preview still finds p2 free, so the first one has neither claimed nor recorded it.
    // The list of skips is optional.
    QCOMPARE(fixture.announcement.preview(plan).first().urls.size(), 1);
    plan.sendAgain = true;
    // "Send again" lifts the history's rules but not the one about duplicates: four URLs are
    // listed and three would go.
    QCOMPARE(fixture.announcement.preview(plan).first().urls.size(), 3);
}

// Dated pages are judged by their date of change, undated ones by the 24 hours since they were
// received. The three runs are at 10:00 and 12:00 on 15 December and at 13:00 on 16 December.
void tst_Announcement::historyLastmodAndDayRules()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    SubmissionHistory history(QDir(folder.path()).filePath("quorvel.sqlite"));
    EndpointServer server;
    QVERIFY(server.listen());
    RunFixture fixture(&history);

    const QDateTime monday(QDate(2026, 12, 14), QTime(8, 0), Qt::UTC);
    const QList<AnnouncedUrl> first = { { "https://www.example.org/dated", monday },
                                        { "https://www.example.org/undated", {} } };
    QVERIFY(fixture.run(fixture.plan(server, first)));
    QCOMPARE(server.requests().size(), 1);

    // Two hours on, the dated page changed; the undated one is left out for now.
    fixture.now = fixture.now.addSecs(2 * 3600);
    // The new date is 11:59, later than the post at 10:00, so the page counts as changed although
    // only two hours have passed. The undated page has no date to show a change and falls under
    // the day rule.
    const QList<AnnouncedUrl> changed = { { "https://www.example.org/dated",
                                            fixture.now.addSecs(-60) },
                                          { "https://www.example.org/undated", {} } };
    QVERIFY(fixture.run(fixture.plan(server, changed)));
    QCOMPARE(urlListOf(server.requests().last()), QStringList { "https://www.example.org/dated" });
    QCOMPARE(fixture.announcement.skips().first().recent, 1);

    // A day and more on: the undated page goes again, the dated one (unchanged) does not.
    fixture.now = fixture.now.addSecs(25 * 3600);
    QVERIFY(fixture.run(fixture.plan(server, changed)));
    QCOMPARE(urlListOf(server.requests().last()),
             QStringList { "https://www.example.org/undated" });
    QCOMPARE(fixture.announcement.skips().first().unchanged, 1);
    QCOMPARE(server.requests().size(), 3);
}

void tst_Announcement::damagedHistoryDoesNotStopTheRun()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = QDir(folder.path()).filePath("quorvel.sqlite");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // These bytes lack the header of an SQLite database, so opening the history fails.
    file.write(QByteArray(8192, '\xA5'));
    file.close();
    SubmissionHistory history(path);
    QVERIFY(!history.isOpen());

    EndpointServer server;
    QVERIFY(server.listen());
    RunFixture fixture(&history);
    QSignalSpy problems(&fixture.announcement, &Announcement::historyProblem);
    // A history that cannot be opened costs the run its memory but not its posts. Compare
    // historyBusyAtTheClaimStopsTheRun, where the history is open and a failed claim does prevent
    // the post.
    QVERIFY(fixture.run(fixture.plan(server, pages(2))));
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(fixture.announcement.results().first().answerText, QStringLiteral("Received."));
    // The trouble is reported once for the run, and historyProblems() keeps the same text for
    // later.
    QCOMPARE(problems.size(), 1);
    QCOMPARE(fixture.announcement.historyProblems(), QStringList { history.error() });
}

namespace {

// Reads the tables through the history's own connection. A statement that fails gives -1, so an
// error cannot pass for an expected count of 0.
int count(SubmissionHistory &history, const QString &statement)
{
    QSqlQuery query(history.database());
    return query.exec(statement) && query.next() ? query.value(0).toInt() : -1;
}

} // namespace

// A claim marks URLs a run is about to post, so that two runs do not send them at the same time. A
// claim one minute old is respected; one eleven minutes old is taken over, so that a run that died
// cannot block its URLs for good.
void tst_Announcement::claimsOfAnotherRunAreLeftOut()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    SubmissionHistory history(QDir(folder.path()).filePath("quorvel.sqlite"));
    EndpointServer server;
    QVERIFY(server.listen());
    RunFixture fixture(&history);
    const QList<AnnouncedUrl> urls = pages(5);
    // Another run is sending p1 and p3 now; one that died eleven minutes ago held p4.
    QList<AnnouncedUrl> claimed;
    int elsewhere = 0;
    // Claims are kept per endpoint address, so this must be the same address the plan will use.
    QVERIFY(history.claim(server.address(), { urls[1], urls[3] }, "other-run",
                          fixture.now.addSecs(-60), &claimed, &elsewhere));
    QVERIFY(history.claim(server.address(), { urls[4] }, "dead-run", fixture.now.addSecs(-11 * 60),
                          &claimed, &elsewhere));

    QVERIFY(fixture.run(fixture.plan(server, urls)));
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(urlListOf(server.requests().first()),
             (QStringList { urls[0].url, urls[2].url, urls[4].url }));
    const Announcement &run = fixture.announcement;
    QCOMPARE(run.skips().first().elsewhere, 2);
    // Five pages less the two claimed elsewhere: the total counts what this run sends, so done can
    // still reach it.
    QCOMPARE(run.urlsTotal(), 3);
    QCOMPARE(run.urlsDone(), 3);
    QCOMPARE(run.results().first().urlCount, 3);
    QVERIFY(Announcement::reportText(run.results(), run.skips())
                .contains(QLatin1String("2 URLs left out: being sent by another run.\r\n")));
    // The run's claims became the record; the other run's are as they were.
    QCOMPARE(count(history, "SELECT count(*) FROM claims WHERE run_id = 'other-run'"), 2);
    // The two remaining rows are those of "other-run". The claim of "dead-run" on p4 is gone too,
    // since this run took it over and completed it.
    QCOMPARE(count(history, "SELECT count(*) FROM claims"), 2);
    QCOMPARE(count(history, "SELECT count(*) FROM sent_urls WHERE status = 200"), 3);
}

void tst_Announcement::sentMeanwhileByAnotherRun()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    SubmissionHistory history(QDir(folder.path()).filePath("quorvel.sqlite"));
    // A second connection to the same file stands for the other run.
    SubmissionHistory other(QDir(folder.path()).filePath("quorvel.sqlite"));
    EndpointServer server;
    QVERIFY(server.listen());
    RunFixture fixture(&history);
    const QList<AnnouncedUrl> urls = pages(10002);
    // While the first post is out, another run posts and records two URLs of the second: they
    // were free when this run looked at the history, and are no longer when it comes to them.
    connect(&fixture.announcement, &Announcement::batchFinished, this, [&] {
        QVERIFY(other.recordBatch(server.address(), "www.example.org", urls.mid(10000), 200,
                                  fixture.now));
    });
    QVERIFY(fixture.run(fixture.plan(server, urls)));
    // The second batch would have been p10000 and p10001. Both turn out to be recorded when the
    // run comes to claim them, so the batch is empty and no post is made for it.
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(fixture.announcement.skips().first().recent, 2);
    // The total started from 10002 URLs and has to drop by the two left out late, or progress
    // would never reach its end.
    QCOMPARE(fixture.announcement.urlsTotal(), 10000);
    QCOMPARE(count(history, "SELECT count(*) FROM claims"), 0);
}

void tst_Announcement::unansweredPostGivesUpItsClaims()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    SubmissionHistory history(QDir(folder.path()).filePath("quorvel.sqlite"));
    EndpointServer server;
    QVERIFY(server.listen());
    // Address and plan are taken while the server still listens; after close() the port could no
    // longer be read from it.
    const QString address = server.address();
    RunFixture fixture(&history);
    const AnnouncementPlan plan = fixture.plan(server, pages(3));
    // Nothing listens there any more: the post meets a refused connection.
    server.close();
    QVERIFY(fixture.run(plan));
    QCOMPARE(fixture.announcement.results().size(), 1);
    // Zero stands for no HTTP answer at all, in contrast to a rejection, which carries the
    // engine's status.
    QCOMPARE(fixture.announcement.results().first().status, 0);
    // No claim is left for the next run to wait out, and nothing is recorded.
    QCOMPARE(count(history, "SELECT count(*) FROM claims"), 0);
    QCOMPARE(count(history, "SELECT count(*) FROM sent_urls"), 0);
    // Asked directly, the history would let all three pages go at once, so a failed connection
    // does not hold them back.
    QCOMPARE(history.filter(address, pages(3), fixture.now, false).toSend.size(), 3);
}

// Another program holds the SQLite history's write lock past its busy wait: what is about to be
// posted cannot be claimed, so it is not posted, and the run says why.
void tst_Announcement::historyBusyAtTheClaimStopsTheRun()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = QDir(folder.path()).filePath("quorvel.sqlite");
    SubmissionHistory history(path);
    QVERIFY(history.isOpen());
    {
        // This connection lives in a block of its own: the database handle and the query must both
        // be gone before removeDatabase() is called, or Qt warns that the connection is still in
        // use.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"),
                                                       QStringLiteral("other"));
        other.setDatabaseName(path);
        QVERIFY(other.open());
        QSqlQuery lock(other);
        // BEGIN IMMEDIATE takes the write lock straight away, while others may still read. The run
        // can therefore look at the history and fails only when it wants to write its claims.
        QVERIFY(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));

        EndpointServer server;
        QVERIFY(server.listen());
        RunFixture fixture(&history);
        // The plan is accepted and the run does finish; historyFailed() is what tells this end
        // from a normal one.
        QVERIFY(fixture.run(fixture.plan(server, pages(3))));
        QVERIFY(fixture.announcement.historyFailed());
        QVERIFY(server.requests().isEmpty());
        QVERIFY(fixture.announcement.results().isEmpty());
        QVERIFY2(history.error().contains(QLatin1String("in use by another program")),
                 qPrintable(history.error()));
        QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    // With the lock released the table can be read, and it shows that the failed attempt left no
    // partial claim.
    QCOMPARE(count(history, "SELECT count(*) FROM claims"), 0);
}

// An engines.json in the folder replaces the built-in endpoint address. The path /in/now differs
// from the helper's usual one, so the recorded request proves that the address came from the file.
void tst_Announcement::endpointFromEnginesJson()
{
    EndpointServer server;
    QVERIFY(server.listen());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile file(QDir(folder.path()).filePath("engines.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"indexnow": {"default": {"endpoint": ")" + server.address("/in/now").toUtf8()
               + R"("}}})");
    // Closing writes out what QFile still buffers, so it has to come before the catalogue reads
    // the folder.
    file.close();
    const EngineCatalogue::Loaded loaded = EngineCatalogue::loadFromFolder(folder.path());
    QVERIFY2(loaded.error.isEmpty(), qPrintable(loaded.error));

    RunFixture fixture;
    AnnouncementPlan plan = fixture.plan(server, pages(1));
    // The id has to exist, since the result is dereferenced without a check; the file above names
    // "default".
    plan.endpoints = { *loaded.indexNow.byId("default") };
    QVERIFY(fixture.run(plan));
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests().first().path, QByteArray("/in/now"));
    // The file sets nothing but the address, so the report still carries the catalogue's own label
    // although the post went to the local server.
    QCOMPARE(Announcement::reportText(fixture.announcement.results()),
             QStringLiteral("IndexNow api.indexnow.org:\r\n1 URL: Received.\r\n\r\n"));
}

void tst_Announcement::planChecks_data()
{
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("keyLocation");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("ok");

    const QString page = "https://www.example.org/a";
    QTest::newRow("fine") << "https://www.example.org" << kKey << "" << page << true;
    QTest::newRow("http page on https site") << "https://www.example.org" << kKey << ""
                                             << "http://www.example.org/a" << true;
    QTest::newRow("site with a path")
        << "https://www.example.org/blog" << kKey << "" << page << false;
    QTest::newRow("site without scheme") << "www.example.org" << kKey << "" << page << false;
    QTest::newRow("bad key") << "https://www.example.org"
                             << "short"
                             << "" << page << false;
    QTest::newRow("key on another host")
        << "https://www.example.org" << kKey << "https://cdn.example.org/k.txt" << page << false;
    QTest::newRow("page on another host") << "https://www.example.org" << kKey << ""
                                          << "https://example.org/a" << false;
    // An empty url column leaves the plan without pages, which is refused as well.
    QTest::newRow("no pages") << "https://www.example.org" << kKey << ""
                              << "" << false;
}

void tst_Announcement::planChecks()
{
    QFETCH(QString, origin);
    QFETCH(QString, key);
    QFETCH(QString, keyLocation);
    QFETCH(QString, url);
    QFETCH(bool, ok);

    EndpointServer server;
    QVERIFY(server.listen());
    RunFixture fixture;
    AnnouncementPlan plan = fixture.plan(server, {});
    plan.origin = QUrl(origin);
    plan.key = key;
    plan.keyLocation = keyLocation;
    if (!url.isEmpty())
        plan.urls = { { url, {} } };
    QString error;
    QCOMPARE(fixture.announcement.start(plan, &error), ok);
    // The error text and the return value must agree: a refusal always gives a reason, and an
    // accepted plan leaves the text empty.
    QCOMPARE(error.isEmpty(), ok);
    // An accepted run is ended before the event loop turns, so the server has no chance to record
    // a request even in the rows that pass.
    if (ok)
        fixture.announcement.cancel();
    QCOMPARE(server.requests().size(), 0);
}

// Results come in the order they were met, here with one endpoint's batches on both sides of
// another's. The report gathers them into one block per label, in order of first appearance,
// batches before skips.
void tst_Announcement::report()
{
    const QList<BatchResult> results = {
        { "api.indexnow.org", QUrl(), 10000, 200, "Received.", true },
        { "bing.com", QUrl(), 5, 0, "Failed: Connection refused.", false },
        { "api.indexnow.org", QUrl(), 1, 429, "Too many requests: try again later.", false },
    };
    // The counts after the label are unchanged, recent, duplicates and elsewhere. A count of zero
    // writes no line, so the first endpoint has nothing about URLs listed twice.
    const QList<EndpointSkips> skips = { { "api.indexnow.org", 3, 1, 0, 1 },
                                         { "bing.com", 0, 0, 2, 120 } };
    // The exact text matters down to the CRLF line ends, the blank line after a block, and "1 URL"
    // against "5 URLs".
    QCOMPARE(Announcement::reportText(results, skips),
             QStringLiteral("IndexNow api.indexnow.org:\r\n"
                            "10000 URLs: Received.\r\n"
                            "1 URL: Too many requests: try again later.\r\n"
                            "3 URLs left out: received before, and not changed since.\r\n"
                            "1 URL left out: received less than 24 hours ago.\r\n"
                            "1 URL left out: being sent by another run.\r\n"
                            "\r\n"
                            "IndexNow bing.com:\r\n"
                            "5 URLs: Failed: Connection refused.\r\n"
                            "2 URLs left out: listed twice.\r\n"
                            "120 URLs left out: being sent by another run.\r\n"
                            "\r\n"));
}

// A QCoreApplication is enough here: sockets, timers and SQL need its event loop but no display.
QTEST_GUILESS_MAIN(tst_Announcement)
#include "tst_announcement.moc"
