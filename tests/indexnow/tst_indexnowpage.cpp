/*
 * Drives the IndexNow page of the real main window as a user would, by typing, ticking and
 * clicking, against two local servers: one plays the site with its key file and sitemap, the other
 * the engines. A run goes from the page through cleaning the URLs, checking the key file and
 * consulting the history to one post per engine. Its outcome is read from the report, the status
 * line and the progress bar. The work goes on after a click returns, so tests wait with the QTRY
 * macros, mostly for a button to be enabled again. PageFixture gives each test its own window and
 * servers, while the prepared dialog answers and recorded message boxes are shared by the process
 * and have to be set or emptied in time.
 */
#include "EndpointServer.h"
#include "history/SubmissionHistory.h"
#include "indexnow/IndexNowKey.h"
#include "indexnow/IndexNowPage.h"
#include "shell/FolderDialog.h"
#include "support/LocalSiteServer.h"
#include "support/TestPostgres.h"
#include "support/WindowFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTcpServer>

namespace {

// Reads "urlList" from a posted JSON body, in the order sent. A body that is not a JSON object
// gives an empty list, so a malformed post shows up as a wrong list and not as a crash.
QStringList urlListOf(const EndpointServer::Request &request)
{
    QStringList urls;
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    for (const QJsonValue &url : body.value(QLatin1String("urlList")).toArray())
        urls.append(url.toString());
    return urls;
}

// The widget that has the focus, named as the control it belongs to (the inner line edit of a
// date edit counts as the date edit).
QString focusName()
{
    QWidget *focus = QApplication::focusWidget();
    // Returns a readable word because the result goes into QCOMPARE, where a lost focus then shows
    // in the failure message.
    if (!focus)
        return QStringLiteral("<none>");
    // Qt gives the inner parts of its composite widgets names that start with `qt_`; their parent
    // is the control that the page knows.
    if (focus->objectName().startsWith(QLatin1String("qt_")) && focus->parentWidget())
        return focus->parentWidget()->objectName();
    return focus->objectName();
}

} // namespace

// The main window with its IndexNow engines pointed at a local endpoint (the default at
// /indexnow, an engine of the test's own at /mirror), a local site, and the folder dialog
// answered by the test.
struct PageFixture : WindowFixture
{
    EndpointServer endpoint;
    LocalSiteServer site;

    PageFixture()
    {
        // Set before any window exists, so that no real folder dialog can open and block the test.
        // The switch is static and outlives the fixture, which is why the destructor turns it
        // back.
        FolderDialog::setAnswering(true);
        // A constructor cannot fail a test through QVERIFY, and without the servers nothing below
        // makes sense, so the program ends here.
        if (!endpoint.listen() || !site.listen())
            qFatal("no local server");
    }

    ~PageFixture() { FolderDialog::setAnswering(false); }

    // Both engines live on one server and differ by path. "default" overrides only its endpoint
    // and so keeps the label api.indexnow.org, the name that the expected texts use for the local
    // server.
    ShellEnvironment pageEnvironment()
    {
        ShellEnvironment environment = WindowFixture::environment();
        const QJsonObject overrides {
            { QStringLiteral("default"),
              QJsonObject { { QStringLiteral("endpoint"), endpoint.address() } } },
            { QStringLiteral("mirror"),
              QJsonObject {
                  { QStringLiteral("label"), QStringLiteral("Mirror") },
                  { QStringLiteral("endpoint"), endpoint.address(QStringLiteral("/mirror")) } } },
        };
        // Goes straight to the IndexNow part and needs no engines file; "test" is just the name
        // that an error would begin with.
        auto loaded = IndexNowEndpoints::withOverrides(overrides, QStringLiteral("test"));
        if (!loaded.error.isEmpty())
            qFatal("%s", qPrintable(loaded.error));
        environment.indexNowEndpoints = loaded.endpoints;
        return environment;
    }

    // Can be called again after `window.reset()` to play a second start of the program over the
    // same folder and servers.
    frmMain &openPage()
    {
        frmMain &window = open(pageEnvironment());
        window.show();
        // A warning and not a failure: tests that need real focus wait for the active window
        // themselves.
        if (!QTest::qWaitForWindowExposed(&window))
            qWarning("window not exposed");
        child<QTabWidget>(QStringLiteral("SSTab1"))->setCurrentIndex(frmMain::IndexNowTab);
        return window;
    }

    // Types the site's address on "WebSite Data", as the user does.
    void typeSite(const QString &scheme, const QString &address)
    {
        child<QComboBox>(QStringLiteral("CoUrl"))->setEditText(scheme);
        auto *url = child<QLineEdit>(QStringLiteral("txtURL"));
        // keyClicks adds at the cursor, so the old address has to go first. Each key is an edit of
        // its own, which means the page also sees the half-typed addresses.
        url->clear();
        QTest::keyClicks(url, address);
    }
    void typeLocalSite() { typeSite(QStringLiteral("http://"), site.url("").mid(7)); }

    void click(const QString &name) { QTest::mouseClick(child<QPushButton>(name), Qt::LeftButton); }
    // Brings the box to the wanted state and does nothing if it is there already, since a second
    // click would undo it.
    void tick(const QString &name, bool on)
    {
        auto *box = child<QCheckBox>(name);
        // Clicks 6 pixels from the left edge, on the indicator; the middle of a wide check box can
        // lie beyond its text, where a click has no effect.
        if (box->isChecked() != on)
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    }

    QString report() const { return child<QPlainTextEdit>(QStringLiteral("Rtf"))->toPlainText(); }
    QString status() const { return child<QLabel>(QStringLiteral("lblStatus"))->text(); }
    QString key() const { return child<QLineEdit>(QStringLiteral("txtKey"))->text(); }
    void setUrls(const QString &lines)
    {
        child<QPlainTextEdit>(QStringLiteral("txtUrls"))->setPlainText(lines);
    }
    // Reads the state from the Announce button. That button is also disabled while no usable site
    // is typed, so this means "no run" only after typeSite.
    bool idle() const { return child<QPushButton>(QStringLiteral("cmdAnnounce"))->isEnabled(); }
    // The site serves the key in the box, as after the user uploaded its file.
    void serveKey() { site.serve("/" + key().toUtf8() + ".txt", key().toUtf8()); }
    // Counts requests for the key that is in the box at this moment. After a change of key the
    // count starts again from the requests for the new file name.
    int keyFileReads() const
    {
        return int(site.requestedPaths().count("/" + key().toUtf8() + ".txt"));
    }
};

class tst_IndexNowPage : public QObject
{
    Q_OBJECT

private slots:
    void pageShape();
    void accessibleNames_data();
    void accessibleNames();
    void tabOrderRunsThroughThePage();
    void fromEmptyPageToReceived();
    void changedSinceKeepsNewerPages();
    void siteAddressProblems_data();
    void siteAddressProblems();
    void invalidKeyIsRefused();
    void keyIsRememberedPerHost();
    void shareNoteShownOnce();
    void cleaningIsCountedAndReported();
    void historyLeavesOutAndSendAgainOverrides();
    void urlsOfAnotherRunAreLeftOutAndReported();
    void cancelEndsThePostAndSendsNothingMore();
    void damagedHistoryIsReportedOnce();
    void readSitemapReplacesTheList();
    void announceChecksTheKeyFileFirst();
    void keyFollowsTheSite();
    void newKeyAsksBeforeReplacingAServedKey();
    void outcomeInWordsOnStatusAndBar_data();
    void outcomeInWordsOnStatusAndBar();
    void cancelShowsWhatWasReceived();
    void reportBlockNamesTimeSiteAndAddress();
    void formStaysPutAndReadable();
    void busyHistoryIsTriedAgainOnTheNextUse();
    void sharedHistoryIsAwaitedWithTheWindowFree();
};

