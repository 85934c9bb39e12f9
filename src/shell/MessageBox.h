#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>

class QWidget;

// Every message box of the program goes through here, so that tests can answer them without a
// modal loop and see what was asked.
class MessageBox
{
public:
    enum Button { Ok = QMessageBox::Ok, Yes = QMessageBox::Yes, No = QMessageBox::No };

    struct Shown
    {
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
    };

    // A box with an OK button alone and no icon. Without a title of its own it bears the
    // program's title.
    static void inform(QWidget *parent, const QString &text, const QString &title = {});
    // A warning with an OK button, for what went wrong.
    static void warn(QWidget *parent, const QString &text, const QString &title = {});
    // A question with a question-mark icon and the buttons Yes and No.
    static Button ask(QWidget *parent, const QString &text, const QString &title = {});

    // For tests: while answering is on, no box is shown; each gets the next queued answer, or OK
    // (No for a question) when none is queued, and is recorded.
    static void setAnswering(bool on);
    static void setNextAnswer(Button answer);
    static QList<Shown> takeShown();

private:
    static Button show(QWidget *parent, const Shown &box, Button fallback);
};
