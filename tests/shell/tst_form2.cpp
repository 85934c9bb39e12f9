/*
 * Checks the About box that Form2::showAbout() opens: its texts and look, its life from opening to
 * closing, and the links its list opens. The box is a top-level window without a parent, so the
 * tests look for it among the application's windows and cleanup() deletes whatever is left.
 * DesktopShell records the links asked for between init() and cleanup(), and takeOpened() reads
 * them back. The list opens a link when the user moves onto its row by mouse or key, but not when
 * the program sets the row.
 */
#include "shell/ClickList.h"
#include "shell/DesktopShell.h"
#include "shell/Form2.h"

#include <QApplication>
#include <QGroupBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>

namespace {

// The box builds its lines from these values; the two links below must stay in step with the
// e-mail and web address here.
const MakerInfo kMaker { QStringLiteral("Tested Company"), QStringLiteral("help@desk.example"),
                         QStringLiteral("https://site.example/about"),
                         QStringLiteral("Thanks to testers") };

const QUrl kMailLink(QStringLiteral("mailto:help@desk.example"));
const QUrl kWebLink(QStringLiteral("https://site.example/about"));

// Hidden boxes are left out, because a closed one stays among the top-level widgets until it is
// deleted.
QList<Form2 *> openBoxes()
{
    QList<Form2 *> boxes;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<Form2 *>(window); box && box->isVisible())
            boxes.append(box);
    }
    return boxes;
}

QStringList linesOf(const Form2 *box)
{
    QStringList lines;
    const auto *list = box->findChild<ClickList *>(QStringLiteral("List1"));
    // A box without the list gives no lines, so a comparison fails instead of the test crashing.
    for (int row = 0; list && row < list->count(); ++row)
        lines.append(list->item(row)->text());
    return lines;
}

} // namespace

class tst_Form2 : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void opensWithSixLines();
    void looksAsDesigned();
    void okClosesAndTheNextOpeningStartsAfresh_data();
    void okClosesAndTheNextOpeningStartsAfresh();
    void showingAgainRightAfterClosingOpensAFreshBox();
    void showingWhileOpenBringsTheSameBoxForward();
    void clickOnLine_data();
    void clickOnLine();
    void arrowKeys_data();
    void arrowKeys();
    void platformLineNamesTheRunningSystem();

private:
    Form2 *openAbout();
    ClickList *list1(Form2 *box) { return box->findChild<ClickList *>(QStringLiteral("List1")); }
};

void tst_Form2::init()
{
    DesktopShell::setRecording(true);
}

void tst_Form2::cleanup()
{
    // topLevelWidgets() hands out a list of its own, so deleting a window does not upset the loop.
    // A box left open by one test would otherwise be brought forward again by showAbout() in the
    // next.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (qobject_cast<Form2 *>(window))
            delete window;
    }
    DesktopShell::setRecording(false);
}

// Null stands for a box that did not appear in time, so callers check the result before using it.
Form2 *tst_Form2::openAbout()
{
    Form2 *box = Form2::showAbout(kMaker);
    if (box && !QTest::qWaitForWindowExposed(box))
        return nullptr;
    return box;
}

void tst_Form2::opensWithSixLines()
{
    Form2 *box = openAbout();
    QVERIFY(box);

    const QStringList lines = linesOf(box);
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines.at(0), QStringLiteral("Software : Quorvel"));
    QVERIFY2(lines.at(1).startsWith(QStringLiteral("Platform : ")), qPrintable(lines.at(1)));
    QCOMPARE(lines.at(2), QStringLiteral("Company : Tested Company"));
    QCOMPARE(lines.at(3), QStringLiteral("Email : help@desk.example"));
    QCOMPARE(lines.at(4), QStringLiteral("Web : https://site.example/about"));
    QCOMPARE(lines.at(5), QStringLiteral("Credits : Thanks to testers"));

    ClickList *list = list1(box);
    QVERIFY(list->selectedItems().isEmpty());
    QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
    QVERIFY(!list->isSortingEnabled());
    QCOMPARE(list->accessibleName(), QStringLiteral("Info"));
    // Filling the list must not count as moving onto a link line.
    QCOMPARE(DesktopShell::takeOpened(), QList<QUrl>());
}