void tst_IndexNowPage::pageShape()
{
    PageFixture fixture;
    frmMain &window = fixture.openPage();
    auto *tabs = fixture.child<QTabWidget>("SSTab1");
    QCOMPARE(tabs->count(), 6); // "Google" follows "IndexNow"
    QCOMPARE(tabs->tabText(frmMain::IndexNowTab), QStringLiteral("IndexNow"));
    QCOMPARE(window.size(), QSize(542, 446));

    // Only the default engine is ticked; every engine of the table has its box.
    const QStringList ids = { "default", "bing", "yandex", "naver", "seznam", "yep", "mirror" };
    // The six built-in engines and the "mirror" added by the fixture; each box is named after its
    // engine's id.
    for (const QString &id : ids) {
        auto *box = fixture.child<QCheckBox>(QStringLiteral("chkSendTo_%1").arg(id));
        QVERIFY2(box, qPrintable(id));
        QCOMPARE(box->isChecked(), id == QLatin1String("default"));
    }
    QVERIFY(fixture.child<QLineEdit>("txtSite")->isReadOnly());

    // Every control lies inside the page, whole: nothing is cut by the fixed window.
    QWidget *page = tabs->widget(frmMain::IndexNowTab);
    // Searches all levels below the page. Hidden controls, unnamed helpers and Qt's own inner
    // widgets are passed over, as their size is not the page's concern.
    for (QWidget *control : page->findChildren<QWidget *>()) {
        if (!control->isVisibleTo(page) || control->objectName().isEmpty()
            || control->objectName().startsWith(QLatin1String("qt_")))
            continue;
        // Controls can sit inside frames, so their position is translated to the page's
        // coordinates before the comparison.
        const QRect where(control->mapTo(page, QPoint(0, 0)), control->size());
        QVERIFY2(page->rect().contains(where), qPrintable(control->objectName()));
        // A control that is lower or narrower than its minimum hint would cut its text, even when
        // its rectangle lies inside the page.
        QVERIFY2(control->height() >= control->minimumSizeHint().height(),
                 qPrintable(control->objectName()));
        QVERIFY2(control->width()
                     >= qMax(control->minimumSizeHint().width(), control->minimumWidth()),
                 qPrintable(control->objectName()));
    }
}

void tst_IndexNowPage::accessibleNames_data()
{
    // What a screen reader announces. The names are plain text without the ampersand that marks an
    // access key.
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("accessibleName");

    QTest::newRow("txtSite") << "txtSite"
                             << "Site";
    QTest::newRow("txtKey") << "txtKey"
                            << "IndexNow Key";
    QTest::newRow("cmdNewKey") << "cmdNewKey"
                               << "New key";
    QTest::newRow("cmdSaveKey") << "cmdSaveKey"
                                << "Save key file...";
    QTest::newRow("cmdCheckKey") << "cmdCheckKey"
                                 << "Check key file";
    QTest::newRow("txtSitemap") << "txtSitemap"
                                << "Sitemap address";
    QTest::newRow("cmdReadSitemap") << "cmdReadSitemap"
                                    << "Read sitemap";
    QTest::newRow("chkChangedSince") << "chkChangedSince"
                                     << "Changed since";
    QTest::newRow("txtUrls") << "txtUrls"
                             << "URLs to announce";
    QTest::newRow("fraSendTo") << "fraSendTo"
                               << "Send to";
    QTest::newRow("chkSendAgain") << "chkSendAgain"
                                  << "Send again";
    QTest::newRow("cmdAnnounce") << "cmdAnnounce"
                                 << "Announce";
    QTest::newRow("cmdCancelIndexNow") << "cmdCancelIndexNow"
                                       << "Cancel";
}

void tst_IndexNowPage::accessibleNames()
{
    QFETCH(QString, control);
    QFETCH(QString, accessibleName);
    PageFixture fixture;
    fixture.openPage();
    QWidget *widget = fixture.child<QWidget>(control);
    QVERIFY(widget);
    QCOMPARE(widget->accessibleName(), accessibleName);
}

