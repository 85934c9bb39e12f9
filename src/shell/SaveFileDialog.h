#pragma once

#include <QString>

class QWidget;

// Every "save as" of the program goes through here, so that tests can answer it without a
// modal loop.
class SaveFileDialog
{
public:
    // The file the user chose, or an empty string when the dialog was cancelled. `filter` is a
    // QFileDialog filter such as "Text files (*.txt)".
    static QString choose(QWidget *parent, const QString &title, const QString &suggested,
                          const QString &filter);

    // For tests, as QueuedAnswers says: while answering is on, no dialog is shown; each gets the
    // next queued answer, or an empty string (cancelled) when none is queued.
    static void setAnswering(bool on);
    static void setNextAnswer(const QString &file);
    static int timesAsked();
};
