/*
 * Drives the main window through its named controls and checks what a user sees and what reaches
 * the wire. A test builds its own WindowFixture, which brings a window, a local HTTP server that
 * records request lines, a temporary folder and a clock the test can advance, and it plays user by
 * clicking, typing and triggering actions. Results are read back from three places: the controls,
 * the server's request lines, and the static records of MessageBox, SaveFileDialog and
 * DesktopShell. Those records are shared by the whole process, so a test empties or resets what it
 * uses. Files and environment settings that the window reads while opening have to be in place
 * before open() is called.
 */
#include "history/SubmissionHistory.h"
#include "net/HiddenBrowser.h"
#include "profiles/frmProfiles.h"
#include "shell/ApplicationSetup.h"
#include "shell/Form2.h"
#include "shell/SaveFileDialog.h"
#include "support/ProgramCopy.h"
#include "support/WindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolBar>
#include <QWindow>

namespace {

// Gives the text that stands for an engine in the queue, looked up by check box number. The number
// must belong to the built-in catalogue, since the entry found is dereferenced without a test for
// null. The tests lean on 11, the engine whose request reads "GET /addurl?q=...&dq=".
QString labelOf(int checkBox)
{
    return EngineCatalogue::builtIn().byCheckBox(checkBox)->displayLabel;
}

// The widget that has the focus, named as the control it belongs to (the edit field of the
// scheme combo counts as the combo).
QString focusName()
{
    // No widget has the focus while no window of the program is active; the marker turns that into
    // a readable difference in a comparison instead of a crash.
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return QStringLiteral("<none>");
    // An editable combo box hands the focus to its inner line edit. When that has no object name,
    // the parent's name is reported, so the scheme field comes out as "CoUrl".
    if (focus->objectName().isEmpty() && focus->parentWidget())
        return focus->parentWidget()->objectName();
    return focus->objectName();
}

} // namespace

// QTest runs the private slots in the order of their declaration; a slot whose name ends in _data
// is not a test but fills the rows for the slot of the same name without the ending. There is no
// init() or cleanup() here, so whatever a test changes outside its fixture it has to put back
// itself.
class tst_frmMain : public QObject
{
    Q_OBJECT

private slots:
    void windowShape();
    void controlNames_data();
    void controlNames();
    void focusFollowsTheDetails();
    void keywordBoxesStandInTwoRows();
    void clearFields();
    void startChecks_data();
    void startChecks();
    void runSendsEveryEngine();
    void editsDuringPauseReachNextEngine();
    void queueClickShowsPosition();
    void cancelSubmission();
    void closeDuringRun();
    void badEngineSettingsAreReported();
    void categoriesAreSorted();
    void reportStartsWithRtfload();
    void toolbarButtons_data();
    void toolbarButtons();
    void iconsNeedNoSvgPlugin();
    void oneAboutBox();
    void aboutOutlivesMainWindow();
    void startsOnFirstPageWithoutNetwork();
    void productPageWaitsForTheFirstFrame();
    void productPageLoadsInAProcessOfItsOwn_data();
    void productPageLoadsInAProcessOfItsOwn();
    void engineLabelIsPlainText();
    void captionsAreExact();
    void barNamesEngineAndPlace();
    void reportIsSavedAndCleared();
    void historyWindowShowsWhatWasSent();
};