void tst_IndexNowPage::tabOrderRunsThroughThePage()
{
    PageFixture fixture;
    fixture.openPage();
    // Tab skips disabled controls. The site enables Announce, a valid key enables the save and
    // check buttons, and "Changed since" enables the date, so all three are needed for the full
    // round.
    fixture.typeLocalSite();
    fixture.child<QLineEdit>("txtKey")->setText(IndexNowKey::generate());
    fixture.child<QCheckBox>("chkChangedSince")->setChecked(true);
    fixture.child<QTabWidget>("SSTab1")->setCurrentIndex(frmMain::IndexNowTab);

    // The engine boxes follow the order of the table, with the addition last. Cancel is missing
    // because it is disabled while nothing runs.
    const QStringList expected = {
        "txtSite",          "txtKey",          "cmdNewKey",         "cmdSaveKey",
        "cmdCheckKey",      "txtSitemap",      "chkChangedSince",   "dtChangedSince",
        "cmdReadSitemap",   "txtUrls",         "chkSendTo_default", "chkSendTo_bing",
        "chkSendTo_yandex", "chkSendTo_naver", "chkSendTo_seznam",  "chkSendTo_yep",
        "chkSendTo_mirror", "chkSendAgain",    "cmdAnnounce"
    };
    fixture.window->activateWindow();
    // Qt gives the focus only to a widget in the active window; without this wait the first key
    // could go nowhere.
    QVERIFY(QTest::qWaitForWindowActive(fixture.window.get()));
    QWidget *site = fixture.child<QWidget>("txtSite");
    site->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), site);
    for (qsizetype i = 1; i < expected.size(); ++i) {
        // Sent to whatever has the focus now, so a wrong step shows at once and is not hidden by
        // addressing the expected control.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Tab walks through the date's year, month and day before it leaves the date edit.
        for (int section = 0; section < 2 && focusName() == QLatin1String("dtChangedSince")
             && expected.at(i) != QLatin1String("dtChangedSince");
             ++section) {
            // At most two extra steps, for the sections after the first. If the date edit still
            // keeps the focus after that, the comparison below fails instead of looping.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(focusName(), expected.at(i));
    }

    // The access keys lead to their controls.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_U, Qt::AltModifier);
    QTRY_COMPARE(QApplication::focusWidget(), fixture.child<QWidget>("txtUrls"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::AltModifier);
    QTRY_COMPARE(QApplication::focusWidget(), fixture.child<QWidget>("txtKey"));
}

void tst_IndexNowPage::fromEmptyPageToReceived()
{
    PageFixture fixture;
    fixture.openPage();
    // No site has been typed yet, and the button depends on it; a missing key does not disable it,
    // as the check after typing shows.
    QVERIFY(!fixture.child<QPushButton>("cmdAnnounce")->isEnabled());

    // The site as typed on the first page shows on this one.
    fixture.typeLocalSite();
    QCOMPARE(fixture.child<QLineEdit>("txtSite")->text(), fixture.site.origin());
    QVERIFY(fixture.child<QPushButton>("cmdAnnounce")->isEnabled());

    // A new key, its file saved into the folder the user chooses.
    fixture.click("cmdNewKey");
    const QString key = fixture.key();
    QVERIFY(IndexNowKey::isValid(key));
    QCOMPARE(key.size(), 32);
    QTemporaryDir upload;
    // Has to be set before the click, because the button asks for the folder at once.
    FolderDialog::setNextAnswer(upload.path());
    fixture.click("cmdSaveKey");
    QCOMPARE(FolderDialog::timesAsked(), 1);
    QFile saved(QDir(upload.path()).filePath(key + QStringLiteral(".txt")));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), key.toUtf8());

    // Before the upload the check says the file is not there; after it, that it holds the key.
    auto *check = fixture.child<QLabel>("lblKeyCheck");
    fixture.click("cmdCheckKey");
    // Either wording will do: the page may report the missing file as unreadable or by its HTTP
    // status.
    QTRY_VERIFY2(check->text().contains(QStringLiteral("could not be read"))
                     || check->text().contains(QStringLiteral("404")),
                 qPrintable(check->text()));
    fixture.site.serve("/" + key.toUtf8() + ".txt", key.toUtf8());
    fixture.click("cmdCheckKey");
    QTRY_VERIFY2(check->text().contains(QStringLiteral("is served and holds the key")),
                 qPrintable(check->text()));

    // The sitemap, found without robots.txt naming it.
    const QByteArray sitemap = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">"
                               "<url><loc>"
        + fixture.site.url("/").toUtf8()
        + "</loc><lastmod>2026-12-01</lastmod></url>"
          "<url><loc>"
        + fixture.site.url("/about.html").toUtf8() + "</loc></url></urlset>";
    fixture.site.serve("/robots.txt", "User-agent: *\nDisallow:\n");
    fixture.site.serve("/sitemap.xml", sitemap, "application/xml");
    fixture.click("cmdReadSitemap");
    auto *urls = fixture.child<QPlainTextEdit>("txtUrls");
    // The button is disabled while a reading runs, so its return marks the end of robots.txt and
    // sitemap together.
    QTRY_VERIFY(fixture.child<QPushButton>("cmdReadSitemap")->isEnabled());
    // The order of the sitemap is kept, and the page without a date is taken as well.
    QCOMPARE(urls->toPlainText().split(QLatin1Char('\n')),
             QStringList({ fixture.site.url("/"), fixture.site.url("/about.html") }));
    // This robots.txt has no Sitemap line, so the page falls back to /sitemap.xml and says so.
    QVERIFY2(fixture.report().contains(QStringLiteral("robots.txt names no sitemap")),
             qPrintable(fixture.report()));

    fixture.click("cmdAnnounce");
    const QString block = QStringLiteral("IndexNow api.indexnow.org:\n2 URLs: Received.\n\n");
    QTRY_VERIFY2(fixture.report().contains(block), qPrintable(fixture.report()));
    QCOMPARE(fixture.endpoint.requests().size(), 1);
    const EndpointServer::Request &request = fixture.endpoint.requests().first();
    QCOMPARE(request.path, QByteArray("/indexnow"));
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    // The host goes out without its port, although the site's own address has one.
    QCOMPARE(body.value("host").toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(body.value("key").toString(), key);
    QCOMPARE(urlListOf(request), urls->toPlainText().split(QLatin1Char('\n')));
    auto *progress = fixture.child<QProgressBar>("prgIndexNow");
    // The bar counts URLs times engines: 2 URLs for the one ticked engine make 2.
    QCOMPARE(progress->maximum(), 2);
    QCOMPARE(progress->value(), 2);
    QVERIFY(fixture.idle());

    // Reading once more tells the robots.txt note no second time.
    fixture.click("cmdReadSitemap");
    QTRY_VERIFY(fixture.child<QPushButton>("cmdReadSitemap")->isEnabled());
    // The report is not emptied between readings, so the count over its whole text proves that the
    // note was not repeated.
    QCOMPARE(fixture.report().count(QStringLiteral("robots.txt names no sitemap")), 1);
}

void tst_IndexNowPage::changedSinceKeepsNewerPages()
{
    PageFixture fixture;
    fixture.openPage();
    fixture.typeLocalSite();
    // One page older than the chosen day, one changed on that very day and one without a date,
    // which are the three cases the filter has to decide.
    const QByteArray sitemap = "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">"
                               "<url><loc>"
        + fixture.site.url("/old").toUtf8()
        + "</loc><lastmod>2026-01-01</lastmod></url>"
          "<url><loc>"
        + fixture.site.url("/new").toUtf8()
        + "</loc><lastmod>2026-06-01</lastmod></url>"
          "<url><loc>"
        + fixture.site.url("/undated").toUtf8() + "</loc></url></urlset>";
    fixture.site.serve("/robots.txt", "Sitemap: " + fixture.site.url("/map.xml").toUtf8() + "\n");
    fixture.site.serve("/map.xml", sitemap, "application/xml");

    auto *since = fixture.child<QDateEdit>("dtChangedSince");
    QVERIFY(!since->isEnabled());
    fixture.tick("chkChangedSince", true);
    QVERIFY(since->isEnabled());
    // The same day as the lastmod of /new, which must be kept: the limit includes its own day.
    since->setDate(QDate(2026, 6, 1));
    fixture.click("cmdReadSitemap");
    QTRY_VERIFY(fixture.child<QPushButton>("cmdReadSitemap")->isEnabled());
    // /undated stays, since nothing shows that it is old; leaving it out could lose a real change.
    QCOMPARE(fixture.child<QPlainTextEdit>("txtUrls")->toPlainText().split(QLatin1Char('\n')),
             QStringList({ fixture.site.url("/new"), fixture.site.url("/undated") }));
    QVERIFY2(fixture.status().contains(QStringLiteral("1 left out as older")),
             qPrintable(fixture.status()));
    // robots.txt names the sitemap: no note about it.
    QVERIFY(!fixture.report().contains(QStringLiteral("names no sitemap")));
}

void tst_IndexNowPage::siteAddressProblems_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("message");

    // "message" is a part of the text expected beside the site, enough to tell the four problems
    // apart.
    QTest::newRow("empty") << "http://"
                           << ""
                           << "Type the site's address";
    QTest::newRow("spaces") << "http://"
                            << "my site"
                            << "is not the address of a web site";
    QTest::newRow("ftp") << "http://"
                         << "ftp://files.example.org"
                         << "must start with http://";
    QTest::newRow("user") << "https://"
                          << "me@www.example.org"
                          << "user name or password";
}

void tst_IndexNowPage::siteAddressProblems()
{
    QFETCH(QString, scheme);
    QFETCH(QString, address);
    QFETCH(QString, message);

    PageFixture fixture;
    fixture.openPage();
    fixture.typeSite(scheme, address);
    auto *problem = fixture.child<QLabel>("lblSiteProblem");
    QVERIFY(problem->isVisible());
    QVERIFY2(problem->text().contains(message), qPrintable(problem->text()));
    // The box on this page stays empty, so a refused address is not shown as if it were in use.
    QCOMPARE(fixture.child<QLineEdit>("txtSite")->text(), QString());
    // All three actions contact the site or name it to an engine, so none may start without a
    // valid address.
    for (const char *action : { "cmdAnnounce", "cmdReadSitemap", "cmdCheckKey" })
        QVERIFY2(!fixture.child<QPushButton>(action)->isEnabled(), action);

    // Corrected, the message goes and the actions come back.
    fixture.typeSite(QStringLiteral("https://"), QStringLiteral("www.example.org"));
    // Corrected by retyping alone; the page follows the edits and needs no button to take over the
    // new address.
    QVERIFY(!problem->isVisible());
    QCOMPARE(fixture.child<QLineEdit>("txtSite")->text(),
             QStringLiteral("https://www.example.org"));
    QVERIFY(fixture.child<QPushButton>("cmdAnnounce")->isEnabled());
    QVERIFY(fixture.child<QPushButton>("cmdReadSitemap")->isEnabled());
    // An address typed for the classic engines alone creates no history.
    QVERIFY(!QFile::exists(fixture.folder.filePath(QStringLiteral("quorvel.sqlite"))));
}

