#include "net/HiddenBrowser.h"
#include "net/PageLoadProcess.h"
#include "support/EndlessHttpServer.h"
#include "support/LocalHttpServer.h"
#include "support/ProgramCopy.h"

#include <QHostAddress>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

class tst_HiddenBrowser : public QObject
{
    Q_OBJECT

private slots:
    void sendsAPlainGet_data();
    void sendsAPlainGet();
    void endsPendingLoadsWithTheBrowser();
    void dropsAPendingHostLookup();
    void secureLoadChecksTheServer();
    void refusesWhatIsNotAWebAddress_data();
    void refusesWhatIsNotAWebAddress();
    void everyLoadHasATimeLimit_data();
    void everyLoadHasATimeLimit();
    void loadInAProcessSaysWhatBecameOfIt_data();
    void loadInAProcessSaysWhatBecameOfIt();
    void programLoadsThePageAndEnds_data();
    void programLoadsThePageAndEnds();
    void startedProgramLoadsThePage();
};

void tst_HiddenBrowser::sendsAPlainGet_data()
{
    QTest::addColumn<QString>("address"); // after "http://127.0.0.1:<port>"
    QTest::addColumn<QByteArray>("target");

    QTest::newRow("path and query") << "/addurl?q=a%20b&dq=" << QByteArray("/addurl?q=a%20b&dq=");
    QTest::newRow("no path") << "" << QByteArray("/");
    QTest::newRow("query without path") << "?x=1" << QByteArray("/?x=1");
    QTest::newRow("fragment not sent") << "/p?x=1#top" << QByteArray("/p?x=1");
}

// The request is one GET with the head a server needs and nothing it could keep open.
void tst_HiddenBrowser::sendsAPlainGet()
{
    QFETCH(QString, address);
    QFETCH(QByteArray, target);

    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QByteArray head;
    connect(&server, &QTcpServer::newConnection, this, [&server, &head] {
        QTcpSocket *socket = server.nextPendingConnection();
        connect(socket, &QTcpSocket::readyRead, socket, [socket, &head] {
            head += socket->readAll();
            if (head.contains("\r\n\r\n"))
                socket->write("HTTP/1.1 204 No Content\r\n\r\n");
        });
    });

    HiddenBrowser browser;
    const QString host = QStringLiteral("127.0.0.1:%1").arg(server.serverPort());
    QPointer<Navigation> navigation = browser.navigate("http://" + host + address, 5s);
    QSignalSpy finished(navigation.get(), &Navigation::finished);
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(navigation->outcome().kind, NavigationOutcome::Kind::Answered);
    QCOMPARE(navigation->outcome().httpStatus, 204);
    QCOMPARE(head,
             "GET " + target + " HTTP/1.1\r\nHost: " + host.toLatin1()
                 + "\r\nUser-Agent: Quorvel/" QUORVEL_VERSION "\r\nAccept: */*\r\n"
                   "Connection: close\r\n\r\n");
}

// The browser goes at exit; a load still waiting for its answer goes with it, and its
// connection is closed rather than left to the server.
void tst_HiddenBrowser::endsPendingLoadsWithTheBrowser()
{
    EndlessHttpServer server(QByteArray(), QByteArray(), 3600 * 1000);
    QVERIFY(server.listen());

    auto *browser = new HiddenBrowser;
    browser->navigateAndForget(server.host() + QStringLiteral("/product"));
    QPointer<Navigation> kept = browser->navigate(server.host() + QStringLiteral("/kept"));
    QSignalSpy finished(kept.get(), &Navigation::finished);
    QTRY_COMPARE(server.requests(), 2);
    QVERIFY(kept && kept->isPending());

    delete browser;
    QVERIFY(!kept);
    QTRY_COMPARE(server.closedByClient(), 2);
    QCOMPARE(finished.size(), 0);
}

