#include "google/GoogleHttpTransport.h"
#include "google/GoogleRun.h"
#include "google/GoogleSession.h"
#include "google/ServiceAccountKey.h"
#include "history/SubmissionHistory.h"
#include "support/GoogleStandIn.h"
#include "support/StepClock.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Upper limit for one run, reached only when it hangs; a run that ends sooner is not held up by
// it.
constexpr int kRunTimeoutMs = 20'000;

// One run against the stand-in, with everything it said collected as text, so that a test can
// also check that no secret is in any of it.
struct Fixture
{
    explicit Fixture(const TestServiceAccount &account, const TestServiceAccount *signer = nullptr)
        : standIn(account)
    {
        // Comes before tokenUri() and base() are asked for below, since the key and the run are
        // built with those addresses.
        standIn.listen();
        const TestServiceAccount &keyOwner = signer ? *signer : account;
        key = ServiceAccountKey::parse(keyOwner.keyFile(standIn.tokenUri()),
                                       QStringLiteral("key.json"))
                  .key;
        // Tests that open the database directly use this same file name in dir.
        history =
            std::make_unique<SubmissionHistory>(dir.filePath(QStringLiteral("quorvel.sqlite")));
        session = std::make_unique<GoogleSession>(key, transport, clock);
        run = std::make_unique<GoogleRun>(*session, standIn.base(), history.get(), clock);
        // The lambda reads the field on each call, so a test moves the time by changing now
        // between runs. It holds this, as do the handlers below, so a Fixture has to stay where it
        // was built.
        run->setWallClock([this] { return now; });
        // The run is also the context object, so these connections end with it. A test that puts
        // another run in its place gets neither the handlers nor the wall clock.
        QObject::connect(run.get(), &GoogleRun::progress, run.get(),
                         [this](const QString &t) { said << t; });
        QObject::connect(run.get(), &GoogleRun::propertyChosen, run.get(),
                         [this](const QString &t) { said << t; });
        QObject::connect(run.get(), &GoogleRun::sitemapSubmitted, run.get(),
                         [this](const QString &t) {
                             submitted << t;
                             said << t;
                         });
        // Replaces the list on each status run, whereas the submitted, failed and inspected lists
        // grow from run to run.
        QObject::connect(run.get(), &GoogleRun::sitemapsListed, run.get(),
                         [this](const QList<GoogleSitemapStatus> &list) { sitemaps = list; });
        QObject::connect(run.get(), &GoogleRun::pageInspected, run.get(),
                         [this](const GoogleInspection &i) {
                             inspected << i;
                             said << i.url << i.coverageState;
                         });
        // Only the item's name goes into failed; the reason is kept in said, where the test for
        // leaked keys searches it.
        QObject::connect(run.get(), &GoogleRun::itemFailed, run.get(),
                         [this](const QString &item, const QString &why) {
                             failed << item;
                             said << item << why;
                         });
    }

    // Runs a plan to its end and gives its outcome. It can be called again on the same Fixture,
    // which keeps the session's token and the history.
    GoogleRun::Outcome go(const GoogleRun::Plan &plan)
    {
        // The spy must exist before start(), because a run with bad input may finish inside that
        // call.
        QSignalSpy finished(run.get(), &GoogleRun::finished);
        run->start(plan);
        // If the signal has already come, wait() would look for another one and run into the time
        // limit, so the spy is checked first. Running as the result then means that the time ran
        // out, and it matches no outcome a test expects.
        if (finished.isEmpty() && !finished.wait(kRunTimeoutMs))
            return GoogleRun::Outcome::Running;
        said << run->result().message;
        return run->result().outcome;
    }

    // Fills in only the action and the site; tests add urls, sitemaps or again. The property is
    // not given, so the run has to find it among those the account sees.
    GoogleRun::Plan plan(GoogleRun::Action action) const
    {
        GoogleRun::Plan plan;
        plan.action = action;
        plan.site = QUrl(standIn.sitePrefix()).adjusted(QUrl::StripTrailingSlash);
        return plan;
    }

    QString page(const QString &path) const { return standIn.sitePrefix() + path; }

