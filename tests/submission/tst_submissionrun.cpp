/*
 * Runs the submission queue against small HTTP servers on this machine and checks what is sent,
 * what is reported and what stays queued. For each test a fresh run is built from a catalogue
 * whose hosts point at the local server, a hidden browser, a stepped clock, a queue model and a
 * fake host that records the run's calls. A test fills the queue, starts the run, lets the event
 * loop deliver the answer, then moves the clock past the pause so that the run goes on to the next
 * engine. Rows without a network check the wording and classification functions directly. The
 * clock stands still unless a test moves it, so timing depends on the test and not on the machine.
 */
#include "net/HiddenBrowser.h"
#include "submission/EngineCatalogue.h"
#include "submission/SubmissionHost.h"
#include "submission/SubmissionRun.h"
#include "support/EndlessHttpServer.h"
#include "support/LocalHttpServer.h"
#include "support/StepClock.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTest>

namespace {

// Stands in for the main window: site details to take, and a record of what the run did.
class FakeHost final : public SubmissionHost
{
public:
    // Read again for each engine, so a test can change it in the middle of a run.
    SiteDetails details;
    QString report;
    QStringList enginesInHand;
    // Every value handed to the bar, in order, so tests can check bounds, rate and the last value
    // shown.
    QList<float> progressValues;
    bool held = false;
    // Mutable because the run asks through a const method. Tests wait on this count to know that
    // the run has really looked while held.
    mutable int heldLooks = 0;

    SiteDetails takeSiteDetails() const override { return details; }
    void setEngineInHand(const QString &label) override { enginesInHand.append(label); }
    void setProgress(float value) override { progressValues.append(value); }
    void appendReport(const QString &text) override { report += text; }
    bool isRunHeld() const override
    {
        // Looks made while the run is not held are left out, so the count starts from the moment a
        // test sets the hold.
        heldLooks += held ? 1 : 0;
        return held;
    }
};

// The exact block a successful engine adds to the report: its label, the result line and an empty
// line, all with CR LF. Tests join these blocks to compare whole reports.
QString completed(const QString &label)
{
    return label + QStringLiteral(":\r\nCompleted sucessfuly.\r\n\r\n");
}

// The built-in catalogue with every engine's host pointed at `host`, except those given their own
// in `hostOf` (by engine id).
EngineCatalogue catalogueAt(const QString &host, const QHash<QString, QString> &hostOf = {})
{
    // Only the host is overridden. The paths and queries stay those of the built-in catalogue,
    // which is why tests can compare complete request lines.
    QJsonObject engines;
    for (const EngineEntry &entry : EngineCatalogue::builtIn().entries())
        engines.insert(
            entry.engineId,
            QJsonObject { { QStringLiteral("host"), hostOf.value(entry.engineId, host) } });
    const QByteArray json =
        QJsonDocument(QJsonObject { { QStringLiteral("engines"), engines } }).toJson();
    auto loaded = EngineCatalogue::withOverrides(json, QStringLiteral("test"));
    // The JSON is built from the catalogue's own ids, so an error here means that the test setup
    // is wrong and not the code under test.
    Q_ASSERT(loaded.error.isEmpty());
    return loaded.catalogue;
}

// The lookup result is dereferenced without a check, so the number must belong to an engine of the
// built-in catalogue.
QString label(int checkBox)
{
    return EngineCatalogue::builtIn().byCheckBox(checkBox)->displayLabel;
}

// Gives the key that `hostOf` in catalogueAt expects, so that one engine can be sent to a server
// of its own.
QString engineId(int checkBox)
{
    return EngineCatalogue::builtIn().byCheckBox(checkBox)->engineId;
}

} // namespace

// Qt Test calls the private slots: init and cleanup surround each test function, and again each
// row of its data. A slot ending in _data fills the table from which the slot of the same name
// fetches its columns.
class tst_SubmissionRun : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startChecks_data();
    void startChecks();
    void submitsQueueInOrder_data();
    void submitsQueueInOrder();
    void unknownLabelStaysQueued();
    void engineQueuedTwiceGoesTwice();
    void reportsWhatHappened_data();
    void reportsWhatHappened();
    void describesOutcome_data();
    void describesOutcome();
    void redirectThenNotFound_data();
    void redirectThenNotFound();
    void failureIsNeverSuccess_data();
    void failureIsNeverSuccess();
    void endlessEngineDoesNotHoldTheRun_data();
    void endlessEngineDoesNotHoldTheRun();
    void labelIsOneLine();
    void progressStaysInBounds();
    void progressIsShownAtMost15TimesASecond();
    void pauseAcrossClockWrap();
    void takesDetailsAfreshForEachEngine();
    void queueChangesDuringPause();
    void cancelEndsRunAfterEngineInHand();
    void abandonTouchesNothing();
    void heldRunWaitsForUser();
    void placeInRunCountsTheRunsEngines();
    void closedServices_data();
    void closedServices();
    void mostlyClosedRunEndsWithTheNote();

private:
    // Ends the pause of the engine in hand once its engine has answered (or at once when
    // `waitForAnswer` is false), and waits until the run has moved on.
    void endPause(bool waitForAnswer = true);
    // Ends one pause after another until the run stops. With `waitForAnswers` false it also works
    // for engines that never answer.
    void runToEnd(bool waitForAnswers = true);
    // Sends one engine (Google) to `server` and returns the line the report gives it.
    QString reportLineOf(LocalHttpServer &server);

    // Server, browser and run are made anew in init and deleted in cleanup. A test that needs
    // another catalogue deletes the run, replaces the catalogue and builds a new run.
    LocalHttpServer *m_server = nullptr;
    StepClock m_clock;
    FakeHost m_host;
    QStringListModel m_queue;
    HiddenBrowser *m_browser = nullptr;
    EngineCatalogue m_catalogue;
    SubmissionRun *m_run = nullptr;
};

