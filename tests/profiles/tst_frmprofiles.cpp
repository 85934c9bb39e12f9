/*
 * Drives the profile dialog by simulated clicks and keys, together with a real main window, and
 * checks the window's fields, the profile file and the message boxes. Each test gets a new fixture
 * from init(), and dialog() connects a new frmProfiles to that fixture's window. Records that the
 * dialog would not write by itself, such as two with the same name, are appended through
 * ProfileFile before the dialog opens. Message boxes are collected through
 * MessageBox::takeShown(), and an answer to a question has to be set before the click that raises
 * it.
 */
#include "profiles/ProfileFile.h"
#include "profiles/ProfileRecord.h"
#include "profiles/frmProfiles.h"
#include "support/WindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

class tst_frmProfiles : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void shapeAndFocus();
    void noFileListsNothing();
    void saveThenLoadEveryField();
    void sameNameLoadsTheChosenEntry_data();
    void sameNameLoadsTheChosenEntry();
    void saveUnderExistingName_data();
    void saveUnderExistingName();
    void replaceTakesTheChosenEntry();
    void namesMatchAfterTrimmingOnly_data();
    void namesMatchAfterTrimmingOnly();
    void longNameIsCut();
    void emptyNameIsFoundWithoutSelection();
    void enterAndEscapeDoNothing();
    void doubleClickLoads();
    void failedSaveKeepsDialogOpen();
    void opensFromEveryPlace_data();
    void opensFromEveryPlace();
    void exitPrompt_data();
    void exitPrompt();

private:
    std::unique_ptr<frmProfiles> dialog();
    void save(const QString &name, const QString &url);

    // Owns the window. Dialogs made by dialog() are children of that window but are held by a
    // unique_ptr in the test, so they have to be destroyed before this is reset. Test locals are,
    // since cleanup() runs after the test has returned.
    std::unique_ptr<WindowFixture> m_fixture;
    // The profile file that dialog() uses. init() sets it again for each test, so a test may point
    // it elsewhere, as failedSaveKeepsDialogOpen() does.
    QString m_file;
};

// Runs before each test. The window is read only after open().
void tst_frmProfiles::init()
{
    m_fixture = std::make_unique<WindowFixture>();
    m_fixture->open();
    m_file = m_fixture->window->environment().profileFile;
}

// Runs after each test, failed ones included, so no window is left for the next.
void tst_frmProfiles::cleanup()
{
    m_fixture.reset();
}

// Builds the dialog on m_file with two callbacks: the first supplies the window's fields when a
// profile is saved, the second puts a loaded profile into them. Both hold a plain pointer to the
// window, so the dialog must not outlive it.
std::unique_ptr<frmProfiles> tst_frmProfiles::dialog()
{
    frmMain *window = m_fixture->window.get();
    auto made = std::make_unique<frmProfiles>(
        m_file, [window] { return window->takeSiteDetails(); },
        [window](const SiteDetails &details) { window->fillSiteDetails(details); }, window);
    // show() returns at once, unlike exec(), so the test can press buttons itself and read
    // result() afterwards.
    made->show();
    return made;
}

// Saves a profile that has only its address set by this helper, through the dialog as a user
// would. Use it for names not yet in the file: an existing one raises the replace question, and no
// answer is set here. A QCOMPARE that fails in here leaves only this helper; the test is marked as
// failed, but its caller goes on.
void tst_frmProfiles::save(const QString &name, const QString &url)
{
    m_fixture->child<QLineEdit>("txtURL")->setText(url);
    auto saving = dialog();
    saving->findChild<QLineEdit *>("ProfileName")->setText(name);
    QTest::mouseClick(saving->findChild<QPushButton *>("cmdSaveProfile"), Qt::LeftButton);
    QCOMPARE(saving->result(), int(QDialog::Accepted));
    QVERIFY(!saving->isVisible());
}

