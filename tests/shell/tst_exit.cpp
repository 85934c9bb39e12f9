#include "shell/MessageBox.h"
#include "shell/StartupWarmUp.h"
#include "shell/frmMain.h"
#include "support/LocalHttpServer.h"

#include <QApplication>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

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

} // namespace

class tst_Exit : public QObject
{
    Q_OBJECT

private slots:
    void exitWhileProductPageLoads();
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

int main(int argc, char *argv[])
{
    if (argc >= 3 && qstrcmp(argv[1], "--product-page") == 0)
        return runProgram(argc, argv, QString::fromLocal8Bit(argv[2]));
    QApplication app(argc, argv);
    tst_Exit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_exit.moc"
