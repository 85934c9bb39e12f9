/*
 * Serves canned answers from the thread that owns it, so that thread's event loop must run for
 * requests to be read. Bytes gather per socket in m_buffers, and each complete head is logged
 * before the settings decide the answer: silence first, then the raw bytes, then a redirect or the
 * plain status. The settings are read per request, so a change affects the next one even on an
 * open connection.
 */
#include "LocalHttpServer.h"

#include <QHostAddress>
#include <QTcpSocket>

LocalHttpServer::LocalHttpServer(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &LocalHttpServer::onNewConnection);
}

bool LocalHttpServer::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QString LocalHttpServer::host() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void LocalHttpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The pointer serves only as a key here, since the socket is already being destroyed.
        connect(socket, &QObject::destroyed, this, [this, socket] { m_buffers.remove(socket); });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            QByteArray *buffer = &m_buffers[socket];
            buffer->append(socket->readAll());
            // Requests are plain GETs without a body: each ends at its empty line.
            for (qsizetype end = buffer->indexOf("\r\n\r\n"); end >= 0;
                 end = buffer->indexOf("\r\n\r\n")) {
                const QByteArray head = buffer->left(end);
                // The 4 covers the empty line's "\r\n\r\n", so the buffer starts at the next
                // request.
                buffer->remove(0, end + 4);
                m_requestLines.append(head.left(head.indexOf("\r\n")));
                if (m_mode == Mode::Silent)
                    continue;
                if (!m_rawAnswer.isEmpty()) {
                    socket->write(m_rawAnswer);
                    continue;
                }
                const QByteArray line = m_requestLines.last();
                // The target itself isn't redirected, which prevents a loop. The space after it
                // makes the match exact: with "/new" as target, "/newer" is still redirected.
                const bool redirect =
                    !m_redirectTo.isEmpty() && !line.startsWith("GET " + m_redirectTo + " ");
                const QByteArray status = redirect ? m_redirectStatus : m_status;
                const QByteArray location =
                    redirect ? "Location: " + m_redirectTo + "\r\n" : QByteArray();
                const QByteArray body = "ok";
                socket->write("HTTP/1.1 " + status + "\r\n" + location
                              + "Content-Type: text/plain\r\nContent-Length: "
                              + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            }
        });
    }
}
