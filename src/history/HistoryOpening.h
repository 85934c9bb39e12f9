#pragma once

#include "history/HistoryLocation.h"
#include "history/SubmissionHistory.h"

#include <QObject>

#include <memory>

// Opens a history for the window without holding up its event loop. A file opens at once. A
// server is first asked, on a thread of its own, whether it answers: that takes up to libpq's
// connect timeout when nothing answers, and meanwhile the window draws itself and takes input.
// The login and the tables follow on this thread once the server has answered, which is quick.
class HistoryOpening : public QObject
{
    Q_OBJECT

public:
    explicit HistoryOpening(QObject *parent = nullptr);
    ~HistoryOpening() override;

    // Opens `location`: the history, or null while a server is being asked; finished() follows
    // then, and take() hands over what was opened. Drops a question still out.
    std::unique_ptr<SubmissionHistory> open(const HistoryLocation &location);
    bool isWaiting() const { return m_waiting; }
    // The server being asked while isWaiting(), in words without a password.
    QString waitingFor() const { return m_waiting ? m_location.text() : QString(); }
    // Forgets the question that is out; its answer, when it comes, is dropped.
    void abandon();
    std::unique_ptr<SubmissionHistory> take() { return std::move(m_opened); }

signals:
    void finished();

private:
    struct Question;
    void answered(quint64 serial, SubmissionHistory::ServerAnswer answer);

    std::shared_ptr<Question> m_question; // shared with the thread that asks
    quint64 m_serial = 0;
    bool m_waiting = false;
    HistoryLocation m_location;
    std::unique_ptr<SubmissionHistory> m_opened;
};
