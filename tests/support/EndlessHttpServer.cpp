/*
 * Answers HTTP requests without end from an event loop on a separate thread. The caller's listen()
 * starts that thread and blocks on m_ready until run() has bound a port or given up. The server,
 * its sockets and their timers are created inside run() and live on its thread, so the lambdas
 * there share them without a lock. What the caller's thread reads meanwhile, the port and the
 * counters, is held in atomics.
 */
#include "EndlessHttpServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace {

// Enough queued for the socket to stay busy; more would only pile up in this process.
constexpr qint64 kQueuedBytes = 256 * 1024;

} // namespace

EndlessHttpServer::EndlessHttpServer(QByteArray head, QByteArray piece, int intervalMs,
                                     QObject *parent)
    : QThread(parent)
    , m_head(std::move(head))
    , m_piece(std::move(piece))
    , m_intervalMs(intervalMs)
{ }

EndlessHttpServer::~EndlessHttpServer()
{
    // The loop must end before the members go, since the lambdas in run() use them through `this`.
    quit();
    wait();
}

bool EndlessHttpServer::listen()
{
    start();
    m_ready.acquire();
    return m_port != 0;
}

QString EndlessHttpServer::host() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void EndlessHttpServer::run()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        m_ready.release();
        return;
    }
    // Stored before the release, so listen() sees it once it wakes; after a failed bind it stays
    // 0, which listen() reports as false.
    m_port = server.serverPort();

    connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            socket->setParent(&server);
            auto request = std::make_shared<QByteArray>();
            auto *pace = new QTimer(socket);
            pace->setInterval(m_intervalMs);
            const auto send = [this, socket](const QByteArray &bytes) {
                socket->write(bytes);
                m_bytesSent += bytes.size();
            };
            // With an interval, one call sends one piece. Without one, it tops up the queue: 100
            // KiB pieces stop at 300 KiB, as the limit is checked before each write.
            const auto feed = [this, socket, send] {
                if (m_intervalMs > 0) {
                    send(m_piece);
                    return;
                }
                while (socket->state() == QAbstractSocket::ConnectedState
                       && socket->bytesToWrite() < kQueuedBytes)
                    send(m_piece);
            };
            // The answer starts once the request's head is in; whatever comes after is ignored.
            connect(socket, &QTcpSocket::readyRead, socket,
                    [this, socket, request, pace, send, feed] {
                        const QByteArray bytes = socket->readAll();
                        if (request->contains("\r\n\r\n"))
                            return;
                        request->append(bytes);
                        if (!request->contains("\r\n\r\n"))
                            return;
                        ++m_requests;
                        send(m_head);
                        if (m_intervalMs > 0) {
                            pace->start();
                        } else {
                            // Connected only now, so that the pieces can't start before the head.
                            connect(socket, &QTcpSocket::bytesWritten, socket, feed);
                            feed();
                        }
                    });
            connect(pace, &QTimer::timeout, socket, feed);
            connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                ++m_closedByClient;
                socket->deleteLater();
            });
        }
    });
    m_ready.release();
    exec();
}