    // Members are destroyed in reverse order, so the run goes before the session, and the session
    // before the clock, the transport and the key. The folder is first here and so goes last,
    // after the history has closed its file in it.
    QTemporaryDir dir;
    GoogleStandIn standIn;
    ServiceAccountKey key;
    std::unique_ptr<SubmissionHistory> history;
    GoogleHttpTransport transport;
    // Measures the token's life in milliseconds and is moved with advance(). It has no effect on
    // now.
    StepClock clock { 1000 };
    // Starts at the real time and then stands still, so all runs of a test share one instant until
    // the test moves it.
    QDateTime now = QDateTime::currentDateTimeUtc();
    std::unique_ptr<GoogleSession> session;
    std::unique_ptr<GoogleRun> run;
    // All texts the signals and results gave, in the order they came.
    QStringList said;
    QStringList submitted;
    QStringList failed;
    QList<GoogleSitemapStatus> sitemaps;
    QList<GoogleInspection> inspected;
};

} // namespace

// Search Console through the local stand-in: the sign-in, the property, submitting, the status,
// URL Inspection with its 24-hour rule and quota, and the words of every refusal.
class tst_GoogleRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void oneSignedGrantServesTheRun();
    void tokenIsAskedAgainOnlyNearItsEnd();
    void submitTakesRobotsSitemapsOnTheHostEncoded();
    void submitFallsBackToSitemapXml();
    void noPropertyNamesWhatTheAccountSees();
    void restrictedUserCannotSubmit();
    void statusReadsGooglesList();
    void inspectionKeepsTheTwentyFourHourRule();
    void inspectionStopsAtTheDaysQuota();
    void inspectionStopsAtFirst429();
    void serverErrorIsRetriedOnce_data();
    void serverErrorIsRetriedOnce();
    void refusals_data();
    void refusals();
    void plainHttpApiIsRefusedBeforeAnyCall();
    void cancelStopsAtOnce();
    void noSecretInAnyOutput();

private:
    // Made once and only read by the tests, which is why it can be shared while everything else is
    // built anew in each Fixture.
    TestServiceAccount m_account;
};

void tst_GoogleRun::initTestCase()
{
    m_account = TestServiceAccount::make();
    // A failure here keeps all the tests from running, since none can work without the key pair.
    QVERIFY(!m_account.publicKeyPem.isEmpty());
}

void tst_GoogleRun::oneSignedGrantServesTheRun()
{
    Fixture f(m_account);
    f.standIn.addSite(f.standIn.sitePrefix(), QStringLiteral("siteOwner"));
    f.standIn.setRobots("Sitemap: /a.xml\nSitemap: /b.xml\n");
    QCOMPARE(f.go(f.plan(GoogleRun::Action::Submit)), GoogleRun::Outcome::Done);
    // One sign-in has to serve all three API calls checked below.
    QCOMPARE(f.standIn.grants(), 1);
    QCOMPARE(f.standIn.badSignatures(), 0);

    const QList<GoogleStandIn::Request> grants = f.standIn.requestsTo("/token");
    QCOMPARE(grants.size(), 1);
    QCOMPARE(grants[0].method, QByteArray("POST"));
    QCOMPARE(grants[0].headers.value("content-type"),
             QByteArray("application/x-www-form-urlencoded"));
    // In a form body the colons of the grant type must be written as %3A. Only the beginning is
    // compared, since the signed assertion after it is not known in advance.
    QVERIFY(grants[0].body.startsWith(
        "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer&assertion="));
    // Every API call carries the one token.
    const QList<GoogleStandIn::Request> calls = f.standIn.requestsTo("/webmasters/");
    QCOMPARE(calls.size(), 3); // sites, two sitemaps
    for (const GoogleStandIn::Request &call : calls)
        QVERIFY(call.headers.value("authorization").startsWith("Bearer ya29.stand-in-1-"));
}

