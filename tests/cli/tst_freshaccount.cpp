#include "../indexnow/EndpointServer.h"
#include "history/SubmissionHistory.h"
#include "startup/ProgramPlaces.h"
#include "system/DataFolder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// Quorvel as a new user meets it: installed (cmake --install into a prefix of the test's own, the
// layout a package has) and run on an account whose home holds nothing at all, so the data folder
// ~/.local/share/quorvel does not exist until the program makes it.

namespace {

// The installed program runs under the sanitizers on a busy machine; starting it may take a few
// seconds, installing a few more.
constexpr int kProcessTimeoutMs = 120000;

const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef");

struct Result
{
    int exitCode = -1;
    QString out;
    QString err;
};

mode_t currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

} // namespace

class tst_FreshAccount : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void commandLineKeepsKeyAndHistoryFromTheFirstRun();
    void windowLogicKeepsKeyFromTheFirstRun();
    void folderThatCannotBeMadeIsNamed_data();
    void folderThatCannotBeMadeIsNamed();
    void commandLineSaysTheNewKeyWasNotKept();

private:
    QString installedProgram() const { return m_prefix.filePath(QStringLiteral("bin/quorvel")); }
    // A home with nothing in it, and none of the XDG variables that would point elsewhere.
    QProcessEnvironment freshAccount(const QString &home) const;
    Result run(const QStringList &arguments, const QProcessEnvironment &environment);

    QTemporaryDir m_prefix;
    std::unique_ptr<QTemporaryDir> m_home;
};

void tst_FreshAccount::initTestCase()
{
    QVERIFY(m_prefix.isValid());
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(CMAKE_COMMAND),
                  { QStringLiteral("--install"), QStringLiteral(QUORVEL_BUILD_DIR),
                    QStringLiteral("--prefix"), m_prefix.path() });
    QVERIFY(install.waitForFinished(kProcessTimeoutMs));
    QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
             install.readAll().constData());
    QVERIFY(QFileInfo(installedProgram()).isExecutable());
    // The installed layout: the data in share/quorvel, nothing writable beside the program.
    QVERIFY(QFile::exists(m_prefix.filePath(QStringLiteral("share/quorvel/categ.txt"))));
}

void tst_FreshAccount::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    QVERIFY(QDir(m_home->path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

QProcessEnvironment tst_FreshAccount::freshAccount(const QString &home) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name :
         { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
           "XDG_RUNTIME_DIR", "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("HOME"), home);
    return environment;
}

Result tst_FreshAccount::run(const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(installedProgram(), arguments);
    Result result;
    // The test's own servers answer while the program runs, so the event loop must turn.
    if (!process.waitForStarted(kProcessTimeoutMs))
        return result;
    QDeadlineTimer deadline(kProcessTimeoutMs);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (process.state() != QProcess::NotRunning)
        return result;
    result.exitCode =
        process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

void tst_FreshAccount::commandLineKeepsKeyAndHistoryFromTheFirstRun()
{
    EndpointServer site;
    EndpointServer engine;
    QVERIFY(site.listen());
    QVERIFY(engine.listen());
    const QProcessEnvironment environment = freshAccount(m_home->path());
    const QString origin = site.address(QString());
    const QStringList common { QStringLiteral("indexnow"), QStringLiteral("--site"), origin };

    Result result = run(common + QStringList { QStringLiteral("--new-key") }, environment);
    QCOMPARE(result.exitCode, 0);
    const QString key = result.out.trimmed();
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(key).hasMatch(),
             qPrintable(result.out + result.err));
    QVERIFY2(!result.err.contains(QLatin1String("cannot")), qPrintable(result.err));

    // The folder was made with the user's default permissions.
    const QString folder = m_home->filePath(QStringLiteral(".local/share/quorvel"));
    struct stat made
    {
    };
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &made), 0);
    QVERIFY(S_ISDIR(made.st_mode));
    QCOMPARE(made.st_mode & 07777, 0777 & ~currentUmask());

    // The next run finds the key without --key, checks it on the site and posts.
    const QString page = site.address(QStringLiteral("/news"));
    site.queue("200 OK", key.toUtf8());
    const QStringList post =
        common + QStringList { QStringLiteral("--endpoint"), engine.address(), page };
    result = run(post, environment);
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.err.isEmpty(), qPrintable(result.err));
    QCOMPARE(site.requests().size(), 1);
    QCOMPARE(site.requests().first().path, "/" + key.toUtf8() + ".txt");
    QCOMPARE(engine.requests().size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(engine.requests().first().body).object();
    QCOMPARE(body.value("key").toString(), key);
    QCOMPARE(body.value("urlList").toArray(), QJsonArray { page });

    // The history recorded it: the same page again is nothing new, which is no failure.
    site.queue("200 OK", key.toUtf8());
    result = run(post, environment);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(engine.requests().size(), 1);
    QVERIFY2(result.err.contains(QLatin1String("Nothing new to announce")), qPrintable(result.err));
    QVERIFY(QFile::exists(QDir(folder).filePath(QStringLiteral("quorvel.sqlite"))));
}