// Pins the shape of the freshly opened window: its fixed size, the order of the pages and the
// state of the controls before anything is submitted. Other tests address pages by bare index (0
// for the details, 1 for the engines, 2 for the run, 3 for the report), so a new order of tabs
// touches them as well.
void tst_frmMain::windowShape()
{
    WindowFixture fixture;
    frmMain &window = fixture.open();

    QCOMPARE(window.windowTitle(), QStringLiteral("Quorvel"));
    QCOMPARE(window.size(), QSize(542, 446));
    // Equal minimum and maximum sizes are what make the window impossible to resize; the missing
    // maximise button goes with that.
    QCOMPARE(window.minimumSize(), window.maximumSize());
    QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(fixture.child<QToolBar>("Toolbar1")->height(), 44);

    auto *tabs = fixture.child<QTabWidget>("SSTab1");
    QCOMPARE(tabs->count(), 6);
    QCOMPARE(tabs->tabText(0), QStringLiteral("WebSite Data"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Engines"));
    QCOMPARE(tabs->tabText(2), QStringLiteral("Submit"));
    QCOMPARE(tabs->tabText(3), QStringLiteral("Report"));
    QCOMPARE(tabs->tabText(4), QStringLiteral("IndexNow"));
    QCOMPARE(tabs->tabText(5), QStringLiteral("Google"));
    QCOMPARE(tabs->currentIndex(), 0);

    auto *scheme = fixture.child<QComboBox>("CoUrl");
    QVERIFY(scheme->isEditable());
    QCOMPARE(scheme->currentText(), QStringLiteral("http://"));
    QCOMPARE(scheme->count(), 2);
    QCOMPARE(scheme->itemText(0), QStringLiteral("http://"));
    QCOMPARE(scheme->itemText(1), QStringLiteral("https://"));
    QVERIFY(!fixture.child<QComboBox>("CoCategory")->isEditable());
    // An index of -1 means that no category is chosen, which differs from choosing an entry with
    // an empty text.
    QCOMPARE(fixture.child<QComboBox>("CoCategory")->currentIndex(), -1);

    QVERIFY(fixture.child<QPushButton>("Command1")->isEnabled());
    QVERIFY(!fixture.child<QPushButton>("cmdcancel")->isEnabled());
    // isVisibleTo() asks about the label relative to the window, so the answer does not depend on
    // the window itself being on the screen.
    QVERIFY(!fixture.child<QLabel>("lblengine")->isVisibleTo(&window));
    QCOMPARE(fixture.child<QProgressBar>("Prg")->value(), 0);

    // The report is for reading and copying, not for writing.
    auto *report = fixture.child<QPlainTextEdit>("Rtf");
    QVERIFY(report->isReadOnly());
    QVERIFY(report->textInteractionFlags() & Qt::TextSelectableByMouse);
    QVERIFY(report->textInteractionFlags() & Qt::TextSelectableByKeyboard);
}

// Rows pair a control's object name with the name a screen reader gets and with its tooltip. An
// empty tooltip is an expectation too: the control must have none. The texts are compared
// character by character, so a change of wording in the window needs the same change here. Of the
// ten keyword boxes, 1, 6 and 10 stand for the rest.
void tst_frmMain::controlNames_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("accessibleName");
    QTest::addColumn<QString>("toolTip");

    QTest::newRow("CoUrl") << "CoUrl"
                           << "Scheme"
                           << "";
    QTest::newRow("txtURL") << "txtURL"
                            << "URL"
                            << "Address of Your Web Site";
    QTest::newRow("txtTitle") << "txtTitle"
                              << "Site Title"
                              << "Title of your web site";
    QTest::newRow("txtDes") << "txtDes"
                            << "Description"
                            << "Brief description. Not more then 264 characters.";
    QTest::newRow("CoCategory") << "CoCategory"
                                << "Category"
                                << "";
    QTest::newRow("k1") << "k1"
                        << "Keyword 1"
                        << "";
    QTest::newRow("k6") << "k6"
                        << "Keyword 6"
                        << "";
    QTest::newRow("k10") << "k10"
                         << "Keyword 10"
                         << "";
    QTest::newRow("txtName") << "txtName"
                             << "Your Name"
                             << "Your full name.";
    QTest::newRow("txtCompany") << "txtCompany"
                                << "Company"
                                << "Your company name.";
    QTest::newRow("txtCity") << "txtCity"
                             << "City"
                             << "City you live in.";
    QTest::newRow("txtCountry") << "txtCountry"
                                << "Country"
                                << "Your country.";
    QTest::newRow("txtMail") << "txtMail"
                             << "Email"
                             << "Your Email.";
    QTest::newRow("txtAddress") << "txtAddress"
                                << "Address"
                                << "Your Address.";
    QTest::newRow("txtProvince") << "txtProvince"
                                 << "Province"
                                 << "Your Province.";
    QTest::newRow("txtPostal") << "txtPostal"
                               << "Postal"
                               << "Your Postal Code or ZIP.";
    QTest::newRow("txtPhone") << "txtPhone"
                              << "Phone"
                              << "Your phone number with prefix.";
    QTest::newRow("Command3") << "Command3"
                              << "Load Profile"
                              << "";
    QTest::newRow("Command2") << "Command2"
                              << "Clear fields"
                              << "";
    QTest::newRow("Prg") << "Prg"
                         << "Current Engine Progress"
                         << "";
    QTest::newRow("ToSubmit") << "ToSubmit"
                              << "Search Engines left to submit to"
                              << "";
    QTest::newRow("Command1") << "Command1"
                              << "Start submitting"
                              << "";
    QTest::newRow("cmdcancel") << "cmdcancel"
                               << "Cancel submission"
                               << "";
    QTest::newRow("Rtf") << "Rtf"
                         << "Report"
                         << "";
}

// Looks the control up as a plain QWidget, so one body serves line edits, combo boxes, buttons,
// lists and the progress bar alike.
void tst_frmMain::controlNames()
{
    QFETCH(QString, control);
    QFETCH(QString, accessibleName);
    QFETCH(QString, toolTip);

    WindowFixture fixture;
    fixture.open();
    QWidget *widget = fixture.child<QWidget>(control);
    QVERIFY(widget);
    QCOMPARE(widget->accessibleName(), accessibleName);
    QCOMPARE(widget->toolTip(), toolTip);
    // In an editable combo box the inner line edit takes the focus, so a screen reader asks it for
    // the name and the combo's own name is not enough. lineEdit() is null for a combo that cannot
    // be edited, such as CoCategory, hence the test before it is used.
    if (auto *combo = qobject_cast<QComboBox *>(widget); combo && combo->isEditable())
        QCOMPARE(combo->lineEdit()->accessibleName(), accessibleName);
}

// Walks the first page with the Tab key and compares the whole path. The starting control and 24
// key presses give the 25 names of the list, from the scheme box to the Load Profile button.
void tst_frmMain::focusFollowsTheDetails()
{
    WindowFixture fixture;
    frmMain &window = fixture.open();
    window.show();
    // QApplication::focusWidget() is null until the window is active, and the key presses below
    // need a widget to go to.
    QVERIFY(QTest::qWaitForWindowActive(&window));

    fixture.child<QComboBox>("CoUrl")->setFocus();
    QStringList visited { focusName() };
    for (int i = 0; i < 24; ++i) {
        // The key goes to whatever holds the focus at that moment, so a wrong step shows up in the
        // list at its place and the walk goes on from there.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.append(focusName());
    }
    const QStringList expected = {
        "CoUrl",       "txtURL",    "txtTitle",   "txtDes",  "CoCategory", "k1",      "k2",
        "k3",          "k4",        "k5",         "k6",      "k7",         "k8",      "k9",
        "k10",         "txtName",   "txtCompany", "txtCity", "txtCountry", "txtMail", "txtAddress",
        "txtProvince", "txtPostal", "txtPhone",   "Command3"
    };
    QCOMPARE(visited, expected);

    // Tab in the description moves on and writes nothing.
    QCOMPARE(fixture.child<QPlainTextEdit>("txtDes")->toPlainText(), QString());
}

// Checks where the boxes stand, as their places do not follow their numbers: the second row starts
// with k7 under k1 and ends with k6 under k5. The Tab order still runs k5, k6, k7, so neither
// order can be derived from the other.
void tst_frmMain::keywordBoxesStandInTwoRows()
{
    WindowFixture fixture;
    frmMain &window = fixture.open();
    window.show();
    // The layout has given the boxes their final places once the window is exposed; positions read
    // earlier could be those of a layout not yet carried out.
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Maps a box's corner to the window's coordinates, so boxes can be compared even when they
    // have different parents.
    const auto place = [&](const char *name) {
        QWidget *box = fixture.child<QWidget>(QString::fromLatin1(name));
        return box->mapTo(&window, QPoint(0, 0));
    };
    QCOMPARE(place("k5").y(), place("k1").y());
    QVERIFY(place("k7").y() > place("k1").y());
    QCOMPARE(place("k6").y(), place("k7").y());
    QCOMPARE(place("k7").x(), place("k1").x());
    QCOMPARE(place("k6").x(), place("k5").x()); // k6 closes the second row
    QVERIFY(place("k10").x() < place("k6").x());
}

// Fills the details page, presses the clear button and checks both sides of the rule: the text
// boxes lose their content, while the scheme and the category keep what was chosen.
void tst_frmMain::clearFields()
{
    WindowFixture fixture;
    frmMain &window = fixture.open();
    auto *category = fixture.child<QComboBox>("CoCategory");
    category->addItems({ QStringLiteral("Arts"), QStringLiteral("Travel") });
    category->setCurrentIndex(1);
    fixture.child<QComboBox>("CoUrl")->setEditText(QStringLiteral("https://"));

    // The boxes of the site details, not those of the other pages.
    const QList<QLineEdit *> boxes =
        fixture.child<QTabWidget>("SSTab1")
            ->widget(frmMain::WebSiteDataPage)
            ->findChildren<QLineEdit *>(QRegularExpression(QStringLiteral("^(txt|k\\d)")));
    // The 21 are the ten keyword boxes, the address, the title and the nine boxes about the owner.
    // The description is not among them, being a QPlainTextEdit, and is handled apart. The count
    // also guards the loops below, which would pass without checking anything if the pattern found
    // no box.
    QCOMPARE(boxes.size(), 21);
    for (QLineEdit *box : boxes)
        box->setText(QStringLiteral("text of ") + box->objectName());
    // 300 characters exceed the 264 that the field's tooltip speaks of, which shows that the limit
    // is not applied while the text is entered.
    fixture.child<QPlainTextEdit>("txtDes")->setPlainText(QString(300, QLatin1Char('d')));
    QCOMPARE(window.takeSiteDetails().description.size(), 300); // nothing cuts it at entry

    QTest::mouseClick(fixture.child<QPushButton>("Command2"), Qt::LeftButton);

    for (QLineEdit *box : boxes)
        QVERIFY2(box->text().isEmpty(), qPrintable(box->objectName()));
    QCOMPARE(fixture.child<QPlainTextEdit>("txtDes")->toPlainText(), QString());
    QCOMPARE(fixture.child<QComboBox>("CoUrl")->currentText(), QStringLiteral("https://"));
    QCOMPARE(category->currentText(), QStringLiteral("Travel"));
    // The details handed to the rest of the program must be empty as well, not just the boxes on
    // the screen.
    QCOMPARE(window.takeSiteDetails().phone, QString());
}

// Rows for what the start button refuses. The page column is the tab the window turns to so that
// the user can mend the matter: 0 for missing details, 1 for an empty queue.
void tst_frmMain::startChecks_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("queued");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("page");

    // Both the address and the queue are missing here, and the message is about the address: the
    // details are checked before the queue.
    QTest::newRow("no address, empty queue") << ""
                                             << "" << false << "WebSite Data Missing!" << 0;
    // The queue is filled in this row, so the missing e-mail address is the sole reason for the
    // refusal.
    QTest::newRow("no e-mail") << "www.example.org"
                               << "" << true << "WebSite Data Missing!" << 0;
    QTest::newRow("empty queue") << "www.example.org"
                                 << "me@example.org" << false << "No selection has been made." << 1;
}