void tst_SubmissionRun::init()
{
    m_server = new LocalHttpServer(this);
    QVERIFY(m_server->listen());
    // Starts at 1000 ms with a step of 0: reading the clock does not move it, so no pause can end
    // until a test calls advance or sets a step.
    m_clock = StepClock(1000, 0);
    // Replacing the whole object clears the report, the recorded values and the hold left by the
    // previous test.
    m_host = FakeHost();
    m_host.details.url = QStringLiteral("www.example.org");
    m_host.details.email = QStringLiteral("me@example.org");
    m_queue.setStringList({});
    m_browser = new HiddenBrowser(this);
    m_catalogue = catalogueAt(m_server->host());
    m_run = new SubmissionRun(m_catalogue, *m_browser, m_clock, m_queue, m_host, this);
}

void tst_SubmissionRun::cleanup()
{
    // The run goes first because it works with the browser. Deleting a child also takes it off its
    // parent, so nothing is deleted twice; a server already set to null by a test is fine here
    // too.
    delete m_run;
    delete m_browser;
    delete m_server;
}

void tst_SubmissionRun::endPause(bool waitForAnswer)
{
    // A failed check returns only from this helper and not from the test, so callers that loop
    // must look at the test's state themselves.
    const Navigation *inHand = m_run->navigationInHand();
    QVERIFY(inHand);
    // Waits in the event loop while the clock stands still, so the answer is sure to come before
    // the pause ends.
    if (waitForAnswer)
        QTRY_VERIFY(!m_run->navigationInHand()->isPending());
    // Taken before the clock moves: the growth of the report is the sign that the engine in hand
    // has been finished.
    const qsizetype reported = m_host.report.size();
    // One millisecond more than the five-second pause, so the run's next look finds it over.
    m_clock.advance(5001);
    QTRY_VERIFY(m_host.report.size() > reported);
}

void tst_SubmissionRun::runToEnd(bool waitForAnswers)
{
    while (m_run->isRunning()) {
        endPause(waitForAnswers);
        // Without this check a failure inside endPause would leave the run going and this loop
        // would never end.
        if (QTest::currentTestFailed())
            return;
    }
}

void tst_SubmissionRun::startChecks_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("email");
    QTest::addColumn<int>("queued");
    QTest::addColumn<SubmissionRun::StartCheck>("expected");

    using Check = SubmissionRun::StartCheck;
    // Both faults are present here; the expected value shows that missing site details are
    // reported before an empty queue.
    QTest::newRow("no address, empty queue") << ""
                                             << "a@b" << 0 << Check::WebSiteDataMissing;
    QTest::newRow("no address") << ""
                                << "a@b" << 2 << Check::WebSiteDataMissing;
    QTest::newRow("no e-mail") << "x.org"
                               << "" << 2 << Check::WebSiteDataMissing;
    QTest::newRow("empty queue") << "x.org"
                                 << "a@b" << 0 << Check::NoSelection;
    // The fields are not trimmed: only an empty string counts as missing.
    QTest::newRow("spaces count as filled") << "  "
                                            << " " << 1 << Check::Ready;
    QTest::newRow("ready") << "x.org"
                           << "a@b" << 1 << Check::Ready;
}

void tst_SubmissionRun::startChecks()
{
    QFETCH(QString, url);
    QFETCH(QString, email);
    QFETCH(int, queued);
    QFETCH(SubmissionRun::StartCheck, expected);
    QCOMPARE(SubmissionRun::checkBeforeStart(url, email, queued), expected);
}

void tst_SubmissionRun::submitsQueueInOrder_data()
{
    QTest::addColumn<QList<int>>("boxes");
    QTest::addColumn<QList<QByteArray>>("requestLines");

    const QByteArray google = "GET /addurl?q=www.example.org&dq= HTTP/1.1";
    const QByteArray euroSeek = "GET /page.php?url=http://www.example.org? HTTP/1.1";
    const QByteArray lycos =
        "GET /cgi-bin/spider_now.pl?query=http%3A%2F%2Fwww.example.org&email=me@example.org "
        "HTTP/1.1";
    // EuroSeek (3) comes before Google (11) and Lycos (8) in the catalogue.
    QTest::newRow("catalogue order")
        << QList<int> { 3, 11, 8 } << QList<QByteArray> { euroSeek, google, lycos };
    // The same engines the other way round, to show that the queue sets the order and not the
    // catalogue.
    QTest::newRow("reverse order")
        << QList<int> { 8, 11, 3 } << QList<QByteArray> { lycos, google, euroSeek };
}

void tst_SubmissionRun::submitsQueueInOrder()
{
    QFETCH(QList<int>, boxes);
    QFETCH(QList<QByteArray>, requestLines);

    QStringList labels;
    for (int box : boxes)
        labels.append(label(box));
    // Every row must name three engines, as the report is compared through labels[0] to labels[2].
    m_queue.setStringList(labels);

    m_run->start();
    QVERIFY(m_run->isRunning());
    runToEnd();

    QCOMPARE(m_server->requestLines(), requestLines);
    QCOMPARE(m_host.report, completed(labels[0]) + completed(labels[1]) + completed(labels[2]));
    QCOMPARE(m_host.enginesInHand, labels);
    // An engine leaves the queue once it has been reported, so a finished run leaves none of these
    // behind.
    QCOMPARE(m_queue.rowCount(), 0);
    QCOMPARE(m_run->progress(), 0.0f);
    // The host must be told about the reset as well, or the bar would stay where the last pause
    // left it.
    QCOMPARE(m_host.progressValues.last(), 0.0f);

    // A second run after the first: nothing left to send; the report stays as it was.
    m_queue.setStringList({ label(11) });
    // The same run object is started again: finishing must leave it ready for another start, and
    // new blocks are added behind the old report.
    m_run->start();
    runToEnd();
    QCOMPARE(m_host.report,
             completed(labels[0]) + completed(labels[1]) + completed(labels[2])
                 + completed(label(11)));
}

