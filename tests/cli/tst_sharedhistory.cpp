#include "../indexnow/EndpointServer.h"
#include "history/SubmissionHistory.h"
#include "support/TestPostgres.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// "quorvel indexnow" with the history elsewhere than beside profiles.txt: a file named by
// --history or QUORVEL_HISTORY, or a database on a PostgreSQL server, as a team or a CI job
// shares it. The program is run as a script would run it; every run names its history, so the
// one beside the program in the build tree is never touched.

namespace {

// The program runs under the sanitizers on a busy machine; a run of 20,000 URLs takes seconds.
constexpr int kProcessTimeoutMs = 120000;

const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef");

struct Result
{
    int exitCode = -1;
    QString out;
    QString err;
};

} // namespace

class tst_SharedHistory : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void historyIsChosen_data();
    void historyIsChosen();
    void serverProblemsStopBeforeAnyPost_data();
    void serverProblemsStopBeforeAnyPost();
    void twoRunsAtOnceSendEachUrlOnce_data() { bothDatabases(); }
    void twoRunsAtOnceSendEachUrlOnce();
    void killedRunsClaimsExpire_data() { bothDatabases(); }
    void killedRunsClaimsExpire();
    void lostConnectionStopsTheRun();

private:
    // A column "server": the history in an SQLite file of the test's folder, or in a database of
    // the test's own on the throwaway PostgreSQL server.
    static void bothDatabases();
    // The --history of the row in hand.
    QString history();
    // Runs a statement in the row's history through a connection of the test's own, and gives
    // the first value it returns.
    QVariant sql(const QString &statement);
    // A --urls file of `count` pages of the site, /p0 to /p<count - 1>.
    QString urlFile(int count) const;
    // Every URL the engine was sent, with how often.
    static QHash<QString, int> timesSent(const QList<EndpointServer::Request> &requests);

    QProcessEnvironment environment() const;
    void start(QProcess &process, const QStringList &arguments,
               const QProcessEnvironment &environment) const;
    static Result wait(QProcess &process);
    Result run(const QStringList &arguments, const QProcessEnvironment &environment) const;
    // "indexnow --site <the local site> --endpoint <the local engine> --key KEY ...".
    QStringList indexNow(const QStringList &more) const;
    QString siteUrl(const QString &path) const { return m_site->address(path); }

    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<EndpointServer> m_site;
    std::unique_ptr<EndpointServer> m_engine;
    std::unique_ptr<TestPostgres> m_server;
};

void tst_SharedHistory::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    QVERIFY(QDir(m_folder->path()).mkpath(QStringLiteral("home")));
    m_site = std::make_unique<EndpointServer>();
    QVERIFY(m_site->listen());
    m_engine = std::make_unique<EndpointServer>();
    QVERIFY(m_engine->listen());
}

void tst_SharedHistory::cleanup()
{
    m_server.reset();
    m_engine.reset();
    m_site.reset();
    m_folder.reset();
}

QProcessEnvironment tst_SharedHistory::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString home = QDir(m_folder->path()).filePath(QStringLiteral("home"));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                              HistoryLocation::kEnvironmentVariable, "PGPASSWORD" })
        environment.remove(QString::fromLatin1(name));
    return environment;
}

void tst_SharedHistory::start(QProcess &process, const QStringList &arguments,
                              const QProcessEnvironment &environment) const
{
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(QUORVEL_BINARY), arguments);
}