void tst_FreshAccount::windowLogicKeepsKeyFromTheFirstRun()
{
    // The window finds its places as the installed program does, and opens the history beside
    // profiles.txt when the page first needs it: to keep a new key, or to look one up.
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    qputenv("HOME", QFile::encodeName(m_home->path()));
    qunsetenv("XDG_DATA_HOME");
    // The window's setUpApplication() names the program so; the data folder is named after it.
    const QString oldName = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("quorvel"));
    const auto restore = qScopeGuard([&] {
        QCoreApplication::setApplicationName(oldName);
        qputenv("HOME", oldHome);
        if (oldData.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", oldData);
    });

    const ProgramPlaces places = ProgramPlaces::find(m_prefix.filePath(QStringLiteral("bin")));
    const QString historyFile = SubmissionHistory::filePathBeside(places.profileFile);
    QCOMPARE(historyFile, m_home->filePath(QStringLiteral(".local/share/quorvel/quorvel.sqlite")));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    {
        SubmissionHistory history(historyFile);
        QVERIFY2(history.isOpen(), qPrintable(history.error()));
        QVERIFY(history.setKeyForHost(QStringLiteral("www.example.org"), kKey, now));
        QVERIFY(history.recordBatch(
            QStringLiteral("http://127.0.0.1/indexnow"), QStringLiteral("www.example.org"),
            { { QStringLiteral("https://www.example.org/"), {} } }, 200, now));
    }
    // After a restart: the key and what was sent are still known.
    SubmissionHistory history(historyFile);
    QVERIFY(history.isOpen());
    QCOMPARE(history.keyForHost(QStringLiteral("www.example.org")), kKey);
    QVERIFY(history
                .filter(QStringLiteral("http://127.0.0.1/indexnow"),
                        { { QStringLiteral("https://www.example.org/"), {} } }, now, false)
                .toSend.isEmpty());
}

void tst_FreshAccount::folderThatCannotBeMadeIsNamed_data()
{
    QTest::addColumn<QString>("inTheWay"); // a file where a folder of the path should be
    QTest::addColumn<QString>("folder"); // the folder to make, under the temporary home
    QTest::newRow("the folder itself is a file") << "data"
                                                 << "data";
    QTest::newRow("a parent is a file") << "home"
                                        << "home/.local/share/quorvel";
}

void tst_FreshAccount::folderThatCannotBeMadeIsNamed()
{
    QFETCH(QString, inTheWay);
    QFETCH(QString, folder);
    // A read-only folder would do as well, but the tests may run as root, who writes anyway.
    QFile file(m_home->filePath(inTheWay));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    const QString wanted = m_home->filePath(folder);
    const QString problem = makeFolderFor(wanted + QStringLiteral("/quorvel.sqlite"));
    QVERIFY(problem.startsWith(QStringLiteral("The folder %1 cannot be made: ").arg(wanted)));
    QVERIFY2(problem.contains(QLatin1String("Not a directory"))
                 || problem.contains(QLatin1String("File exists")),
             qPrintable(problem));
    QVERIFY(!problem.contains(u'\n'));

    // The history says the same, once, and opens nothing.
    SubmissionHistory history(wanted + QStringLiteral("/quorvel.sqlite"));
    QVERIFY(!history.isOpen());
    QCOMPARE(history.error(), problem);

    // A folder that is there already is no problem.
    QCOMPARE(makeFolderFor(m_home->filePath(QStringLiteral("x.sqlite"))), QString());
}

void tst_FreshAccount::commandLineSaysTheNewKeyWasNotKept()
{
    // The home is a file, so no data folder can be made under it.
    const QString home = m_home->filePath(QStringLiteral("home"));
    QFile file(home);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    const Result result =
        run({ QStringLiteral("indexnow"), QStringLiteral("--site"),
              QStringLiteral("https://www.example.org"), QStringLiteral("--new-key") },
            freshAccount(home));
    QCOMPARE(result.exitCode, 1);
    // The key was made, so it is still printed: the user can serve it and give it with --key.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}\n$")).match(result.out).hasMatch());
    const QString folder = home + QStringLiteral("/.local/share/quorvel");
    QVERIFY2(result.err.contains(QStringLiteral("the key was not kept (The folder %1 cannot be "
                                                "made: ")
                                     .arg(folder)),
             qPrintable(result.err));
    QVERIFY2(result.err.contains(QLatin1String("); give it with --key.")), qPrintable(result.err));
    QVERIFY(!result.err.contains(QLatin1String(".;")));
    QVERIFY(!result.err.contains(QLatin1String(".)")));
}

QTEST_GUILESS_MAIN(tst_FreshAccount)
#include "tst_freshaccount.moc"