void tst_SubmissionRun::unknownLabelStaysQueued()
{
    // Labels are matched exactly, including case. Of the four entries, two match and are sent; the
    // unknown name and the upper-case one are passed over without a report and stay queued.
    m_queue.setStringList(
        { QStringLiteral("No such engine"), label(11), label(11).toUpper(), label(8) });
    m_run->start();
    runToEnd();

    QCOMPARE(m_server->requestLines().size(), 2);
    QCOMPARE(m_host.report, completed(label(11)) + completed(label(8)));
    QCOMPARE(m_queue.stringList(), QStringList({ "No such engine", label(11).toUpper() }));
}

void tst_SubmissionRun::engineQueuedTwiceGoesTwice()
{
    // Finishing the first must take off one entry only. Removing every entry with that label would
    // lose the second submission.
    m_queue.setStringList({ label(11), label(11) });
    m_run->start();
    runToEnd();
    QCOMPARE(m_server->requestLines().size(), 2);
    QCOMPARE(m_host.report, completed(label(11)) + completed(label(11)));
    QCOMPARE(m_queue.rowCount(), 0);
}

void tst_SubmissionRun::reportsWhatHappened_data()
{
    QTest::addColumn<QString>("server"); // "answer", "redirect", "silent" or "closed"
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QString>("line");

    QTest::newRow("answered") << "answer" << QByteArray("200 OK") << "Completed sucessfuly.";
    // An answer without a body is still a success: the status decides, not the content.
    QTest::newRow("no content") << "answer" << QByteArray("204 No Content")
                                << "Completed sucessfuly.";
    QTest::newRow("redirected, then answered")
        << "redirect" << QByteArray("200 OK") << "Completed sucessfuly.";
    QTest::newRow("redirected, then not found")
        << "redirect" << QByteArray("404 Not Found") << "Failed: HTTP 404 Not Found.";
    QTest::newRow("not found") << "answer" << QByteArray("404 Not Found")
                               << "Failed: HTTP 404 Not Found.";
    QTest::newRow("server error") << "answer" << QByteArray("503 Service Unavailable")
                                  << "Failed: HTTP 503 Service Unavailable.";
    // The status is empty because this server never sends one; the line comes from the pause
    // running out.
    QTest::newRow("no answer") << "silent" << QByteArray() << "No answer within 5 seconds.";
    // A refused connection is known before the pause ends, so it gets its own reason and not the
    // time-limit line.
    QTest::newRow("refused") << "closed" << QByteArray() << "Failed: Connection refused.";
}

void tst_SubmissionRun::reportsWhatHappened()
{
    QFETCH(QString, server);
    QFETCH(QByteArray, status);
    QFETCH(QString, line);

    if (server == QLatin1String("closed")) {
        // A port that nobody listens on any more.
        const QString host = m_server->host();
        // Deleting the server closes its port while `host` still names it, so connecting there is
        // refused.
        delete m_server;
        m_server = nullptr;
        delete m_run;
        m_catalogue = catalogueAt(host);
        m_run = new SubmissionRun(m_catalogue, *m_browser, m_clock, m_queue, m_host, this);
    } else {
        m_server->setMode(server == QLatin1String("silent") ? LocalHttpServer::Mode::Silent
                                                            : LocalHttpServer::Mode::Answer);
        // When a redirect is set, this is the status of the page it leads to, not of the redirect
        // itself.
        m_server->setStatus(status);
        if (server == QLatin1String("redirect"))
            m_server->setRedirectTo("/landed");
    }

    m_queue.setStringList({ label(11) });
    m_run->start();
    // The clock must not move until the request has arrived, or the pause could end before
    // anything was sent. After that no answer will come, so runToEnd is told not to wait for one.
    if (server == QLatin1String("silent"))
        QTRY_COMPARE(m_server->requestLines().size(), 1);
    runToEnd(server != QLatin1String("silent"));
    QCOMPARE(m_host.report, label(11) + ":\r\n" + line + "\r\n\r\n");
    QCOMPARE(m_queue.rowCount(), 0);
    // The last request shows that the redirect was really followed, as the report line alone names
    // no address.
    if (server == QLatin1String("redirect"))
        QCOMPARE(m_server->requestLines().last(), "GET /landed HTTP/1.1");
}

QString tst_SubmissionRun::reportLineOf(LocalHttpServer &server)
{
    if (&server != m_server) {
        delete m_run;
        m_catalogue = catalogueAt(server.host());
        m_run = new SubmissionRun(m_catalogue, *m_browser, m_clock, m_queue, m_host, this);
    }
    m_queue.setStringList({ label(11) });
    m_run->start();
    runToEnd();
    const QString head = label(11) + QStringLiteral(":\r\n");
    // Returns the whole report behind a marker when it has another shape, so the failed comparison
    // in the caller shows what was written.
    if (!m_host.report.startsWith(head) || !m_host.report.endsWith(QLatin1String("\r\n\r\n")))
        return QStringLiteral("not one report block: ") + m_host.report;
    // Cuts the label line in front and the four characters CR LF CR LF behind, which leaves for
    // example "Failed: HTTP 404 Not Found."
    return m_host.report.mid(head.size()).chopped(4);
}