// Presses the start button with something missing and expects one message, a turn to the page
// concerned and no run. The closing look at the server makes sure that nothing was sent before the
// refusal.
void tst_frmMain::startChecks()
{
    QFETCH(QString, url);
    QFETCH(QString, email);
    QFETCH(bool, queued);
    QFETCH(QString, message);
    QFETCH(int, page);

    WindowFixture fixture;
    fixture.open();
    fixture.child<QLineEdit>("txtURL")->setText(url);
    fixture.child<QLineEdit>("txtMail")->setText(email);
    if (queued)
        fixture.child<QListWidget>("ToSubmit")->addItem(labelOf(11));
    auto *tabs = fixture.child<QTabWidget>("SSTab1");
    // Starts from page 2, which no row expects, so staying put cannot be mistaken for turning to
    // the right page.
    tabs->setCurrentIndex(2);

    QTest::mouseClick(fixture.child<QPushButton>("Command1"), Qt::LeftButton);

    const auto shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].text, message);
    QCOMPARE(shown[0].title, QStringLiteral("Quorvel"));
    QCOMPARE(shown[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(tabs->currentIndex(), page);
    QVERIFY(!fixture.run()->isRunning());
    QVERIFY(fixture.server.requestLines().isEmpty());
}

// Every engine of the table, queued in catalogue order, goes out exactly as its request reads.
void tst_frmMain::runSendsEveryEngine()
{
    WindowFixture fixture;
    fixture.open();
    // The values are picked to show the encoding: "Tom & Jerry" holds a space and an ampersand,
    // and "c++" holds plus signs, which would read as spaces in a query if they were sent bare.
    fixture.child<QLineEdit>("txtURL")->setText(QStringLiteral("www.example.org"));
    fixture.child<QLineEdit>("txtTitle")->setText(QStringLiteral("Tom & Jerry"));
    fixture.child<QLineEdit>("txtMail")->setText(QStringLiteral("me@example.org"));
    fixture.child<QLineEdit>("k1")->setText(QStringLiteral("cartoons"));
    fixture.child<QLineEdit>("k2")->setText(QStringLiteral("c++"));
    auto *queue = fixture.child<QListWidget>("ToSubmit");
    QStringList labels;
    for (const EngineEntry &entry : EngineCatalogue::builtIn().entries())
        labels.append(entry.displayLabel);
    queue->addItems(labels);

    QTest::mouseClick(fixture.child<QPushButton>("Command1"), Qt::LeftButton);
    // The run starts within the click itself, so the state of the buttons can be checked without
    // waiting.
    QVERIFY(fixture.run()->isRunning());
    QVERIFY(!fixture.child<QPushButton>("Command1")->isEnabled());
    QVERIFY(fixture.child<QPushButton>("cmdcancel")->isEnabled());
    QVERIFY(fixture.runToEnd());

    const QByteArray hotBotPage =
        "http%3A%2F%2F127.0.0.1%3A" + QByteArray::number(fixture.server.port());
    const QList<QByteArray> expected = {
        "GET /cgi-bin/newurl?ad=1&q=http%3A%2F%2Fwww.example.org HTTP/1.1",
        "GET /cgi-local/addurl.pl?Name?http://www.example.org?Des?cartoons?me@example.org? "
        "HTTP/1.1",
        "GET "
        "/fcgi-bin/"
        "DirectHitWeb.fcg?fmt=disp&template=addurl&src=DH_ADDURL&URL=http%3A%2F%2Fwww.example.org&"
        "email=me@example.org&keys=cartoons,c%2B%2B&submit=Submit%21 HTTP/1.1",
        "GET /page.php?url=http://www.example.org? HTTP/1.1",
        "GET "
        "/info/add_url/thanks/?url=http://"
        "www.example.org&email=me@example.org&country=US&brand=excite HTTP/1.1",
        "GET /addurl.asp?MM=1&success_page=" + hotBotPage
            + "%2Faddurl.asp&failure_page=" + hotBotPage
            + "%2Fhelp%2Foops.asp&ACTION=subscribe&SOURCE=hotbot&ip=192.0.2.10&redirect="
            + hotBotPage
            + "%2Faddurl2.html&newurl=http%3A%2F%2Fwww.example.org&email=me@example.org&send="
              "Submit+my+site HTTP/1.1",
        "GET /cgi-bin/efaddurls/?urls=www.example.org HTTP/1.1",
        "GET /add_url.sh?Page=url&url=www.example.org HTTP/1.1",
        "GET /cgi-bin/add?u=www.example.org&e=me@example.org HTTP/1.1",
        "GET /AddUrl/AddingURL?sv=IS&lk=noframes&nh=10&url=www.example.org&CAT=Add/Update+URL "
        "HTTP/1.1",
        "GET /cgi/nfadd_url.cgi?look=netfind&url=www.example.org&email=me@example.org HTTP/1.1",
        "GET /cgi-bin/urlsubmit.pl?page=www.example.org&contact=Webmaster&email=me@example.org "
        "HTTP/1.1",
        "GET /cgi-bin/urlsubmit.pl?page=www.example.org&contact=Webmaster&email=me@example.org "
        "HTTP/1.1",
        "GET /cgi-bin/addurl?NEWURL=www.example.org&EMAIL=me@example.org HTTP/1.1",
        "GET /Wregister?newurl=www.example.org&email=me@example.org&submit=Register HTTP/1.1",
        "GET /cgi-bin/addurl?submit=Add+This+[URL]&url=www.example.org&email=me@example.org "
        "HTTP/1.1",
        "GET /cgi/ls_add_url.cgi?look=excite&ex_use=1&url=www.example.org&email=me@example.org "
        "HTTP/1.1",
        "GET /addurl?q=www.example.org&dq= HTTP/1.1",
        "GET "
        "/AddUrl/"
        "AddingURL?url=http%3A%2F%2Fwww.example.org&CAT=Add%2FUpdate+Site&sv=AD&lk=noframes "
        "HTTP/1.1",
        "GET /fcgi/register.fcg?action=register&url=www.example.org&SUBMIT=URL+melden HTTP/1.1",
        "GET /addurl.cgi?url=www.example.org HTTP/1.1",
        "GET /cgi-bin/spider_now.pl?query=http%3A%2F%2Fwww.example.org&email=me@example.org "
        "HTTP/1.1",
        "GET "
        "/system/"
        "msnaddpublicbeta.cfm?delete=0&localetag=en-us&url=http%3A%2F%2Fwww.example.org&category="
        "1266857&email=me@example.org&title=Tom%20%26%20Jerry&description=cartoons+c%2B%2B++ "
        "HTTP/1.1",
        "GET "
        "/info/add_url/thanks/?url=http://"
        "www.example.org&email=me@example.org&country=US&brand=webcrawler HTTP/1.1",
    };
    // Comparing the sizes first keeps the indexes below within both lists, and comparing line by
    // line makes a failure show the one request that differs instead of two long lists.
    QCOMPARE(fixture.server.requestLines().size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(fixture.server.requestLines().at(i), expected.at(i));

    // Builds the expected report from the same labels, one block per engine in the order of the
    // queue. The text box gives its line ends as a single "\n".
    QString report;
    for (const QString &label : std::as_const(labels))
        report += label + QStringLiteral(":\nCompleted sucessfuly.\n\n");
    QCOMPARE(fixture.child<QPlainTextEdit>("Rtf")->toPlainText(), report);
    // After the run the queue is empty and the bar is back at 0, but the hidden label still holds
    // the last engine's name; it is not cleared at the end.
    QCOMPARE(queue->count(), 0);
    QCOMPARE(fixture.child<QProgressBar>("Prg")->value(), 0);
    QCOMPARE(fixture.child<QLabel>("lblengine")->text(), labels.last());
    QVERIFY(fixture.child<QPushButton>("Command1")->isEnabled());
    QVERIFY(!fixture.child<QPushButton>("cmdcancel")->isEnabled());

    // With the queue used up, the next press says so.
    QTest::mouseClick(fixture.child<QPushButton>("Command1"), Qt::LeftButton);
    // value(0) yields an empty record when no box was shown, so a missing message fails the
    // comparison instead of reading past the end of the list.
    QCOMPARE(MessageBox::takeShown().value(0).text, QStringLiteral("No selection has been made."));
}

// Shows that the fields are read when an engine's turn comes, not once when the start button is
// pressed. The same engine is queued twice, which also shows that equal entries are both sent, and
// leaves the address as the one difference between the two requests.
void tst_frmMain::editsDuringPauseReachNextEngine()
{
    WindowFixture fixture;
    fixture.open();
    auto *url = fixture.child<QLineEdit>("txtURL");
    url->setText(QStringLiteral("first.example"));
    fixture.child<QLineEdit>("txtMail")->setText(QStringLiteral("me@example.org"));
    fixture.child<QListWidget>("ToSubmit")->addItems({ labelOf(11), labelOf(11) });

    QTest::mouseClick(fixture.child<QPushButton>("Command1"), Qt::LeftButton);
    // The edit has to wait until the server has the first request, which is then known to have
    // been built from "first.example".
    QTRY_COMPARE(fixture.server.requestLines().size(), 1);
    url->clear();
    QTest::keyClicks(url, QStringLiteral("second.example"));
    QVERIFY(fixture.runToEnd());
    QCOMPARE(fixture.server.requestLines(),
             QList<QByteArray>({ "GET /addurl?q=first.example&dq= HTTP/1.1",
                                 "GET /addurl?q=second.example&dq= HTTP/1.1" }));
}

// Choosing an entry of the queue raises a box with its position, counted from zero. Rows 0 and 2
// are clicked and the Up key then moves from 2 to 1, so the boxes read "0", "2", "1": the keyboard
// counts just as the mouse does.
void tst_frmMain::queueClickShowsPosition()
{
    WindowFixture fixture;
    frmMain &window = fixture.open();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The list has to be on the page in front, or its entries could not be clicked at their
    // places.
    fixture.child<QTabWidget>("SSTab1")->setCurrentIndex(2);
    auto *queue = fixture.child<QListWidget>("ToSubmit");
    queue->addItems({ labelOf(11), labelOf(8), labelOf(3) });

    // An item view receives its mouse events on its viewport, and visualItemRect() answers in the
    // viewport's coordinates, so both have to be used together.
    const auto click = [queue](int row) {
        QTest::mouseClick(queue->viewport(), Qt::LeftButton, {},
                          queue->visualItemRect(queue->item(row)).center());
    };
    click(0);
    click(2);
    QTest::keyClick(queue, Qt::Key_Up);
    QStringList texts;
    for (const auto &box : MessageBox::takeShown())
        texts.append(box.text);
    QCOMPARE(texts, QStringList({ "0", "2", "1" }));

    // Entries that the program takes away raise no box.
    delete queue->takeItem(0);
    QVERIFY(MessageBox::takeShown().isEmpty());
    // takeItem() hands the entry over to the caller, which is why it is deleted above. The current
    // entry moves up a row through the removal, yet that change of position must stay silent, as
    // the user did not make it.
    QCOMPARE(queue->count(), 2);
}

// Follows the text on the progress bar through a run of two engines: name and place while an
// engine is in hand, the plain percentage afterwards.
void tst_frmMain::barNamesEngineAndPlace()
{
    WindowFixture fixture;
    fixture.open();
    fixture.child<QLineEdit>("txtURL")->setText(QStringLiteral("www.example.org"));
    fixture.child<QLineEdit>("txtMail")->setText(QStringLiteral("me@example.org"));
    auto *queue = fixture.child<QListWidget>("ToSubmit");
    queue->addItems({ labelOf(11), labelOf(8) });
    auto *bar = fixture.child<QProgressBar>("Prg");

    QTest::mouseClick(fixture.child<QPushButton>("Command1"), Qt::LeftButton);
    QVERIFY(bar->isTextVisible());
    // Read straight after the click, before any answer: the name and the place are set when an
    // engine starts, not when it is done.
    QCOMPARE(bar->text(), labelOf(11) + QStringLiteral(", 1 of 2"));
    QVERIFY(fixture.endPause());
    // The total belongs to the run as it was started and stays at 2; it does not shrink as engines
    // are finished.
    QCOMPARE(bar->text(), labelOf(8) + QStringLiteral(", 2 of 2"));
    // The hidden label keeps the engine in hand as before.
    QCOMPARE(fixture.child<QLabel>("lblengine")->text(), labelOf(8));
    QVERIFY(!fixture.child<QLabel>("lblengine")->isVisibleTo(fixture.window.get()));
    QVERIFY(fixture.runToEnd());
    // "0%" is what a QProgressBar shows with its default format, so the engine's text must have
    // been taken off the bar at the end of the run.
    QCOMPARE(bar->text(), QStringLiteral("0%"));
}

// Takes the two buttons of the report page through a cancelled save, a good save, a failing save
// and a clearing. The order matters: the text appended at the start is needed for the saves, and
// clearing comes last.
void tst_frmMain::reportIsSavedAndCleared()
{
    WindowFixture fixture;
    fixture.open();
    // This switch is static and outlasts the fixture, so it is turned off again at the end for the
    // tests that follow.
    SaveFileDialog::setAnswering(true);
    auto *report = fixture.child<QPlainTextEdit>("Rtf");
    fixture.window->appendReport(QStringLiteral("Engine \u00e9:\r\nCompleted sucessfuly.\r\n\r\n"));
    // The text is taken from the box after it was appended, so its line ends are "\n" although
    // "\r\n" went in. The saved file is compared with this form.
    const QString shown = report->toPlainText();

    // Cancelled: nothing is written.
    fixture.child<QPushButton>("cmdSaveReport")->click();
    // No answer has been set for the dialog, which stands for the user cancelling it. The count
    // shows that the question was really asked.
    QCOMPARE(SaveFileDialog::timesAsked(), 1);

    // Saved as the page shows it, in UTF-8, over an older file.
    const QString path = fixture.folder.filePath(QStringLiteral("report.txt"));
    // The file exists beforehand, so the save has to replace its content: text added behind the
    // old one would fail the comparison.
    QVERIFY(fixture.writeFile(QStringLiteral("report.txt"), "an older, much longer report text"));
    SaveFileDialog::setNextAnswer(path);
    fixture.child<QPushButton>("cmdSaveReport")->click();
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(saved.readAll()), shown);
    saved.close();
    QVERIFY(MessageBox::takeShown().isEmpty());

    // A folder that cannot be written: the user is told, in words naming the file.
    const QString nowhere = fixture.folder.filePath(QStringLiteral("missing/report.txt"));
    // The folder "missing" does not exist, and the save is expected to fail rather than create it.
    SaveFileDialog::setNextAnswer(nowhere);
    fixture.child<QPushButton>("cmdSaveReport")->click();
    const QList<MessageBox::Shown> told = MessageBox::takeShown();
    QCOMPARE(told.size(), 1);
    // Just the beginning is fixed, since what follows may depend on the reason for the failure.
    QVERIFY2(told.first().text.startsWith(nowhere + QStringLiteral(" could not be saved")),
             qPrintable(told.first().text));

    fixture.child<QPushButton>("cmdClearReport")->click();
    QCOMPARE(report->toPlainText(), QString());
    fixture.window->appendReport(QStringLiteral("after\r\n"));
    // Clearing leaves an empty report that can still be written to: the next text starts at the
    // top with nothing before it.
    QCOMPARE(report->toPlainText(), QStringLiteral("after\n"));
    SaveFileDialog::setAnswering(false);
}

// Writes two batches into the history file, opens the history window from the menu, and follows
// the same rows through the site filter, the answer filter and the CSV file. The rows are counted
// in the table's model, which holds what the filters let through.
void tst_frmMain::historyWindowShowsWhatWasSent()
{
    WindowFixture fixture;
    frmMain &window = fixture.open();
    window.show();
    // The window finds its history under this name in the fixture's folder, so the file prepared
    // here is the one that the menu action opens.
    const QString file = fixture.folder.filePath(QStringLiteral("quorvel.sqlite"));
    const QString endpoint =
        window.environment().indexNowEndpoints.entries().first().endpoint.toString();
    {
        // The block ends the life of this history object before the window comes to open the same
        // file.
        SubmissionHistory history(file);
        QVERIFY(history.setKeyForHost(QStringLiteral("www.example.org"), "0123456789abcdef",
                                      QDateTime::currentDateTimeUtc()));
        QVERIFY(history.recordBatch(endpoint, QStringLiteral("www.example.org"),
                                    { { QStringLiteral("https://www.example.org/a"), {} } }, 200,
                                    QDateTime::currentDateTimeUtc()));
        // A second host with a different answer gives each filter something to leave out: the site
        // filter drops this batch, and the "Rejected" filter drops the other.
        QVERIFY(history.recordBatch(endpoint, QStringLiteral("other.example"),
                                    { { QStringLiteral("https://other.example/=1"), {} } }, 403,
                                    QDateTime::currentDateTimeUtc()));
    }
    fixture.child<QLineEdit>("txtURL")->setText(QStringLiteral("www.example.org/start.html"));

    fixture.child<QAction>("mnuHistory")->trigger();
    auto *history = fixture.child<QDialog>("frmHistory");
    QVERIFY(history);
    QTRY_VERIFY(history->isVisible());
    // The site of the first page is the filter to begin with.
    auto *site = history->findChild<QComboBox *>("cboSite");
    QCOMPARE(site->currentText(), QStringLiteral("www.example.org"));
    auto *table = history->findChild<QTableView *>("tblHistory");
    QCOMPARE(table->model()->rowCount(), 1);
    QCOMPARE(table->model()->index(0, 1).data().toString(), QStringLiteral("api.indexnow.org"));
    QCOMPARE(table->model()->index(0, 3).data().toString(), QStringLiteral("200 received"));

    // An empty site text means no filter on the site, so the batch of the other host joins and the
    // count goes from 1 to 2.
    site->setEditText(QString());
    QCOMPARE(table->model()->rowCount(), 2);
    auto *answer = history->findChild<QComboBox *>("cboAnswer");
    // The entry is found by its text, so the test does not depend on the order of the answers in
    // the list.
    answer->setCurrentIndex(answer->findText(QStringLiteral("Rejected")));
    QCOMPARE(table->model()->rowCount(), 1);
    QCOMPARE(table->model()->index(0, 2).data().toString(),
             QStringLiteral("https://other.example/=1"));
    for (QWidget *control :
         QList<QWidget *> { site, answer, table, history->findChild<QPushButton *>("cmdSaveCsv") })
        QVERIFY2(!control->accessibleName().isEmpty(), qPrintable(control->objectName()));

    // Asked again, the same window comes up.
    fixture.child<QAction>("mnuHistory")->trigger();
    // The window is a child of the main window, so a second one would be found here.
    QCOMPARE(window.findChildren<QDialog *>("frmHistory").size(), 1);

    SaveFileDialog::setAnswering(true);
    const QString csv = fixture.folder.filePath(QStringLiteral("history.csv"));
    SaveFileDialog::setNextAnswer(csv);
    history->findChild<QPushButton *>("cmdSaveCsv")->click();
    SaveFileDialog::setAnswering(false);
    QFile saved(csv);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = saved.readAll().split('\n');
    // Header, one row, and the empty piece that split() leaves after the last "\n". The answer
    // filter is still in force, so the file holds the one row on view, not the two in the history.
    QCOMPARE(lines.size(), 3);
    // Lines end in "\r\n"; splitting at "\n" leaves the "\r" on the line.
    QCOMPARE(lines.at(0), QByteArray("Time,Engine,URL,Answer\r"));
    // The row starts with the time of recording, which the test cannot know, so the comparison
    // covers what follows it.
    QVERIFY2(lines.at(1).endsWith(",api.indexnow.org,https://other.example/=1,403 rejected\r"),
             lines.at(1).constData());
    history->close();
    // Closing has to destroy the window, not just hide it. That may happen in a later round of the
    // event loop, hence the waiting form of the check.
    QTRY_VERIFY(window.findChildren<QDialog *>("frmHistory").isEmpty());
}

// Cancels while the first of two engines is still waiting for its answer. That engine counts as
// dealt with: it gets its line in the report and leaves the queue, while the second stays queued
// for a later start.
void tst_frmMain::cancelSubmission()
{
    WindowFixture fixture;
    fixture.open();
    // A server that takes the request and does not answer keeps the first engine in hand for as
    // long as the test needs.
    fixture.server.setMode(LocalHttpServer::Mode::Silent);
    fixture.child<QLineEdit>("txtURL")->setText(QStringLiteral("www.example.org"));
    fixture.child<QLineEdit>("txtMail")->setText(QStringLiteral("me@example.org"));
    auto *queue = fixture.child<QListWidget>("ToSubmit");
    queue->addItems({ labelOf(11), labelOf(8) });

    QTest::mouseClick(fixture.child<QPushButton>("Command1"), Qt::LeftButton);
    QTRY_COMPARE(fixture.server.requestLines().size(), 1);
    QTest::mouseClick(fixture.child<QPushButton>("cmdcancel"), Qt::LeftButton);

    // The run is over as soon as the click returns; nothing has to be waited for.
    QVERIFY(!fixture.run()->isRunning());
    QCOMPARE(fixture.child<QPlainTextEdit>("Rtf")->toPlainText(),
             labelOf(11) + QStringLiteral(":\nCancelled before the engine answered.\n\n"));
    QCOMPARE(queue->count(), 1);
    QCOMPARE(queue->item(0)->text(), labelOf(8));
    QVERIFY(fixture.child<QPushButton>("Command1")->isEnabled());
    QVERIFY(!fixture.child<QPushButton>("cmdcancel")->isEnabled());
    QCOMPARE(fixture.child<QProgressBar>("Prg")->value(), 0);
}

// Closing the window in the middle of a run drops the run without a trace. Unlike a cancel by
// button, it writes nothing to the report and leaves both engines in the queue.
void tst_frmMain::closeDuringRun()
{
    WindowFixture fixture;
    frmMain &window = fixture.open();
    window.show();
    fixture.child<QLineEdit>("txtMail")->setText(QStringLiteral("me@example.org"));
    fixture.child<QLineEdit>("txtURL")->setText(QStringLiteral("www.example.org"));
    auto *queue = fixture.child<QListWidget>("ToSubmit");
    queue->addItems({ labelOf(11), labelOf(8) });
    QTest::mouseClick(fixture.child<QPushButton>("Command1"), Qt::LeftButton);
    QTRY_COMPARE(fixture.server.requestLines().size(), 1);

    // The answer must be set before close(), which asks the question while it runs. "No" declines
    // to save and lets the window close.
    MessageBox::setNextAnswer(MessageBox::No); // the offer to save the profile
    QVERIFY(window.close());
    QVERIFY(!fixture.run()->isRunning());
    QVERIFY(!fixture.run()->navigationInHand());
    // Moves the fixture's clock on by a minute and lets events run, so that a pause or time limit
    // left over from the run would show itself: as a line in the report, a shorter queue or a
    // second request.
    fixture.clock.advance(60000);
    QCoreApplication::processEvents();
    QCOMPARE(fixture.child<QPlainTextEdit>("Rtf")->toPlainText(), QString());
    QCOMPARE(queue->count(), 2);
    QCOMPARE(fixture.server.requestLines().size(), 1);
    fixture.window.reset(); // and it goes away cleanly
}

// A problem with the engine settings reaches the window as a text in its environment and must be
// shown as a warning once the window is up, on the first showing and not on later ones.
void tst_frmMain::badEngineSettingsAreReported()
{
    WindowFixture fixture;
    ShellEnvironment environment = fixture.environment();
    environment.catalogueError = QStringLiteral("engines.json: unknown engine \"Yahoo\".");
    frmMain &window = fixture.open(environment);
    window.show();
    QList<MessageBox::Shown> shown;
    // takeShown() empties the record, and the macro may evaluate its condition many times, so what
    // each try takes is added to the list instead of being lost. The inner parentheses make one
    // expression of the two parts joined by the comma.
    QTRY_VERIFY((shown += MessageBox::takeShown(), !shown.isEmpty()));
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown[0].text.contains(QLatin1String("\"Yahoo\"")), qPrintable(shown[0].text));
    QCOMPARE(shown[0].icon, QMessageBox::Warning);
    // Hiding and showing again repeats the event that brought up the warning the first time.
    window.hide();
    window.show();
    QCoreApplication::processEvents();
    QVERIFY(MessageBox::takeShown().isEmpty()); // once only
}

