/*
 * Plays the engine's side of HTTP inside the test's own event loop, so requests are read and
 * answered only while the test lets that loop run. Bytes from a connection gather in a buffer of
 * its own until takeRequest finds a whole request there. The request is recorded first and then,
 * unless the server is silent or holding, answered from the front of one queue that all
 * connections share.
 */
#pragma once

#include "support/HttpRequestReader.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <utility>

// An IndexNow endpoint on 127.0.0.1 for tests: it records every request whole (method, path,
// headers, body) and answers each with the next answer the test queued, or 200 when none is
// left. In silent mode it reads requests and never answers; while it holds, it answers them only
// when the test lets go.
class EndpointServer : public QObject
{
public:
    struct Request
    {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    struct Answer
    {
        QByteArray status = "200 OK";
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers;
    };

    EndpointServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] { onNewConnection(); });
    }

    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    // The port is the free one the system picked when listen() asked for port 0, so the address is
    // usable only between listen() and close().
    QString address(const QString &path = QStringLiteral("/indexnow")) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }
    void close() { m_server.close(); }

    void queue(const Answer &answer) { m_answers.append(answer); }
    void queue(const QByteArray &status, const QByteArray &body = {},
               const QList<std::pair<QByteArray, QByteArray>> &headers = {})
    {
        m_answers.append(Answer { status, body, headers });
    }
    void setSilent(bool silent) { m_silent = silent; }
    void setHolding(bool holding) { m_holding = holding; }
    // Answers the requests held so far, each with the next queued answer.
    void answerHeld()
    {
        // The list is emptied before the answers go out. A connection that closed in the meantime
        // is a null QPointer and is skipped without using up an answer.
        const QList<QPointer<QTcpSocket>> held = std::exchange(m_held, {});
        for (const QPointer<QTcpSocket> &socket : held) {
            if (socket)
                answer(socket);
        }
    }

    const QList<Request> &requests() const { return m_requests; }

private:
    void onNewConnection()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // The pointer is just a key here. A later socket may get the same address and would
            // otherwise start with the old one's bytes.
            connect(socket, &QObject::destroyed, this,
                    [this, socket] { m_buffers.remove(socket); });
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        }
    }

    void onReadyRead(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer.append(socket->readAll());
        // One read may bring several requests or part of one: the loop takes out the whole ones
        // and leaves the rest for the next readyRead.
        while (std::optional<ReadRequest> read = takeRequest(buffer)) {
            Request request { read->method, read->target, read->headers, read->body };
            m_requests.append(request);
            if (m_silent)
                continue;
            if (m_holding) {
                m_held.append(socket);
                continue;
            }
            answer(socket);
        }
    }

    void answer(QTcpSocket *socket)
    {
        const Answer answer = m_answers.isEmpty() ? Answer {} : m_answers.takeFirst();
        QByteArray reply = "HTTP/1.1 " + answer.status + "\r\n";
        for (const auto &[name, value] : answer.headers)
            reply += name + ": " + value + "\r\n";
        // The connection stays open after the reply, so the client needs Content-Length to know
        // where the body ends.
        reply += "Content-Type: text/plain\r\nContent-Length: "
            + QByteArray::number(answer.body.size()) + "\r\n\r\n" + answer.body;
        socket->write(reply);
    }

    QTcpServer m_server;
    bool m_silent = false;
    bool m_holding = false;
    QList<QPointer<QTcpSocket>> m_held;
    QList<Answer> m_answers;
    QList<Request> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};