void tst_SubmissionRun::describesOutcome_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text"); // the reason for Answered, the error for Failed
    QTest::addColumn<QString>("line");

    const int answered = int(NavigationOutcome::Kind::Answered);
    QTest::newRow("200") << answered << 200 << "OK"
                         << "Completed sucessfuly.";
    // The rows 199, 200, 399 and 400 sit on both edges of the success range.
    QTest::newRow("399") << answered << 399 << ""
                         << "Completed sucessfuly.";
    QTest::newRow("199") << answered << 199 << "Early"
                         << "Failed: HTTP 199 Early.";
    // An empty reason leaves no space in front of the full stop.
    QTest::newRow("400") << answered << 400 << ""
                         << "Failed: HTTP 400.";
    // 307 lies between 200 and 399, yet it fails: a redirect that is still a redirect at the end
    // has not reached the engine's page.
    QTest::newRow("redirect left unfollowed")
        << answered << 307 << "Temporary Redirect"
        << "Failed: HTTP 307 Temporary Redirect, not followed.";
    // The status is written with three digits, so 0 appears as 000. The reason "OK" is dropped, as
    // the status itself is not valid.
    QTest::newRow("status 0") << answered << 0 << "OK"
                              << "Failed: Invalid HTTP status 000.";
    // Line breaks are taken out of the error text and not replaced by spaces: "Host not found", CR
    // LF, "x" becomes "Host not foundx", and the full stop is added after it.
    QTest::newRow("failed") << int(NavigationOutcome::Kind::Failed) << 0 << "Host not found\r\nx"
                            << "Failed: Host not foundx.";
    QTest::newRow("time limit") << int(NavigationOutcome::Kind::TimedOut) << 0 << ""
                                << "No answer within 5 seconds.";
    // A request still pending when the pause ends is worded like one that ran into the time limit.
    QTest::newRow("pending") << int(NavigationOutcome::Kind::Pending) << 0 << ""
                             << "No answer within 5 seconds.";
}

void tst_SubmissionRun::describesOutcome()
{
    QFETCH(int, kind);
    QFETCH(int, status);
    QFETCH(QString, text);
    QFETCH(QString, line);
    NavigationOutcome outcome;
    outcome.kind = NavigationOutcome::Kind(kind);
    outcome.httpStatus = status;
    outcome.reason = text;
    outcome.errorText = text;
    // The 5 is the number of seconds named in the "No answer within" line.
    QCOMPARE(describeOutcome(outcome, 5), line);
    // The command line counts successes with isSuccess; it must agree with the report's words.
    QCOMPARE(isSuccess(outcome), line == QLatin1String("Completed sucessfuly."));
}

void tst_SubmissionRun::redirectThenNotFound_data()
{
    QTest::addColumn<QByteArray>("redirect");
    QTest::newRow("301") << QByteArray("301 Moved Permanently");
    QTest::newRow("302") << QByteArray("302 Found");
    QTest::newRow("303") << QByteArray("303 See Other");
    // Followed to its Location like the other redirects here; it does not make the run use a
    // proxy.
    QTest::newRow("305") << QByteArray("305 Use Proxy");
    QTest::newRow("307") << QByteArray("307 Temporary Redirect");
    QTest::newRow("308") << QByteArray("308 Permanent Redirect");
}

// The answer that counts is the one at the end of the redirects: a redirect status that is taken
// for the answer would report the engine's 404 as a success.
void tst_SubmissionRun::redirectThenNotFound()
{
    QFETCH(QByteArray, redirect);
    m_server->setRedirectTo("/landed", redirect);
    m_server->setStatus("404 Not Found");
    QCOMPARE(reportLineOf(*m_server), QStringLiteral("Failed: HTTP 404 Not Found."));
    QCOMPARE(m_server->requestLines().last(), "GET /landed HTTP/1.1");
}

