#include "shell/MessageBox.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

// The boxes as users see them: text from an engine table, a file or the network must show as
// typed, not as markup that could load a picture or a file.
class tst_MessageBox : public QObject
{
    Q_OBJECT

private slots:
    void textIsPlain_data();
    void textIsPlain();
};

namespace {

struct Seen
{
    bool found = false;
    Qt::TextFormat format = Qt::AutoText;
    QString text;
};

// Answers the box that the next event loop shows with its last button, after noting how it
// shows its text.
void answerNextBox(Seen *seen)
{
    QTimer::singleShot(0, qApp, [seen] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen->found = true;
        seen->format = box->textFormat();
        if (const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
            seen->format = label->textFormat();
            seen->text = label->text();
        }
        box->buttons().last()->click();
    });
}

} // namespace

void tst_MessageBox::textIsPlain_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("inform") << 0;
    QTest::newRow("warn") << 1;
    QTest::newRow("ask") << 2;
}

void tst_MessageBox::textIsPlain()
{
    QFETCH(int, kind);
    const QString markup = QStringLiteral("<img src=\"file:///etc/hosts\"><b>google.com</b>");

    Seen seen;
    answerNextBox(&seen);
    switch (kind) {
    case 0:
        MessageBox::inform(nullptr, markup);
        break;
    case 1:
        MessageBox::warn(nullptr, markup);
        break;
    default:
        MessageBox::ask(nullptr, markup);
        break;
    }
    QVERIFY(seen.found);
    QCOMPARE(seen.format, Qt::PlainText);
    QCOMPARE(seen.text, markup);
}

QTEST_MAIN(tst_MessageBox)
#include "tst_messagebox.moc"