void tst_GoogleRun::tokenIsAskedAgainOnlyNearItsEnd()
{
    Fixture f(m_account);
    f.standIn.addSite(f.standIn.sitePrefix(), QStringLiteral("siteOwner"));
    f.standIn.setSitemapsAnswer(R"({"sitemap":[{"path":"x"}]})");
    f.standIn.setExpiresIn(3600);
    QCOMPARE(f.go(f.plan(GoogleRun::Action::Status)), GoogleRun::Outcome::Done);
    // 3539 of the 3600 seconds pass, leaving about 61, just over the last minute, so the second
    // run uses the same token. The further 2000 ms below leave about 59, and the third run signs
    // in again.
    f.clock.advance((3600 - 61) * 1000);
    QCOMPARE(f.go(f.plan(GoogleRun::Action::Status)), GoogleRun::Outcome::Done);
    QCOMPARE(f.standIn.grants(), 1);
    // Within the last minute the token is not trusted any more.
    f.clock.advance(2000);
    QCOMPARE(f.go(f.plan(GoogleRun::Action::Status)), GoogleRun::Outcome::Done);
    QCOMPARE(f.standIn.grants(), 2);
    QCOMPARE(f.session->tokenRequests(), 2);
}

void tst_GoogleRun::submitTakesRobotsSitemapsOnTheHostEncoded()
{
    Fixture f(m_account);
    f.standIn.addSite(f.standIn.sitePrefix(), QStringLiteral("siteFullUser"));
    // Three cases in one file: a full address with a query, an address on another host, and a
    // lower-case keyword with a relative address and a trailing comment.
    f.standIn.setRobots(
        "User-agent: *\nSitemap: " + f.page("news.xml?lang=en&x=1").toUtf8()
        + "\nSitemap: https://cdn.example.net/sitemap.xml\nsitemap: /pages.xml # main\n");
    // The sitemap on the other host does not spoil the outcome, because robots.txt named it and
    // not the user; it is only reported as failed.
    QCOMPARE(f.go(f.plan(GoogleRun::Action::Submit)), GoogleRun::Outcome::Done);
    const QList<QPair<QString, QString>> expected {
        { f.standIn.sitePrefix(), f.page("news.xml?lang=en&x=1") },
        { f.standIn.sitePrefix(), f.page("pages.xml") },
    };
    QCOMPARE(f.standIn.submitted(), expected);
    QCOMPARE(f.submitted, (QStringList { f.page("news.xml?lang=en&x=1"), f.page("pages.xml") }));
    QCOMPARE(f.failed, QStringList { "https://cdn.example.net/sitemap.xml" });
    // The encoded property begins with "http", so this prefix picks the submissions and leaves out
    // the call that lists the sites.
    const QList<GoogleStandIn::Request> puts = f.standIn.requestsTo("/webmasters/v3/sites/http");
    QCOMPARE(puts.first().method, QByteArray("PUT"));
    // A PUT without a body still has to state its length.
    QCOMPARE(puts.first().headers.value("content-length"), QByteArray("0"));
    const QByteArray property = QUrl::toPercentEncoding(f.standIn.sitePrefix());
    QCOMPARE(puts.first().target,
             "/webmasters/v3/sites/" + property + "/sitemaps/"
                 + QUrl::toPercentEncoding(f.page("news.xml?lang=en&x=1")));
    QCOMPARE(f.run->result().submitted, 2);
}

void tst_GoogleRun::submitFallsBackToSitemapXml()
{
    Fixture f(m_account);
    f.standIn.addSite(f.standIn.sitePrefix(), QStringLiteral("siteOwner"));
    // No robots.txt was set up and the plan names no sitemap, so the usual name at the root of the
    // site is tried.
    QCOMPARE(f.go(f.plan(GoogleRun::Action::Submit)), GoogleRun::Outcome::Done);
    QCOMPARE(f.submitted, QStringList { f.page("sitemap.xml") });

    // Named sitemaps are taken instead; one elsewhere is refused.
    GoogleRun::Plan plan = f.plan(GoogleRun::Action::Submit);
    plan.sitemaps = { QStringLiteral("/one.xml"),
                      QStringLiteral("https://elsewhere.example/two.xml") };
    // The list grows over runs, so the first run's entry is removed before the second is compared.
    f.submitted.clear();
    // One sitemap named by the user was turned down, which makes the outcome Rejected even though
    // the other was submitted.
    QCOMPARE(f.go(plan), GoogleRun::Outcome::Rejected);
    QCOMPARE(f.submitted, QStringList { f.page("one.xml") });
}