void tst_SubmissionRun::failureIsNeverSuccess_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("line");

    // Builds a complete answer by hand, so that a row can put any address into Location.
    const auto redirectTo = [](const QByteArray &location) {
        return "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n";
    };
    // The server gives this same answer to every request, so /again redirects to itself until the
    // limit is reached.
    QTest::newRow("redirect loop") << redirectTo("/again") << "Failed: Too many redirects.";
    // Only the scheme of the target appears in the line, not the address. The rows below do the
    // same for other schemes that a redirect may not lead to.
    QTest::newRow("redirect to file:")
        << redirectTo("file:///etc/passwd") << "Failed: Redirect to file: refused.";
    QTest::newRow("redirect to ftp:")
        << redirectTo("ftp://127.0.0.1/x") << "Failed: Redirect to ftp: refused.";
    QTest::newRow("redirect to data:")
        << redirectTo("data:text/plain,hello") << "Failed: Redirect to data: refused.";
    QTest::newRow("redirect to javascript:")
        << redirectTo("javascript:alert(1)") << "Failed: Redirect to javascript: refused.";
    QTest::newRow("302 without Location")
        << QByteArray("HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n")
        << "Failed: HTTP 302 Found without a Location.";
    // curl takes a status below 100 for something other than HTTP.
    QTest::newRow("status 000") << QByteArray("HTTP/1.1 000 OK\r\nContent-Length: 0\r\n\r\n")
                                << "Failed: Not an HTTP answer.";
    // Three digits, so it is read as a status, but it lies outside the valid range. A success test
    // that only looked for "not below 200" would miss it.
    QTest::newRow("status 600") << QByteArray("HTTP/1.1 600 OK\r\nContent-Length: 0\r\n\r\n")
                                << "Failed: Invalid HTTP status 600.";
    // A server that would write lines of the report: only CR LF ends a status line, so the
    // reason holds the lone CRs.
    QTest::newRow("reason with line breaks")
        << QByteArray("HTTP/1.1 404 Not Found\rgoogle.com:\rCompleted sucessfuly.\r\x0b\x85\r\n"
                      "Content-Length: 0\r\n\r\n")
        << "Failed: HTTP 404 Not Foundgoogle.com:Completed sucessfuly..";
    // Of the 300 characters 99 are kept and an ellipsis is added, which makes 100; the report's
    // own full stop follows.
    QTest::newRow("long reason") << "HTTP/1.1 500 " + QByteArray(300, 'x')
            + "\r\nContent-Length: 0\r\n\r\n"
                                 << "Failed: HTTP 500 " + QString(99, QLatin1Char('x'))
            + QChar(0x2026) + ".";
    // 304 is in the 3xx range but asks for no other address, so it counts as a final answer and
    // needs no Location.
    QTest::newRow("not modified") << QByteArray("HTTP/1.1 304 Not Modified\r\n\r\n")
                                  << "Completed sucessfuly.";
    // Read as browsers read them.
    QTest::newRow("bare line feeds") << QByteArray("HTTP/1.1 404 Not Found\nContent-Length: 0\n\n")
                                     << "Failed: HTTP 404 Not Found.";
    QTest::newRow("HTTP/1.0") << QByteArray("HTTP/1.0 200 OK\r\n\r\n") << "Completed sucessfuly.";
    // The space and the reason after the status may both be missing.
    QTest::newRow("no reason") << QByteArray("HTTP/1.1 503\r\n\r\n") << "Failed: HTTP 503.";
    QTest::newRow("two spaces") << QByteArray("HTTP/1.1  404  Not Found\r\n\r\n")
                                << "Failed: HTTP 404 Not Found.";
    // Lines that cannot be read as headers are passed over; the status already read still counts.
    QTest::newRow("header line without a colon")
        << QByteArray("HTTP/1.1 404 Not Found\r\nnot a header\r\n: no name\r\n\r\n")
        << "Failed: HTTP 404 Not Found.";
    // A 1xx answer comes before the real one. Taking 103 as final would hide the 404 behind it.
    QTest::newRow("early hints, then the answer")
        << QByteArray("HTTP/1.1 103 Early Hints\r\nLink: </s.css>\r\n\r\n"
                      "HTTP/1.1 404 Not Found\r\n\r\n")
        << "Failed: HTTP 404 Not Found.";
    // A line that starts with a space continues the header before it. The text "Location: /x" is
    // therefore part of the value of X-A, and the redirect has no Location.
    QTest::newRow("redirect with a folded Location")
        << QByteArray("HTTP/1.1 302 Found\r\nX-A: b\r\n Location: /x\r\n\r\n")
        << "Failed: HTTP 302 Found without a Location.";
    QTest::newRow("redirect to nowhere")
        << QByteArray("HTTP/1.1 302 Found\r\nLocation: http://\r\n\r\n")
        << "Failed: HTTP 302 Found to an address that is not valid.";
    // Not HTTP/1 at all.
    QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n")
                              << "Failed: Not an HTTP answer.";
    QTest::newRow("HTTP/2 status line")
        << QByteArray("HTTP/2 200\r\n\r\n") << "Failed: Not an HTTP answer.";
    // Reading only the first three digits of 2000 would give 200 and so report a success.
    QTest::newRow("four-digit status")
        << QByteArray("HTTP/1.1 2000 OK\r\n\r\n") << "Failed: Not an HTTP answer.";
}

// Success is a final answer with a status from 200 to 399 that is not a redirect left unfollowed,
// and no network error; every other end is a failure that says what happened.
void tst_SubmissionRun::failureIsNeverSuccess()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, line);
    m_server->setRawAnswer(answer);
    QCOMPARE(reportLineOf(*m_server), line);
}

void tst_SubmissionRun::endlessEngineDoesNotHoldTheRun_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("piece");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("requests"); // that the endless engine receives

    const QByteArray endless = "Content-Length: 1099511627776\r\n\r\n"; // a terabyte
    // Sent over and over as the body, so that data keeps coming for as long as the client stays
    // connected.
    const QByteArray filler(64 * 1024, 'x');
    // One line is 10 + 1000 + 2 = 1012 bytes, so 64 KiB is passed at the 65th line, before the
    // limit of 100 lines can apply.
    QTest::newRow("endless headers")
        << QByteArray("HTTP/1.1 200 OK\r\n") << "X-Filler: " + QByteArray(1000, 'a') + "\r\n"
        << "Failed: The headers are longer than 64 KiB." << 1;
    // At 6 bytes a line, 100 lines are only 600 bytes, so here the number of lines is the limit
    // that applies.
    QTest::newRow("endless short header lines")
        << QByteArray("HTTP/1.1 200 OK\r\n") << QByteArray("X: y\r\n")
        << "Failed: More than 100 header lines." << 1;
    // The head is empty and the piece is a whole interim answer, so a final status never comes.
    QTest::newRow("endless 100 Continue")
        << QByteArray() << QByteArray("HTTP/1.1 100 Continue\r\n\r\n")
        << "Failed: More than 10 interim answers (1xx)." << 1;
    QTest::newRow("endless status line") << QByteArray("HTTP/1.1 200 ") << filler
                                         << "Failed: The status line is longer than 8 KiB." << 1;
    // Empty lines before the status are skipped, but they count towards its length; otherwise they
    // could go on for ever.
    QTest::newRow("endless empty lines before the status")
        << QByteArray() << QByteArray("\r\n") << "Failed: The status line is longer than 8 KiB."
        << 1;
    // Chunk sizes are hexadecimal: "4000" announces the 0x4000 = 16384 bytes that follow. The
    // closing chunk of size 0 never comes, but the status alone settles the result.
    QTest::newRow("endless chunked body")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
        << "4000\r\n" + QByteArray(0x4000, 'x') + "\r\n"
        << "Completed sucessfuly." << 1;
    QTest::newRow("huge Content-Length")
        << "HTTP/1.1 200 OK\r\n" + endless << filler << "Completed sucessfuly." << 1;
    QTest::newRow("huge error page")
        << "HTTP/1.1 404 Not Found\r\n" + endless << filler << "Failed: HTTP 404 Not Found." << 1;
    // The redirect is followed without its body being read; it leads back to the same answer,
    // 20 times over.
    QTest::newRow("redirect with a huge body")
        << "HTTP/1.1 302 Found\r\nLocation: /next\r\n" + endless << filler
        << "Failed: Too many redirects." << 21;
}

