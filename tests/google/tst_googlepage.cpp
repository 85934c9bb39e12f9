#include "google/GooglePage.h"
#include "history/SubmissionHistory.h"
#include "shell/FolderDialog.h"
#include "support/GoogleStandIn.h"
#include "support/StepClock.h"
#include "support/TestPostgres.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The "Google" page driven as a user drives it, against the local stand-in.
class tst_GooglePage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void controlsCarryTheirNames_data();
    void controlsCarryTheirNames();
    void submitAndStatusFillTheSitemapTable();
    void checkPagesFillsThePageTable();
    void announcedPagesComeFromTheHistory();
    void cancelStopsAtOnce();
    void keyPathComesBackForTheSite();
    void badKeyFileIsToldAndNothingSent();
    void sharedHistoryIsAwaitedWithThePageFree();

private:
    // The plain QVERIFY macros return from the function with no value, so they cannot be used
    // here; qFatal ends the whole program instead when a control is not found. The pointer belongs
    // to the current page and dangles once openPage() or cleanup() replaces it.
    template<typename T> T *child(const QString &name) const
    {
        T *found = m_page->findChild<T *>(name);
        if (!found)
            qFatal("no %s", qPrintable(name));
        return found;
    }
    void openPage();
    // The prefix ends in a slash, so paths are given without a leading one: page("a.xml") is what
    // "/a.xml" resolves to on the site.
    QString page(const QString &path) const { return m_standIn->sitePrefix() + path; }
    // The page and the tests that open the history themselves must use this same path. It lies in
    // the test's own folder, so no test sees the history of another.
    QString historyFile() const { return m_dir->filePath(QStringLiteral("quorvel.sqlite")); }

    TestServiceAccount m_account;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<GoogleStandIn> m_standIn;
    // Given to each page that openPage() builds. It is declared before m_page, so it also outlives
    // the page when the members are destroyed in reverse order.
    StepClock m_clock { 1000 };
    std::unique_ptr<GooglePage> m_page;
    // Path of the valid key file that init() writes. The page does not know it until a test
    // chooses it in the dialog or types it in.
    QString m_keyPath;
};

void tst_GooglePage::initTestCase()
{
    m_account = TestServiceAccount::make();
    QVERIFY(!m_account.privateKeyPem.isEmpty());
}

void tst_GooglePage::init()
{
    // Goes with setNextAnswer(), by which a test hands over a path where a user would pick a file.
    // cleanup() switches it off again.
    FolderDialog::setAnswering(true);
    m_dir = std::make_unique<QTemporaryDir>();
    m_standIn = std::make_unique<GoogleStandIn>(m_account);
    // Has to come before sitePrefix(), tokenUri() and base() are used below. A failed check in
    // init() also keeps the test function from being run.
    QVERIFY(m_standIn->listen());
    // The account sees one property, equal to the site's address, with owner rights, so
    // submitting, status and inspection are all open to it.
    m_standIn->addSite(m_standIn->sitePrefix(), QStringLiteral("siteOwner"));
    m_keyPath = m_dir->filePath(QStringLiteral("key.json"));
    QFile key(m_keyPath);
    QVERIFY(key.open(QIODevice::WriteOnly));
    key.write(m_account.keyFile(m_standIn->tokenUri()));
    key.close();
    openPage();
}

void tst_GooglePage::openPage()
{
    // The new page is built before the old one is destroyed, so on a second call within a test
    // both exist for a moment on the same history file.
    m_page = std::make_unique<GooglePage>(m_standIn->base(), historyFile(), m_clock);
    m_page->setSite(QStringLiteral("http://"), m_standIn->sitePrefix().mid(7));
    m_page->show();
}

void tst_GooglePage::cleanup()
{
    m_page.reset();
    m_standIn.reset();
    m_dir.reset();
    FolderDialog::setAnswering(false);
}

