#pragma once

#include <QString>

class QWidget;

// Every "choose a folder" of the program goes through here, so that tests can answer it without
// a modal loop.
class FolderDialog
{
public:
    // The folder the user chose, or an empty string when the dialog was cancelled.
    static QString choose(QWidget *parent, const QString &title, const QString &startFolder = {});
    // The same for one existing file, of `filter` ("JSON key files (*.json)"); answered alike.
    static QString chooseFile(QWidget *parent, const QString &title, const QString &startFolder,
                              const QString &filter);

    // For tests, as QueuedAnswers says: while answering is on, no dialog is shown; each gets the
    // next queued answer, or an empty string (cancelled) when none is queued.
    static void setAnswering(bool on);
    static void setNextAnswer(const QString &folder);
    static int timesAsked();
};
