#include "shell/MessageBox.h"
#include "shell/StartupWarmUp.h"
#include "shell/frmMain.h"
#include "support/LocalHttpServer.h"

#include <QApplication>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

namespace {

// The program as main() starts it, with the product page at `productPage`; it closes its window
// when a line comes on its standard input and ends as the program does.
int runProgram(int argc, char *argv[], const QString &productPage)
{
    StartupWarmUp warmUp;
    QApplication app(argc, argv);
    warmUp.finish();
    QTemporaryDir folder;
    ShellEnvironment environment;
    environment.dataFolders = { folder.path() };
    environment.profileFile = folder.filePath(QStringLiteral("profiles.txt"));
    environment.productPage = productPage;
    frmMain window(std::move(environment));
    window.show();

    QSocketNotifier input(fileno(stdin), QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &window, [&window, &input] {
        input.setEnabled(false);
        window.close();
    });
    return app.exec();
}

// The warm-up made before QApplication, as main() makes it, and then another thread that uses
// Qt before QApplication is made and is still running when it is, as the warm-up's own thread
// does when the window's thread is kept from running by a busy machine or a single processor.
// Ends with 1 if Qt took that thread for the program's main thread.
int runWarmUpThenApplication(int argc, char *argv[])
{
    StartupWarmUp warmUp;
    std::promise<void> usedQt, done;
    std::thread other([&usedQt, finished = done.get_future()] {
        QFile file(QStringLiteral("stand-in"));
        usedQt.set_value();
        finished.wait();
    });
    usedQt.get_future().wait();
    static bool otherMainThread = false;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
        if (message.contains(QLatin1String("not created in the main() thread")))
            otherMainThread = true;
        std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    QApplication app(argc, argv);
    done.set_value();
    other.join();
    warmUp.finish();
    return otherMainThread ? 1 : 0;
}

// The warm-up made before QApplication and finished after it, as main() does, and nothing else;
// the window's thread gets to QApplication a quarter of a second late, as on a busy machine, so
// the warm-up has done its reading and waits for the application object.
int runWarmUpAroundApplication(int argc, char *argv[])
{
    StartupWarmUp warmUp;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    QApplication app(argc, argv);
    warmUp.finish();
    return 0;
}

} // namespace

class tst_Exit : public QObject
{
    Q_OBJECT

private slots:
    void exitWhileProductPageLoads();
    void warmUpLeavesTheMainThreadToTheWindow();
    void warmUpConnectsTheSessionBusOnceTheApplicationExists();
};

// The maker's server accepts the connection and never answers, as a slow server or a firewall
// that drops packets would: closing the window still ends the program at once and cleanly.
void tst_Exit::exitWhileProductPageLoads()
{
    LocalHttpServer server;
    server.setMode(LocalHttpServer::Mode::Silent);
    QVERIFY(server.listen());

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QCoreApplication::applicationFilePath(),
                  { QStringLiteral("--product-page"), server.host() + QStringLiteral("/product"),
                    QStringLiteral("-platform"), QStringLiteral("offscreen") });
    QVERIFY(program.waitForStarted());
    QTRY_COMPARE(server.requestLines().size(), 1);

    program.write("close\n");
    // Far less than the product page's own time limit: the program does not wait for the page.
    QVERIFY2(program.waitForFinished(10000), "the program lingers after its window closed");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

// Qt takes the first thread that asks for its own data for the program's main thread, and the
// warm-up's thread asks as soon as it reads a file. The window's thread must have asked first,
// however late it gets to run: otherwise Qt warns that QApplication was not made on the main
// thread, and keeps for its main thread one that soon ends.
void tst_Exit::warmUpLeavesTheMainThreadToTheWindow()
{
    QProcess program;
    program.start(QCoreApplication::applicationFilePath(),
                  { QStringLiteral("--warm-up-then-application"), QStringLiteral("-platform"),
                    QStringLiteral("offscreen") });
    QVERIFY(program.waitForFinished(20000));
    const QByteArray errors = program.readAllStandardError();
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == 0, errors.constData());
}

// The session's bus, as DBUS_SESSION_BUS_ADDRESS names it, is connected to once while the
// program starts, though a program that only makes QApplication (on a platform with no
// accessibility bridge) never uses it. The stand-in bus hangs up at once, so the connection
// fails without waiting for an answer, and the program still starts and ends as it should.
void tst_Exit::warmUpConnectsTheSessionBusOnceTheApplicationExists()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QLocalServer bus;
    QVERIFY(bus.listen(folder.filePath(QStringLiteral("bus"))));
    int connections = 0;
    connect(&bus, &QLocalServer::newConnection, &bus, [&bus, &connections] {
        while (QLocalSocket *socket = bus.nextPendingConnection()) {
            ++connections;
            socket->abort();
            socket->deleteLater();
        }
    });

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + bus.fullServerName());
    program.setProcessEnvironment(environment);
    program.start(QCoreApplication::applicationFilePath(),
                  { QStringLiteral("--warm-up-around-application"), QStringLiteral("-platform"),
                    QStringLiteral("offscreen") });
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(program.state() == QProcess::NotRunning, 20000);
    const QByteArray errors = program.readAllStandardError();
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == 0, errors.constData());
    QCOMPARE(connections, 1);
}

int main(int argc, char *argv[])
{
    if (argc >= 3 && qstrcmp(argv[1], "--product-page") == 0)
        return runProgram(argc, argv, QString::fromLocal8Bit(argv[2]));
    if (argc >= 2 && qstrcmp(argv[1], "--warm-up-then-application") == 0)
        return runWarmUpThenApplication(argc, argv);
    if (argc >= 2 && qstrcmp(argv[1], "--warm-up-around-application") == 0)
        return runWarmUpAroundApplication(argc, argv);
    QApplication app(argc, argv);
    tst_Exit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_exit.moc"