// An engine that never stops sending neither keeps the next engine waiting nor is read on once
// its status is in (or once it has sent more than any real answer's head).
void tst_SubmissionRun::endlessEngineDoesNotHoldTheRun()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, piece);
    QFETCH(QString, line);
    QFETCH(int, requests);

    EndlessHttpServer endless(head, piece);
    QVERIFY(endless.listen());
    delete m_run;
    // Only Google goes to the endless server. Lycos goes to the ordinary one, where its request
    // shows that the run has moved on.
    m_catalogue = catalogueAt(m_server->host(), { { engineId(11), endless.host() } });
    m_run = new SubmissionRun(m_catalogue, *m_browser, m_clock, m_queue, m_host, this);
    m_queue.setStringList({ label(11), label(8) });
    m_run->start();

    // Every connection to the endless engine is hung up before the pause ends.
    QTRY_COMPARE(endless.closedByClient(), requests);
    // As many requests as closed connections: none is still open and being read.
    QCOMPARE(endless.requests(), requests);
    // No waiting for the answer here: the result must already be known when the connection has
    // been hung up.
    endPause(false);
    QTRY_COMPARE(m_server->requestLines().size(), 1);
    runToEnd();
    QCOMPARE(m_host.report, label(11) + ":\r\n" + line + "\r\n\r\n" + completed(label(8)));
    // Checked again after the second engine, to show that the endless server was not contacted
    // once more.
    QCOMPARE(endless.requests(), requests);
}

// A label from engines.json reaches the report as one line, like any outside text.
void tst_SubmissionRun::labelIsOneLine()
{
    // Once the label's own line ends are gone, the only ones left are those of the block: one
    // after the label and two after the result.
    QCOMPARE(reportBlock(QStringLiteral("Evil\r\nCompleted sucessfuly.\r\n\r\nGoogle"),
                         QStringLiteral("Failed: HTTP 404.")),
             QStringLiteral("EvilCompleted sucessfuly.Google:\r\nFailed: HTTP 404.\r\n\r\n"));
}

void tst_SubmissionRun::progressStaysInBounds()
{
    // The bar climbs by 0.05 and falls back once it has reached 99.
    float value = 0.0f;
    float highest = 0.0f;
    int fallsBack = 0;
    // From 0 to 99 takes about 99 / 0.05 = 1980 steps and one more to fall back. Two rounds need
    // about 3960 passes and a third about 5940, so 5000 passes see exactly two falls.
    for (int pass = 0; pass < 5000; ++pass) {
        const float next = advanceProgress(value);
        if (next < value) {
            QVERIFY2(value >= 99.0f, qPrintable(QString::number(value)));
            QCOMPARE(next, 0.0f);
            ++fallsBack;
        }
        value = next;
        highest = std::max(highest, value);
    }
    QCOMPARE(fallsBack, 2);
    // A value just below 99 may still climb one step, hence 99.05 and not 99 as the upper bound.
    QVERIFY(highest <= 99.05f);
    QVERIFY(highest >= 99.0f);

    // In a run, on a clock that moves 100 ms at each reading (each a look of the run's timer).
    m_clock.setStep(100);
    m_queue.setStringList({ label(11), label(8) });
    m_run->start();
    // The clock now moves by itself, so each pause ends after about 50 readings without endPause;
    // the timeout is in real time.
    QTRY_VERIFY_WITH_TIMEOUT(!m_run->isRunning(), 30000);
    // Every block has its label line end in a colon and CR LF, so the count is the number of
    // engines reported. The result lines are not compared, as a pause may end before the answer
    // arrives.
    QCOMPARE(m_host.report.count(QLatin1String(":\r\n")), 2);
    for (float seen : std::as_const(m_host.progressValues))
        QVERIFY2(seen >= 0.0f && seen <= 99.05f, qPrintable(QString::number(seen)));
    // Without a lower limit for the peak, a bar that stayed at 0 would pass the check above.
    QVERIFY(*std::max_element(m_host.progressValues.begin(), m_host.progressValues.end()) > 50.0f);
    QCOMPARE(m_host.progressValues.last(), 0.0f);
}

// Each value the bar shows costs a redraw and, with a screen reader, a message on the
// accessibility bus: the run hands the bar a new value at most 15 times a second of its clock,
// however often its timer fires, and only a value that differs from the one shown.
void tst_SubmissionRun::progressIsShownAtMost15TimesASecond()
{
    // The timer fires more often than the clock allows a new value: 40 ms of the clock pass
    // between two looks.
    m_clock.setStep(40);
    // No answer comes, so the engine stays in its pause for the whole measurement.
    m_server->setMode(LocalHttpServer::Mode::Silent);
    m_queue.setStringList({ label(11) });
    const quint32 start = m_clock.now();
    m_run->start();
    // Three seconds are less than the pause, so the run is still in it and has not yet reset the
    // bar.
    QTRY_VERIFY_WITH_TIMEOUT(m_clock.now() - start >= 3000, 30000);
    // Stops the run without another value for the bar, so only those from the pause are counted.
    m_run->abandon();
    const double seconds = (m_clock.now() - start) / 1000.0;

    const QList<float> &shown = m_host.progressValues;
    // The 1 allows for the first value, which is shown at the very start. Over 3 seconds the limit
    // is 15 * 3 + 1 = 46 values.
    QVERIFY2(shown.size() <= 15 * seconds + 1,
             qPrintable(QStringLiteral("%1 values in %2 s").arg(shown.size()).arg(seconds)));
    // Still a moving bar: a value at least every tenth of a second, through the whole scale.
    QVERIFY2(shown.size() >= 10 * seconds, qPrintable(QString::number(shown.size())));
    for (qsizetype i = 1; i < shown.size(); ++i)
        QVERIFY2(shown[i] != shown[i - 1], qPrintable(QString::number(i)));
    // 46 values only 0.05 apart would reach no more than 2.3. To pass 90, the bar must climb many
    // steps between two values shown.
    QVERIFY(*std::max_element(shown.begin(), shown.end()) > 90.0f);
}

