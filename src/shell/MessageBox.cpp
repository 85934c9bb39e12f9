#include "MessageBox.h"

namespace {

struct Answering
{
    bool on = false;
    QList<MessageBox::Button> next;
    QList<MessageBox::Shown> shown;
};

Answering &answering()
{
    static Answering state;
    return state;
}

} // namespace

void MessageBox::inform(QWidget *parent, const QString &text, const QString &title)
{
    show(parent, { title, text, QMessageBox::NoIcon, QMessageBox::Ok }, Ok);
}

void MessageBox::warn(QWidget *parent, const QString &text, const QString &title)
{
    show(parent, { title, text, QMessageBox::Warning, QMessageBox::Ok }, Ok);
}

MessageBox::Button MessageBox::ask(QWidget *parent, const QString &text, const QString &title)
{
    return show(parent, { title, text, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No },
                No);
}

MessageBox::Button MessageBox::show(QWidget *parent, const Shown &box, Button fallback)
{
    Shown titled = box;
    if (titled.title.isEmpty())
        titled.title = QStringLiteral("Quorvel");

    Answering &state = answering();
    if (state.on) {
        state.shown.append(titled);
        return state.next.isEmpty() ? fallback : state.next.takeFirst();
    }

    QMessageBox message(titled.icon, titled.title, titled.text, titled.buttons, parent);
    // The text often holds what came from a file, an engine or the user; as rich text a label
    // such as <img src="file:..."> would be rendered, and loaded, instead of shown.
    message.setTextFormat(Qt::PlainText);
    return static_cast<Button>(message.exec());
}

void MessageBox::setAnswering(bool on)
{
    answering() = Answering { on, {}, {} };
}

void MessageBox::setNextAnswer(Button answer)
{
    answering().next.append(answer);
}

QList<MessageBox::Shown> MessageBox::takeShown()
{
    return std::exchange(answering().shown, {});
}
