/*
 * Checks how a run's batch results become one kind, a count of received URLs and two texts, and
 * how long a passed key check is remembered. The rows of outcome_data() give a list of results,
 * the number of URLs planned and a cancel flag, and outcome() compares each field that
 * AnnouncementOutcome::of() returns for them. The other two tests use no table: one passes made-up
 * times to a PassedKeyChecks object, the other compares a whole report text down to its line ends.
 */
#include "indexnow/AnnouncementOutcome.h"
#include "indexnow/PassedKeyChecks.h"

#include <QTest>

namespace {

// Builds one engine's batch. A status of 0 stands for a post that got no HTTP answer, as in the
// refused and cancelled rows.
BatchResult result(const QString &label, int urls, int status, const QString &text)
{
    // received is worked out from the status, so a row cannot contradict itself: 200 and 202 set
    // it, while 403, 429, 503 and 0 leave it false.
    BatchResult made;
    made.endpointLabel = label;
    made.urlCount = urls;
    made.status = status;
    made.answerText = text;
    made.received = status == 200 || status == 202;
    return made;
}

} // namespace

// The list is used as a data column, so Qt's meta-type system has to know it. The macro must stand
// outside every namespace and before the first addColumn or QFETCH of the type.
Q_DECLARE_METATYPE(QList<BatchResult>)

// The words a finished run ends with, and the memory of key checks that spares a second check.
class tst_AnnouncementOutcome : public QObject
{
    Q_OBJECT

private slots:
    void outcome_data();
    void outcome();
    void keyCheckStaysFreshForTenMinutes();
    void headingNamesTheAddressOfEachEngine();
};

void tst_AnnouncementOutcome::outcome_data()
{
    // The first three columns go into of(), the other four are what must come out. QtTest checks a
    // value's type against its column, so a plain 20 would not fit a qint64 column; hence the
    // qint64(...) in the rows.
    QTest::addColumn<QList<BatchResult>>("results");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<bool>("cancelled");
    // The enum travels as an int, so Kind needs no meta-type declaration of its own.
    QTest::addColumn<int>("kind");
    QTest::addColumn<qint64>("received");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("bar");

    using Kind = AnnouncementOutcome::Kind;
    const BatchResult ok = result("bing", 10, 200, "Received.");
    const BatchResult accepted =
        result("yep", 10, 202, "Received; the engine has not checked the key yet.");
    // The lead word matters to the rows below: "Rejected: " and "Failed: " are dropped when the
    // text is put into the run's sentence, while the busy text has no such lead and is quoted
    // whole.
    const BatchResult forbidden = result("naver", 5, 403, "Rejected: the key is not valid.");
    const BatchResult busy = result("seznam", 5, 429, "Too many requests: try again later.");
    const BatchResult broken = result("yandex", 5, 503, "Failed: HTTP 503 Service Unavailable.");
    const BatchResult refused = result("yandex", 5, 0, "Failed: Connection refused.");
    const BatchResult cancelled = result("yep", 5, 0, "Cancelled before the engine answered.");

    // 202 counts like 200, so 10 + 10 gives 20 of 20, and the remark about the unchecked key does
    // not reach the status.
    QTest::newRow("all received") << QList<BatchResult> { ok, accepted } << qint64(20) << false
                                  << int(Kind::Received) << qint64(20) << "Received: 20 of 20 URLs."
                                  << "Received: 20 of 20 URLs";
    // The noun follows the total: "1 of 1 URL", without the s.
    QTest::newRow("one URL") << QList<BatchResult> { result("bing", 1, 200, "Received.") }
                             << qint64(1) << false << int(Kind::Received) << qint64(1)
                             << "Received: 1 of 1 URL."
                             << "Received: 1 of 1 URL";
    // Only bing's 10 URLs count. Naver's 5 stay in the total, hence 10 of 15.
    QTest::newRow("rejected") << QList<BatchResult> { ok, forbidden } << qint64(15) << false
                              << int(Kind::Rejected) << qint64(10)
                              << "Rejected by naver: the key is not valid. 10 of 15 URLs received."
                              << "Rejected: 10 of 15 URLs received";
    // The failed batch comes first here, and the 10 URLs of the batch after it are still counted.
    QTest::newRow("busy") << QList<BatchResult> { busy, ok } << qint64(15) << false
                          << int(Kind::TryLater) << qint64(10)
                          << "Not received by seznam, try again later: Too many requests: try "
                             "again later. 10 of 15 URLs received."
                          << "Try again later: 10 of 15 URLs received";
    QTest::newRow("5xx") << QList<BatchResult> { broken } << qint64(5) << false
                         << int(Kind::TryLater) << qint64(0)
                         << "Not received by yandex, try again later: HTTP 503 Service "
                            "Unavailable. 0 of 5 URLs received."
                         << "Try again later: 0 of 5 URLs received";
    // Status 0 without the cancel flag means trying later; the same status in the cancelled row
    // below ends as Cancelled.
    QTest::newRow("no answer") << QList<BatchResult> { refused } << qint64(5) << false
                               << int(Kind::TryLater) << qint64(0)
                               << "Not received by yandex, try again later: Connection refused. "
                                  "0 of 5 URLs received."
                               << "Try again later: 0 of 5 URLs received";
    // A rejection is the one to act on: sending again will not help.
    QTest::newRow("rejection wins") << QList<BatchResult> { busy, forbidden, ok } << qint64(20)
                                    << false << int(Kind::Rejected) << qint64(10)
                                    << "Rejected by naver: the key is not valid. 10 of 20 URLs "
                                       "received."
                                    << "Rejected: 10 of 20 URLs received";
    // The flag decides the kind, yet the batch answered before the cancel keeps its 10 received
    // URLs.
    QTest::newRow("cancelled") << QList<BatchResult> { ok, cancelled } << qint64(20) << true
                               << int(Kind::Cancelled) << qint64(10)
                               << "Cancelled: 10 of 20 URLs received; nothing more was sent."
                               << "Cancelled: 10 of 20 URLs received";
    // An empty list gets its own sentence instead of "0 of 0".
    QTest::newRow("nothing") << QList<BatchResult> {} << qint64(0) << false
                             << int(Kind::NothingSent) << qint64(0) << "Nothing was sent."
                             << "Nothing sent";
}

