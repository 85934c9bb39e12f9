#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The test seam of the dialogs that ask for a file or a folder (FolderDialog, SaveFileDialog):
// while answering is on, no dialog is shown; each question gets the next queued answer, or an
// empty string (cancelled) when none is queued, and the number asked goes up.
class QueuedAnswers
{
public:
    // The answer for a question, or nothing when the dialog is to be shown.
    std::optional<QString> take()
    {
        if (!m_on)
            return std::nullopt;
        ++m_asked;
        return m_next.isEmpty() ? QString() : m_next.takeFirst();
    }

    void setAnswering(bool on)
    {
        m_on = on;
        m_next.clear();
        m_asked = 0;
    }
    void append(const QString &answer) { m_next.append(answer); }
    int timesAsked() const { return m_asked; }

private:
    bool m_on = false;
    QStringList m_next;
    int m_asked = 0;
};