Result tst_SharedHistory::wait(QProcess &process)
{
    if (process.state() != QProcess::NotRunning) {
        QSignalSpy finished(&process, &QProcess::finished);
        if (!finished.wait(kProcessTimeoutMs))
            return {};
    }
    Result result;
    result.exitCode =
        process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

Result tst_SharedHistory::run(const QStringList &arguments,
                              const QProcessEnvironment &environment) const
{
    QProcess process;
    start(process, arguments, environment);
    return wait(process);
}

QStringList tst_SharedHistory::indexNow(const QStringList &more) const
{
    return QStringList { QStringLiteral("indexnow"),
                         QStringLiteral("--site"),
                         siteUrl({}),
                         QStringLiteral("--endpoint"),
                         m_engine->address(),
                         QStringLiteral("--key"),
                         kKey }
    + more;
}

void tst_SharedHistory::historyIsChosen_data()
{
    QTest::addColumn<QString>("option"); // --history; "" for none
    QTest::addColumn<QString>("variable"); // QUORVEL_HISTORY; "" for none
    QTest::addColumn<QString>("expected"); // where the key is kept: "option", "variable"

    QTest::newRow("file by option") << "option.sqlite"
                                    << ""
                                    << "option";
    QTest::newRow("file in the environment") << ""
                                             << "variable.sqlite"
                                             << "variable";
    QTest::newRow("the option wins") << "option.sqlite"
                                     << "variable.sqlite"
                                     << "option";
    QTest::newRow("server by option") << "server"
                                      << ""
                                      << "option";
    QTest::newRow("server in the environment") << ""
                                               << "server"
                                               << "variable";
    QTest::newRow("the option's file wins over a server") << "option.sqlite"
                                                          << "server"
                                                          << "option";
}

void tst_SharedHistory::historyIsChosen()
{
    QFETCH(QString, option);
    QFETCH(QString, variable);
    QFETCH(QString, expected);

    TestPostgres server;
    const auto place = [&](const QString &name) {
        return name == QLatin1String("server") ? server.url()
                                               : QDir(m_folder->path()).filePath(name);
    };
    if (option == QLatin1String("server") || variable == QLatin1String("server"))
        QVERIFY2(server.isValid(), qPrintable(server.error()));

    QProcessEnvironment environment = this->environment();
    if (!variable.isEmpty())
        environment.insert(QString::fromLatin1(HistoryLocation::kEnvironmentVariable),
                           place(variable));
    QStringList arguments = { QStringLiteral("indexnow"), QStringLiteral("--site"),
                              QStringLiteral("https://www.example.org"),
                              QStringLiteral("--new-key") };
    if (!option.isEmpty())
        arguments << QStringLiteral("--history") << place(option);
    const Result result = run(arguments, environment);
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    const QString key = result.out.trimmed();

    HistoryLocation where;
    QString error;
    QVERIFY(HistoryLocation::parse(place(expected == QLatin1String("option") ? option : variable),
                                   where, error));
    SubmissionHistory kept(where);
    QVERIFY2(kept.isOpen(), qPrintable(kept.error()));
    QCOMPARE(kept.keyForHost(QStringLiteral("www.example.org")), key);
    // The other place was not even made.
    const QString other = expected == QLatin1String("option") ? variable : option;
    if (other.endsWith(QLatin1String(".sqlite")))
        QVERIFY(!QFile::exists(place(other)));
    if (other == QLatin1String("server"))
        QCOMPARE(server.peek("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'").toInt(),
                 0);
}

void tst_SharedHistory::serverProblemsStopBeforeAnyPost_data()
{
    QTest::addColumn<QString>("history"); // "user:NAME" on the test server, or an address
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");

    QTest::newRow("no server there")
        << "postgresql://ci@%2Fnonexistent%2Fquorvel/x" << 75 << "cannot be reached";
    QTest::newRow("nothing on the port")
        << "postgresql://ci@127.0.0.1:1/x" << 75 << "cannot be reached";
    QTest::newRow("login refused") << "user:quorvel_refused" << 2 << "refused the connection";
    QTest::newRow("no password") << "user:quorvel_secret" << 2 << "refused the connection";
    QTest::newRow("tables may not be made") << "user:quorvel_reader" << 2 << "may not be created";
    QTest::newRow("password in the address")
        << "postgresql://ci:hunter2-secret@127.0.0.1/x" << 2 << "~/.pgpass or PGPASSWORD";
}

void tst_SharedHistory::serverProblemsStopBeforeAnyPost()
{
    QFETCH(QString, history);
    QFETCH(int, exitCode);
    QFETCH(QString, says);

    TestPostgres server;
    QVERIFY2(server.isValid(), qPrintable(server.error()));
    if (history.startsWith(QLatin1String("user:")))
        history = server.url(history.mid(5));
    m_site->queue("200 OK", kKey.toUtf8());
    const Result result =
        run(indexNow({ QStringLiteral("--history"), history, siteUrl(QStringLiteral("/a")) }),
            environment());
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(result.err.contains(says), qPrintable(result.err));
    QVERIFY2(!result.err.contains(QLatin1String("hunter2")), qPrintable(result.err));
    QVERIFY(result.out.isEmpty());
    // Nothing was asked of the site, nothing posted.
    QVERIFY(m_site->requests().isEmpty());
    QVERIFY(m_engine->requests().isEmpty());
}

void tst_SharedHistory::bothDatabases()
{
    QTest::addColumn<bool>("server");
    QTest::newRow("SQLite") << false;
    QTest::newRow("PostgreSQL") << true;
}

QString tst_SharedHistory::history()
{
    QFETCH(bool, server);
    if (!server)
        return QDir(m_folder->path()).filePath(QStringLiteral("shared.sqlite"));
    if (!m_server)
        m_server = std::make_unique<TestPostgres>();
    if (!m_server->isValid())
        qWarning("The test server cannot be used: %s", qPrintable(m_server->error()));
    return m_server->url();
}

QVariant tst_SharedHistory::sql(const QString &statement)
{
    if (m_server)
        return m_server->peek(statement);
    QVariant value;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("test-sql"));
        db.setDatabaseName(QDir(m_folder->path()).filePath(QStringLiteral("shared.sqlite")));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(statement) && query.next())
                value = query.value(0);
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("test-sql"));
    return value;
}