// A load that ends while its host name is still being looked up leaves nothing behind: the
// lookup's answer, when it comes, reaches no load and opens no connection.
void tst_HiddenBrowser::dropsAPendingHostLookup()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QList<QByteArray> heads;
    connect(&server, &QTcpServer::newConnection, this, [&server, &heads] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            const qsizetype at = heads.size();
            heads.append(QByteArray());
            connect(socket, &QTcpSocket::readyRead, socket, [socket, &heads, at] {
                heads[at] += socket->readAll();
                if (heads[at].contains("\r\n\r\n"))
                    socket->write("HTTP/1.1 204 No Content\r\n\r\n");
            });
        }
    });
    const QString host = QStringLiteral("http://localhost:%1").arg(server.serverPort());

    auto *browser = new HiddenBrowser;
    QPointer<Navigation> first = browser->navigate(host + QStringLiteral("/first"));
    QVERIFY(first && first->isPending());
    delete browser;
    QVERIFY(!first);

    // A second load by the same name, whose lookup is answered after the first one's.
    HiddenBrowser next;
    Navigation *second = next.navigate(host + QStringLiteral("/second"));
    QTRY_VERIFY(!second->isPending());
    QCOMPARE(second->outcome().kind, NavigationOutcome::Kind::Answered);
    QCOMPARE(heads.size(), 1);
    QVERIFY(heads.first().startsWith("GET /second HTTP/1.1\r\n"));
}

// An https load whose server does not speak TLS fails saying the secure connection failed,
// rather than reading the plain answer.
void tst_HiddenBrowser::secureLoadChecksTheServer()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    connect(&server, &QTcpServer::newConnection, this, [&server] {
        while (QTcpSocket *socket = server.nextPendingConnection())
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    });

    HiddenBrowser browser;
    Navigation *navigation =
        browser.navigate(QStringLiteral("https://127.0.0.1:%1/").arg(server.serverPort()), 5s);
    QTRY_VERIFY(!navigation->isPending());
    QCOMPARE(navigation->outcome().kind, NavigationOutcome::Kind::Failed);
    QVERIFY2(navigation->outcome().errorText.startsWith(QLatin1String("Secure connection failed"))
                 || navigation->outcome().errorText.startsWith(
                     QLatin1String("No secure connection is possible")),
             qPrintable(navigation->outcome().errorText));
}

void tst_HiddenBrowser::refusesWhatIsNotAWebAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("empty") << "";
    QTest::newRow("no scheme") << "www.example.org/x";
    QTest::newRow("file") << "file:///etc/passwd";
    QTest::newRow("ftp") << "ftp://127.0.0.1/x";
    QTest::newRow("no host") << "http:///x";
    QTest::newRow("space in the host") << "http://a b/";
}

// Such an address fails before any connection, and says so from the event loop like any end.
void tst_HiddenBrowser::refusesWhatIsNotAWebAddress()
{
    QFETCH(QString, address);
    HiddenBrowser browser;
    QPointer<Navigation> navigation = browser.navigate(address);
    QVERIFY(!navigation->isPending());
    QSignalSpy finished(navigation.get(), &Navigation::finished);
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(navigation->outcome().kind, NavigationOutcome::Kind::Failed);
    QCOMPARE(navigation->outcome().errorText, QStringLiteral("Not a web address"));
}

void tst_HiddenBrowser::everyLoadHasATimeLimit_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("intervalMs");

    // Accepts and never answers.
    QTest::newRow("silent") << QByteArray() << 0;
    // Sends a header line every 50 ms and never ends them: the connection is never idle, yet the
    // load ends on time.
    QTest::newRow("trickling headers") << QByteArray("HTTP/1.1 200 OK\r\n") << 50;
}

