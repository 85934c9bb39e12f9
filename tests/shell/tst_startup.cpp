/*
 * Runs the real main window inside the test process and looks at what it has loaded and built by
 * the time its first page shows, using the process's memory map, the window's child objects and
 * the files beside its profile. Later tests then set off some of the deferred work: switching tabs
 * builds the pages, and one request to a local server brings in libcurl. A loaded library stays in
 * the process, so the tests share that state and the checks for absence must run before the step
 * that loads.
 */
#include "google/GooglePage.h"
#include "history/SubmissionHistory.h"
#include "indexnow/IndexNowPage.h"
#include "selection/EngineSelectionPage.h"
#include "net/CurlLibrary.h"
#include "net/HttpClient.h"
#include "net/HttpTransfer.h"
#include "shell/ApplicationSetup.h"
#include "support/WindowFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>

namespace {

// One line per mapping, with the path of the file behind it; empty when the map cannot be opened.
QByteArray mappedFiles()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

} // namespace

// What the window loads before its first page is on show, and what it leaves for later. The
// functions run in the order declared: the first sees the process as the window left it.
class tst_Startup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void firstPageLeavesTheRestForLater();
    void laterPagesAreBuiltWhenFirstShown();
    void firstRequestLoadsCurl();
};

// Qt Test calls this once before the other slots, when QTEST_MAIN has already made the
// QApplication.
void tst_Startup::initTestCase()
{
    setUpApplication(); // as main() does
}

void tst_Startup::firstPageLeavesTheRestForLater()
{
    WindowFixture fixture;
    frmMain &window = fixture.open();
    window.show();
    // The map is read after the window is exposed, so whatever showing the first page loads is
    // already in it.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Painted whole, group boxes and all.
    QVERIFY(!window.grab().isNull());
    fixture.child<QLineEdit>("txtURL")->setText(QStringLiteral("www.example.org"));

    QVERIFY(!window.findChild<EngineSelectionPage *>());
    QVERIFY(!window.findChild<IndexNowPage *>());
    QVERIFY(!window.findChild<GooglePage *>());
    const QByteArray mapped = mappedFiles();
    // Shows that the map was really read: the checks for absence below would hold for an empty one
    // too.
    QVERIFY(mapped.contains("libQt6Widgets"));
    QVERIFY2(!mapped.contains("/libcurl"), "libcurl is loaded before any request");
    QVERIFY2(!isCurlLoaded(), "libcurl is loaded before any request");
    QVERIFY2(!mapped.contains("libqsqlite"), "the SQL driver is loaded");
    QVERIFY2(!mapped.contains("/imageformats/"), "an image format plugin is loaded");
    QVERIFY2(!mapped.contains("/libpq.so"),
             "libpq is loaded with no shared history in use");
    QVERIFY2(!QFile::exists(SubmissionHistory::filePathBeside(window.environment().profileFile)),
             "the history is made before it is used");
}

void tst_Startup::laterPagesAreBuiltWhenFirstShown()
{
    WindowFixture fixture;
    frmMain &window = fixture.open();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The address typed before the page is built reaches it.
    fixture.child<QComboBox>("CoUrl")->setEditText(QStringLiteral("https://"));
    fixture.child<QLineEdit>("txtURL")->setText(QStringLiteral("www.example.org/"));

    auto *tabs = fixture.child<QTabWidget>("SSTab1");
    tabs->setCurrentIndex(frmMain::IndexNowTab);
    // No event loop runs between the tab change and this search, so the page must be built before
    // setCurrentIndex() returns. Its visibility and size may settle later, hence the QTRY checks.
    auto *page = window.findChild<IndexNowPage *>();
    QVERIFY(page);
    QCOMPARE(page->parentWidget(), tabs->widget(frmMain::IndexNowTab));
    QTRY_VERIFY(page->isVisible());
    QTRY_COMPARE(page->geometry(), tabs->widget(frmMain::IndexNowTab)->rect());
    // The scheme and the address are joined and the closing slash is dropped.
    QCOMPARE(fixture.child<QLineEdit>("txtSite")->text(),
             QStringLiteral("https://www.example.org"));
    QVERIFY(!window.findChild<GooglePage *>());
    // Changes after it was built reach it as before.
    fixture.child<QLineEdit>("txtURL")->setText(QStringLiteral("www.example.net/"));
    QCOMPARE(fixture.child<QLineEdit>("txtSite")->text(),
             QStringLiteral("https://www.example.net"));
    // Built once.
    tabs->setCurrentIndex(frmMain::WebSiteDataPage);
    tabs->setCurrentIndex(frmMain::IndexNowTab);
    QCOMPARE(window.findChildren<IndexNowPage *>().size(), 1);

    tabs->setCurrentIndex(frmMain::GoogleTab);
    auto *google = window.findChild<GooglePage *>();
    QVERIFY(google);
    QTRY_VERIFY(google->isVisible());
    QCOMPARE(window.googlePage(), google);
    QCOMPARE(window.indexNowPage(), page);

    // The engines' boxes fill their place and tick into the lists as before.
    tabs->setCurrentIndex(frmMain::EnginesPage);
    auto *engines = window.findChild<EngineSelectionPage *>();
    QVERIFY(engines);
    QCOMPARE(engines->parentWidget(), tabs->widget(frmMain::EnginesPage));
    QTRY_COMPARE(engines->geometry(), tabs->widget(frmMain::EnginesPage)->rect());
    fixture.child<QCheckBox>("Check11")->click();
    QCOMPARE(fixture.child<QListWidget>("ToSubmit")->count(), 1);
    QCOMPARE(window.enginesPage(), engines);
}

void tst_Startup::firstRequestLoadsCurl()
{
    LocalHttpServer server;
    QVERIFY(server.listen());
    HttpClient client;
    HttpTransfer transfer(&client);
    // Making the client and the transfer must not load the library yet; that is left to start().
    QVERIFY(!isCurlLoaded());
    QSignalSpy finished(&transfer, &HttpTransfer::finished);
    HttpRequest request;
    request.url = QUrl(server.host() + QStringLiteral("/"));
    transfer.start(request);
    // wait() counts signals that arrive while it runs, so the transfer has to finish through the
    // event loop.
    QVERIFY(finished.wait(10000));
    QCOMPARE(transfer.outcome().httpStatus, 200);
    QVERIFY(isCurlLoaded());
}

QTEST_MAIN(tst_Startup)
#include "tst_startup.moc"