void tst_Form2::looksAsDesigned()
{
    Form2 *box = openAbout();
    QVERIFY(box);

    QCOMPARE(box->windowTitle(), QStringLiteral("Quorvel : Help/About"));
    QVERIFY(!box->parent());
    QVERIFY(!box->isModal());
    QVERIFY(box->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!box->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!box->windowIcon().isNull());
    QCOMPARE(box->size(), QSize(477, 159));
    QCOMPARE(box->minimumSize(), QSize(477, 159));
    QCOMPARE(box->maximumSize(), QSize(477, 159));
    // Half a pixel either way when the screen and the box differ by an odd number.
    const QPointF offCentre =
        QRectF(box->geometry()).center() - QRectF(box->screen()->availableGeometry()).center();
    // For example, a box 477 wide on a screen 800 wide should start at 161.5; starting at 161 puts
    // its centre at 399.5 against 400. QRectF keeps such halves, where QRect::center() would round
    // them away.
    QVERIFY2(qAbs(offCentre.x()) <= 1 && qAbs(offCentre.y()) <= 1,
             qPrintable(QStringLiteral("%1, %2").arg(offCentre.x()).arg(offCentre.y())));

    auto *frame = box->findChild<QGroupBox *>(QStringLiteral("Frame1"));
    QVERIFY(frame);
    QCOMPARE(frame->title(), QStringLiteral("Info"));
    QCOMPARE(frame->geometry(), QRect(8, 16, 345, 113));
    ClickList *list = list1(box);
    QCOMPARE(list->parentWidget(), frame);
    // Relative to the frame: with the frame at (8, 16), the list starts at (32, 40) in the box.
    QCOMPARE(list->geometry(), QRect(24, 24, 297, 69));
    auto *ok = box->findChild<QPushButton *>(QStringLiteral("Command1"));
    QVERIFY(ok);
    QCOMPARE(ok->text(), QStringLiteral("OK"));
    QCOMPARE(ok->accessibleName(), QStringLiteral("OK"));
    QCOMPARE(ok->geometry(), QRect(376, 24, 73, 97));

    // What is painted, not only what is asked for: the panel, the list, and a caption that
    // stands out from the panel.
    const QImage shot = box->grab().toImage();
    const QColor darkBlue(0, 0, 128);
    QCOMPARE(shot.pixelColor(2, 2), darkBlue);
    QCOMPARE(shot.pixelColor(box->width() - 3, box->height() - 3), darkBlue);
    // A point near the right end of the first line, beyond its short text, so that the background
    // is sampled. The image counts device pixels, hence the ratio.
    const QPoint inList = list->viewport()->mapTo(box, QPoint(list->viewport()->width() - 4, 3));
    QCOMPARE(shot.pixelColor(inList * shot.devicePixelRatio()), QColor(192, 192, 255));
    // Lightness runs from 0 to 255 and the dark blue panel has 64, so 128 or more stands out.
    QVERIFY(frame->palette().color(QPalette::WindowText).lightness() >= 128);
}

void tst_Form2::okClosesAndTheNextOpeningStartsAfresh_data()
{
    QTest::addColumn<bool>("byKeyboard");

    QTest::newRow("mouse") << false;
    QTest::newRow("Enter key") << true;
}

void tst_Form2::okClosesAndTheNextOpeningStartsAfresh()
{
    QFETCH(bool, byKeyboard);

    QPointer<Form2> first = openAbout();
    QVERIFY(first);
    // Leaves a trace in the first box; the second must come up with no row selected.
    list1(first)->setCurrentRow(2);
    auto *ok = first->findChild<QPushButton *>(QStringLiteral("Command1"));
    QVERIFY(ok);

    if (byKeyboard) {
        // Nothing is clicked or tabbed to before this, so OK must get the focus by itself once the
        // window is active, which can take a moment.
        QTRY_COMPARE(QApplication::focusWidget(), ok);
        QTest::keyClick(ok, Qt::Key_Return);
    } else {
        QTest::mouseClick(ok, Qt::LeftButton);
    }
    // The box is deleted some time after the click has returned; the QPointer turns null by itself
    // when that happens.
    QTRY_VERIFY(!first);
    QVERIFY(openBoxes().isEmpty());

    Form2 *second = openAbout();
    QVERIFY(second);
    QCOMPARE(linesOf(second).size(), 6);
    QCOMPARE(linesOf(second).at(0), QStringLiteral("Software : Quorvel"));
    QCOMPARE(linesOf(second).at(5), QStringLiteral("Credits : Thanks to testers"));
    QVERIFY(list1(second)->selectedItems().isEmpty());
}

void tst_Form2::showingAgainRightAfterClosingOpensAFreshBox()
{
    QPointer<Form2> first = openAbout();
    QVERIFY(first);
    QTest::mouseClick(first->findChild<QPushButton *>(QStringLiteral("Command1")), Qt::LeftButton);

    // Before the closed box has gone from memory.
    Form2 *second = Form2::showAbout(kMaker);

    // As the first box has not gone yet, this compares two living boxes. Had it been deleted, its
    // pointer would be null and the comparison would hold for any box; openAbout() is not used for
    // the second one because its wait runs the event loop.
    QVERIFY(second != first);
    QVERIFY(second->isVisible());
    QCOMPARE(linesOf(second).size(), 6);
    QTRY_VERIFY(!first);
    QCOMPARE(openBoxes(), QList<Form2 *> { second });
}

