#include "FolderDialog.h"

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

QString FolderDialog::choose(QWidget *parent, const QString &title, const QString &startFolder)
{
    Answering &state = answering();
    if (state.on) {
        ++state.asked;
        return state.next.isEmpty() ? QString() : state.next.takeFirst();
    }
    return QFileDialog::getExistingDirectory(parent, title, startFolder);
}

QString FolderDialog::chooseFile(QWidget *parent, const QString &title, const QString &startFolder,
                                 const QString &filter)
{
    Answering &state = answering();
    if (state.on) {
        ++state.asked;
        return state.next.isEmpty() ? QString() : state.next.takeFirst();
    }
    return QFileDialog::getOpenFileName(parent, title, startFolder, filter);
}

void FolderDialog::setAnswering(bool on)
{
    answering() = Answering { on, {}, 0 };
}

void FolderDialog::setNextAnswer(const QString &folder)
{
    answering().next.append(folder);
}

int FolderDialog::timesAsked()
{
    return answering().asked;
}