// The file's entries are sorted without regard to case: by character codes "Travel" would come
// before "arts", as capitals have the lower codes. The blank line is kept as an entry and sorts
// first, while the line end after "arts" adds none.
void tst_frmMain::categoriesAreSorted()
{
    WindowFixture fixture;
    QVERIFY(fixture.writeFile(QStringLiteral("categ.txt"), "Travel\r\n\r\narts\r\n"));

    fixture.open();
    auto *category = fixture.child<QComboBox>("CoCategory");
    QStringList entries;
    for (int i = 0; i < category->count(); ++i)
        entries.append(category->itemText(i));
    QCOMPARE(entries, QStringList({ "", "arts", "Travel" }));
    // The blank entry now stands at index 0, and it must not become the choice by itself: the box
    // starts with nothing chosen.
    QCOMPARE(category->currentIndex(), -1);
    QCOMPARE(fixture.window->takeSiteDetails().category, QString());
}

// The text of rtfload.txt opens the report, and the engines' results follow it instead of taking
// its place.
void tst_frmMain::reportStartsWithRtfload()
{
    WindowFixture fixture;
    QVERIFY(fixture.writeFile(QStringLiteral("rtfload.txt"), "Quorvel report\r\n\r\n"));

    fixture.open();
    auto *report = fixture.child<QPlainTextEdit>("Rtf");
    QCOMPARE(report->toPlainText(), QStringLiteral("Quorvel report\n\n"));

    fixture.child<QLineEdit>("txtURL")->setText(QStringLiteral("www.example.org"));
    fixture.child<QLineEdit>("txtMail")->setText(QStringLiteral("me@example.org"));
    fixture.child<QListWidget>("ToSubmit")->addItem(labelOf(11));
    QTest::mouseClick(fixture.child<QPushButton>("Command1"), Qt::LeftButton);
    QVERIFY(fixture.runToEnd());
    QCOMPARE(report->toPlainText(),
             QStringLiteral("Quorvel report\n\n") + labelOf(11) + ":\nCompleted sucessfuly.\n\n");
}