void tst_GooglePage::controlsCarryTheirNames_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("accessibleName");
    QTest::newRow("key") << "txtGoogleKey"
                         << "Service account key";
    QTest::newRow("choose") << "cmdChooseKey"
                            << "Choose key file...";
    QTest::newRow("account") << "lblAccount"
                             << "Account";
    QTest::newRow("property") << "lblProperty"
                              << "Property";
    QTest::newRow("submit") << "cmdSubmitSitemaps"
                            << "Submit sitemaps";
    QTest::newRow("status") << "cmdSitemapStatus"
                            << "Sitemap status";
    QTest::newRow("pages") << "txtPages"
                           << "Pages to check";
    QTest::newRow("since") << "dtAnnouncedSince"
                           << "Pages announced since";
    QTest::newRow("check") << "cmdCheckPages"
                           << "Check pages";
    QTest::newRow("again") << "chkCheckAgain"
                           << "Check again";
    QTest::newRow("cancel") << "cmdGoogleCancel"
                            << "Cancel";
    QTest::newRow("sitemap table") << "tblSitemaps"
                                   << "Sitemaps";
    QTest::newRow("page table") << "tblPages"
                                << "Pages";
}

void tst_GooglePage::controlsCarryTheirNames()
{
    QFETCH(QString, objectName);
    QFETCH(QString, accessibleName);
    // Looking for the base class QWidget finds a control of whatever type, so one test body serves
    // buttons, fields, labels and tables.
    QWidget *widget = child<QWidget>(objectName);
    QCOMPARE(widget->accessibleName(), accessibleName);
    // The bit is tested with &, so Qt::StrongFocus passes as well. Labels take no focus by default
    // and have to be given it, so that their text can be reached with the Tab key.
    QVERIFY(widget->focusPolicy() & Qt::TabFocus);
}

void tst_GooglePage::submitAndStatusFillTheSitemapTable()
{
    auto *submit = child<QPushButton>(QStringLiteral("cmdSubmitSitemaps"));
    QVERIFY(!submit->isEnabled()); // no key yet
    // Must be set before the click, since the click itself asks for the file.
    FolderDialog::setNextAnswer(m_keyPath);
    QTest::mouseClick(child<QPushButton>(QStringLiteral("cmdChooseKey")), Qt::LeftButton);
    QCOMPARE(child<QLineEdit>(QStringLiteral("txtGoogleKey"))->text(), m_keyPath);
    QVERIFY(submit->isEnabled());

    m_standIn->setRobots("Sitemap: /a.xml\n");
    QTest::mouseClick(submit, Qt::LeftButton);
    // Checked straight after the click, with no waiting: Cancel has to be usable from the moment
    // the run begins.
    QVERIFY(child<QPushButton>(QStringLiteral("cmdGoogleCancel"))->isEnabled());
    auto *sitemaps = child<QTableWidget>(QStringLiteral("tblSitemaps"));
    QTRY_COMPARE(sitemaps->rowCount(), 1);
    QCOMPARE(sitemaps->item(0, 0)->text(), page("a.xml"));
    // The row can appear while the run is still going; the button comes back at its end, and the
    // labels are read only then.
    QTRY_VERIFY(submit->isEnabled());
    QCOMPARE(child<QLabel>(QStringLiteral("lblProperty"))->text(),
             QStringLiteral("Property: ") + m_standIn->sitePrefix());
    QCOMPARE(child<QLabel>(QStringLiteral("lblAccount"))->text(),
             QStringLiteral("Account: ") + m_account.email);

    m_standIn->setSitemapsAnswer(R"({"sitemap":[{"path":"https://www.example.org/a.xml",
        "lastSubmitted":"2026-12-01T10:00:00Z","isPending":true,"warnings":"2","errors":"1",
        "contents":[{"type":"web","submitted":"17"}]}]})");
    QTest::mouseClick(child<QPushButton>(QStringLiteral("cmdSitemapStatus")), Qt::LeftButton);
    // Waiting for a row count would not do here: the table still has one row from the submit run
    // and the wait would end at once.
    QTRY_VERIFY(!m_page->isBusy());
    // Still one row, because the status run replaces what the submit run had listed; appending
    // would give 2.
    QCOMPARE(sitemaps->rowCount(), 1);
    QCOMPARE(sitemaps->item(0, 0)->text(), QStringLiteral("https://www.example.org/a.xml"));
    QCOMPARE(sitemaps->item(0, 2)->text(), QStringLiteral("Not yet"));
    // The counts 17, 1 and 2 all differ, so a mix-up of the columns for submitted URLs, errors and
    // warnings shows.
    QCOMPARE(sitemaps->item(0, 3)->text(), QStringLiteral("17"));
    QCOMPARE(sitemaps->item(0, 4)->text(), QStringLiteral("1"));
    QCOMPARE(sitemaps->item(0, 5)->text(), QStringLiteral("2"));
    QCOMPARE(m_standIn->grants(), 2); // one sign-in for each run
}