void tst_frmProfiles::shapeAndFocus()
{
    m_fixture->window->show();
    auto shown = dialog();
    // QApplication::focusWidget() is null until a window of the program is active, so the focus
    // checks below have to wait for this.
    QVERIFY(QTest::qWaitForWindowActive(shown.get()));
    QCOMPARE(shown->windowTitle(), QStringLiteral("Save Profile As ..."));
    QCOMPARE(shown->size(), QSize(504, 249));
    // Equal minimum and maximum sizes mean the user cannot resize the dialog.
    QCOMPARE(shown->minimumSize(), shown->maximumSize());
    QVERIFY(shown->windowFlags() & Qt::Tool);
    QVERIFY(
        !(shown->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));

    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("cmdSaveProfile"));
    QStringList order { QApplication::focusWidget()->objectName() };
    // Five widgets take the focus, so the fifth Tab comes back to the first and the list has six
    // entries. A further widget in the tab order would break the round.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order.append(QApplication::focusWidget()->objectName());
    }
    QCOMPARE(order,
             QStringList({ "cmdSaveProfile", "Command2", "Profiles", "cmdLoad", "ProfileName",
                           "cmdSaveProfile" }));

    // QDialog makes its push buttons auto-default unless told otherwise, and Enter in the name box
    // would then press one of them.
    for (auto *push : shown->findChildren<QPushButton *>()) {
        QVERIFY(!push->autoDefault());
        QVERIFY(!push->isDefault());
    }
    QCOMPARE(shown->findChild<QLineEdit *>("ProfileName")->accessibleName(),
             QStringLiteral("Save Profile As"));
    QCOMPARE(shown->findChild<QListWidget *>("Profiles")->accessibleName(),
             QStringLiteral("Available Profiles"));
}

void tst_frmProfiles::noFileListsNothing()
{
    QVERIFY(!QFile::exists(m_file));
    auto shown = dialog();
    QCOMPARE(shown->findChild<QListWidget *>("Profiles")->count(), 0);
    // Opening the dialog creates the file, empty. Other tests rely on this when they check for a
    // size of 0.
    QVERIFY(QFile::exists(m_file));
    QCOMPARE(QFile(m_file).size(), 0);

    QTest::mouseClick(shown->findChild<QPushButton *>("cmdLoad"), Qt::LeftButton);
    const auto boxes = MessageBox::takeShown();
    QCOMPARE(boxes.size(), 1);
    // The text of this box agrees with the number of records in the file: 0 here, 1 in
    // emptyNameIsFoundWithoutSelection() and 2 in namesMatchAfterTrimmingOnly().
    QCOMPARE(boxes[0].text, QStringLiteral("0"));
    QCOMPARE(boxes[0].title, QStringLiteral("Quorvel"));
    QCOMPARE(boxes[0].icon, QMessageBox::NoIcon);
    QVERIFY(shown->isVisible());
}

void tst_frmProfiles::saveThenLoadEveryField()
{
    frmMain &window = *m_fixture->window;
    // Picks the line edits whose names begin with txt, or with k and a digit. Each gets the first
    // six characters of its own name, so txtAddress holds "txtAdd" and txtPhone "txtPho", and a
    // mix-up of two such fields shows in the comparisons.
    const QList<QLineEdit *> boxes =
        window.findChildren<QLineEdit *>(QRegularExpression(QStringLiteral("^(txt|k\\d)")));
    for (QLineEdit *box : boxes)
        box->setText(box->objectName().left(6));
    m_fixture->child<QLineEdit>("txtAddress")->setText(QStringLiteral("  12 High Street"));
    // txtDes is a QPlainTextEdit, so the loop over line edits does not reach it. The line break
    // has to survive the file.
    m_fixture->child<QPlainTextEdit>("txtDes")->setPlainText(QStringLiteral("Two\nlines"));
    auto saving = dialog();
    saving->findChild<QLineEdit *>("ProfileName")->setText(QStringLiteral("Mine"));
    QTest::mouseClick(saving->findChild<QPushButton *>("cmdSaveProfile"), Qt::LeftButton);
    QVERIFY(!saving->isVisible());
    // Taken after saving and before clearing, as the reference for the comparisons below.
    const SiteDetails saved = window.takeSiteDetails();

    // Everything is cleared, the scheme, category and phone set to something else.
    window.clearSiteDetails();
    auto *category = m_fixture->child<QComboBox>("CoCategory");
    category->addItem(QStringLiteral("Travel"));
    category->setCurrentIndex(0);
    m_fixture->child<QComboBox>("CoUrl")->setEditText(QStringLiteral("https://"));
    m_fixture->child<QLineEdit>("txtPhone")->setText(QStringLiteral("555"));

    auto loading = dialog();
    auto *list = loading->findChild<QListWidget *>("Profiles");
    // Entries show the name padded to its full width of 20: "Mine" and 16 spaces.
    QCOMPARE(listEntries(list), QStringList { QStringLiteral("Mine").leftJustified(20) });
    list->setCurrentRow(0);
    QTest::mouseClick(loading->findChild<QPushButton *>("cmdLoad"), Qt::LeftButton);
    QVERIFY(!loading->isVisible());

    const SiteDetails loaded = window.takeSiteDetails();
    QCOMPARE(loaded.url, saved.url);
    QCOMPARE(loaded.title, saved.title);
    QCOMPARE(loaded.description, QStringLiteral("Two\nlines"));
    QCOMPARE(loaded.keywords, saved.keywords);
    QCOMPARE(loaded.name, saved.name);
    QCOMPARE(loaded.company, saved.company);
    QCOMPARE(loaded.city, saved.city);
    QCOMPARE(loaded.country, saved.country);
    QCOMPARE(loaded.email, saved.email);
    QCOMPARE(loaded.address, QStringLiteral("12 High Street")); // leading spaces go
    QCOMPARE(loaded.province, saved.province);
    QCOMPARE(loaded.postal, saved.postal);
    // Scheme, category and phone still have the values set just before loading, so loading a
    // profile leaves these three alone.
    QCOMPARE(loaded.scheme, QStringLiteral("https://"));
    QCOMPARE(loaded.category, QStringLiteral("Travel"));
    QCOMPARE(loaded.phone, QStringLiteral("555"));
}