// The button column counts from 1 and is turned into an index by subtracting 1. Button 1, which
// loads a profile, has no row here, though its name and tip stand in the lists of the test.
void tst_frmMain::toolbarButtons_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("page"); // -1: the page stays

    QTest::newRow("2: WebSite Data") << 2 << 0;
    QTest::newRow("3: Engines") << 3 << 1;
    QTest::newRow("4: Submit") << 4 << 2;
    QTest::newRow("5: web site") << 5 << -1;
    QTest::newRow("6: About") << 6 << -1;
}

// The window's icons are drawn without the SVG icon engine plugin, which costs start-up time and
// memory that the first page does not need. (Qt's menu bar loads the image format plugins for an
// icon of its own, so Qt SVG itself is mapped anyway.)
void tst_frmMain::iconsNeedNoSvgPlugin()
{
    WindowFixture fixture;
    frmMain &window = fixture.open();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Grabbing the toolbar makes it paint itself, and its icons with it. Without that, an icon
    // engine loaded on demand might not have been needed yet when the mapped files are read.
    const QImage toolbar = fixture.child<QToolBar>("Toolbar1")->grab().toImage();
    QVERIFY(!toolbar.isNull());
    QPointer<Form2> about = Form2::showAbout(MakerInfo::builtIn());
    // Asking for a pixmap draws the icon of the about box for the same reason.
    QVERIFY(!about->windowIcon().pixmap(32).isNull());
    delete about.data();

    // On Linux this file lists what is mapped into the process, loaded plugins included. It covers
    // the whole process, so a plugin loaded by an earlier test would be found as well.
    QFile maps(QStringLiteral("/proc/self/maps"));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    // Shows that the list is a real one: in an empty or unexpected text the search for the plugin
    // would find nothing and the test would pass for the wrong reason.
    QVERIFY(mapped.contains("libQt6Widgets"));
    QVERIFY2(!mapped.contains("qsvgicon"), "the SVG icon engine plugin is loaded");
}

