/*
 * Answers HTTP requests on the loopback address from a route table that a test fills through
 * serve() and redirect(). Incoming bytes gather in one buffer per socket; once a head is complete,
 * its path is recorded and answer() looks it up and writes the reply. The connection stays open
 * after a normal answer, so one socket can carry several requests.
 */
#include "LocalSiteServer.h"

#include <QHostAddress>
#include <QTcpSocket>

LocalSiteServer::LocalSiteServer(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &LocalSiteServer::onNewConnection);
}

bool LocalSiteServer::listen()
{
    // Port 0 lets the system pick a free port, so port(), origin() and url() are of use only after
    // this has succeeded.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QString LocalSiteServer::origin() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void LocalSiteServer::serve(const QByteArray &path, const QByteArray &body,
                            const QByteArray &contentType)
{
    Response response;
    response.body = body;
    response.headers.append({ "Content-Type", contentType });
    serve(path, response);
}

void LocalSiteServer::redirect(const QByteArray &path, const QByteArray &location,
                               const QByteArray &status)
{
    Response response;
    response.status = status;
    response.headers.append({ "Location", location });
    serve(path, response);
}

void LocalSiteServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        // Deletion waits for the event loop because answer() can close the socket while the
        // readyRead handler below still holds a pointer to its buffer; the buffer goes when the
        // socket is destroyed.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this, [this, socket] { m_buffers.remove(socket); });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            QByteArray *buffer = &m_buffers[socket];
            buffer->append(socket->readAll());
            // Requests are GETs without a body: each ends at its empty line.
            for (qsizetype end = buffer->indexOf("\r\n\r\n"); end >= 0;
                 end = buffer->indexOf("\r\n\r\n")) {
                const QByteArray line = buffer->left(buffer->indexOf("\r\n"));
                buffer->remove(0, end + 4);
                // For "GET /a?x=1 HTTP/1.1" the path is "/a?x=1": the query is part of the key, so
                // a route for "/a" does not match it.
                const QList<QByteArray> parts = line.split(' ');
                const QByteArray path = parts.size() > 1 ? parts[1] : QByteArray();
                m_paths.append(path);
                answer(socket, path);
            }
        });
    }
}

void LocalSiteServer::answer(QTcpSocket *socket, const QByteArray &path)
{
    Response response;
    if (auto it = m_routes.constFind(path); it != m_routes.constEnd()) {
        response = *it;
    } else {
        response.status = "404 Not Found";
        response.body = "not found";
    }
    using Behaviour = Response::Behaviour;
    if (response.behaviour == Behaviour::Silent)
        return;
    QByteArray head = "HTTP/1.1 " + response.status + "\r\n";
    for (const auto &[name, value] : std::as_const(response.headers))
        head += name + ": " + value + "\r\n";
    if (response.behaviour == Behaviour::CloseDelimited)
        head += "Connection: close\r\n";
    else
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    head += "\r\n";
    socket->write(head);
    // The head has announced the whole size: for a body of 9 bytes it says 9 and 4 follow, so the
    // client keeps waiting on an open connection.
    if (response.behaviour == Behaviour::Stall) {
        socket->write(response.body.left(response.body.size() / 2));
        return;
    }
    socket->write(response.body);
    if (response.behaviour == Behaviour::CloseDelimited)
        socket->disconnectFromHost();
}