// A file from an older program may hold one name twice; each entry loads its own record, and a
// typed name the first record holding it.
void tst_frmProfiles::sameNameLoadsTheChosenEntry_data()
{
    QTest::addColumn<int>("row"); // -1: nothing selected
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("loaded");

    QTest::newRow("first entry") << 0 << ""
                                 << "a.example";
    QTest::newRow("second entry") << 1 << ""
                                  << "b.example";
    // This record is stored as " Home " with spaces, and choosing its entry still loads it.
    QTest::newRow("third entry, spaces around the name") << 2 << ""
                                                         << "c.example";
    // The typed " Home" trims to the name of the selected entry, so the selection decides between
    // the records of that name.
    QTest::newRow("second entry, its name typed") << 1 << " Home"
                                                  << "b.example";
    QTest::newRow("typed name, nothing selected") << -1 << "Home"
                                                  << "a.example";
    // The typed name differs from the selected entry's, so the typed one wins.
    QTest::newRow("other name typed over an entry") << 1 << "Work"
                                                    << "w.example";
}

void tst_frmProfiles::sameNameLoadsTheChosenEntry()
{
    QFETCH(int, row);
    QFETCH(QString, typed);
    QFETCH(QString, loaded);

    QString error;
    for (const auto &[name, url] : { std::pair { "Home", "a.example" },
                                     { "Home", "b.example" },
                                     { " Home ", "c.example" },
                                     { "Work", "w.example" } }) {
        ProfileRecord record;
        record.profileName = QString::fromLatin1(name);
        record.url = QString::fromLatin1(url);
        // Appending straight to the file goes round the dialog, which would ask before storing a
        // name again.
        QVERIFY2(ProfileFile::append(m_file, record, &error), qPrintable(error));
    }

    // Made after the records are written, because the dialog lists the names when it opens.
    auto loading = dialog();
    auto *list = loading->findChild<QListWidget *>("Profiles");
    QCOMPARE(list->count(), 4);
    // With -1 the selection stays as the dialog set it.
    if (row >= 0)
        list->setCurrentRow(row);
    loading->findChild<QLineEdit *>("ProfileName")->setText(typed);
    QTest::mouseClick(loading->findChild<QPushButton *>("cmdLoad"), Qt::LeftButton);
    QCOMPARE(m_fixture->child<QLineEdit>("txtURL")->text(), loaded);
    QVERIFY(!loading->isVisible());
}