void tst_HiddenBrowser::everyLoadHasATimeLimit()
{
    QFETCH(QByteArray, head);
    QFETCH(int, intervalMs);

    EndlessHttpServer server(head, intervalMs > 0 ? QByteArray("X-Slow: y\r\n") : QByteArray(),
                             intervalMs > 0 ? intervalMs : 3600 * 1000);
    QVERIFY(server.listen());
    HiddenBrowser browser;
    QPointer<Navigation> navigation = browser.navigate(server.host() + QStringLiteral("/"), 500ms);
    QSignalSpy finished(navigation.get(), &Navigation::finished);
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(navigation->outcome().kind, NavigationOutcome::Kind::TimedOut);
    QTRY_COMPARE(server.closedByClient(), 1);
}

void tst_HiddenBrowser::loadInAProcessSaysWhatBecameOfIt_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("code");

    QTest::newRow("answered") << "answer" << 0;
    QTest::newRow("answered with an error status") << "404" << 0;
    QTest::newRow("nobody listening") << "refused" << 1;
    QTest::newRow("silent past its limit") << "silent" << 1;
    QTest::newRow("not a web address") << "file" << 1;
}

// The side of the program started to load a page: it ends once the load has, and its code
// says whether a server answered.
void tst_HiddenBrowser::loadInAProcessSaysWhatBecameOfIt()
{
    QFETCH(QString, mode);
    QFETCH(int, code);

    LocalHttpServer server;
    QVERIFY(server.listen());
    QString address = server.host() + QStringLiteral("/product");
    if (mode == QLatin1String("404"))
        server.setStatus("404 Not Found");
    else if (mode == QLatin1String("refused"))
        address = QStringLiteral("http://127.0.0.1:1/product");
    else if (mode == QLatin1String("silent"))
        server.setMode(LocalHttpServer::Mode::Silent);
    else if (mode == QLatin1String("file"))
        address = QStringLiteral("file:///etc/hostname");

    QCOMPARE(PageLoadProcess::load(address, 300ms), code);
}

void tst_HiddenBrowser::programLoadsThePageAndEnds_data()
{
    QTest::addColumn<bool>("answered");

    QTest::newRow("answered") << true;
    QTest::newRow("nobody listening") << false;
}

// The program started with the switch loads the page without a display and ends, saying
// nothing: nobody reads what it would say.
void tst_HiddenBrowser::programLoadsThePageAndEnds()
{
    QFETCH(bool, answered);

    QTemporaryDir folder;
    const QString program = copyProgramInto(folder.path());
    QVERIFY(!program.isEmpty());
    LocalHttpServer server;
    QVERIFY(server.listen());
    const QString address = answered ? server.host() + QStringLiteral("/product")
                                     : QStringLiteral("http://127.0.0.1:1/product");

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(environment);
    process.start(program, { QString::fromLatin1(PageLoadProcess::kSwitch), address });
    // The server answers from this test's event loop.
    QTRY_COMPARE_WITH_TIMEOUT(process.state(), QProcess::NotRunning, 20000);
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), answered ? 0 : 1);
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    QCOMPARE(process.readAllStandardError(), QByteArray());
    QCOMPARE(server.requestLines().size(), answered ? 1 : 0);
}

// The window's way in: the program is started, not waited for, and the page is asked for.
// A program that is not there cannot be started, which the caller hears.
void tst_HiddenBrowser::startedProgramLoadsThePage()
{
    QTemporaryDir folder;
    const QString program = copyProgramInto(folder.path());
    QVERIFY(!program.isEmpty());
    LocalHttpServer server;
    QVERIFY(server.listen());

    QVERIFY(PageLoadProcess::start(program, server.host() + QStringLiteral("/product")));
    QTRY_COMPARE_WITH_TIMEOUT(server.requestLines().size(), 1, 20000);
    QVERIFY(server.requestLines().first().startsWith("GET /product "));

    QVERIFY(!PageLoadProcess::start(folder.filePath(QStringLiteral("missing")),
                                    server.host() + QStringLiteral("/product")));
    QVERIFY(!PageLoadProcess::start(QString(), server.host() + QStringLiteral("/product")));
}

QTEST_GUILESS_MAIN(tst_HiddenBrowser)
#include "tst_hiddenbrowser.moc"