void tst_SubmissionRun::pauseAcrossClockWrap()
{
    // The tick count wraps two seconds into the pause; the pause still lasts five seconds.
    const quint32 start = 0xFFFFFFFFu - 2000u;
    // The object is replaced in place, and the run made in init goes on reading it. Each reading
    // now moves it by 100 ms.
    m_clock = StepClock(start, 100);
    m_server->setMode(LocalHttpServer::Mode::Silent);
    m_queue.setStringList({ label(11) });
    m_run->start();
    QTRY_VERIFY_WITH_TIMEOUT(!m_run->isRunning(), 30000);

    // Unsigned subtraction stays right across the wrap. The count reaches 0 after 2001 ms, so a
    // clock showing 3199 gives 3199 + 2001 = 5200 ms.
    const quint32 lasted = m_clock.now() - start;
    // The pause may last longer than 5000 ms only by the few readings it takes to notice its end,
    // at 100 ms each.
    QVERIFY2(lasted > 5000 && lasted <= 5000 + 3 * 100, qPrintable(QString::number(lasted)));
    QCOMPARE(m_host.report, label(11) + ":\r\nNo answer within 5 seconds.\r\n\r\n");
}

void tst_SubmissionRun::takesDetailsAfreshForEachEngine()
{
    m_queue.setStringList({ label(11), label(11) });
    m_run->start();
    // The address may change only after the first request is out, or that request could carry the
    // new one.
    QTRY_COMPARE(m_server->requestLines().size(), 1);
    m_host.details.url = QStringLiteral("changed.example");
    endPause();
    QTRY_COMPARE(m_server->requestLines().size(), 2);
    // The second engine gets the new address although the run had started before the change.
    QCOMPARE(m_server->requestLines().at(1), "GET /addurl?q=changed.example&dq= HTTP/1.1");
    runToEnd();
}

void tst_SubmissionRun::queueChangesDuringPause()
{
    const QString unknown = QStringLiteral("Unknown");
    m_queue.setStringList({ unknown, label(11), label(8) });
    m_run->start();
    // Already true when start returns: the unknown entry is passed over at once and Google is in
    // hand.
    QCOMPARE(m_host.enginesInHand, QStringList { label(11) });

    // An entry in front of the engine in hand goes, and one joins at the end.
    m_queue.removeRow(0);
    m_queue.insertRow(m_queue.rowCount());
    // The new row is empty until this call gives it its label.
    m_queue.setData(m_queue.index(m_queue.rowCount() - 1), label(3));
    endPause();
    // Google stood at row 1 and moved to row 0 when the unknown entry went. A run that kept the
    // old row number would have taken off Lycos instead.
    QCOMPARE(m_queue.stringList(), QStringList({ label(8), label(3) }));
    QCOMPARE(m_host.enginesInHand, QStringList({ label(11), label(8) }));

    // The engine in hand leaves the queue while it pauses (its box was unticked): it is still
    // reported, since its request went out, and nothing else is taken off.
    m_queue.removeRow(0);
    endPause();
    // EuroSeek is in hand by now but still listed, since an engine leaves the queue only when its
    // pause ends.
    QCOMPARE(m_queue.stringList(), QStringList { label(3) });
    runToEnd();

    QCOMPARE(m_host.enginesInHand, QStringList({ label(11), label(8), label(3) }));
    QCOMPARE(m_host.report, completed(label(11)) + completed(label(8)) + completed(label(3)));
    QCOMPARE(m_server->requestLines().size(), 3);
    QCOMPARE(m_queue.rowCount(), 0);
}

void tst_SubmissionRun::cancelEndsRunAfterEngineInHand()
{
    // The engine must not answer, so that cancel surely meets a request that is still open.
    m_server->setMode(LocalHttpServer::Mode::Silent);
    m_queue.setStringList({ label(11), label(8), label(3) });
    m_run->start();
    QTRY_COMPARE(m_server->requestLines().size(), 1);

    m_run->cancel();
    // No event loop runs between cancel and these checks: the report, the queue and the progress
    // must be settled when it returns.
    QVERIFY(!m_run->isRunning());
    QCOMPARE(m_host.report, label(11) + ":\r\nCancelled before the engine answered.\r\n\r\n");
    // The engine in hand was sent its request, so it is reported and taken off; those not yet
    // started stay.
    QCOMPARE(m_queue.stringList(), QStringList({ label(8), label(3) }));
    QCOMPARE(m_run->progress(), 0.0f);

    // The rest goes with the next start.
    m_server->setMode(LocalHttpServer::Mode::Answer);
    m_run->start();
    runToEnd();
    QCOMPARE(m_queue.rowCount(), 0);
    // Only the end is compared, because the block of the cancelled engine is still in front.
    QVERIFY(m_host.report.endsWith(completed(label(8)) + completed(label(3))));
}

void tst_SubmissionRun::abandonTouchesNothing()
{
    m_queue.setStringList({ label(11), label(8) });
    m_run->start();
    // The start itself may already have moved the bar; only values added after abandon would be
    // wrong.
    const int progressUpdates = m_host.progressValues.size();
    m_run->abandon();
    QVERIFY(!m_run->isRunning());
    QVERIFY(!m_run->navigationInHand());

    // Far beyond the pause, and then the events are processed: a timer left running would now end
    // the pause and write to the report.
    m_clock.advance(60000);
    QCoreApplication::processEvents();
    QCOMPARE(m_host.report, QString());
    // Unlike cancel, abandon leaves even the engine in hand in the queue and writes no block for
    // it.
    QCOMPARE(m_queue.stringList(), QStringList({ label(11), label(8) }));
    QCOMPARE(m_host.progressValues.size(), progressUpdates);
}