// Clicks one toolbar button and checks all that it may do: change the page, open the web site or
// show the about box. The effects that do not belong to the button are checked too and must be
// absent.
void tst_frmMain::toolbarButtons()
{
    QFETCH(int, button);
    QFETCH(int, page);

    WindowFixture fixture;
    frmMain &window = fixture.open();
    window.show();
    auto *tabs = fixture.child<QTabWidget>("SSTab1");
    // No row leads to page 3, so arriving at another page is the button's doing, and for the rows
    // with -1 the page must still be 3.
    tabs->setCurrentIndex(3);

    auto *toolbar = fixture.child<QToolBar>("Toolbar1");
    QCOMPARE(toolbar->actions().size(), 6);
    // Button 2 is the action at index 1, and the lists of names and tips below use the same index.
    QAction *action = toolbar->actions().at(button - 1);
    QWidget *widget = toolbar->widgetForAction(action);
    // The action has a picture and no text, so the name for screen readers has to be set on the
    // button widget that the toolbar made for it.
    QVERIFY(action->text().isEmpty());
    QVERIFY(!action->icon().isNull());
    const QStringList names = { "Load Profile", "WebSite Data", "Engines",
                                "Submit",       "Web Site",     "About" };
    QCOMPARE(widget->accessibleName(), names.at(button - 1));
    // A picture alone does not say what the button does; its tooltip does, in its name's words.
    const QStringList tips = { "Load Profile: fill in or keep the site details of a profile",
                               "WebSite Data: the site and its owner",
                               "Engines: choose where to submit",
                               "Submit: the run and its progress",
                               "Web Site: open the maker's web site",
                               "About Quorvel" };
    QCOMPARE(widget->toolTip(), tips.at(button - 1));

    QTest::mouseClick(widget, Qt::LeftButton);
    QCOMPARE(tabs->currentIndex(), page < 0 ? 3 : page);
    // Read for every button, not just the fifth: the others must leave this list empty. Taking the
    // list also clears it for the next row.
    const QList<QUrl> opened = DesktopShell::takeOpened();
    QCOMPARE(opened,
             button == 5 ? QList<QUrl> { QUrl("https://www.quorvel.example/") } : QList<QUrl> {});
    const auto abouts = QApplication::topLevelWidgets();
    const bool aboutShown = std::any_of(abouts.begin(), abouts.end(), [](QWidget *top) {
        return top->objectName() == QLatin1String("Form2") && top->isVisible();
    });
    QCOMPARE(aboutShown, button == 6);
    // The about box has no owner that would delete it with the window. One left behind would be
    // counted by the later tests that look through the top-level widgets.
    for (QWidget *top : abouts) {
        if (top->objectName() == QLatin1String("Form2"))
            delete top;
    }
}

