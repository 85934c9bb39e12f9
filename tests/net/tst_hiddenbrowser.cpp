#include "net/HiddenBrowser.h"
#include "support/EndlessHttpServer.h"
#include "support/LocalHttpServer.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

class tst_HiddenBrowser : public QObject
{
    Q_OBJECT

private slots:
    void endsPendingLoadsBeforeItsManager();
    void everyLoadHasATimeLimit_data();
    void everyLoadHasATimeLimit();
};

// The manager goes with the browser; a load still waiting for its answer must end first, since
// ending it afterwards reaches into the manager that is gone.
void tst_HiddenBrowser::endsPendingLoadsBeforeItsManager()
{
    LocalHttpServer server;
    server.setMode(LocalHttpServer::Mode::Silent);
    QVERIFY(server.listen());

    auto *browser = new HiddenBrowser;
    browser->navigateAndForget(server.host() + QStringLiteral("/product"));
    QPointer<Navigation> kept = browser->navigate(server.host() + QStringLiteral("/kept"));
    QTRY_COMPARE(server.requestLines().size(), 2);
    QVERIFY(kept && kept->isPending());

    QStringList gone;
    auto *manager = browser->findChild<QNetworkAccessManager *>();
    QVERIFY(manager);
    connect(manager, &QObject::destroyed, this, [&gone] { gone << QStringLiteral("manager"); });
    const QList<QNetworkReply *> replies = browser->findChildren<QNetworkReply *>();
    QCOMPARE(replies.size(), 2);
    for (QNetworkReply *reply : replies)
        connect(reply, &QObject::destroyed, this, [&gone] { gone << QStringLiteral("load"); });

    delete browser;
    QVERIFY(!kept);
    QCOMPARE(gone, QStringList({ "load", "load", "manager" }));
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

QTEST_GUILESS_MAIN(tst_HiddenBrowser)
#include "tst_hiddenbrowser.moc"
