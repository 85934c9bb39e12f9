/*
 * Asks one queue of answers first and opens Qt's modal dialog only when that gives none. Folder
 * and file questions share the queue, so answers must be queued in the order the questions come.
 */
#include "FolderDialog.h"

#include "QueuedAnswers.h"

#include <QFileDialog>

namespace {

QueuedAnswers &answers()
{
    static QueuedAnswers queued;
    return queued;
}

} // namespace

QString FolderDialog::choose(QWidget *parent, const QString &title, const QString &startFolder)
{
    // Tests whether there is an answer, not its text: an empty one is returned as a cancelled
    // dialog.
    if (const auto answer = answers().take())
        return *answer;
    return QFileDialog::getExistingDirectory(parent, title, startFolder);
}

QString FolderDialog::chooseFile(QWidget *parent, const QString &title, const QString &startFolder,
                                 const QString &filter)
{
    if (const auto answer = answers().take())
        return *answer;
    return QFileDialog::getOpenFileName(parent, title, startFolder, filter);
}

void FolderDialog::setAnswering(bool on)
{
    answers().setAnswering(on);
}

void FolderDialog::setNextAnswer(const QString &folder)
{
    answers().append(folder);
}

int FolderDialog::timesAsked()
{
    return answers().timesAsked();
}