void tst_IndexNowPage::invalidKeyIsRefused()
{
    PageFixture fixture;
    fixture.openPage();
    fixture.typeLocalSite();
    // Five characters, below the minimum of eight. setText puts it in whole, so the page must
    // judge the text and not rely on keys being filtered.
    fixture.child<QLineEdit>("txtKey")->setText(QStringLiteral("short"));
    QVERIFY(!fixture.child<QPushButton>("cmdSaveKey")->isEnabled());
    QVERIFY(!fixture.child<QPushButton>("cmdCheckKey")->isEnabled());
    fixture.setUrls(fixture.site.url("/a"));
    // Empties the record of message boxes, so that the count below holds only what the click on
    // Announce shows.
    MessageBox::takeShown();
    fixture.click("cmdAnnounce");
    const QList<MessageBox::Shown> shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    // Announce stays enabled with a bad key and explains itself, whereas the save and check
    // buttons are simply disabled.
    QVERIFY2(shown.first().text.startsWith(QStringLiteral("The key must be 8 to 128 characters")),
             qPrintable(shown.first().text));
    QVERIFY(fixture.idle());
    QCOMPARE(fixture.endpoint.requests().size(), 0);
}

void tst_IndexNowPage::keyIsRememberedPerHost()
{
    // Two hosts with a key each; the test switches between them and then does the same after a
    // restart.
    QString keyA;
    QString keyB;
    {
        PageFixture fixture;
        fixture.openPage();
        fixture.typeSite(QStringLiteral("https://"), QStringLiteral("a.example"));
        fixture.click("cmdNewKey");
        keyA = fixture.key();
        fixture.typeSite(QStringLiteral("https://"), QStringLiteral("b.example"));
        // The key follows the site: a.example's key never goes into b.example's announcement.
        QCOMPARE(fixture.key(), QString());
        fixture.click("cmdNewKey");
        keyB = fixture.key();
        QVERIFY(keyA != keyB);

        // The same host with a final slash, and below the other one with a capital letter and
        // another scheme: keys belong to the host name, not to the typed address.
        fixture.typeSite(QStringLiteral("https://"), QStringLiteral("a.example/"));
        QCOMPARE(fixture.key(), keyA);
        fixture.typeSite(QStringLiteral("http://"), QStringLiteral("B.example"));
        QCOMPARE(fixture.key(), keyB);

        // The next start of the program finds both in the history.
        fixture.window.reset();
        // A new window over the same folder, so that anything it knows must come from the file.
        // The key box is empty until a site is typed, because there is no host to look up.
        fixture.openPage();
        QCOMPARE(fixture.key(), QString());
        fixture.typeSite(QStringLiteral("https://"), QStringLiteral("a.example"));
        QCOMPARE(fixture.key(), keyA);
        fixture.typeSite(QStringLiteral("https://"), QStringLiteral("b.example"));
        QCOMPARE(fixture.key(), keyB);
    }
}

void tst_IndexNowPage::shareNoteShownOnce()
{
    PageFixture fixture;
    fixture.openPage();
    // The note may be told apart from boxes shown while opening only if those are taken away
    // first.
    MessageBox::takeShown();
    fixture.tick("chkSendTo_bing", true);
    QList<MessageBox::Shown> shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().text.contains(QStringLiteral("share what they receive")),
             qPrintable(shown.first().text));

    // Ticking another engine, unticking both and ticking a third must stay silent: the note
    // belongs to the first extra engine, not to each one.
    fixture.tick("chkSendTo_yep", true);
    fixture.tick("chkSendTo_bing", false);
    fixture.tick("chkSendTo_yep", false);
    fixture.tick("chkSendTo_naver", true);
    QCOMPARE(MessageBox::takeShown().size(), 0);
}

void tst_IndexNowPage::cleaningIsCountedAndReported()
{
    PageFixture fixture;
    fixture.openPage();
    fixture.typeLocalSite();
    fixture.click("cmdNewKey");
    fixture.serveKey();
    const QString a = fixture.site.url("/a");
    // Six lines: /a is kept, "/a#part" loses its fragment and becomes a duplicate, the third line
    // is a duplicate as well, the next two are skipped, and "/d e" is kept as "/d%20e". That gives
    // 2 kept, 2 duplicates and 2 skipped.
    fixture.setUrls(a + "\n" + a + "#part\n" + a + "\nwww.example.org/b\nhttp://other.example/c\n"
                    + fixture.site.url("/d e"));
    fixture.click("cmdAnnounce");
    // Waits for the engine's answer in the report, so the checks below see a finished run.
    QTRY_VERIFY(fixture.report().contains(QStringLiteral("Received.")));

    QVERIFY2(fixture.status().startsWith(QStringLiteral("2 URL(s) kept; 2 duplicate(s) removed; 1 "
                                                        "fragment(s) dropped; 1 URL(s) rewritten "
                                                        "in standard encoding; 2 skipped.")),
             qPrintable(fixture.status()));
    QVERIFY2(fixture.report().contains(
                 QStringLiteral("IndexNow: 2 line(s) left out of the list:\n"
                                "www.example.org/b (no http:// or https:// in front)\n"
                                "http://other.example/c (another host than the site's)\n\n")),
             qPrintable(fixture.report()));
    // The key check and the posts follow it.
    QVERIFY2(fixture.report().contains(QStringLiteral("IndexNow api.indexnow.org:\n2 URLs: "
                                                      "Received.\n\n")),
             qPrintable(fixture.report()));
    QCOMPARE(fixture.endpoint.requests().size(), 1);
    // What goes out are the cleaned URLs, in the order in which they first appeared.
    QCOMPARE(urlListOf(fixture.endpoint.requests().first()),
             QStringList({ a, fixture.site.url("/d%20e") }));
}