void tst_AnnouncementOutcome::outcome()
{
    QFETCH(QList<BatchResult>, results);
    QFETCH(qint64, total);
    QFETCH(bool, cancelled);
    QFETCH(int, kind);
    QFETCH(qint64, received);
    QFETCH(QString, status);
    QFETCH(QString, bar);

    const AnnouncementOutcome outcome = AnnouncementOutcome::of(results, total, cancelled);
    QCOMPARE(int(outcome.kind), kind);
    QCOMPARE(outcome.received, received);
    QCOMPARE(outcome.total, total);
    QCOMPARE(outcome.statusText, status);
    QCOMPARE(outcome.barText, bar);
}

void tst_AnnouncementOutcome::keyCheckStaysFreshForTenMinutes()
{
    const QUrl site(QStringLiteral("https://www.example.org"));
    const QString key = QStringLiteral("0123456789abcdef");
    // Times are passed in, so the test depends neither on the real clock nor on waiting.
    const QDateTime at(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC);
    PassedKeyChecks checks;
    QVERIFY(!checks.isFresh(site, key, at));
    QVERIFY(!checks.isServed(site, key));

    checks.passed(site, key, at);
    QVERIFY(checks.isFresh(site, key, at));
    // 599 seconds after the pass it is still fresh, at 600 it is not: the end of the ten minutes
    // is excluded.
    QVERIFY(checks.isFresh(site, key, at.addSecs(9 * 60 + 59)));
    QVERIFY(!checks.isFresh(site, key, at.addSecs(10 * 60)));
    QVERIFY(!checks.isFresh(site, key, at.addSecs(-1))); // a clock put back
    // isServed() takes no time: it tells whether the last check passed, however old that is.
    QVERIFY(checks.isServed(site, key));
    // For this key and site only.
    QVERIFY(!checks.isFresh(site, QStringLiteral("0123456789abcdeF"), at));
    // Scheme and port belong to the site, so http in place of https, or port 8443, is another site
    // with no pass.
    QVERIFY(!checks.isFresh(QUrl(QStringLiteral("http://www.example.org")), key, at));
    QVERIFY(!checks.isFresh(QUrl(QStringLiteral("https://www.example.org:8443")), key, at));

    // A failed check forgets the pass.
    checks.failed(site, key);
    // The same moment was fresh above, so only failed() can have changed the answer.
    QVERIFY(!checks.isFresh(site, key, at));
    QVERIFY(!checks.isServed(site, key));
}

void tst_AnnouncementOutcome::headingNamesTheAddressOfEachEngine()
{
    const QDateTime at = QDateTime(QDate(2026, 12, 1), QTime(12, 30, 5)); // local time
    // In each engine entry the second string equals the label of a result below, and the third is
    // the address its heading must show. The first entry posts to a local address, so a heading
    // made from the label would be noticed.
    ReportHeading heading { at,
                            QUrl(QStringLiteral("https://www.example.org")),
                            { { QStringLiteral("default"), QStringLiteral("api.indexnow.org"),
                                QUrl(QStringLiteral("http://127.0.0.1:9/indexnow")) },
                              { QStringLiteral("bing"), QStringLiteral("bing.com"),
                                QUrl(QStringLiteral("https://www.bing.com/indexnow")) } } };
    QList<BatchResult> results = { result("api.indexnow.org", 2, 200, "Received."),
                                   result("bing.com", 2, 403, "Rejected: the key is not valid.") };
    // The text is compared whole: heading, label line, result line, then an empty line after each
    // block, with CRLF throughout.
    QCOMPARE(
        Announcement::reportText(results, {}, heading),
        QStringLiteral("2026-12-01 12:30:05, https://www.example.org to "
                       "http://127.0.0.1:9/indexnow\r\n"
                       "IndexNow api.indexnow.org:\r\n2 URLs: Received.\r\n\r\n"
                       "2026-12-01 12:30:05, https://www.example.org to "
                       "https://www.bing.com/indexnow\r\n"
                       "IndexNow bing.com:\r\n2 URLs: Rejected: the key is not valid.\r\n\r\n"));
    // Without a heading, the blocks are as the command line prints them.
    QCOMPARE(Announcement::reportText(results).left(26),
             QStringLiteral("IndexNow api.indexnow.org:"));
}

QTEST_GUILESS_MAIN(tst_AnnouncementOutcome)
#include "tst_announcementoutcome.moc"