// Saving under a name that reads back like a saved one asks first: Yes writes over that record
// in place, No writes nothing and keeps the dialog open.
void tst_frmProfiles::saveUnderExistingName_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("asked"); // the name the question gives
    QTest::addColumn<bool>("replace");

    QTest::newRow("same name, replace") << "Home"
                                        << "Home"
                                        << "Home" << true;
    QTest::newRow("same name, keep") << "Home"
                                     << "Home"
                                     << "Home" << false;
    // Spaces at either end do not make a new name, and the question shows the name without them.
    QTest::newRow("spaces around") << "Home"
                                   << " Home  "
                                   << "Home" << true;
    QTest::newRow("spaces stored around") << "  Home"
                                          << "Home"
                                          << "Home" << true;
    // Only 20 characters of a name are kept, and both names begin with "A name of more than "
    // including the space. That space is trimmed, so the question shows 19 characters.
    QTest::newRow("first 20 characters alike") << "A name of more than twenty"
                                               << "A name of more than ten"
                                               << "A name of more than" << true;
}

void tst_frmProfiles::saveUnderExistingName()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(QString, asked);
    QFETCH(bool, replace);

    QString error;
    // The record to replace stands between two others, so a write at the wrong place would change
    // a neighbour or the file's length.
    for (const QString &name : { QStringLiteral("Before"), stored, QStringLiteral("After") }) {
        ProfileRecord record;
        record.profileName = name;
        record.url = QStringLiteral("old.example");
        QVERIFY2(ProfileFile::append(m_file, record, &error), qPrintable(error));
    }
    QFile file(m_file);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The raw bytes are kept so that the No case can show that nothing at all was written.
    const QByteArray before = file.readAll();
    file.close();

    m_fixture->child<QLineEdit>("txtURL")->setText(QStringLiteral("new.example"));
    auto saving = dialog();
    saving->findChild<QLineEdit *>("ProfileName")->setText(typed);
    // Set before the click, because the question is raised and answered while the click is
    // handled.
    MessageBox::setNextAnswer(replace ? MessageBox::Yes : MessageBox::No);
    QTest::mouseClick(saving->findChild<QPushButton *>("cmdSaveProfile"), Qt::LeftButton);

    const auto boxes = MessageBox::takeShown();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text,
             QStringLiteral("A profile named \"%1\" exists. Replace it?").arg(asked));
    QCOMPARE(boxes[0].buttons, QMessageBox::Yes | QMessageBox::No);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray after = file.readAll();
    file.close();
    if (!replace) {
        // After No, the file is the same byte for byte, and the typed name stays in the box so
        // that the user can change it.
        QCOMPARE(after, before);
        QVERIFY(saving->isVisible());
        QCOMPARE(saving->findChild<QLineEdit *>("ProfileName")->text(), typed);
        return;
    }
    QVERIFY(!saving->isVisible());
    // An unchanged size rules out a record appended at the end.
    QCOMPARE(after.size(), before.size());
    QStringList names;
    QVERIFY2(ProfileFile::listNames(m_file, &names, &error), qPrintable(error));
    QCOMPARE(names.size(), 3);
    ProfileFile read(m_file);
    QVERIFY2(read.open(&error), qPrintable(error));
    // readRecord() counts from 1, so the replaced record in the middle is number 2.
    QCOMPARE(read.readRecord(1).url.trimmed(), QStringLiteral("old.example"));
    QCOMPARE(read.readRecord(2).url.trimmed(), QStringLiteral("new.example"));
    // Names are padded in the file, so the padding is trimmed before the comparison with what the
    // typed name becomes when stored.
    QCOMPARE(trimSpaces(read.readRecord(2).profileName), storedProfileName(typed));
    QCOMPARE(read.readRecord(3).url.trimmed(), QStringLiteral("old.example"));
}