void tst_SubmissionRun::heldRunWaitsForUser()
{
    m_queue.setStringList({ label(11) });
    m_run->start();
    // With the answer in and the time about to pass, the hold is the only thing left that can keep
    // the run waiting.
    QTRY_VERIFY(!m_run->navigationInHand()->isPending());
    // Set before the clock moves, so that no look can find the pause over and the run not held.
    m_host.held = true;
    m_clock.advance(5001);
    // Held: the pause cannot end however much time has passed, look as often as it may ...
    QTRY_VERIFY(m_host.heldLooks >= 5);
    QVERIFY(m_run->isRunning());
    QCOMPARE(m_host.report, QString());
    // ... and ends at its next look once the box is closed.
    m_host.held = false;
    // The clock is not moved again: time that passed during the hold counts towards the pause.
    QTRY_VERIFY(!m_run->isRunning());
    QCOMPARE(m_host.report, completed(label(11)));
}

void tst_SubmissionRun::placeInRunCountsTheRunsEngines()
{
    // Connected before start, because the first engine may be announced while start is still
    // running.
    QSignalSpy started(m_run, &SubmissionRun::engineStarted);
    m_queue.setStringList({ label(11), QStringLiteral("No such engine"), label(8), label(3) });
    m_run->start();
    // An engine ticked while the run is under way joins it.
    m_queue.insertRows(m_queue.rowCount(), 1);
    m_queue.setData(m_queue.index(m_queue.rowCount() - 1), label(5));
    runToEnd();

    // Each entry is label, place and total. The unknown label is not counted, so the run begins
    // with 3; the added engine makes it 4 from the next announcement on, and finished engines stay
    // in the count.
    QList<QList<QVariant>> expected = {
        { label(11), 1, 3 }, { label(8), 2, 4 }, { label(3), 3, 4 }, { label(5), 4, 4 }
    };
    QCOMPARE(started.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        QCOMPARE(started.at(i), expected.at(i));
    QCOMPARE(engineInHandText(QStringLiteral("lycos.com"), 3, 24),
             QStringLiteral("lycos.com, 3 of 24"));
    // A label from engines.json cannot break the bar's line.
    QCOMPARE(engineInHandText(QStringLiteral("two\nlines"), 1, 2),
             QStringLiteral("twolines, 1 of 2"));
}

void tst_SubmissionRun::closedServices_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<bool>("closed");

    using Kind = NavigationOutcome::Kind;
    // 404 and 410 say that the page is gone. 403 and 503 below come from a service that is still
    // there, so they do not count as closed.
    QTest::newRow("404") << int(Kind::Answered) << 404 << QString() << true;
    QTest::newRow("410") << int(Kind::Answered) << 410 << QString() << true;
    QTest::newRow("200") << int(Kind::Answered) << 200 << QString() << false;
    QTest::newRow("403") << int(Kind::Answered) << 403 << QString() << false;
    QTest::newRow("503") << int(Kind::Answered) << 503 << QString() << false;
    // This row and the next have the same kind, so the error text decides: an unknown host is
    // closed, while a refusal may pass.
    QTest::newRow("host not found") << int(Kind::Failed) << 0 << "Host not found" << true;
    QTest::newRow("refused") << int(Kind::Failed) << 0 << "Connection refused" << false;
    QTest::newRow("timed out") << int(Kind::TimedOut) << 0 << QString() << false;
    QTest::newRow("cancelled") << int(Kind::Cancelled) << 0 << QString() << false;
}

void tst_SubmissionRun::closedServices()
{
    QFETCH(int, kind);
    QFETCH(int, status);
    QFETCH(QString, errorText);
    QFETCH(bool, closed);
    NavigationOutcome outcome;
    outcome.kind = NavigationOutcome::Kind(kind);
    outcome.httpStatus = status;
    outcome.errorText = errorText;
    QCOMPARE(looksClosed(outcome), closed);

    // More than half of at least two engines.
    QVERIFY(closedServicesNote(0, 0).isEmpty());
    QVERIFY(closedServicesNote(1, 1).isEmpty());
    QVERIFY(closedServicesNote(1, 2).isEmpty());
    // 12 of 24 is exactly half and gives no note; 13 of 24 below is the first count that does.
    QVERIFY(closedServicesNote(12, 24).isEmpty());
    QVERIFY(!closedServicesNote(2, 2).isEmpty());
    QVERIFY(!closedServicesNote(13, 24).isEmpty());
}

void tst_SubmissionRun::mostlyClosedRunEndsWithTheNote()
{
    m_server->setStatus("404 Not Found");
    // All three get the 404, so 3 of 3 count as closed and the note is due.
    m_queue.setStringList({ label(11), label(8), label(3) });
    m_run->start();
    runToEnd();
    const QString note = QStringLiteral(
        "Most of these add-URL services have closed (the host is unknown or the page is gone); "
        "the page \"IndexNow\" reaches the search engines today.\r\n\r\n");
    QVERIFY2(m_host.report.endsWith(note), qPrintable(m_host.report));
    // It is written once at the end of the run, not after each engine.
    QCOMPARE(m_host.report.count(note), 1);
    QVERIFY(m_host.report.startsWith(label(11) + ":\r\nFailed: HTTP 404 Not Found.\r\n\r\n"));

    // A run where most engines answered says nothing of the kind.
    m_host.report.clear();
    m_server->setStatus("200 OK");
    m_queue.setStringList({ label(11), label(8), label(3) });
    m_run->start();
    runToEnd();
    // With 0 of 3 closed the report holds the three blocks and nothing after them, which also
    // shows that the earlier run does not carry over.
    QCOMPARE(m_host.report, completed(label(11)) + completed(label(8)) + completed(label(3)));
}

// Sets up a QCoreApplication, which gives timers and sockets their event loop without needing a
// display. The .moc file is included below because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(tst_SubmissionRun)
#include "tst_submissionrun.moc"
