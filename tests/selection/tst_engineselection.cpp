/*
 * Drives the engine check boxes of a real main window and compares what two lists then hold: the
 * sorted list of chosen engines and the queue in tick order. init() builds a fresh WindowFixture
 * with the Engines page in front and cleanup() drops it, so no tick carries over from one test to
 * the next. The helpers look up boxes and lists by object name in that fixture and work only while
 * it exists. Tests that start a run also fill in the address and e-mail, without which the run is
 * refused.
 */
#include "support/WindowFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>

class tst_EngineSelection : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void boxesStandInTheirGrid();
    void captionsComeFromTheCatalogue();
    void tickingFillsBothLists();
    void untickRestoresBothLists();
    void retickQueuesAtTheEnd();
    void untickAfterRunLeavesQueueAlone();
    void selectedEngineShowsItsLabel();
    void keyboardWalksRowByRow();
    void ticksDuringRunChangeWhatIsSent();

private:
    QCheckBox *box(int number) const
    {
        return m_fixture->child<QCheckBox>(QStringLiteral("Check%1").arg(number));
    }
    // Expected texts are read from the boxes, so the tests need not spell out captions;
    // captionsComeFromTheCatalogue() ties the boxes to the catalogue.
    QString labelOf(int number) const { return box(number)->text(); }
    void click(int number) const { QTest::mouseClick(box(number), Qt::LeftButton); }
    QListWidget *selected() const { return m_fixture->child<QListWidget>("SelectedEngines"); }
    QListWidget *queue() const { return m_fixture->child<QListWidget>("ToSubmit"); }

    std::unique_ptr<WindowFixture> m_fixture;
};

void tst_EngineSelection::init()
{
    m_fixture = std::make_unique<WindowFixture>();
    frmMain &window = m_fixture->open();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The window starts on its first page, and the boxes have to be on the page in front before
    // they can take mouse and keyboard.
    m_fixture->child<QTabWidget>("SSTab1")->setCurrentIndex(frmMain::EnginesPage);
}

void tst_EngineSelection::cleanup()
{
    m_fixture.reset();
}

void tst_EngineSelection::boxesStandInTheirGrid()
{
    // Box number by row and column, as the user sees them.
    const int grid[6][4] = { { 1, 2, 3, 4 },     { 5, 6, 7, 8 },     { 9, 10, 11, 12 },
                             { 15, 14, 13, 16 }, { 19, 18, 17, 20 }, { 23, 22, 21, 24 } };
    QWidget *window = m_fixture->window.get();
    for (int row = 0; row < 6; ++row) {
        for (int column = 0; column < 4; ++column) {
            // Positions are taken in window coordinates, so boxes compare whatever their parents
            // are. The left and upper neighbours are enough: equal y passes along the row and
            // equal x down the column. Box 15 at row 3, column 0 is the left neighbour of 14 and
            // stands under 9.
            const QPoint here = box(grid[row][column])->mapTo(window, QPoint(0, 0));
            if (column > 0) {
                const QPoint left = box(grid[row][column - 1])->mapTo(window, QPoint(0, 0));
                QCOMPARE(here.y(), left.y());
                QVERIFY(here.x() > left.x());
            }
            if (row > 0) {
                const QPoint above = box(grid[row - 1][column])->mapTo(window, QPoint(0, 0));
                QCOMPARE(here.x(), above.x());
                QVERIFY(here.y() > above.y());
            }
            // Nothing of the caption is cut off.
            QVERIFY2(box(grid[row][column])->width() >= box(grid[row][column])->sizeHint().width(),
                     qPrintable(labelOf(grid[row][column])));
        }
    }
}

void tst_EngineSelection::captionsComeFromTheCatalogue()
{
    for (int number = 1; number <= 24; ++number) {
        const QString label = EngineCatalogue::builtIn().byCheckBox(number)->displayLabel;
        QCOMPARE(box(number)->text(), label);
        QCOMPARE(box(number)->accessibleName(), label);
        QVERIFY(!box(number)->isChecked());
    }
    QCOMPARE(selected()->accessibleName(), QStringLiteral("Submitting to"));
    QCOMPARE(selected()->count(), 0);
    QCOMPARE(queue()->count(), 0);

    // A label from engines.json shows on its box and goes into the lists as it stands.
    WindowFixture other;
    // The catalogue has to be changed before open(), because the window gets it with the
    // environment.
    ShellEnvironment environment = other.environment();
    environment.catalogue = EngineCatalogue::withOverrides(
                                R"({"engines": {"Google": {"label": "Google & Co"}}})", "test")
                                .catalogue;
    other.open(environment).enginesPage();
    auto *google = other.child<QCheckBox>("Check11");
    QCOMPARE(google->text(), QStringLiteral("Google & Co"));
    // click() toggles the box directly, so this second window need not be shown.
    google->click();
    QCOMPARE(listEntries(other.child<QListWidget>("ToSubmit")), QStringList { "Google & Co" });
}

void tst_EngineSelection::tickingFillsBothLists()
{
    click(10); // webcrawler
    click(2); // altavista
    click(8); // lycos
    // Ticked in the order 10, 2, 8: the chosen list sorts them by label, the queue keeps the order
    // of the ticks.
    QCOMPARE(listEntries(selected()), QStringList({ labelOf(2), labelOf(8), labelOf(10) }));
    QCOMPARE(listEntries(queue()), QStringList({ labelOf(10), labelOf(2), labelOf(8) }));
    // A row chosen by the user in the chosen list raises a message box; rows put in by the program
    // must not.
    QVERIFY(MessageBox::takeShown().isEmpty());
}