namespace {

// Collects the about boxes on the screen, whoever opened them. They have no parent, so they can be
// found among the application's top-level widgets but not below the main window. Hidden ones are
// left out.
QList<QWidget *> aboutBoxes()
{
    QList<QWidget *> boxes;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->objectName() == QLatin1String("Form2") && top->isVisible())
            boxes.append(top);
    }
    return boxes;
}

} // namespace

// Asks for the about box three times, twice by its toolbar button and once by the menu, and
// expects one box: both ways must share it.
void tst_frmMain::oneAboutBox()
{
    WindowFixture fixture;
    frmMain &window = fixture.open();
    window.show();
    auto *toolbar = fixture.child<QToolBar>("Toolbar1");
    QTest::mouseClick(toolbar->widgetForAction(toolbar->actions().at(5)), Qt::LeftButton);
    QTest::mouseClick(toolbar->widgetForAction(toolbar->actions().at(5)), Qt::LeftButton);
    fixture.child<QAction>("mnuA")->trigger();

    const QList<QWidget *> boxes = aboutBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0]->parentWidget(), nullptr); // no owner: the main window stays usable
    auto *lines = boxes[0]->findChild<QListWidget *>(QStringLiteral("List1"));
    QCOMPARE(lines->count(), 6);
    QCOMPARE(lines->item(2)->text(), QStringLiteral("Company : Test Company"));
    // Nobody else deletes a box without an owner, and the next test counts the boxes from scratch.
    delete boxes[0];
}

// The program ends when its last window closes (Qt's quit-on-last-window), so a window that
// keeps it running has to be a visible top-level window of its own.
void tst_frmMain::aboutOutlivesMainWindow()
{
    WindowFixture fixture;
    frmMain &window = fixture.open();
    window.show();
    // Makes sure that the rule this test rests on is in force in the running application.
    QVERIFY(QGuiApplication::quitOnLastWindowClosed());
    fixture.child<QAction>("mnuA")->trigger();
    QCOMPARE(aboutBoxes().size(), 1);

    QVERIFY(window.close());
    QCoreApplication::processEvents();
    const QList<QWidget *> left = aboutBoxes();
    QCOMPARE(left.size(), 1);
    // Qt leaves windows with a transient parent out when it decides whether the last window has
    // closed. The box must therefore be an ordinary window without such a parent, or the program
    // would end together with the main window.
    QCOMPARE(left[0]->windowType(), Qt::Window);
    QVERIFY(!left[0]->windowHandle()->transientParent());

    // The pointer turns null when the box is destroyed, which is how the test sees that its button
    // deletes the box and does not just hide it.
    QPointer<QWidget> about = left[0];
    // The main window has a button of the same name, the one that starts a run, so the search is
    // made inside the about box.
    QTest::mouseClick(about->findChild<QPushButton *>(QStringLiteral("Command1")), Qt::LeftButton);
    QTRY_VERIFY(!about);
    // With both windows gone nothing visible may remain, since a forgotten window would keep the
    // program running.
    for (QWidget *top : QApplication::topLevelWidgets())
        QVERIFY2(!top->isVisible(), qPrintable(top->objectName()));
}