void tst_GoogleRun::noPropertyNamesWhatTheAccountSees()
{
    Fixture f(m_account);
    f.standIn.addSite(QStringLiteral("https://www.example.org/"), QStringLiteral("siteOwner"));
    f.standIn.addSite(QStringLiteral("sc-domain:example.net"), QStringLiteral("siteOwner"));
    // The plan has no pages either, yet the outcome concerns the property: that question is
    // settled first.
    QCOMPARE(f.go(f.plan(GoogleRun::Action::Inspect)), GoogleRun::Outcome::Refused);
    const QString message = f.run->result().message;
    // The beginning tells the user which account to add and where, and the end lists what the
    // account does see, in the order in which the properties were added.
    QVERIFY2(message.startsWith(
                 m_account.email + QStringLiteral(" may not act for ") + f.standIn.sitePrefix()
                 + QStringLiteral(": in Search Console open the property, Settings, "
                                  "Users and permissions, and add it as a Full user.")),
             qPrintable(message));
    QVERIFY(message.endsWith(
        QStringLiteral("It sees: https://www.example.org/, sc-domain:example.net.")));
}

void tst_GoogleRun::restrictedUserCannotSubmit()
{
    Fixture f(m_account);
    f.standIn.addSite(f.standIn.sitePrefix(), QStringLiteral("siteRestrictedUser"));
    QCOMPARE(f.go(f.plan(GoogleRun::Action::Submit)), GoogleRun::Outcome::Refused);
    QVERIFY2(f.run->result().message.contains(QLatin1String("needs a Full user or an Owner")),
             qPrintable(f.run->result().message));
    QVERIFY(f.standIn.submitted().isEmpty());
    // The right to submit is judged by the permission level in the list of sites, before
    // robots.txt is fetched.
    QVERIFY(f.standIn.requestsTo("/robots.txt").isEmpty());
}

void tst_GoogleRun::statusReadsGooglesList()
{
    Fixture f(m_account);
    f.standIn.addSite(QStringLiteral("sc-domain:127.0.0.1"),
                      QStringLiteral("siteOwner")); // never chosen
    // A restricted user may read the status, though not submit. The property is added second, so
    // simply taking the first entry would fail the check of the chosen property below.
    f.standIn.addSite(f.standIn.sitePrefix(), QStringLiteral("siteRestrictedUser"));
    f.standIn.setSitemapsAnswer(R"({"sitemap":[{"path":"https://www.example.org/sitemap.xml",
        "lastSubmitted":"2026-12-01T10:00:00Z","isPending":false,"isSitemapsIndex":false,
        "type":"sitemap","warnings":"1","errors":"0","contents":[{"type":"web","submitted":"42","indexed":"0"}]}]})");
    QCOMPARE(f.go(f.plan(GoogleRun::Action::Status)), GoogleRun::Outcome::Done);
    QCOMPARE(f.sitemaps.size(), 1);
    // Google sends the counts as strings, so "42" has to be turned into a number. The total is
    // optional.
    QCOMPARE(f.sitemaps[0].submittedTotal(), std::optional<qint64>(42));
    // The answer has no lastDownloaded, which must give an invalid date and not some default one.
    QVERIFY(!f.sitemaps[0].lastDownloaded.isValid());
    QCOMPARE(f.run->result().property, f.standIn.sitePrefix());

    // An object without a "sitemap" list means that there are none; it is not treated as an error.
    f.standIn.setSitemapsAnswer("{}");
    QCOMPARE(f.go(f.plan(GoogleRun::Action::Status)), GoogleRun::Outcome::NothingFound);
}