void tst_GooglePage::checkPagesFillsThePageTable()
{
    child<QLineEdit>(QStringLiteral("txtGoogleKey"))->setText(m_keyPath);
    m_standIn->setInspection(page("a"),
                             QJsonObject { { "verdict", "PASS" },
                                           { "coverageState", "Submitted and indexed" },
                                           { "lastCrawlTime", "2026-12-14T20:01:02Z" } });
    m_standIn->setInspection(page("b"),
                             QJsonObject { { "verdict", "FAIL" },
                                           { "coverageState", "Blocked by robots.txt" },
                                           { "robotsTxtState", "DISALLOWED" } });
    auto *check = child<QPushButton>(QStringLiteral("cmdCheckPages"));
    QVERIFY(!check->isEnabled()); // no pages yet
    auto *typed = child<QPlainTextEdit>(QStringLiteral("txtPages"));
    QTest::keyClicks(typed, page("a"));
    // One page stands on each line, so Return separates the two addresses.
    QTest::keyClick(typed, Qt::Key_Return);
    QTest::keyClicks(typed, page("b"));
    QVERIFY(check->isEnabled());
    QTest::mouseClick(check, Qt::LeftButton);
    auto *pages = child<QTableWidget>(QStringLiteral("tblPages"));
    QTRY_COMPARE(pages->rowCount(), 2);
    QCOMPARE(pages->item(0, 1)->text(), QStringLiteral("On Google"));
    QCOMPARE(pages->item(0, 2)->text(), QStringLiteral("Submitted and indexed"));
    // Only the presence of a crawl time is checked, not how it is written.
    QVERIFY(!pages->item(0, 3)->text().isEmpty());
    QCOMPARE(pages->item(1, 1)->text(), QStringLiteral("Error"));
    // The cell joins Google's own coverage text with words made from the DISALLOWED robots state.
    QCOMPARE(pages->item(1, 2)->text(),
             QStringLiteral("Blocked by robots.txt: robots.txt blocks Google"));
    // The answer for this page has no lastCrawlTime, which is shown as "Never".
    QCOMPARE(pages->item(1, 3)->text(), QStringLiteral("Never"));
    auto *status = child<QLabel>(QStringLiteral("lblGoogleStatus"));
    QTRY_VERIFY(check->isEnabled());
    // The daily allowance is 2000 for a property, and this run used two: 2000 - 2 = 1998.
    QVERIFY2(status->text().contains(QLatin1String("1998 inspections left today")),
             qPrintable(status->text()));

    // Within a day nothing is asked again, unless "Check again".
    QTest::mouseClick(check, Qt::LeftButton);
    QTRY_VERIFY(status->text().contains(QLatin1String("checked in the last 24 hours")));
    // The rows of the first run are gone, and pages skipped as recent get no row of their own.
    QCOMPARE(pages->rowCount(), 0);
    QCOMPARE(m_standIn->requestsTo("/v1/").size(), 2);
    child<QCheckBox>(QStringLiteral("chkCheckAgain"))->setChecked(true);
    QTest::mouseClick(check, Qt::LeftButton);
    QTRY_COMPARE(pages->rowCount(), 2);
    // Two requests from the first run, none from the second and two from the forced one.
    QCOMPARE(m_standIn->requestsTo("/v1/").size(), 4);
}