// With a name saved twice by an older program, the selected one of the two is replaced.
void tst_frmProfiles::replaceTakesTheChosenEntry()
{
    QString error;
    for (const char *url : { "a.example", "b.example" }) {
        ProfileRecord record;
        record.profileName = QStringLiteral("Home");
        record.url = QString::fromLatin1(url);
        QVERIFY2(ProfileFile::append(m_file, record, &error), qPrintable(error));
    }
    m_fixture->child<QLineEdit>("txtURL")->setText(QStringLiteral("new.example"));
    auto saving = dialog();
    // Rows count from 0 and records from 1: row 1 is record 2, the one expected to change below.
    // Without a selection, the name alone would not tell the two apart.
    saving->findChild<QListWidget *>("Profiles")->setCurrentRow(1);
    saving->findChild<QLineEdit *>("ProfileName")->setText(QStringLiteral("Home"));
    MessageBox::setNextAnswer(MessageBox::Yes);
    QTest::mouseClick(saving->findChild<QPushButton *>("cmdSaveProfile"), Qt::LeftButton);
    QVERIFY(!saving->isVisible());

    ProfileFile read(m_file);
    QVERIFY2(read.open(&error), qPrintable(error));
    // Still two records: the new details took the place of the old ones.
    QCOMPARE(read.recordCount(), 2);
    QCOMPARE(read.readRecord(1).url.trimmed(), QStringLiteral("a.example"));
    QCOMPARE(read.readRecord(2).url.trimmed(), QStringLiteral("new.example"));
}

void tst_frmProfiles::namesMatchAfterTrimmingOnly_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("listed"); // the entry chosen, as the user would have it
    QTest::addColumn<bool>("loads");

    QTest::newRow("same") << "Shop"
                          << "Shop" << true;
    QTest::newRow("leading spaces stored") << "   Shop"
                                           << "Shop" << true;
    // Upper and lower case are told apart, so SHOP does not find Shop.
    QTest::newRow("other case") << "Shop"
                                << "SHOP" << false;
}

// The file is written by hand, as an earlier program would have left it.
void tst_frmProfiles::namesMatchAfterTrimmingOnly()
{
    QFETCH(QString, stored);
    QFETCH(QString, listed);
    QFETCH(bool, loads);

    // A record with another name comes first, so loading the first record by mistake would give
    // other.example.
    ProfileRecord first;
    first.profileName = QStringLiteral("Other");
    first.url = QStringLiteral("other.example");
    ProfileRecord second;
    second.profileName = stored;
    second.url = QStringLiteral("shop.example");
    QString error;
    QVERIFY2(ProfileFile::append(m_file, first, &error), qPrintable(error));
    QVERIFY2(ProfileFile::append(m_file, second, &error), qPrintable(error));

    auto loading = dialog();
    auto *list = loading->findChild<QListWidget *>("Profiles");
    list->item(1)->setText(listed); // what a differently named entry would hold
    list->setCurrentRow(1);
    QTest::mouseClick(loading->findChild<QPushButton *>("cmdLoad"), Qt::LeftButton);
    // With the entry reading SHOP, the load fails although its row is selected: the selected row
    // alone is not enough, the name must agree too.
    if (loads) {
        QCOMPARE(m_fixture->child<QLineEdit>("txtURL")->text(), QStringLiteral("shop.example"));
        QVERIFY(!loading->isVisible());
    } else {
        QCOMPARE(MessageBox::takeShown().value(0).text, QStringLiteral("2"));
        // A failed load leaves the window's fields as they were, here still empty.
        QCOMPARE(m_fixture->child<QLineEdit>("txtURL")->text(), QString());
        QVERIFY(loading->isVisible());
    }
}

void tst_frmProfiles::longNameIsCut()
{
    save(QStringLiteral("A name of more than twenty characters"), QStringLiteral("x.example"));
    auto listing = dialog();
    // The cut falls after the space that follows "than", so the entry ends in a space and is
    // exactly 20 characters long.
    QCOMPARE(listEntries(listing->findChild<QListWidget *>("Profiles")),
             QStringList { QStringLiteral("A name of more than ") });
}

// Loads with nothing typed and nothing selected, which looks for a record with an empty name:
// first when the file has none, then when it has two.
void tst_frmProfiles::emptyNameIsFoundWithoutSelection()
{
    save(QStringLiteral("Named"), QStringLiteral("named.example"));
    {
        // The inner scope destroys this dialog before the file gets more records; the one made
        // later lists them.
        auto loading = dialog();
        QTest::mouseClick(loading->findChild<QPushButton *>("cmdLoad"), Qt::LeftButton);
        QCOMPARE(MessageBox::takeShown().value(0).text, QStringLiteral("1"));
    }
    // Written as an older program would have, which stored a name again without asking.
    QString error;
    for (const char *url : { "first-unnamed.example", "second-unnamed.example" }) {
        ProfileRecord record;
        // profileName is left unset, which gives the record a blank name.
        record.url = QString::fromLatin1(url);
        QVERIFY2(ProfileFile::append(m_file, record, &error), qPrintable(error));
    }
    // save() left named.example in this box; it is cleared so that the text checked below can come
    // only from the load.
    m_fixture->child<QLineEdit>("txtURL")->clear();

    auto loading = dialog();
    // An unnamed record is listed as 20 spaces. Row 0 is "Named", so row 1 is the first unnamed
    // one.
    QCOMPARE(loading->findChild<QListWidget *>("Profiles")->item(1)->text(), QString(20, ' '));
    QTest::mouseClick(loading->findChild<QPushButton *>("cmdLoad"), Qt::LeftButton);
    // Of the two unnamed records, the first in the file is loaded.
    QCOMPARE(m_fixture->child<QLineEdit>("txtURL")->text(),
             QStringLiteral("first-unnamed.example"));
}