void tst_GoogleRun::inspectionKeepsTheTwentyFourHourRule()
{
    Fixture f(m_account);
    f.standIn.addSite(f.standIn.sitePrefix(), QStringLiteral("siteOwner"));
    f.standIn.setInspection(f.page("a"),
                            QJsonObject { { "verdict", "PASS" },
                                          { "coverageState", "Submitted and indexed" },
                                          { "lastCrawlTime", "2026-12-14T20:01:02Z" } });
    GoogleRun::Plan plan = f.plan(GoogleRun::Action::Inspect);
    plan.urls = { f.page("a"), f.page("b"), QStringLiteral("https://elsewhere.example/c") };
    // The page on another site makes the outcome Rejected, but the two that belong to the property
    // are inspected all the same.
    QCOMPARE(f.go(plan), GoogleRun::Outcome::Rejected); // the page elsewhere
    QCOMPARE(f.inspected.size(), 2);
    QCOMPARE(f.inspected[0].verdictWords(), QStringLiteral("On Google"));
    QCOMPARE(f.inspected[0].lastCrawlTime,
             QDateTime(QDate(2026, 12, 14), QTime(20, 1, 2), Qt::UTC));
    QCOMPARE(f.inspected[1].coverageState, QStringLiteral("URL is unknown to Google"));
    QCOMPARE(f.standIn.requestsTo("/v1/").size(), 2);
    // The refused page was not sent and costs nothing: 2000 - 2 = 1998.
    QCOMPARE(f.run->result().leftToday, 1998);
    QVERIFY2(f.history->error().isEmpty(), qPrintable(f.history->error()));

    // Within 24 hours nothing is asked again.
    plan.urls = { f.page("a"), f.page("b") };
    // 23 hours after the first check both pages still count as recent, so the run ends as Done
    // with no new request.
    f.now = f.now.addSecs(23 * 3600);
    QCOMPARE(f.go(plan), GoogleRun::Outcome::Done);
    QCOMPARE(f.standIn.requestsTo("/v1/").size(), 2);
    QCOMPARE(f.run->result().recent, 2);
    QVERIFY(f.run->result().message.contains(QLatin1String("checked in the last 24 hours")));

    // Overrides the 24-hour rule, so both pages are asked again and the count goes from 2 to 4.
    // These answers also become the latest ones in the history.
    plan.again = true;
    QCOMPARE(f.go(plan), GoogleRun::Outcome::Done);
    QCOMPARE(f.standIn.requestsTo("/v1/").size(), 4);

    // The history holds each result.
    QCOMPARE(f.history->lastInspection(f.standIn.sitePrefix(), f.page("a")).isValid(), true);
    plan.again = false;
    // The forced check took place at hour 23, so this is 25 hours after it and 48 after the first.
    // Both pages are due again, and 4 + 2 = 6 requests.
    f.now = f.now.addSecs(25 * 3600);
    QCOMPARE(f.go(plan), GoogleRun::Outcome::Done);
    QCOMPARE(f.standIn.requestsTo("/v1/").size(), 6);
}

void tst_GoogleRun::inspectionStopsAtTheDaysQuota()
{
    Fixture f(m_account);
    f.standIn.addSite(f.standIn.sitePrefix(), QStringLiteral("siteOwner"));
    // The quota row is stored under this day, taken from the same time that the run will see.
    const QDate day = InspectionQuota::quotaDay(f.now);
    {
        // 1,998 inspections were made earlier on the same quota day.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(f.dir.filePath(QStringLiteral("quorvel.sqlite")));
        QVERIFY(db.open());
        QSqlQuery query(db);
        query.prepare(
            QStringLiteral("INSERT INTO google_quota (property, day, used) VALUES (?, ?, 1998)"));
        query.addBindValue(f.standIn.sitePrefix());
        query.addBindValue(day.toString(Qt::ISODate));
        QVERIFY(query.exec());
        query.finish();
        db.close();
    }
    // Qt wants no QSqlDatabase or QSqlQuery object left on a connection when it is removed, which
    // is why both live in the block above.
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));

    GoogleRun::Plan plan = f.plan(GoogleRun::Action::Inspect);
    plan.urls = { f.page("1"), f.page("2"), f.page("3"), f.page("4"), f.page("5") };
    // With 1998 used, 2000 - 1998 = 2 pages can still be asked, and 5 - 2 = 3 are left over.
    QCOMPARE(f.go(plan), GoogleRun::Outcome::Later);
    QCOMPARE(f.inspected.size(), 2);
    QCOMPARE(f.run->result().leftOver, 3);
    QCOMPARE(f.run->result().leftToday, 0);
    QVERIFY2(f.run->result().message.contains(QLatin1String("3 URLs are left for tomorrow")),
             qPrintable(f.run->result().message));
    QCOMPARE(f.history->inspectionsUsed(f.standIn.sitePrefix(), day), 2000);

    // The next run that day asks nothing.
    QCOMPARE(f.go(plan), GoogleRun::Outcome::Later);
    // Pages 1 and 2 are recent by now and the other three have no quota left, so the number of
    // requests stays at 2.
    QCOMPARE(f.standIn.requestsTo("/v1/").size(), 2);
    // Another property's count is its own.
    QCOMPARE(f.history->inspectionsUsed(QStringLiteral("sc-domain:example.org"), day), 0);
}