void tst_IndexNowPage::historyLeavesOutAndSendAgainOverrides()
{
    PageFixture fixture;
    fixture.openPage();
    fixture.typeLocalSite();
    fixture.click("cmdNewKey");
    fixture.serveKey();
    fixture.setUrls(fixture.site.url("/a") + "\n" + fixture.site.url("/b"));
    fixture.click("cmdAnnounce");
    // A finished run is also what puts the URLs into the history; starting the second one earlier
    // would leave nothing to leave out.
    QTRY_VERIFY(fixture.idle());
    QCOMPARE(fixture.endpoint.requests().size(), 1);
    QVERIFY(QFile::exists(fixture.folder.filePath("quorvel.sqlite")));

    // The same list again: the engine has both, so nothing goes out and the page says why.
    fixture.setUrls(fixture.site.url("/a") + "\n" + fixture.site.url("/b") + "\n"
                    + fixture.site.url("/c"));
    fixture.click("cmdAnnounce");
    QTRY_VERIFY(fixture.idle());
    // One more post and not two: /a and /b are filtered out, and the request carries just the new
    // /c.
    QCOMPARE(fixture.endpoint.requests().size(), 2);
    QCOMPARE(urlListOf(fixture.endpoint.requests().last()), QStringList { fixture.site.url("/c") });
    QVERIFY2(fixture.status().contains(QStringLiteral(
                 "History left out 2 URL(s) for api.indexnow.org: 2 received less than 24 hours "
                 "ago.")),
             qPrintable(fixture.status()));
    QVERIFY(fixture.report().contains(
        QStringLiteral("2 URLs left out: received less than 24 hours ago.")));

    // "Send again" overrides the history.
    fixture.tick("chkSendAgain", true);
    // The list still holds all three lines, and with the box ticked all three go out, although the
    // history has them as just received.
    fixture.click("cmdAnnounce");
    QTRY_VERIFY(fixture.idle());
    QCOMPARE(fixture.endpoint.requests().size(), 3);
    QCOMPARE(urlListOf(fixture.endpoint.requests().last()).size(), 3);
}

void tst_IndexNowPage::urlsOfAnotherRunAreLeftOutAndReported()
{
    PageFixture fixture;
    fixture.openPage();
    fixture.typeLocalSite();
    fixture.click("cmdNewKey");
    fixture.serveKey();
    // A command announcing the same site on this computer is posting /b right now.
    SubmissionHistory other(fixture.folder.filePath("quorvel.sqlite"));
    // A second connection to the same file plays the other program. It must be open before the
    // claim, or the test would prove nothing.
    QVERIFY2(other.isOpen(), qPrintable(other.error()));
    QList<AnnouncedUrl> claimed;
    int elsewhere = 0;
    // Claims /b for the default engine's address under another run's name. The page has to respect
    // the claim although nothing has been recorded as received yet.
    QVERIFY(other.claim(fixture.endpoint.address(), { { fixture.site.url("/b"), {} } },
                        "another-run", QDateTime::currentDateTimeUtc(), &claimed, &elsewhere));
    QCOMPARE(claimed.size(), 1);

    fixture.setUrls(fixture.site.url("/a") + "\n" + fixture.site.url("/b"));
    fixture.click("cmdAnnounce");
    QTRY_VERIFY(fixture.idle());
    QCOMPARE(fixture.endpoint.requests().size(), 1);
    // The claimed /b is taken out of the request, and /a is sent without waiting for the other
    // run.
    QCOMPARE(urlListOf(fixture.endpoint.requests().last()), QStringList { fixture.site.url("/a") });
    QCOMPARE(fixture.report().count(QStringLiteral("1 URL left out: being sent by another run.")),
             1);

    // /b alone: nothing goes out, and the engine's block still says why.
    fixture.setUrls(fixture.site.url("/b"));
    fixture.click("cmdAnnounce");
    QTRY_VERIFY(fixture.idle());
    // Still one post in total. With all URLs left out there is no empty request, only the line in
    // the report, which now stands there twice.
    QCOMPARE(fixture.endpoint.requests().size(), 1);
    QCOMPARE(fixture.report().count(QStringLiteral("1 URL left out: being sent by another run.")),
             2);
}

void tst_IndexNowPage::cancelEndsThePostAndSendsNothingMore()
{
    PageFixture fixture;
    fixture.openPage();
    fixture.typeLocalSite();
    fixture.click("cmdNewKey");
    fixture.serveKey();
    fixture.tick("chkSendTo_mirror", true);
    fixture.setUrls(fixture.site.url("/a"));
    // The server takes the request and holds back its answer, which keeps the run in flight for as
    // long as the test needs.
    fixture.endpoint.setSilent(true);
    fixture.click("cmdAnnounce");
    // Waits until the post has arrived; an earlier click on Cancel would test the key check and
    // not the post.
    QTRY_COMPARE(fixture.endpoint.requests().size(), 1);
    QVERIFY(fixture.child<QPushButton>("cmdCancelIndexNow")->isEnabled());
    QVERIFY(!fixture.child<QPushButton>("cmdAnnounce")->isEnabled());

    fixture.click("cmdCancelIndexNow");
    QTRY_VERIFY(fixture.idle());
    QVERIFY(!fixture.child<QPushButton>("cmdCancelIndexNow")->isEnabled());
    // The URL is reported as cancelled and not as failed, since the engine may or may not have
    // taken it.
    QVERIFY2(fixture.report().contains(
                 QStringLiteral("IndexNow api.indexnow.org:\n1 URL: Cancelled before the engine "
                                "answered.\n\n")),
             qPrintable(fixture.report()));
    // The mirror was next in line. It gets no block at all, because nothing was attempted there.
    QVERIFY(!fixture.report().contains(QStringLiteral("IndexNow Mirror:")));
    QVERIFY(fixture.report().contains(
        QStringLiteral("IndexNow: cancelled; nothing more was sent.\n\n")));
    QVERIFY(fixture.status().contains(QStringLiteral("Cancelled")));
    // The mirror is never asked, also once the events queued before the cancel are through.
    QCoreApplication::processEvents();
    QCOMPARE(fixture.endpoint.requests().size(), 1);
}

void tst_IndexNowPage::damagedHistoryIsReportedOnce()
{
    PageFixture fixture;
    // Bytes that cannot be an SQLite database, put in place before the window opens so that the
    // page meets them on its first use of the history.
    QVERIFY(fixture.writeFile(QStringLiteral("quorvel.sqlite"), QByteArray(8192, '\xA5')));
    fixture.openPage();
    fixture.typeLocalSite();
    // Typed in before serveKey, which takes both the file name and the content from the box.
    fixture.child<QLineEdit>("txtKey")->setText(QStringLiteral("0123456789abcdef"));
    fixture.serveKey();
    fixture.setUrls(fixture.site.url("/a"));
    for (int run = 1; run <= 2; ++run) {
        fixture.click("cmdAnnounce");
        QTRY_VERIFY(fixture.idle());
        // The second run posts /a again: without a history nothing can be left out, and a broken
        // one must not stop the announcing.
        QCOMPARE(fixture.endpoint.requests().size(), run);
    }
    // One complaint for two runs, while both runs report their result.
    QCOMPARE(fixture.report().count(QStringLiteral("IndexNow history:")), 1);
    QCOMPARE(fixture.report().count(QStringLiteral("1 URL: Received.")), 2);
}

