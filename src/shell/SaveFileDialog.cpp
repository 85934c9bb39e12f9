/*
 * Gets the path to save to, from the queued answers while answering is on and otherwise from Qt's
 * file dialog.
 */
#include "SaveFileDialog.h"

#include "QueuedAnswers.h"

#include <QFileDialog>

namespace {

QueuedAnswers &answers()
{
    static QueuedAnswers queued;
    return queued;
}

} // namespace

QString SaveFileDialog::choose(QWidget *parent, const QString &title, const QString &suggested,
                               const QString &filter)
{
    // An empty answer still fills the optional, so a question answered as cancelled shows no
    // dialog.
    if (const auto answer = answers().take())
        return *answer;
    return QFileDialog::getSaveFileName(parent, title, suggested, filter);
}

void SaveFileDialog::setAnswering(bool on)
{
    answers().setAnswering(on);
}

void SaveFileDialog::setNextAnswer(const QString &file)
{
    answers().append(file);
}

int SaveFileDialog::timesAsked()
{
    return answers().timesAsked();
}