void tst_GoogleRun::inspectionStopsAtFirst429()
{
    Fixture f(m_account);
    f.standIn.addSite(f.standIn.sitePrefix(), QStringLiteral("siteOwner"));
    // Overrides are used up in the order they were added, one for each request: the first page
    // gets an answer and the second the 429.
    f.standIn.addOverride({ "/v1/urlInspection", "200 OK",
                            R"({"inspectionResult":{"indexStatusResult":{"verdict":"PASS"}}})" });
    f.standIn.addOverride(
        { "/v1/urlInspection", "429 Too Many Requests",
          R"({"error":{"code":429,"message":"Quota exceeded for quota metric 'Inspections'.","status":"RESOURCE_EXHAUSTED"}})" });
    GoogleRun::Plan plan = f.plan(GoogleRun::Action::Inspect);
    plan.urls = { f.page("1"), f.page("2"), f.page("3"), f.page("4") };
    QCOMPARE(f.go(plan), GoogleRun::Outcome::Later);
    // The 429 is not tried again, unlike a 503, and pages 3 and 4 are never sent.
    QCOMPARE(f.standIn.requestsTo("/v1/").size(), 2);
    QCOMPARE(f.inspected.size(), 1);
    // The page that met the 429 counts as not done: 4 - 1 = 3.
    QCOMPARE(f.run->result().leftOver, 3);
    QVERIFY2(f.run->result().message.contains(QLatin1String("Quota exceeded")),
             qPrintable(f.run->result().message));
    QVERIFY(f.run->result().message.contains(QLatin1String("3 URLs are left for later")));
}

void tst_GoogleRun::serverErrorIsRetriedOnce_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("outcome");
    // One failure is made good by the repeat; a second one ends the run as Later, meaning that it
    // may work another time.
    QTest::newRow("one 503") << 1 << int(GoogleRun::Outcome::Done);
    QTest::newRow("two 503") << 2 << int(GoogleRun::Outcome::Later);
}

void tst_GoogleRun::serverErrorIsRetriedOnce()
{
    QFETCH(int, failures);
    QFETCH(int, outcome);
    Fixture f(m_account);
    f.standIn.addSite(f.standIn.sitePrefix(), QStringLiteral("siteOwner"));
    f.standIn.setSitemapsAnswer(R"({"sitemap":[{"path":"x"}]})");
    for (int i = 0; i < failures; ++i) {
        // Each override fails one request. The trailing slash in the path matters: it matches the
        // call for the sitemaps and not the list of sites, so the property is still found.
        f.standIn.addOverride(
            { "/webmasters/v3/sites/", "503 Service Unavailable",
              R"({"error":{"code":503,"message":"The service is currently unavailable.","status":"UNAVAILABLE"}})" });
    }
    QCOMPARE(int(f.go(f.plan(GoogleRun::Action::Status))), outcome);
    // Two requests in both rows: with one failure 1 + 1 for the good repeat, with two failures 2 +
    // 0, as no third try is made.
    QCOMPARE(f.standIn.requestsTo("/webmasters/v3/sites/").size(),
             std::min(failures, 2) + (failures < 2 ? 1 : 0));
}