void tst_frmProfiles::enterAndEscapeDoNothing()
{
    auto shown = dialog();
    auto *name = shown->findChild<QLineEdit *>("ProfileName");
    QTest::keyClicks(name, QStringLiteral("Typed"));
    QTest::keyClick(name, Qt::Key_Return);
    // A QDialog normally closes as rejected on Escape, so staying open shows that this one
    // overrides it.
    QTest::keyClick(name, Qt::Key_Escape);
    QVERIFY(shown->isVisible());
    // The file exists by now, since opening the dialog made it, but it must still be empty.
    QCOMPARE(QFile(m_file).size(), 0);
    QVERIFY(MessageBox::takeShown().isEmpty());

    QVERIFY(shown->close()); // the close box is Cancel
    QCOMPARE(shown->result(), int(QDialog::Rejected));
    QCOMPARE(QFile(m_file).size(), 0);
}

void tst_frmProfiles::doubleClickLoads()
{
    save(QStringLiteral("One"), QStringLiteral("one.example"));
    save(QStringLiteral("Two"), QStringLiteral("two.example"));
    m_fixture->child<QLineEdit>("txtURL")->clear();
    auto loading = dialog();
    auto *list = loading->findChild<QListWidget *>("Profiles");
    // visualItemRect() gives viewport coordinates, which is why the clicks below go to the
    // viewport and not to the list itself.
    const QPoint second = list->visualItemRect(list->item(1)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second);
    QVERIFY(loading->isVisible()); // a click only selects
    // Selecting an entry does not copy its name into the name box.
    QCOMPARE(loading->findChild<QLineEdit *>("ProfileName")->text(), QString());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second);
    QCOMPARE(m_fixture->child<QLineEdit>("txtURL")->text(), QStringLiteral("two.example"));
    QVERIFY(!loading->isVisible());
}

void tst_frmProfiles::failedSaveKeepsDialogOpen()
{
    // The file's folder cannot be made: its parent is a plain file.
    QFile blocker(m_fixture->folder.filePath(QStringLiteral("blocker")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The path leads through a plain file, so neither the folder nor the profile file can be
    // created.
    m_file = m_fixture->folder.filePath(QStringLiteral("blocker/profiles.txt"));

    auto shown = dialog();
    // takeShown() also empties the record of boxes, so the count after the failed save below
    // starts again from zero.
    QCOMPARE(MessageBox::takeShown().size(), 1); // the listing says it could not read
    shown->findChild<QLineEdit *>("ProfileName")->setText(QStringLiteral("Kept"));
    QTest::mouseClick(shown->findChild<QPushButton *>("cmdSaveProfile"), Qt::LeftButton);
    const auto boxes = MessageBox::takeShown();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].text.contains(QLatin1String("not saved")), qPrintable(boxes[0].text));
    QVERIFY2(boxes[0].text.contains(m_file), qPrintable(boxes[0].text));
    QVERIFY(shown->isVisible());
    // The typed name is still there, so the user need not enter it again.
    QCOMPARE(shown->findChild<QLineEdit *>("ProfileName")->text(), QStringLiteral("Kept"));
}

void tst_frmProfiles::opensFromEveryPlace_data()
{
    QTest::addColumn<QString>("place");
    QTest::newRow("button") << "Command3";
    QTest::newRow("menu") << "mnuProfile";
    QTest::newRow("toolbar") << "Toolbar1Button1";
}

