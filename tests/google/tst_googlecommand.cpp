#include "history/SubmissionHistory.h"
#include "support/ProgramCopy.h"
#include "support/GoogleStandIn.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>


namespace {

// The program runs under the sanitizers on a busy machine; starting it takes a few seconds at
// most, never this long.
constexpr int kProcessTimeoutMs = 60000;

struct Result
{
    int exitCode = -1;
    QString out;
    QString err;
};

} // namespace

// "quorvel google" as a deploy script runs it: a copy of the program whose engines.json points
// Google's API at the local stand-in, a key file made at test time, and no display.
class tst_GoogleCommand : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void submitReportsEachSitemap();
    void statusPrintsJsonLines();
    void inspectAndTheTwentyFourHourRule();
    void credentialsFromTheEnvironment();
    void exitCodes_data();
    void exitCodes();
    void helpCoversTheCommand();
    void noSecretInAnyOutput();

private:
    Result run(const QStringList &arguments, bool withKey = true);
    QString keyPath() const { return m_dir->filePath(QStringLiteral("key.json")); }
    QString page(const QString &path) const { return m_standIn->sitePrefix() + path; }
    QString site() const { return m_standIn->sitePrefix().chopped(1); }

    TestServiceAccount m_account;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<GoogleStandIn> m_standIn;
    QString m_program;
    QProcessEnvironment m_environment;
    QList<Result> m_results; // every run of the test, for the secret check
};

void tst_GoogleCommand::initTestCase()
{
    m_account = TestServiceAccount::make();
    QVERIFY(!m_account.privateKeyPem.isEmpty());
}

void tst_GoogleCommand::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_standIn = std::make_unique<GoogleStandIn>(m_account);
    QVERIFY(m_standIn->listen());
    m_program = copyProgramInto(m_dir->path());
    QVERIFY(!m_program.isEmpty());

    QFile engines(m_dir->filePath(QStringLiteral("engines.json")));
    QVERIFY(engines.open(QIODevice::WriteOnly));
    engines.write(
        QJsonDocument(
            QJsonObject { { "google", QJsonObject { { "api", m_standIn->base().toString() } } } })
            .toJson());
    engines.close();
    QFile key(keyPath());
    QVERIFY(key.open(QIODevice::WriteOnly));
    key.write(m_account.keyFile(m_standIn->tokenUri()));
    key.close();

    m_environment = QProcessEnvironment::systemEnvironment();
    for (const char *name :
         { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "GOOGLE_APPLICATION_CREDENTIALS" })
        m_environment.remove(QString::fromLatin1(name));
    m_environment.insert(QStringLiteral("HOME"), m_dir->filePath(QStringLiteral("home")));
}

void tst_GoogleCommand::cleanup()
{
    m_standIn.reset();
    m_dir.reset();
}

Result tst_GoogleCommand::run(const QStringList &arguments, bool withKey)
{
    QProcess process;
    QSignalSpy finished(&process, &QProcess::finished);
    process.setProcessEnvironment(m_environment);
    QStringList all = QStringList { QStringLiteral("google") } + arguments;
    if (withKey)
        all << QStringLiteral("--credentials") << keyPath();
    process.start(m_program, all);
    Result result;
    if (!finished.wait(kProcessTimeoutMs))
        return result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    m_results.append(result);
    return result;
}

void tst_GoogleCommand::submitReportsEachSitemap()
{
    m_standIn->addSite(m_standIn->sitePrefix(), QStringLiteral("siteOwner"));
    m_standIn->setRobots("Sitemap: /sitemap-pages.xml\nSitemap: /sitemap-news.xml\n");
    const Result result = run({ QStringLiteral("submit"), QStringLiteral("--site"), site() });
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out,
             QStringLiteral("Submitted to Google: %1\nSubmitted to Google: %2\n")
                 .arg(page("sitemap-pages.xml"), page("sitemap-news.xml")));
    QCOMPARE(result.err, QString());
    QCOMPARE(m_standIn->grants(), 1);
}