void tst_GoogleRun::refusals_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("words");
    // This row and the next both answer 403 and differ in the "reason" field, so the status code
    // alone cannot tell which words to show. The answer has only the project's number, while the
    // expected words have its name, which must therefore come from elsewhere.
    QTest::newRow("api not enabled")
        << QByteArray("/webmasters/v3/sites") << QByteArray("403 Forbidden")
        << QByteArray(
               R"({"error":{"code":403,"message":"Google Search Console API has not been used in project 424242 before or it is disabled. Enable it by visiting https://console.developers.google.com/apis/api/searchconsole.googleapis.com/overview?project=424242 then retry.","status":"PERMISSION_DENIED","details":[{"@type":"type.googleapis.com/google.rpc.ErrorInfo","reason":"SERVICE_DISABLED","domain":"googleapis.com"}]}})")
        << "The Google Search Console API is not enabled in the Google Cloud project quorvel-test";
    QTest::newRow("scopes")
        << QByteArray("/webmasters/v3/sites") << QByteArray("403 Forbidden")
        << QByteArray(
               R"({"error":{"code":403,"message":"Request had insufficient authentication scopes.","status":"PERMISSION_DENIED","details":[{"@type":"type.googleapis.com/google.rpc.ErrorInfo","reason":"ACCESS_TOKEN_SCOPE_INSUFFICIENT"}]}})")
        << "lacks the scope https://www.googleapis.com/auth/webmasters";
    QTest::newRow("401")
        << QByteArray("/webmasters/v3/sites") << QByteArray("401 Unauthorized")
        << QByteArray(
               R"({"error":{"code":401,"message":"Request had invalid authentication credentials.","status":"UNAUTHENTICATED"}})")
        << "Google did not accept the sign-in of announcer@quorvel-test.iam.gserviceaccount.com";
    // The token address answers in another form than the API: "error" is a plain string beside
    // "error_description", and the description is passed on to the user.
    QTest::newRow("deleted account")
        << QByteArray("/token") << QByteArray("400 Bad Request")
        << QByteArray(
               R"({"error":"invalid_grant","error_description":"Invalid grant: account not found"})")
        << "Google refused the sign-in of announcer@quorvel-test.iam.gserviceaccount.com: Invalid "
           "grant: account not found.";
}

void tst_GoogleRun::refusals()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, words);
    Fixture f(m_account);
    f.standIn.addSite(f.standIn.sitePrefix(), QStringLiteral("siteOwner"));
    f.standIn.addOverride({ path, status, body });
    // The override answers one request only, so a run that tried again would get past it and not
    // end as Refused.
    QCOMPARE(f.go(f.plan(GoogleRun::Action::Status)), GoogleRun::Outcome::Refused);
    QVERIFY2(f.run->result().message.contains(words), qPrintable(f.run->result().message));
}

void tst_GoogleRun::plainHttpApiIsRefusedBeforeAnyCall()
{
    Fixture f(m_account);
    // The new run shares the session and history of the Fixture but has none of its handlers; go()
    // still works, as it reads the result from the run itself.
    f.run = std::make_unique<GoogleRun>(
        *f.session, QUrl(QStringLiteral("http://searchconsole.example")), f.history.get(), f.clock);
    QCOMPARE(f.go(f.plan(GoogleRun::Action::Status)), GoogleRun::Outcome::BadInput);
    QVERIFY(f.run->result().message.contains(QLatin1String("must be an https address")));
    // The address is judged before the sign-in, so not even a token is asked for.
    QVERIFY(f.standIn.requests().isEmpty());
}

void tst_GoogleRun::cancelStopsAtOnce()
{
    Fixture f(m_account);
    f.standIn.addSite(f.standIn.sitePrefix(), QStringLiteral("siteOwner"));
    GoogleRun::Plan plan = f.plan(GoogleRun::Action::Inspect);
    plan.urls = { f.page("1"), f.page("2"), f.page("3") };
    // go() is not used here, because the test has to cancel in the middle and count how often
    // finished comes.
    QSignalSpy finished(f.run.get(), &GoogleRun::finished);
    // Cancels from inside the run's own signal, so the run has to cope with being stopped while it
    // reports a page. The Fixture's handler was connected earlier and has already noted that page.
    QObject::connect(f.run.get(), &GoogleRun::pageInspected, f.run.get(),
                     [&f] { f.run->cancel(); });
    f.run->start(plan);
    QVERIFY(finished.wait(kRunTimeoutMs));
    QCOMPARE(f.run->result().outcome, GoogleRun::Outcome::Cancelled);
    QCOMPARE(f.inspected.size(), 1);
    // One of the three pages was done before the stop: 3 - 1 = 2.
    QCOMPARE(f.run->result().leftOver, 2);
    const qsizetype asked = f.standIn.requests().size();
    // Nothing more goes out afterwards, not even from events already queued.
    QCoreApplication::processEvents();
    QCOMPARE(f.standIn.requests().size(), asked);
    // Cancelling must report the end once, and the queued events must not report it again.
    QCOMPARE(finished.size(), 1);
}