void tst_IndexNowPage::readSitemapReplacesTheList()
{
    PageFixture fixture;
    fixture.openPage();
    fixture.typeLocalSite();
    const QByteArray sitemap = "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">"
                               "<url><loc>"
        + fixture.site.url("/old").toUtf8()
        + "</loc><lastmod>2026-01-01</lastmod></url>"
          "<url><loc>"
        + fixture.site.url("/new").toUtf8() + "</loc><lastmod>2026-06-01</lastmod></url></urlset>";
    fixture.site.serve("/robots.txt", "Sitemap: " + fixture.site.url("/map.xml").toUtf8() + "\n");
    fixture.site.serve("/map.xml", sitemap, "application/xml");
    auto *urls = fixture.child<QPlainTextEdit>("txtUrls");
    // A line from before the reading; the first comparison shows that it is replaced and not kept
    // above the new ones.
    fixture.setUrls(fixture.site.url("/typed-before"));

    fixture.click("cmdReadSitemap");
    QTRY_VERIFY(fixture.child<QPushButton>("cmdReadSitemap")->isEnabled());
    QCOMPARE(urls->toPlainText().split(QLatin1Char('\n')),
             QStringList({ fixture.site.url("/old"), fixture.site.url("/new") }));
    // Counts what was read and says that the list was replaced, so the user knows where the typed
    // lines went.
    QCOMPARE(fixture.status(), QStringLiteral("2 URLs read; the list was replaced."));

    // "Changed since" after a full reading leaves just what changed.
    fixture.tick("chkChangedSince", true);
    fixture.child<QDateEdit>("dtChangedSince")->setDate(QDate(2026, 3, 1));
    fixture.click("cmdReadSitemap");
    QTRY_VERIFY(fixture.child<QPushButton>("cmdReadSitemap")->isEnabled());
    // The date lies between the two pages, so /old from January is dropped. The list is built anew
    // from the sitemap and not filtered in the box.
    QCOMPARE(urls->toPlainText(), fixture.site.url("/new"));
    QCOMPARE(fixture.status(),
             QStringLiteral("1 URL read; the list was replaced; 1 left out as older."));

    // A reading that finds nothing leaves the list alone.
    fixture.child<QDateEdit>("dtChangedSince")->setDate(QDate(2027, 1, 1));
    fixture.click("cmdReadSitemap");
    QTRY_VERIFY(fixture.child<QPushButton>("cmdReadSitemap")->isEnabled());
    // The date is later than both pages, so the result is empty. Replacing the list with nothing
    // would lose what the user has.
    QCOMPARE(urls->toPlainText(), fixture.site.url("/new"));
    QVERIFY2(
        fixture.status().startsWith(QStringLiteral("No URL read; the list was left as it was")),
        qPrintable(fixture.status()));
}

void tst_IndexNowPage::announceChecksTheKeyFileFirst()
{
    PageFixture fixture;
    fixture.openPage();
    fixture.typeLocalSite();
    fixture.click("cmdNewKey");
    fixture.setUrls(fixture.site.url("/a"));

    // Not uploaded: the check stops the run with its words, and nothing is posted.
    fixture.click("cmdAnnounce");
    QTRY_VERIFY(fixture.idle());
    // The key file was asked for once, and because the site does not serve it the run ended before
    // any engine was contacted.
    QCOMPARE(fixture.keyFileReads(), 1);
    QCOMPARE(fixture.endpoint.requests().size(), 0);
    const QString words = fixture.child<QLabel>("lblKeyCheck")->text();
    // One text serves three places: the label, the status behind "Nothing was sent: ", and the
    // report behind a colon.
    QVERIFY2(!words.isEmpty() && fixture.status() == QStringLiteral("Nothing was sent: ") + words,
             qPrintable(fixture.status()));
    QVERIFY2(fixture.report().contains(QStringLiteral(": ") + words), qPrintable(fixture.report()));
    // The bar would suggest that posting had begun, so it stays hidden when the check stops the
    // run.
    QVERIFY(!fixture.child<QProgressBar>("prgIndexNow")->isVisible());

    // Uploaded: checked once more, then posted; a second run within ten minutes takes the
    // check as it is.
    fixture.serveKey();
    fixture.click("cmdAnnounce");
    QTRY_VERIFY(fixture.idle());
    // The failed check is not remembered. The file is read again, which makes two reads, and this
    // time the post follows.
    QCOMPARE(fixture.keyFileReads(), 2);
    QCOMPARE(fixture.endpoint.requests().size(), 1);
    // Without this the history would leave /a out as just received, and the missing second post
    // could not be told from a fault in the key check.
    fixture.tick("chkSendAgain", true);
    fixture.click("cmdAnnounce");
    QTRY_VERIFY(fixture.idle());
    QCOMPARE(fixture.keyFileReads(), 2);
    QCOMPARE(fixture.endpoint.requests().size(), 2);

    // Another key is checked afresh.
    fixture.child<QLineEdit>("txtKey")->setText(QStringLiteral("another-key-0001"));
    fixture.click("cmdAnnounce");
    QTRY_VERIFY(fixture.idle());
    // Counts one and not three, because keyFileReads looks for the new key's file name. That file
    // is not served, so the number of posts stays at 2.
    QCOMPARE(fixture.keyFileReads(), 1);
    QCOMPARE(fixture.endpoint.requests().size(), 2);
}

void tst_IndexNowPage::keyFollowsTheSite()
{
    PageFixture fixture;
    fixture.openPage();
    // A key typed before any site is the first site's.
    fixture.child<QLineEdit>("txtKey")->setText(QStringLiteral("typed-first-0001"));
    // The box is filled while no host is known, so the key is taken over by the first site and not
    // cleared.
    fixture.typeLocalSite();
    QCOMPARE(fixture.key(), QStringLiteral("typed-first-0001"));
    fixture.click("cmdNewKey");
    const QString localKey = fixture.key();
    fixture.serveKey();
    fixture.setUrls(fixture.site.url("/a"));
    fixture.click("cmdAnnounce");
    QTRY_VERIFY(fixture.idle());
    QCOMPARE(fixture.endpoint.requests().size(), 1);

    // Another host has no key: the box is empty, and Announce has no key to send.
    fixture.typeSite(QStringLiteral("http://"),
                     QStringLiteral("localhost:%1").arg(fixture.site.port()));
    QCOMPARE(fixture.key(), QString());
    fixture.setUrls(QStringLiteral("http://localhost:%1/a").arg(fixture.site.port()));
    MessageBox::takeShown();
    fixture.click("cmdAnnounce");
    // The empty key is refused with a message box before anything is sent; the number of posts
    // below stays at one.
    QCOMPARE(MessageBox::takeShown().size(), 1);
    QCOMPARE(fixture.endpoint.requests().size(), 1);

    // A key typed for it is its own, and does not go back to the first host.
    fixture.child<QLineEdit>("txtKey")->clear();
    QTest::keyClicks(fixture.child<QLineEdit>("txtKey"), QStringLiteral("localhost-key-01"));
    fixture.typeLocalSite();
    // The local site gets its generated key back, neither the one typed for localhost nor the one
    // typed at the start.
    QCOMPARE(fixture.key(), localKey);
    fixture.typeSite(QStringLiteral("http://"),
                     QStringLiteral("localhost:%1").arg(fixture.site.port()));
    // The key typed for localhost was neither checked nor announced, so it was not kept. Typing
    // alone does not store a key.
    QCOMPARE(fixture.key(), QString());
}

void tst_IndexNowPage::newKeyAsksBeforeReplacingAServedKey()
{
    PageFixture fixture;
    fixture.openPage();
    fixture.typeLocalSite();
    fixture.click("cmdNewKey");
    const QString served = fixture.key();
    MessageBox::takeShown();
    // Not checked yet: replaced without a question.
    fixture.click("cmdNewKey");
    // Until a check has found the key on the site nothing is lost by replacing it, so no question
    // is asked.
    QVERIFY(fixture.key() != served);
    QCOMPARE(MessageBox::takeShown().size(), 0);

    const QString checked = fixture.key();
    fixture.serveKey();
    fixture.click("cmdCheckKey");
    QTRY_VERIFY(
        fixture.child<QLabel>("lblKeyCheck")->text().contains("is served and holds the key"));
    // The answer must be ready before the click; the box is modal, and the click returns only
    // after it is answered.
    MessageBox::setNextAnswer(MessageBox::No);
    fixture.click("cmdNewKey");
    QList<MessageBox::Shown> shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().text,
             QStringLiteral("Replace the key that the site serves? The new one "
                            "must be uploaded first."));
    // After No the box still holds the key that the site serves.
    QCOMPARE(fixture.key(), checked);
    MessageBox::setNextAnswer(MessageBox::Yes);
    fixture.click("cmdNewKey");
    QCOMPARE(MessageBox::takeShown().size(), 1);
    QVERIFY(fixture.key() != checked);
}

