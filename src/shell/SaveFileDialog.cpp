#include "SaveFileDialog.h"

#include <QFileDialog>
#include <QStringList>

namespace {

struct Answering
{
    bool on = false;
    QStringList next;
    int asked = 0;
};

Answering &answering()
{
    static Answering state;
    return state;
}

} // namespace

QString SaveFileDialog::choose(QWidget *parent, const QString &title, const QString &suggested,
                               const QString &filter)
{
    Answering &state = answering();
    if (state.on) {
        ++state.asked;
        return state.next.isEmpty() ? QString() : state.next.takeFirst();
    }
    return QFileDialog::getSaveFileName(parent, title, suggested, filter);
}

void SaveFileDialog::setAnswering(bool on)
{
    answering() = Answering { on, {}, 0 };
}

void SaveFileDialog::setNextAnswer(const QString &file)
{
    answering().next.append(file);
}

int SaveFileDialog::timesAsked()
{
    return answering().asked;
}