void tst_GooglePage::announcedPagesComeFromTheHistory()
{
    {
        // The block closes this history before the page is made to read the same file.
        SubmissionHistory history(historyFile());
        const QString host = QUrl(m_standIn->sitePrefix()).host();
        // Accepted with 200, but on 1 November, before the date chosen below, so this page must
        // not be offered.
        QVERIFY(history.recordBatch(QStringLiteral("https://api.indexnow.org/indexnow"), host,
                                    { { page("old"), {} } }, 200,
                                    QDateTime(QDate(2026, 11, 1), QTime(12, 0), Qt::UTC)));
        // 202 counts as accepted too. "typed" already stands in the box and must not be added a
        // second time.
        QVERIFY(history.recordBatch(QStringLiteral("https://api.indexnow.org/indexnow"), host,
                                    { { page("new"), {} }, { page("typed"), {} } }, 202,
                                    QDateTime(QDate(2026, 12, 10), QTime(12, 0), Qt::UTC)));
        // Late enough, but answered with 403, so the page was not announced and stays out.
        QVERIFY(history.recordBatch(QStringLiteral("https://api.indexnow.org/indexnow"), host,
                                    { { page("refused"), {} } }, 403,
                                    QDateTime(QDate(2026, 12, 11), QTime(12, 0), Qt::UTC)));
    }
    auto *pages = child<QPlainTextEdit>(QStringLiteral("txtPages"));
    pages->setPlainText(page("typed"));
    auto *since = child<QDateEdit>(QStringLiteral("dtAnnouncedSince"));
    since->setFocus();
    // Changing the date is itself what adds the pages; no button is pressed, and the text is
    // compared right afterwards.
    since->setDate(QDate(2026, 12, 1));
    QCOMPARE(pages->toPlainText(), page("typed") + QLatin1Char('\n') + page("new"));
}

void tst_GooglePage::cancelStopsAtOnce()
{
    child<QLineEdit>(QStringLiteral("txtGoogleKey"))->setText(m_keyPath);
    child<QPlainTextEdit>(QStringLiteral("txtPages"))
        ->setPlainText(page("1") + QLatin1Char('\n') + page("2"));
    auto *cancel = child<QPushButton>(QStringLiteral("cmdGoogleCancel"));
    QVERIFY(!cancel->isEnabled());
    QTest::mouseClick(child<QPushButton>(QStringLiteral("cmdCheckPages")), Qt::LeftButton);
    // The run counts as busy as soon as the click returns. The checks after Cancel do not wait
    // either, so all of its effects must be in place when that click returns.
    QVERIFY(m_page->isBusy());
    QTest::mouseClick(cancel, Qt::LeftButton);
    QVERIFY(!m_page->isBusy());
    QVERIFY(!cancel->isEnabled());
    QVERIFY(child<QPushButton>(QStringLiteral("cmdCheckPages"))->isEnabled());
    QCOMPARE(child<QLabel>(QStringLiteral("lblGoogleStatus"))->text(),
             QStringLiteral("Cancelled."));
    QCOMPARE(child<QTableWidget>(QStringLiteral("tblPages"))->rowCount(), 0);
}

