#pragma once

#include <QByteArray>
#include <QSemaphore>
#include <QString>
#include <QThread>

#include <atomic>

// A server on 127.0.0.1 that never ends its answer: to every request it sends `head`, then
// `piece` again and again until the client closes the connection, as fast as the client takes
// it (or one piece every `intervalMs`). It runs on a thread of its own, so it keeps sending while
// the code under test is busy, as a server on another machine would.
class EndlessHttpServer : public QThread
{
    Q_OBJECT

public:
    EndlessHttpServer(QByteArray head, QByteArray piece, int intervalMs = 0,
                      QObject *parent = nullptr);
    ~EndlessHttpServer() override;

    // Starts the thread and returns once the server listens; false if it could not.
    bool listen();
    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>"
    QString host() const;

    int requests() const { return m_requests; }
    // Connections that the client closed.
    int closedByClient() const { return m_closedByClient; }
    qint64 bytesSent() const { return m_bytesSent; }

protected:
    void run() override;

private:
    const QByteArray m_head;
    const QByteArray m_piece;
    const int m_intervalMs;
    QSemaphore m_ready;
    std::atomic<quint16> m_port = 0;
    std::atomic<int> m_requests = 0;
    std::atomic<int> m_closedByClient = 0;
    std::atomic<qint64> m_bytesSent = 0;
};