void tst_GoogleRun::noSecretInAnyOutput()
{
    // Two runs with the right key and one with a key Google does not know: the words of all of
    // them and the history file hold no key, assertion or token.
    const TestServiceAccount stranger = TestServiceAccount::make();
    QStringList said;
    QByteArray historyBytes;
    QList<QByteArray> secrets;
    {
        Fixture f(m_account);
        f.standIn.addSite(f.standIn.sitePrefix(), QStringLiteral("siteOwner"));
        GoogleRun::Plan plan = f.plan(GoogleRun::Action::Inspect);
        plan.urls = { f.page("a") };
        QCOMPARE(f.go(plan), GoogleRun::Outcome::Done);
        QCOMPARE(f.go(f.plan(GoogleRun::Action::Submit)), GoogleRun::Outcome::Done);
        said += f.said;
        secrets += f.standIn.secretsSeen();
        // Closes the database, so that what it holds is on disk before the file is read. The run
        // still has the plain pointer to this history, so nothing more may be started in this
        // Fixture.
        f.history.reset();
        QFile file(f.dir.filePath(QStringLiteral("quorvel.sqlite")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        historyBytes = file.readAll();
        QFile wal(f.dir.filePath(QStringLiteral("quorvel.sqlite-wal")));
        // SQLite normally deletes this side file when the last connection closes, so it is read
        // only if it is there.
        if (wal.open(QIODevice::ReadOnly))
            historyBytes += wal.readAll();
    }
    {
        Fixture f(m_account, &stranger);
        f.standIn.addSite(f.standIn.sitePrefix(), QStringLiteral("siteOwner"));
        QCOMPARE(f.go(f.plan(GoogleRun::Action::Status)), GoogleRun::Outcome::Refused);
        QCOMPARE(f.run->result().message,
                 QStringLiteral("Google refused the service account's key: Invalid JWT Signature. "
                                "The key may have been deleted or replaced."));
        QCOMPARE(f.standIn.badSignatures(), 1);
        said += f.said;
        secrets += f.standIn.secretsSeen();
    }
    // Makes sure that the loop below has something to look for; with an empty list it would pass
    // without checking anything.
    QVERIFY(secrets.size() >= 3); // two assertions, a token, the refused assertion
    const QByteArray text = said.join(QLatin1Char('\n')).toUtf8();
    QVERIFY(historyBytes.contains("URL is unknown to Google")); // the file was read whole
    for (const QByteArray &secret : std::as_const(secrets)) {
        // A piece of the signature or token in the middle is enough to tell a leak.
        const QByteArray piece = secret.right(24);
        QVERIFY2(!text.contains(piece), piece.constData());
        QVERIFY2(!historyBytes.contains(piece), piece.constData());
    }
    const TestServiceAccount *accounts[] = { &m_account, &stranger };
    for (const TestServiceAccount *account : accounts) {
        const QByteArray keyLine = account->privateKeyPem.split('\n').value(3);
        // The fourth line lies within the encoded key, where a full PEM line has 64 characters.
        // The length check rules out a short or empty line, which would prove little.
        QVERIFY(keyLine.size() > 40);
        QVERIFY(!text.contains(keyLine));
        QVERIFY(!historyBytes.contains(keyLine));
    }
}

// No widgets are used, so a QCoreApplication is enough; it still provides the event loop that the
// network calls and signal spies need.
QTEST_GUILESS_MAIN(tst_GoogleRun)
#include "tst_googlerun.moc"
