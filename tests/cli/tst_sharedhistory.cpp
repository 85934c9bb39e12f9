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

private:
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

QTEST_GUILESS_MAIN(tst_SharedHistory)
#include "tst_sharedhistory.moc"