void tst_GoogleCommand::statusPrintsJsonLines()
{
    m_standIn->addSite(m_standIn->sitePrefix(), QStringLiteral("siteOwner"));
    m_standIn->setSitemapsAnswer(R"({"sitemap":[
        {"path":"https://www.example.org/sitemap.xml","lastSubmitted":"2026-12-01T10:00:00Z",
         "lastDownloaded":"2026-12-02T08:30:00Z","isPending":false,"isSitemapsIndex":false,
         "type":"sitemap","warnings":"1","errors":"0",
         "contents":[{"type":"web","submitted":"120","indexed":"0"},{"type":"image","submitted":"3"}]},
        {"path":"https://www.example.org/news.xml","lastSubmitted":"2026-12-03T00:00:00Z","isPending":true}]})");
    Result result = run({ QStringLiteral("status"), QStringLiteral("--site"), site() });
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(
        result.out,
        QStringLiteral("https://www.example.org/sitemap.xml: submitted 2026-12-01 10:00 UTC, read "
                       "by Google 2026-12-02 08:30 UTC, 123 URLs (120 web, 3 image), 0 errors, "
                       "1 warnings\n"
                       "https://www.example.org/news.xml: submitted 2026-12-03 00:00 UTC, Google "
                       "has not read it yet, pending, URLs not counted yet, errors not counted, "
                       "warnings not counted\n"));

    result = run(
        { QStringLiteral("status"), QStringLiteral("--site"), site(), QStringLiteral("--json") });
    QCOMPARE(result.exitCode, 0);
    const QStringList lines = result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    const QJsonObject first = QJsonDocument::fromJson(lines[0].toUtf8()).object();
    QCOMPARE(first.value("urls").toInteger(), 123);
    QCOMPARE(first.value("lastDownloaded").toString(), QStringLiteral("2026-12-02T08:30:00Z"));
    const QJsonObject second = QJsonDocument::fromJson(lines[1].toUtf8()).object();
    QVERIFY(second.value("lastDownloaded").isNull());
    QVERIFY(second.value("errors").isNull());
    QCOMPARE(second.value("isPending").toBool(), true);
}

void tst_GoogleCommand::inspectAndTheTwentyFourHourRule()
{
    m_standIn->addSite(QStringLiteral("sc-domain:127.0.0.1"), QStringLiteral("siteRestrictedUser"));
    m_standIn->addSite(m_standIn->sitePrefix(), QStringLiteral("siteFullUser"));
    m_standIn->setInspection(page("a"),
                             QJsonObject { { "verdict", "PASS" },
                                           { "coverageState", "Submitted and indexed" },
                                           { "lastCrawlTime", "2026-12-14T20:01:02Z" },
                                           { "googleCanonical", page("a") } });
    m_standIn->setInspection(page("b"),
                             QJsonObject { { "verdict", "NEUTRAL" },
                                           { "coverageState", "Excluded by ‘noindex’ tag" },
                                           { "indexingState", "BLOCKED_BY_META_TAG" },
                                           { "googleCanonical", page("c") } });
    QFile list(m_dir->filePath(QStringLiteral("pages.txt")));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write((page("b") + QStringLiteral("\n\n# comment\n")).toUtf8());
    list.close();
    const QStringList arguments {
        QStringLiteral("inspect"), QStringLiteral("--site"), site(), page("a"),
        QStringLiteral("--urls"),  list.fileName()
    };
    Result result = run(arguments);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(
        result.out,
        page("a")
            + QStringLiteral(
                ": On Google (Submitted and indexed); last crawled 2026-12-14 20:01 UTC\n")
            + page("b")
            + QStringLiteral(": Not on Google (Excluded by ‘noindex’ tag); never crawled; Google's "
                             "canonical: %1; a noindex meta tag keeps it off Google\n")
                  .arg(page("c")));

    // Asked again within a day, nothing goes to Google, and the run still succeeds.
    result = run(arguments);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, QString());
    QVERIFY2(result.err.contains(QLatin1String("Every URL was checked in the last 24 hours")),
             qPrintable(result.err));
    QVERIFY(result.err.contains(QLatin1String("1998 inspections left today")));
    QCOMPARE(m_standIn->requestsTo("/v1/").size(), 2);

    result = run(arguments + QStringList { QStringLiteral("--again"), QStringLiteral("--json") });
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(m_standIn->requestsTo("/v1/").size(), 4);
    const QJsonObject first =
        QJsonDocument::fromJson(result.out.section(QLatin1Char('\n'), 0, 0).toUtf8()).object();
    QCOMPARE(first.value("verdict").toString(), QStringLiteral("PASS"));
    QCOMPARE(first.value("onGoogle").toString(), QStringLiteral("On Google"));
    QCOMPARE(first.value("lastCrawlTime").toString(), QStringLiteral("2026-12-14T20:01:02Z"));
}

void tst_GoogleCommand::credentialsFromTheEnvironment()
{
    m_standIn->addSite(m_standIn->sitePrefix(), QStringLiteral("siteOwner"));
    Result result = run({ QStringLiteral("submit"), QStringLiteral("--site"), site() }, false);
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.err.contains(
                 QLatin1String("--credentials FILE or set GOOGLE_APPLICATION_CREDENTIALS")),
             qPrintable(result.err));
    QVERIFY(m_standIn->requests().isEmpty());

    m_environment.insert(QStringLiteral("GOOGLE_APPLICATION_CREDENTIALS"), keyPath());
    result = run({ QStringLiteral("submit"), QStringLiteral("--site"), site() }, false);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, QStringLiteral("Submitted to Google: %1\n").arg(page("sitemap.xml")));
}

