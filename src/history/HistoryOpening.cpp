#include "history/HistoryOpening.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <mutex>
#include <thread>

// What the asking thread shares with this object. The thread outlives an abandoned question
// (libpq cannot be interrupted), so it holds its own reference and posts its answer only while
// the object still wants it; the lock makes "still wants it" and the post one step.
struct HistoryOpening::Question
{
    std::mutex mutex;
    HistoryOpening *receiver = nullptr;
};

HistoryOpening::HistoryOpening(QObject *parent)
    : QObject(parent)
{ }

HistoryOpening::~HistoryOpening()
{
    abandon();
}

void HistoryOpening::abandon()
{
    if (m_question) {
        const std::lock_guard lock(m_question->mutex);
        m_question->receiver = nullptr;
    }
    m_question.reset();
    m_waiting = false;
    ++m_serial; // an answer already posted is dropped on arrival
}

std::unique_ptr<SubmissionHistory> HistoryOpening::open(const HistoryLocation &location)
{
    abandon();
    m_opened.reset();
    const QCoreApplication *app = QCoreApplication::instance();
    const bool loopTurns = app && QThread::currentThread() == app->thread()
        && QAbstractEventDispatcher::instance(QThread::currentThread());
    if (location.kind != HistoryLocation::Kind::PostgreSql || !loopTurns)
        return std::make_unique<SubmissionHistory>(location);

    m_location = location;
    m_waiting = true;
    m_question = std::make_shared<Question>();
    m_question->receiver = this;
    std::thread([question = m_question, location, serial = m_serial] {
        const SubmissionHistory::ServerAnswer answer = SubmissionHistory::askServer(location);
        const std::lock_guard lock(question->mutex);
        if (HistoryOpening *receiver = question->receiver) {
            QMetaObject::invokeMethod(
                receiver, [receiver, serial, answer] { receiver->answered(serial, answer); },
                Qt::QueuedConnection);
        }
    }).detach();
    return nullptr;
}

void HistoryOpening::answered(quint64 serial, SubmissionHistory::ServerAnswer answer)
{
    if (serial != m_serial || !m_waiting)
        return;
    m_question.reset();
    m_waiting = false;
    m_opened = std::make_unique<SubmissionHistory>(m_location, answer);
    emit finished();
}
