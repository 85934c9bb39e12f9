#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

// A web site on 127.0.0.1 for tests: it answers GET requests from a table of paths, records the
// request line of each, and can be told to stay silent or to stop halfway through an answer.
class LocalSiteServer : public QObject
{
    Q_OBJECT

public:
    struct Response
    {
        enum class Behaviour {
            Normal,
            Silent, // reads the request and never answers
            Stall, // sends the headers and part of the body, then nothing more
            CloseDelimited, // no Content-Length: the body ends when the connection closes
        };

        QByteArray status = "200 OK";
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        Behaviour behaviour = Behaviour::Normal;
    };

    explicit LocalSiteServer(QObject *parent = nullptr);

    bool listen();
    quint16 port() const { return m_server.serverPort(); }
    // "http://127.0.0.1:<port>"
    QString origin() const;
    QString url(const QByteArray &path) const { return origin() + QString::fromLatin1(path); }

    // Every path not served answers 404.
    void serve(const QByteArray &path, const Response &response) { m_routes[path] = response; }
    void serve(const QByteArray &path, const QByteArray &body,
               const QByteArray &contentType = "text/plain");
    void redirect(const QByteArray &path, const QByteArray &location,
                  const QByteArray &status = "302 Found");

    // The paths asked for, in order ("/robots.txt").
    const QList<QByteArray> &requestedPaths() const { return m_paths; }

private:
    void onNewConnection();
    void answer(QTcpSocket *socket, const QByteArray &path);

    QTcpServer m_server;
    QHash<QByteArray, Response> m_routes;
    QList<QByteArray> m_paths;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};