QString tst_SharedHistory::urlFile(int count) const
{
    const QString path = QDir(m_folder->path()).filePath(QStringLiteral("urls.txt"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    QByteArray lines;
    for (int i = 0; i < count; ++i)
        lines += siteUrl(QStringLiteral("/p%1").arg(i)).toUtf8() + '\n';
    file.write(lines);
    return path;
}

QHash<QString, int> tst_SharedHistory::timesSent(const QList<EndpointServer::Request> &requests)
{
    QHash<QString, int> times;
    for (const EndpointServer::Request &request : requests) {
        const QJsonArray list = QJsonDocument::fromJson(request.body)
                                    .object()
                                    .value(QStringLiteral("urlList"))
                                    .toArray();
        for (const QJsonValue &url : list)
            ++times[url.toString()];
    }
    return times;
}

void tst_SharedHistory::twoRunsAtOnceSendEachUrlOnce()
{
    const QString shared = history();
    const QString list = urlFile(20000);
    QVERIFY(!list.isEmpty());
    m_site->queue("200 OK", kKey.toUtf8());
    m_site->queue("200 OK", kKey.toUtf8());

    const QStringList arguments =
        indexNow({ QStringLiteral("--history"), shared, QStringLiteral("--urls"), list });
    // The engine holds its answers until both runs have posted, so that they are under way at
    // the same time whatever their start-up takes.
    m_engine->setHolding(true);
    QProcess first;
    QProcess second;
    start(first, arguments, environment());
    start(second, arguments, environment());
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->requests().size(), 2, kProcessTimeoutMs);
    m_engine->setHolding(false);
    m_engine->answerHeld();
    const Result one = wait(first);
    const Result two = wait(second);
    QVERIFY2(one.exitCode == 0, qPrintable(one.err));
    QVERIFY2(two.exitCode == 0, qPrintable(two.err));

    const QHash<QString, int> times = timesSent(m_engine->requests());
    QCOMPARE(times.size(), 20000);
    for (auto it = times.cbegin(); it != times.cend(); ++it)
        QVERIFY2(it.value() == 1,
                 qPrintable(it.key() + QStringLiteral(" was sent twice:\n") + one.err + two.err));
    QCOMPARE(sql("SELECT count(*) FROM sent_urls WHERE status = 200").toInt(), 20000);
    QCOMPARE(sql("SELECT count(*) FROM claims").toInt(), 0);
}

void tst_SharedHistory::killedRunsClaimsExpire()
{
    const QString shared = history();
    const QString list = urlFile(20000);
    QVERIFY(!list.isEmpty());
    for (int i = 0; i < 4; ++i)
        m_site->queue("200 OK", kKey.toUtf8());
    const QStringList arguments =
        indexNow({ QStringLiteral("--history"), shared, QStringLiteral("--urls"), list });

    // The first post is received; the run is killed while the engine holds its answer to the
    // second.
    m_engine->setHolding(true);
    QProcess killed;
    start(killed, arguments, environment());
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->requests().size(), 1, kProcessTimeoutMs);
    m_engine->answerHeld();
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->requests().size(), 2, kProcessTimeoutMs);
    killed.kill();
    QVERIFY(killed.waitForFinished(kProcessTimeoutMs));
    m_engine->setHolding(false);
    QCOMPARE(sql("SELECT count(*) FROM claims").toInt(), 10000);

    // Within ten minutes its claims stand: the second half is left out, and said so, while a
    // new page goes out.
    const Result soon =
        run(arguments + QStringList { siteUrl(QStringLiteral("/new")) }, environment());
    QVERIFY2(soon.exitCode == 0, qPrintable(soon.err));
    QVERIFY2(soon.out.contains(QLatin1String(": 1 URL: Received.")), qPrintable(soon.out));
    QVERIFY2(soon.err.contains(QLatin1String(
                 "quorvel indexnow: 10000 URLs left out: being sent by another run.\n")),
             qPrintable(soon.err));
    QCOMPARE(m_engine->requests().size(), 3);
    QCOMPARE(timesSent({ m_engine->requests().last() }).keys(),
             QList<QString> { siteUrl(QStringLiteral("/new")) });
    // With nothing else to send, that is all there is to say.
    const Result again = run(arguments, environment());
    QVERIFY2(again.exitCode == 0, qPrintable(again.err));
    QVERIFY2(again.err.contains(QLatin1String("Nothing new to announce: 10000 URLs received less "
                                              "than 24 hours ago, 10000 URLs being sent by "
                                              "another run.")),
             qPrintable(again.err));
    QCOMPARE(m_engine->requests().size(), 3);

    // Its claims aged past the expiry: the next run sends the rest.
    const qint64 expiry = std::chrono::milliseconds(SubmissionHistory::kClaimExpiry).count();
    sql(QStringLiteral("UPDATE claims SET claimed_at = claimed_at - %1").arg(expiry + 1000));
    const Result later = run(arguments, environment());
    QVERIFY2(later.exitCode == 0, qPrintable(later.err));
    QVERIFY2(later.out.contains(QLatin1String("10000 URLs: Received.")), qPrintable(later.out));
    QCOMPARE(m_engine->requests().size(), 4);

    // The post the killed run never heard back about went again; every URL was answered once.
    const QList<EndpointServer::Request> &requests = m_engine->requests();
    QCOMPARE(requests[3].body, requests[1].body);
    const QHash<QString, int> times = timesSent({ requests[0], requests[2], requests[3] });
    QCOMPARE(times.size(), 20001);
    for (auto it = times.cbegin(); it != times.cend(); ++it)
        QVERIFY2(it.value() == 1, qPrintable(it.key() + QStringLiteral(" was sent twice")));
    QCOMPARE(sql("SELECT count(*) FROM sent_urls WHERE status = 200").toInt(), 20001);
    QCOMPARE(sql("SELECT count(*) FROM claims").toInt(), 0);
}