// Opens the dialog from one of the three places and checks that it belongs to the main window and
// is modal.
void tst_frmProfiles::opensFromEveryPlace()
{
    QFETCH(QString, place);
    frmMain &window = *m_fixture->window;
    window.show();
    QWidget *owner = nullptr;
    bool modal = false;
    // Set up before the dialog is opened, so that the callback is ready when it appears. Parent
    // and modality are copied out here, while the dialog is sure to exist, and Command2 then
    // closes it.
    auto came = driveNextDialog<frmProfiles>([&](frmProfiles &shown) {
        owner = shown.parentWidget();
        modal = shown.isModal();
        QTest::mouseClick(shown.findChild<QPushButton *>("Command2"), Qt::LeftButton);
    });
    // The place may be a push button or an action. findChild() matches the type as well as the
    // name, so a null result here means that it is looked up as a QAction.
    if (auto *push = window.findChild<QPushButton *>(place))
        QTest::mouseClick(push, Qt::LeftButton);
    else
        window.findChild<QAction *>(place)->trigger();
    // Shows that the callback ran; if no dialog had come, the checks below would look at the
    // starting values.
    QVERIFY(*came);
    QCOMPARE(owner, &window);
    QVERIFY(modal);
}

void tst_frmProfiles::exitPrompt_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("answer"); // to "Would you like to save the profile?"
    QTest::addColumn<QString>("dialogButton"); // pressed in the dialog, if it comes
    QTest::addColumn<bool>("asked");
    QTest::addColumn<int>("records");

    // With no address typed, no question is raised, so the answer in this row is not used.
    QTest::newRow("nothing typed") << "" << int(MessageBox::Yes) << "" << false << 0;
    QTest::newRow("no") << "shop.example" << int(MessageBox::No) << "" << true << 0;
    QTest::newRow("yes, save") << "shop.example" << int(MessageBox::Yes) << "cmdSaveProfile" << true
                               << 1;
    QTest::newRow("yes, cancel") << "shop.example" << int(MessageBox::Yes) << "Command2" << true
                                 << 0;
    // The address is not trimmed before the decision to ask: two spaces count as something typed.
    QTest::newRow("spaces count") << "  " << int(MessageBox::No) << "" << true << 0;
}

void tst_frmProfiles::exitPrompt()
{
    QFETCH(QString, url);
    QFETCH(int, answer);
    QFETCH(QString, dialogButton);
    QFETCH(bool, asked);
    QFETCH(int, records);

    frmMain &window = *m_fixture->window;
    window.show();
    m_fixture->child<QLineEdit>("txtURL")->setText(url);
    MessageBox::setNextAnswer(MessageBox::Button(answer));
    // Stays null in the rows that expect no dialog, and the check near the end is then skipped.
    std::shared_ptr<bool> came;
    if (!dialogButton.isEmpty()) {
        came = driveNextDialog<frmProfiles>([dialogButton](frmProfiles &shown) {
            QTest::mouseClick(shown.findChild<QPushButton *>(dialogButton), Qt::LeftButton);
        });
    }
    // Triggered last: the answer and the dialog's callback must both be waiting, since the
    // question and the dialog come up while the window closes.
    window.findChild<QAction *>(QStringLiteral("mnuExit"))->trigger();

    QVERIFY(!window.isVisible()); // closed whatever the answer
    const auto boxes = MessageBox::takeShown();
    QCOMPARE(boxes.size(), asked ? 1 : 0);
    if (asked) {
        QCOMPARE(boxes[0].text, QStringLiteral("Would you like to save the profile?"));
        QCOMPARE(boxes[0].title, QStringLiteral("Save Profile?"));
        QCOMPARE(boxes[0].icon, QMessageBox::Question);
        QCOMPARE(boxes[0].buttons, QMessageBox::Yes | QMessageBox::No);
    }
    if (came)
        QVERIFY(*came);
    // Records have a fixed size in the file, so its length gives their number. QFile::size() is 0
    // for a missing file as well as an empty one, which covers the rows where the dialog never
    // opens.
    QCOMPARE(QFile(m_file).size(), qint64(records) * ProfileRecord::kSlotSize);
}

// Widgets need a QApplication, which QTEST_MAIN creates; the guiless variant makes only a
// QCoreApplication.
QTEST_MAIN(tst_frmProfiles)
#include "tst_frmprofiles.moc"