void tst_EngineSelection::untickRestoresBothLists()
{
    click(10);
    click(2);
    const QStringList selectedBefore = listEntries(selected());
    const QStringList queueBefore = listEntries(queue());

    // With two engines ticked already, an untick that takes out too much would show as well as one
    // that takes too little.
    click(11);
    QTest::keyClick(box(11), Qt::Key_Space); // unticked by keyboard
    QVERIFY(!box(11)->isChecked());
    QCOMPARE(listEntries(selected()), selectedBefore);
    QCOMPARE(listEntries(queue()), queueBefore);
}

void tst_EngineSelection::retickQueuesAtTheEnd()
{
    // The queue goes 11; 11, 3; 3; 3, 8; 3, 8, 11, while the chosen list puts 11 back in its
    // sorted place between 3 and 8.
    click(11);
    click(3);
    click(11);
    click(8);
    click(11);
    QCOMPARE(listEntries(selected()), QStringList({ labelOf(3), labelOf(11), labelOf(8) }));
    QCOMPARE(listEntries(queue()), QStringList({ labelOf(3), labelOf(8), labelOf(11) }));
}

void tst_EngineSelection::untickAfterRunLeavesQueueAlone()
{
    m_fixture->child<QLineEdit>("txtURL")->setText(QStringLiteral("www.example.org"));
    m_fixture->child<QLineEdit>("txtMail")->setText(QStringLiteral("me@example.org"));
    click(11);
    QTest::mouseClick(m_fixture->child<QPushButton>("Command1"), Qt::LeftButton);
    QVERIFY(m_fixture->runToEnd());
    QCOMPARE(queue()->count(), 0);
    QVERIFY(box(11)->isChecked()); // the run leaves the boxes and the chosen list alone
    QCOMPARE(listEntries(selected()), QStringList { labelOf(11) });

    click(8);
    // Engine 11 is still in the chosen list but left the queue with the run, so the untick finds
    // nothing to take there and must leave 8 waiting.
    click(11);
    QCOMPARE(listEntries(selected()), QStringList { labelOf(8) });
    QCOMPARE(listEntries(queue()), QStringList { labelOf(8) });
}

void tst_EngineSelection::selectedEngineShowsItsLabel()
{
    click(10);
    click(2);
    click(8);
    const QStringList selectedBefore = listEntries(selected());
    const QStringList queueBefore = listEntries(queue());

    // Sorted, the list reads 2, 8, 10, so row 1 is engine 8 and Down moves on to 10.
    // visualItemRect() is in viewport coordinates, which is why the click goes to the viewport.
    QTest::mouseClick(selected()->viewport(), Qt::LeftButton, {},
                      selected()->visualItemRect(selected()->item(1)).center());
    QTest::keyClick(selected(), Qt::Key_Down);
    const auto shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[0].text, labelOf(8));
    QCOMPARE(shown[1].text, labelOf(10));
    QCOMPARE(shown[0].title, QStringLiteral("Quorvel"));
    QCOMPARE(shown[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(listEntries(selected()), selectedBefore);
    QCOMPARE(listEntries(queue()), queueBefore);
    QVERIFY(box(10)->isChecked() && box(2)->isChecked() && box(8)->isChecked());
}

void tst_EngineSelection::keyboardWalksRowByRow()
{
    QVERIFY(QTest::qWaitForWindowActive(m_fixture->window.get()));
    box(1)->setFocus();
    QStringList visited { QApplication::focusWidget()->objectName() };
    for (int i = 0; i < 23; ++i) {
        // The key goes to whatever widget has the focus by then, so the walk follows the real
        // focus chain; 23 steps from box 1 give 24 names.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.append(QApplication::focusWidget()->objectName());
    }
    QStringList expected;
    for (int number :
         { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 14, 13, 16, 19, 18, 17, 20, 23, 22, 21, 24 })
        expected.append(QStringLiteral("Check%1").arg(number));
    QCOMPARE(visited, expected);

    QTest::keyClick(box(24), Qt::Key_Space);
    QVERIFY(box(24)->isChecked());
    QCOMPARE(listEntries(queue()), QStringList { labelOf(24) });
}

void tst_EngineSelection::ticksDuringRunChangeWhatIsSent()
{
    m_fixture->child<QLineEdit>("txtURL")->setText(QStringLiteral("www.example.org"));
    m_fixture->child<QLineEdit>("txtMail")->setText(QStringLiteral("me@example.org"));
    click(11); // google: /addurl
    click(21); // euroferret: /cgi-bin/efaddurls/
    click(22); // infomak: /add_url.sh
    QTest::mouseClick(m_fixture->child<QPushButton>("Command1"), Qt::LeftButton);
    // Waits until the first request has reached the server, so that the changes below fall into
    // the run and not before it.
    QTRY_COMPARE(m_fixture->server.requestLines().size(), 1);

    // While google pauses: euroferret is unticked, fireball ticked.
    click(21);
    click(15);
    // The engine in hand stays at the head of the queue until its turn is over.
    QCOMPARE(listEntries(queue()), QStringList({ labelOf(11), labelOf(22), labelOf(15) }));
    QVERIFY(m_fixture->runToEnd());

    QCOMPARE(
        m_fixture->server.requestLines(),
        QList<QByteArray>({
            "GET /addurl?q=www.example.org&dq= HTTP/1.1",
            "GET /add_url.sh?Page=url&url=www.example.org HTTP/1.1",
            "GET /fcgi/register.fcg?action=register&url=www.example.org&SUBMIT=URL+melden HTTP/1.1",
        }));
    QCOMPARE(queue()->count(), 0);
    QCOMPARE(listEntries(selected()), QStringList({ labelOf(15), labelOf(11), labelOf(22) }));
}

QTEST_MAIN(tst_EngineSelection)
#include "tst_engineselection.moc"