void tst_SharedHistory::lostConnectionStopsTheRun()
{
    TestPostgres server;
    QVERIFY2(server.isValid(), qPrintable(server.error()));
    const QString list = urlFile(25000);
    QVERIFY(!list.isEmpty());
    m_site->queue("200 OK", kKey.toUtf8());

    m_engine->setHolding(true);
    QProcess process;
    start(process,
          indexNow({ QStringLiteral("--history"), server.url(), QStringLiteral("--urls"), list }),
          environment());
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->requests().size(), 1, kProcessTimeoutMs);
    m_engine->answerHeld();
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->requests().size(), 2, kProcessTimeoutMs);
    // While the engine holds the second post, the server ends the run's connection.
    const QString runs = QStringLiteral("FROM pg_stat_activity WHERE datname = current_database()"
                                        " AND application_name = 'quorvel'");
    QVERIFY(server.exec(QStringLiteral("SELECT pg_terminate_backend(pid) ") + runs));
    QTRY_COMPARE(server.peek(QStringLiteral("SELECT count(*) ") + runs).toInt(), 0);
    m_engine->answerHeld();

    const Result result = wait(process);
    QCOMPARE(result.exitCode, 75);
    const QString says = QStringLiteral("quorvel indexnow: the connection to the history %1 was "
                                        "lost; the run stopped before its next post.\n")
                             .arg(server.url());
    QVERIFY2(result.err.endsWith(says), qPrintable(result.err));
    // The third post never went.
    QCOMPARE(m_engine->requests().size(), 2);
    // The first post, received and recorded, stays; nothing is recorded of the rest.
    QCOMPARE(server.peek("SELECT count(*) FROM sent_urls").toInt(), 10000);
    QCOMPARE(server
                 .peek(QStringLiteral("SELECT count(*) FROM sent_urls WHERE url = '%1'")
                           .arg(siteUrl(QStringLiteral("/p9999"))))
                 .toInt(),
             1);
}

QTEST_GUILESS_MAIN(tst_SharedHistory)
#include "tst_sharedhistory.moc"