void tst_GoogleCommand::exitCodes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("permission");
    QTest::addColumn<QByteArray>("overridePath");
    QTest::addColumn<QByteArray>("overrideStatus");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("words");
    const QString owner = QStringLiteral("siteOwner");
    QTest::newRow("a refused sitemap")
        << QStringList { "submit", "--sitemap", "/a.xml" } << owner
        << QByteArray("/webmasters/v3/sites/http") << QByteArray("400 Bad Request") << 1
        << "Google refused the call (HTTP 400";
    QTest::newRow("unknown action") << QStringList { "sumbit" } << owner << QByteArray()
                                    << QByteArray() << 2 << "unknown action \"sumbit\"";
    QTest::newRow("bad date") << QStringList { "inspect", "--announced-since", "yesterday" }
                              << owner << QByteArray() << QByteArray() << 2
                              << "--announced-since must be a date";
    QTest::newRow("no property") << QStringList { "status" } << QString() << QByteArray()
                                 << QByteArray() << 3 << "may not act for";
    QTest::newRow("restricted submit")
        << QStringList { "submit" } << "siteRestrictedUser" << QByteArray() << QByteArray() << 3
        << "needs a Full user or an Owner";
    QTest::newRow("nothing announced")
        << QStringList { "inspect", "--announced-since", "2026-01-01" } << owner << QByteArray()
        << QByteArray() << 4 << "no page to check";
    QTest::newRow("no sitemaps known") << QStringList { "status" } << owner << QByteArray()
                                       << QByteArray() << 4 << "Google knows no sitemap";
    QTest::newRow("429") << QStringList { "inspect", "PAGE" } << owner << QByteArray("/v1/")
                         << QByteArray("429 Too Many Requests") << 75 << "try again later";
}

void tst_GoogleCommand::exitCodes()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, permission);
    QFETCH(QByteArray, overridePath);
    QFETCH(QByteArray, overrideStatus);
    QFETCH(int, exitCode);
    QFETCH(QString, words);
    if (!permission.isEmpty())
        m_standIn->addSite(m_standIn->sitePrefix(), permission);
    if (!overridePath.isEmpty())
        m_standIn->addOverride(
            { overridePath, overrideStatus, R"({"error":{"code":0,"message":"no"}})" });
    arguments.replaceInStrings(QStringLiteral("PAGE"), page("x"));
    const Result result = run(arguments + QStringList { QStringLiteral("--site"), site() });
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(result.err.contains(words), qPrintable(result.err));
}

void tst_GoogleCommand::helpCoversTheCommand()
{
    const Result result = run({ QStringLiteral("--help") }, false);
    QCOMPARE(result.exitCode, 0);
    for (const char *words : { "google submit|status|inspect", "GOOGLE_APPLICATION_CREDENTIALS",
                               "--announced-since", "75   try again later", "Examples:" })
        QVERIFY2(result.out.contains(QLatin1String(words)), words);
    for (const QString &line : result.out.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("  quorvel"))
            && !line.startsWith(QLatin1String("  GOOGLE_"))
            && !line.startsWith(QLatin1String("Usage:")))
            QVERIFY2(line.size() < 80, qPrintable(line));
    }
}

void tst_GoogleCommand::noSecretInAnyOutput()
{
    // Every run of this test so far, and one whose key Google refuses.
    m_standIn->addSite(m_standIn->sitePrefix(), QStringLiteral("siteOwner"));
    const Result good =
        run({ QStringLiteral("inspect"), QStringLiteral("--site"), site(), page("a") });
    QCOMPARE(good.exitCode, 0);
    QList<QByteArray> secrets = m_standIn->secretsSeen();
    QVERIFY(secrets.size() >= 2);

    const TestServiceAccount stranger = TestServiceAccount::make();
    QFile key(keyPath());
    QVERIFY(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
    key.write(stranger.keyFile(m_standIn->tokenUri()));
    key.close();
    const Result refused = run(
        { QStringLiteral("status"), QStringLiteral("--site"), site(), QStringLiteral("--json") });
    QCOMPARE(refused.exitCode, 3);
    QCOMPARE(refused.err,
             QStringLiteral("quorvel google: Google refused the service account's key: Invalid "
                            "JWT Signature. The key may have been deleted or replaced.\n"));
    secrets += m_standIn->secretsSeen();

    QByteArray history;
    for (const QString &name :
         { QStringLiteral("quorvel.sqlite"), QStringLiteral("quorvel.sqlite-wal") }) {
        QFile file(m_dir->filePath(name));
        if (file.open(QIODevice::ReadOnly))
            history += file.readAll();
    }
    QVERIFY(history.contains(keyPath().toUtf8())); // the path is kept, for the window
    QByteArray outputs = history;
    for (const Result &result : std::as_const(m_results))
        outputs += result.out.toUtf8() + result.err.toUtf8();
    for (const QByteArray &secret : std::as_const(secrets))
        QVERIFY2(!outputs.contains(secret.right(24)), secret.right(24).constData());
    const TestServiceAccount *accounts[] = { &m_account, &stranger };
    for (const TestServiceAccount *account : accounts) {
        for (const QByteArray &line : account->privateKeyPem.split('\n')) {
            if (line.size() > 40)
                QVERIFY(!outputs.contains(line));
        }
    }
}

QTEST_GUILESS_MAIN(tst_GoogleCommand)
#include "tst_googlecommand.moc"