void tst_IndexNowPage::outcomeInWordsOnStatusAndBar_data()
{
    QTest::addColumn<QList<QByteArray>>("answers"); // for the default engine, then the mirror
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("bar");
    QTest::addColumn<int>("received");

    // The engines are asked one after the other, so the first answer belongs to the default engine
    // and the second to the mirror.
    QTest::newRow("received") << QList<QByteArray> { "200 OK", "202 Accepted" }
                              << "Received: 2 of 2 URLs."
                              << "Received: 2 of 2 URLs" << 2;
    QTest::newRow("rejected") << QList<QByteArray> { "200 OK", "403 Forbidden" }
                              << "Rejected by Mirror: the key is not valid"
                              << "Rejected: 1 of 2 URLs received" << 1;
    // Three answers for two engines: a 503 is tried a second time, so the default engine uses up
    // the first two and the mirror gets the 200.
    QTest::newRow("try again later")
        << QList<QByteArray> { "503 Service Unavailable", "503 Service Unavailable", "200 OK" }
        << "Not received by api.indexnow.org, try again later: HTTP 503"
        << "Try again later: 1 of 2 URLs received" << 1;
    // One engine could be tried later and the other refuses for good. The refusal is what the user
    // must act on, so status and bar name it.
    QTest::newRow("rejection wins")
        << QList<QByteArray> { "429 Too Many Requests", "429 Too Many Requests",
                               "422 Unprocessable Entity" }
        << "Rejected by Mirror:"
        << "Rejected: 0 of 2 URLs received" << 0;
}

void tst_IndexNowPage::outcomeInWordsOnStatusAndBar()
{
    QFETCH(QList<QByteArray>, answers);
    QFETCH(QString, status);
    QFETCH(QString, bar);
    QFETCH(int, received);

    PageFixture fixture;
    fixture.openPage();
    fixture.typeLocalSite();
    fixture.click("cmdNewKey");
    fixture.serveKey();
    fixture.tick("chkSendTo_mirror", true);
    fixture.setUrls(fixture.site.url("/a"));
    // Answers are queued in order and handed out per request. "Retry-After: 0" lets the second try
    // follow without a long pause.
    for (const QByteArray &answer : answers)
        fixture.endpoint.queue(answer, "{}", { { "Retry-After", "0" } });
    auto *progress = fixture.child<QProgressBar>("prgIndexNow");
    // Nothing has run yet, so there is nothing for the bar to show.
    QVERIFY(!progress->isVisible());

    fixture.click("cmdAnnounce");
    // More than the usual five seconds, to leave room for the second tries.
    QTRY_VERIFY_WITH_TIMEOUT(fixture.idle(), 20000);
    QVERIFY(progress->isVisible());
    QVERIFY2(fixture.status().contains(status), qPrintable(fixture.status()));
    QCOMPARE(progress->text(), bar);
    QCOMPARE(progress->value(), received);
    // One URL for two engines makes 2, whatever the answers were; "received" counts how many of
    // these arrived.
    QCOMPARE(progress->maximum(), 2);
}

void tst_IndexNowPage::cancelShowsWhatWasReceived()
{
    PageFixture fixture;
    fixture.openPage();
    fixture.typeLocalSite();
    fixture.click("cmdNewKey");
    fixture.serveKey();
    fixture.tick("chkSendTo_mirror", true);
    fixture.setUrls(fixture.site.url("/a") + "\n" + fixture.site.url("/b"));
    // The default engine receives both; the mirror asks to be tried again in a minute.
    fixture.endpoint.queue("200 OK");
    // A wait of 60 seconds keeps the run unfinished, so that Cancel arrives while the mirror's
    // turn is still open.
    fixture.endpoint.queue("503 Service Unavailable", {}, { { "Retry-After", "60" } });
    fixture.click("cmdAnnounce");
    auto *progress = fixture.child<QProgressBar>("prgIndexNow");
    QTRY_COMPARE(progress->value(), 2);
    // 2 URLs for 2 engines make 4. During the run the text has no word in front; "Cancelled:" is
    // added at the end.
    QCOMPARE(progress->text(), QStringLiteral("2 of 4 URLs received"));
    // Makes sure that the mirror has been asked as well before Cancel is clicked.
    QTRY_COMPARE(fixture.endpoint.requests().size(), 2);

    fixture.click("cmdCancelIndexNow");
    QTRY_VERIFY(fixture.idle());
    // The bar keeps its value after the cancel; what the first engine received still counts.
    QCOMPARE(progress->value(), 2);
    QCOMPARE(progress->text(), QStringLiteral("Cancelled: 2 of 4 URLs received"));
    QVERIFY2(fixture.status().endsWith(
                 QStringLiteral("Cancelled: 2 of 4 URLs received; nothing more was sent.")),
             qPrintable(fixture.status()));
}