void tst_Form2::showingWhileOpenBringsTheSameBoxForward()
{
    Form2 *box = openAbout();
    QVERIFY(box);
    list1(box)->setCurrentRow(2);

    QWidget other;
    other.setWindowTitle(QStringLiteral("in front"));
    other.show();
    other.activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), &other);
    // The box is now both behind another window and minimised, so showAbout() has to restore it
    // and also bring it to the front.
    box->showMinimized();
    QTRY_VERIFY(box->isMinimized());

    QCOMPARE(Form2::showAbout(kMaker), box);

    QCOMPARE(openBoxes(), QList<Form2 *> { box });
    QVERIFY(!box->isMinimized());
    QTRY_COMPARE(QApplication::activeWindow(), box);
    // The list was not built again: it still has six lines and the row chosen before.
    QCOMPARE(linesOf(box).size(), 6);
    QCOMPARE(list1(box)->currentRow(), 2);
}

void tst_Form2::clickOnLine_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QList<QUrl>>("opened");

    QTest::newRow("software") << 0 << QList<QUrl> {};
    QTest::newRow("platform") << 1 << QList<QUrl> {};
    QTest::newRow("company") << 2 << QList<QUrl> {};
    QTest::newRow("email") << 3 << QList<QUrl> { kMailLink };
    QTest::newRow("web") << 4 << QList<QUrl> { kWebLink };
    QTest::newRow("credits") << 5 << QList<QUrl> {};
}

void tst_Form2::clickOnLine()
{
    QFETCH(int, row);
    QFETCH(QList<QUrl>, opened);

    Form2 *box = openAbout();
    QVERIFY(box);
    ClickList *list = list1(box);
    // Six lines in a list 69 pixels high may need scrolling, and a click on a row outside the
    // viewport would miss.
    list->scrollToItem(list->item(row));

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(row)).center());

    QCOMPARE(list->currentRow(), row);
    QCOMPARE(DesktopShell::takeOpened(), opened);
    // The box stays as it was, whatever became of the link.
    QVERIFY(box->isVisible());
    QCOMPARE(linesOf(box).size(), 6);
}

void tst_Form2::arrowKeys_data()
{
    QTest::addColumn<int>("startRow");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<int>("presses");
    QTest::addColumn<QList<QUrl>>("opened");

    QTest::newRow("down onto email") << 2 << Qt::Key_Down << 1 << QList<QUrl> { kMailLink };
    QTest::newRow("down onto web") << 3 << Qt::Key_Down << 1 << QList<QUrl> { kWebLink };
    QTest::newRow("up onto web") << 5 << Qt::Key_Up << 1 << QList<QUrl> { kWebLink };
    QTest::newRow("up onto email") << 4 << Qt::Key_Up << 1 << QList<QUrl> { kMailLink };
    // Rows 3, 4 and 5 become current in turn, which opens the mail link and then the web link.
    QTest::newRow("down across both")
        << 2 << Qt::Key_Down << 3 << QList<QUrl> { kMailLink, kWebLink };
    QTest::newRow("down among the others") << 0 << Qt::Key_Down << 2 << QList<QUrl> {};
    QTest::newRow("down onto credits") << 4 << Qt::Key_Down << 1 << QList<QUrl> {};
    // End goes from row 0 straight to row 5, so neither link row becomes current.
    QTest::newRow("end jumps over both") << 0 << Qt::Key_End << 1 << QList<QUrl> {};
}

void tst_Form2::arrowKeys()
{
    QFETCH(int, startRow);
    QFETCH(Qt::Key, key);
    QFETCH(int, presses);
    QFETCH(QList<QUrl>, opened);

    Form2 *box = openAbout();
    QVERIFY(box);
    ClickList *list = list1(box);
    list->setFocus();
    list->setCurrentRow(startRow);
    // Some cases start on a link line; setting the row from code must open nothing, or that link
    // would count among those of the keys.
    QCOMPARE(DesktopShell::takeOpened(), QList<QUrl>());

    for (int press = 0; press < presses; ++press)
        QTest::keyClick(list, key);

    QCOMPARE(DesktopShell::takeOpened(), opened);
}

void tst_Form2::platformLineNamesTheRunningSystem()
{
#ifdef Q_OS_LINUX
    Form2 *box = openAbout();
    QVERIFY(box);
    // value(1) gives an empty string if the line is missing, so the comparison fails without a
    // crash.
    QCOMPARE(linesOf(box).value(1), QStringLiteral("Platform : Linux"));
#else
    QSKIP("The expected name is written down for Linux only");
#endif
}

QTEST_MAIN(tst_Form2)
#include "tst_form2.moc"