void tst_GooglePage::keyPathComesBackForTheSite()
{
    child<QLineEdit>(QStringLiteral("txtGoogleKey"))->setText(m_keyPath);
    m_standIn->setSitemapsAnswer(R"({"sitemap":[{"path":"x"}]})");
    QTest::mouseClick(child<QPushButton>(QStringLiteral("cmdSitemapStatus")), Qt::LeftButton);
    QTRY_VERIFY(!m_page->isBusy());
    openPage(); // as the next start of the program
    // The new page shares only the history file and the site with the old one, so the path can
    // have come from nowhere else.
    QCOMPARE(child<QLineEdit>(QStringLiteral("txtGoogleKey"))->text(), m_keyPath);

    QFile file(historyFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Index 0 of the PEM text is its header line, so index 2 lies within the encoded key. Finding
    // it in the file would mean that the key itself was stored and not just its path.
    QVERIFY(!file.readAll().contains(m_account.privateKeyPem.split('\n').value(2)));
}

void tst_GooglePage::badKeyFileIsToldAndNothingSent()
{
    const QString broken = m_dir->filePath(QStringLiteral("broken.json"));
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{\"type\": \"service_account\"}");
    file.close();
    child<QLineEdit>(QStringLiteral("txtGoogleKey"))->setText(broken);
    // The path alone enables the button; the contents of the file are judged on the click. The
    // refusal is there when the click returns, so nothing is awaited.
    QTest::mouseClick(child<QPushButton>(QStringLiteral("cmdSitemapStatus")), Qt::LeftButton);
    QVERIFY(!m_page->isBusy());
    QVERIFY2(child<QLabel>(QStringLiteral("lblGoogleStatus"))
                 ->text()
                 .contains(QLatin1String("lacks client_email")),
             qPrintable(child<QLabel>(QStringLiteral("lblGoogleStatus"))->text()));
    // Not even a sign-in may go out with an incomplete key.
    QVERIFY(m_standIn->requests().isEmpty());
}

// A run waits for a shared history's server without holding the page: it starts once the server
// has answered, and Cancel ends the wait at once.
void tst_GooglePage::sharedHistoryIsAwaitedWithThePageFree()
{
    TestPostgres server;
    QVERIFY2(server.isValid(), qPrintable(server.error()));
    m_page->setHistoryLocation(server.location());
    child<QLineEdit>(QStringLiteral("txtGoogleKey"))->setText(m_keyPath);
    m_standIn->setSitemapsAnswer(R"({"sitemap":[{"path":"x"}]})");
    auto *status = child<QLabel>(QStringLiteral("lblGoogleStatus"));
    auto *cancel = child<QPushButton>(QStringLiteral("cmdGoogleCancel"));

    QTest::mouseClick(child<QPushButton>(QStringLiteral("cmdSitemapStatus")), Qt::LeftButton);
    QVERIFY2(status->text().contains(QLatin1String("Waiting for the history server")),
             qPrintable(status->text()));
    QVERIFY(m_page->isBusy());
    QVERIFY(cancel->isEnabled());
    // No events have been handled since the click, and nothing may reach Google before the history
    // has answered.
    QVERIFY(m_standIn->requests().isEmpty());
    QTRY_VERIFY(!m_page->isBusy());
    QVERIFY(!m_standIn->requests().isEmpty());
    // The run stored the key's path in the shared database, not in the local file used until now.
    QCOMPARE(server.peek(QStringLiteral("SELECT count(*) FROM google_key_paths")).toInt(), 1);

    // A server that takes the connection and never answers.
    QTcpServer silent;
    // Listening without a port number takes a free one. Nothing here ever writes to a connection,
    // so only Cancel can end the wait quickly.
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    const HistoryLocation silentLocation = TestPostgres::loopback(silent.serverPort());
    m_page->setHistoryLocation(silentLocation);
    // The first run has already sent requests, so later checks compare with this count and not
    // with zero.
    const qsizetype asked = m_standIn->requests().size();
    QTest::mouseClick(child<QPushButton>(QStringLiteral("cmdSitemapStatus")), Qt::LeftButton);
    QVERIFY(m_page->isBusy());
    QTest::mouseClick(cancel, Qt::LeftButton);
    QVERIFY(!m_page->isBusy());
    QCOMPARE(status->text(), QStringLiteral("Cancelled."));
    // Gives events that were already queued the chance to start the cancelled run, which the next
    // line would notice.
    QCoreApplication::processEvents();
    QCOMPARE(m_standIn->requests().size(), asked);

    // Waiting again, the history is changed to this computer's file: the run starts at once.
    QTest::mouseClick(child<QPushButton>(QStringLiteral("cmdSitemapStatus")), Qt::LeftButton);
    QVERIFY(m_page->isBusy());
    // No second click follows: the run that was waiting goes on with the new location by itself.
    m_page->setHistoryLocation(HistoryLocation::sqliteFile(historyFile()));
    QTRY_VERIFY(!m_page->isBusy());
    QVERIFY(m_standIn->requests().size() > asked);
}

// Widgets need a QApplication, which this macro creates. The moc include below is required because
// the Q_OBJECT class is defined in this source file.
QTEST_MAIN(tst_GooglePage)
#include "tst_googlepage.moc"