void tst_IndexNowPage::reportBlockNamesTimeSiteAndAddress()
{
    PageFixture fixture;
    fixture.openPage();
    fixture.typeLocalSite();
    fixture.click("cmdNewKey");
    fixture.serveKey();
    fixture.tick("chkSendTo_mirror", true);
    fixture.setUrls(fixture.site.url("/a"));
    fixture.click("cmdAnnounce");
    QTRY_VERIFY(fixture.idle());

    // Used twice: its pattern is put into the block's expression below, where the added brackets
    // make it the first capture.
    const QRegularExpression time(QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d"));
    for (const auto &[label, path] :
         { std::pair { QStringLiteral("api.indexnow.org"), QStringLiteral("/indexnow") },
           std::pair { QStringLiteral("Mirror"), QStringLiteral("/mirror") } }) {
        // The origin, the address and the label are escaped because their dots would otherwise
        // match any character. Filling all places in one call to arg also keeps a percent sign in
        // an address from being taken as a place.
        const QRegularExpression block(
            QStringLiteral("\\n(%1), %2 to %3\\nIndexNow %4:\\n1 URL: Received.\\n")
                .arg(time.pattern(), QRegularExpression::escape(fixture.site.origin()),
                     QRegularExpression::escape(fixture.endpoint.address(path)),
                     QRegularExpression::escape(label)));
        const QRegularExpressionMatch match = block.match(fixture.report());
        QVERIFY2(match.hasMatch(), qPrintable(fixture.report()));
        const QDateTime at = QDateTime::fromString(match.captured(1), "yyyy-MM-dd HH:mm:ss");
        // Compared in local time, with two minutes to spare for a slow machine.
        QVERIFY(qAbs(at.secsTo(QDateTime::currentDateTime())) < 120);
    }
}

void tst_IndexNowPage::formStaysPutAndReadable()
{
    PageFixture fixture;
    fixture.openPage();
    fixture.typeLocalSite();
    fixture.click("cmdNewKey");

    // The site box is read-only and looks it: the page's colour, not a box's.
    auto *site = fixture.child<QLineEdit>("txtSite");
    QVERIFY(site->isReadOnly());
    // Base is the colour inside a box and Window that of the page behind it; equal colours make
    // the box look like plain text.
    QCOMPARE(site->palette().color(QPalette::Base), site->palette().color(QPalette::Window));

    // A typical sitemap address shows whole.
    auto *sitemap = fixture.child<QLineEdit>("txtSitemap");
    const QString typical = QStringLiteral("https://www.example.org/sitemap_index.xml");
    // The 10 pixels stand for the frame and the inner margins, which the width of the text does
    // not include.
    QVERIFY2(sitemap->width() > sitemap->fontMetrics().horizontalAdvance(typical) + 10,
             qPrintable(QString::number(sitemap->width())));

    // A long answer of the key check stays one line: nothing below moves, and the whole text is
    // the tooltip and in the report.
    auto *urls = fixture.child<QWidget>("txtUrls");
    // Measured against the window before the check and compared afterwards, so a shift of any
    // layout in between is noticed.
    const QPoint urlsAt = urls->mapTo(fixture.window.get(), QPoint(0, 0));
    // 9 characters times 60 make 540 bytes, a page served in place of the key, far too long for
    // one line.
    const QByteArray longBody = QByteArray("Welcome! ").repeated(60);
    fixture.site.serve("/" + fixture.key().toUtf8() + ".txt", longBody);
    fixture.click("cmdCheckKey");
    auto *check = fixture.child<QLabel>("lblKeyCheck");
    QTRY_VERIFY(fixture.child<QPushButton>("cmdCheckKey")->isEnabled());
    QVERIFY(check->text().size() > 60);
    QCOMPARE(check->toolTip(), check->text());
    QVERIFY2(fixture.report().contains(check->text()), qPrintable(fixture.report()));
    QCOMPARE(urls->mapTo(fixture.window.get(), QPoint(0, 0)), urlsAt);
    // Less than two text lines high, so the long answer has not wrapped.
    QVERIFY(check->height() < 2 * check->fontMetrics().height());
}

void tst_IndexNowPage::busyHistoryIsTriedAgainOnTheNextUse()
{
    PageFixture fixture;
    const QString file = fixture.folder.filePath(QStringLiteral("quorvel.sqlite"));
    {
        // Another program holds the history while the site is typed.
        QSqlDatabase locker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "locker");
        locker.setDatabaseName(file);
        QVERIFY(locker.open());
        QSqlQuery lock(locker);
        // Holds the new file exclusively, so another connection can neither read nor write it
        // until the ROLLBACK.
        QVERIFY(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        // Opened while the lock is held; typing the site then makes the page look for a remembered
        // key and run into it.
        fixture.openPage();
        fixture.typeLocalSite();
        QVERIFY(fixture.report().contains(QStringLiteral("IndexNow history:")));
        QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
        // The query and the connection have to be finished before the connection's name is
        // removed, and the surrounding block ends the life of both objects. Qt warns about a
        // connection still in use otherwise.
        lock.finish();
        locker.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("locker"));

    // Free again: the next use opens it, and what is received is kept and left out next time.
    fixture.click("cmdNewKey");
    fixture.serveKey();
    fixture.setUrls(fixture.site.url("/a"));
    fixture.click("cmdAnnounce");
    QTRY_VERIFY(fixture.idle());
    QCOMPARE(fixture.endpoint.requests().size(), 1);
    fixture.click("cmdAnnounce");
    QTRY_VERIFY(fixture.idle());
    // The number of posts has not grown: the first run was recorded, which proves that the page
    // opened the history again after its failed start.
    QCOMPARE(fixture.endpoint.requests().size(), 1);
    QVERIFY2(fixture.status().contains(QStringLiteral("History left out 1 URL(s)")),
             qPrintable(fixture.status()));
}

// A shared history's server may take up to libpq's connect timeout to answer. Announce returns
// at once: the page says it waits, the run starts when the server has answered, and Cancel
// meanwhile ends the wait with nothing sent.
void tst_IndexNowPage::sharedHistoryIsAwaitedWithTheWindowFree()
{
    // Declared before the fixture, so it is destroyed after it and the page does not lose its
    // server while closing.
    TestPostgres server;
    QVERIFY2(server.isValid(), qPrintable(server.error()));
    PageFixture fixture;
    frmMain &window = fixture.openPage();
    fixture.typeLocalSite();
    fixture.click("cmdNewKey");
    fixture.serveKey();
    fixture.setUrls(fixture.site.url("/a") + "\n" + fixture.site.url("/b"));
    IndexNowPage *page = window.indexNowPage();
    // Changed after the site and the key are set, so the page already holds all it needs and only
    // the history is new.
    page->setHistoryLocation(server.location());

    fixture.click("cmdAnnounce");
    // Read directly after the click, without a QTRY: the message must stand there as soon as the
    // click returns.
    QVERIFY2(fixture.status().contains(QStringLiteral("Waiting for the history server")),
             qPrintable(fixture.status()));
    QVERIFY(!fixture.child<QPushButton>("cmdAnnounce")->isEnabled());
    QVERIFY(fixture.child<QPushButton>("cmdCancelIndexNow")->isEnabled());
    QCOMPARE(fixture.endpoint.requests().size(), 0);
    QTRY_VERIFY(fixture.idle());
    QCOMPARE(fixture.endpoint.requests().size(), 1);
    QCOMPARE(urlListOf(fixture.endpoint.requests().first()).size(), 2);
    // Asks the server itself and not the page: 2 URLs for one engine make two rows.
    QCOMPARE(server.peek(QStringLiteral("SELECT count(*) FROM sent_urls")).toInt(), 2);

    // A server that takes the connection and never answers: the wait is cancelled at once.
    QTcpServer silent;
    // The operating system completes the connection for a listening socket, so the client gets
    // through and then waits for a reply that this test never sends.
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    const HistoryLocation silentLocation = TestPostgres::loopback(silent.serverPort());
    page->setHistoryLocation(silentLocation);
    fixture.setUrls(fixture.site.url("/c"));
    fixture.click("cmdAnnounce");
    QVERIFY2(fixture.status().contains(QStringLiteral("127.0.0.1")), qPrintable(fixture.status()));
    QVERIFY(!fixture.idle());
    fixture.click("cmdCancelIndexNow");
    // Checked without waiting. Cancel must end the run within the click and not when the
    // connection gives up.
    QVERIFY(fixture.idle());
    QCOMPARE(fixture.status(), QStringLiteral("Cancelled before anything was sent."));
    // Lets queued events run, so that an announcement which had only been postponed would show in
    // the count below.
    QCoreApplication::processEvents();
    QCOMPARE(fixture.endpoint.requests().size(), 1);

    // Waiting again, the history is changed to this computer's file: the announcement goes out
    // with it at once.
    fixture.click("cmdAnnounce");
    QVERIFY(!fixture.idle());
    // No second click on Announce follows: the waiting run itself has to go on with the new
    // history.
    page->setHistoryLocation(HistoryLocation::sqliteFile(fixture.folder.filePath("quorvel.sqlite")));
    QTRY_VERIFY(fixture.idle());
    QCOMPARE(fixture.endpoint.requests().size(), 2);
    // /c was cancelled before it was sent and so was not recorded, which is why it goes out now.
    QCOMPARE(urlListOf(fixture.endpoint.requests().last()), QStringList { fixture.site.url("/c") });
    // The page goes while the question is still out; its answer finds nobody to tell.
}

// Widgets need a QApplication, which this main creates, unlike the guiless one of the tests
// without windows.
QTEST_MAIN(tst_IndexNowPage)
#include "tst_indexnowpage.moc"