void tst_frmMain::startsOnFirstPageWithoutNetwork()
{
    // The product page sits on a port where nobody listens: nothing is said about it.
    WindowFixture fixture;
    // The fixture's environment is copied and one setting changed, and the window is then opened
    // with the copy. Changing it after open() would be no use to a window that already has its
    // settings.
    ShellEnvironment environment = fixture.environment();
    environment.productPage = QStringLiteral("http://127.0.0.1:1/product");
    frmMain &window = fixture.open(environment);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(fixture.child<QTabWidget>("SSTab1")->currentIndex(), 0);
    QCoreApplication::processEvents();
    QVERIFY(MessageBox::takeShown().isEmpty());
}

// The maker's page is asked for only once the window has drawn itself: its request loads
// libcurl, which the first frame must not wait for. Updates held back stand for a display that
// has mapped the window but not yet asked for its first frame.
void tst_frmMain::productPageWaitsForTheFirstFrame()
{
    WindowFixture fixture;
    // The silent server keeps the load unfinished, so its Navigation object is still there to be
    // counted below.
    fixture.server.setMode(LocalHttpServer::Mode::Silent);
    ShellEnvironment environment = fixture.environment();
    environment.productPage = fixture.server.host() + QStringLiteral("/product");
    frmMain &window = fixture.open(environment);
    auto *browser = fixture.child<HiddenBrowser>("WebBrowser1");

    window.setUpdatesEnabled(false);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    // A load in progress is a Navigation object below the browser, so counting these children
    // tells whether the page has been asked for, even before a request reaches the server.
    QVERIFY2(browser->findChildren<Navigation *>().isEmpty(),
             "the product page is asked for before the first frame");

    window.setUpdatesEnabled(true);
    QTRY_COMPARE(browser->findChildren<Navigation *>().size(), 1);
    QTRY_COMPARE(fixture.server.requestLines().size(), 1);
    // The space after the path belongs to the check: it ends the address, so a longer path with
    // the same beginning would not match.
    QVERIFY(fixture.server.requestLines().first().startsWith("GET /product "));
    // Asked for once, however often the window is drawn.
    window.repaint();
    QCoreApplication::processEvents();
    QCOMPARE(browser->findChildren<Navigation *>().size(), 1);
}

// The flag says whether a program stands at the path given to the window. It decides who has to
// load the page, the started program or the window itself.
void tst_frmMain::productPageLoadsInAProcessOfItsOwn_data()
{
    QTest::addColumn<bool>("programThere");

    QTest::newRow("by the program started again") << true;
    QTest::newRow("by the window when the program cannot start") << false;
}

// The program started again loads the maker's page, so the window has no load of its own; when
// it cannot be started, the window loads the page itself.
void tst_frmMain::productPageLoadsInAProcessOfItsOwn()
{
    QFETCH(bool, programThere);

    QTemporaryDir folder;
    // Without the copy, the path names a file in an empty temporary folder, so starting it is
    // bound to fail and the window has to fall back on its own load.
    const QString program =
        programThere ? copyProgramInto(folder.path()) : folder.filePath(QStringLiteral("quorvel"));
    QVERIFY(!program.isEmpty());
    WindowFixture fixture;
    // The started program ends once answered; the window's own load is kept waiting, so that
    // it is still there to be seen.
    fixture.server.setMode(programThere ? LocalHttpServer::Mode::Answer
                                        : LocalHttpServer::Mode::Silent);
    ShellEnvironment environment = fixture.environment();
    environment.productPage = fixture.server.host() + QStringLiteral("/product");
    environment.pageLoadProgram = program;
    frmMain &window = fixture.open(environment);
    auto *browser = fixture.child<HiddenBrowser>("WebBrowser1");

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A whole process may have to start before the request comes, hence the 20 seconds in place of
    // the macro's usual limit.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.server.requestLines().size(), 1, 20000);
    QVERIFY(fixture.server.requestLines().first().startsWith("GET /product "));
    // The server sees the same request in both cases; what tells them apart is whether the
    // window's own browser holds a load: none when the program made the request, one when the
    // window did.
    QCOMPARE(browser->findChildren<Navigation *>().size(), programThere ? 0 : 1);
}

// An engine label comes from engines.json: markup in it shows as typed.
void tst_frmMain::engineLabelIsPlainText()
{
    WindowFixture fixture;
    fixture.open();
    const QString markup = QStringLiteral("<img src=\"file:///etc/hosts\"><b>x</b>");
    fixture.window->setEngineInHand(markup);
    auto *label = fixture.child<QLabel>("lblengine");
    QCOMPARE(label->text(), markup);
    // This is the check that counts. text() returns the markup as it was set in any format, but a
    // label left on automatic detection would draw it as rich text and try to fetch the image.
    QCOMPARE(label->textFormat(), Qt::PlainText);
}

// Each window gives its caption in full. A display name of the application would be appended to
// every caption that the window system shows ("Quorvel : Help/About — Quorvel" on X11).
void tst_frmMain::captionsAreExact()
{
    // setUpApplication() changes names that belong to the whole process, so the old application
    // name is kept to be put back for the other tests.
    const QString name = QGuiApplication::applicationName();
    setUpApplication();
    const QString displayName = QGuiApplication::applicationDisplayName();
    const QString setName = QGuiApplication::applicationName();
    // The name is restored before the comparison, because a failing QCOMPARE leaves the function
    // at once and would skip the lines after it.
    QGuiApplication::setApplicationName(name);
    // Without a display name of its own, Qt reports the application name as one.
    QCOMPARE(displayName, setName);

    WindowFixture fixture;
    frmMain &window = fixture.open();
    QPointer<Form2> about = Form2::showAbout(MakerInfo::builtIn());
    // The profile window gets the details through one function and gives them back through
    // another. Here just its caption matters, so the first returns empty details and the second
    // does nothing.
    frmProfiles profiles(
        fixture.window->environment().profileFile, [] { return SiteDetails(); },
        [](const SiteDetails &) {}, &window);
    profiles.show();
    const QList<std::pair<QWidget *, QString>> captions = {
        { &window, QStringLiteral("Quorvel") },
        { about.data(), QStringLiteral("Quorvel : Help/About") },
        { &profiles, QStringLiteral("Save Profile As ...") },
    };
    for (const auto &[shown, caption] : captions) {
        QCOMPARE(shown->windowTitle(), caption);
        // A widget has a window handle only once its native window is made, which showing it
        // brings about; all three windows have been shown by now.
        QVERIFY(shown->windowHandle());
        // The handle's title is what Qt passes on towards the window system, so it is compared
        // along with the widget's own caption.
        QCOMPARE(shown->windowHandle()->title(), caption);
    }
    about->close();
}

// Supplies a main() with a full QApplication, which the widgets in these tests cannot do without.
QTEST_MAIN(tst_frmMain)
#include "tst_frmmain.moc"
