#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>

class QTcpSocket;

// An HTTP proxy on 127.0.0.1 for tests. It records the request line of every request that comes
// through it ("GET http://127.0.0.1:8080/robots.txt HTTP/1.1", in the absolute form a client
// sends to a proxy) and passes the request on to its origin, which must be a loopback address,
// with "Connection: close", so each request has connections of its own. The origin's answer
// goes back unchanged. A CONNECT request (https) is recorded ("CONNECT 127.0.0.1:8443 HTTP/1.1")
// and answered with a tunnel to its origin, which must be a loopback address too.
class RecordingProxy : public QObject
{
    Q_OBJECT

public:
    explicit RecordingProxy(QObject *parent = nullptr);

    bool listen();
    quint16 port() const { return m_server.serverPort(); }
    // "http://127.0.0.1:<port>", as http_proxy takes it.
    QString address() const;

    const QList<QByteArray> &requestLines() const { return m_requestLines; }

private:
    void onNewConnection();
    void onClientData(QTcpSocket *client);
    void tunnel(QTcpSocket *client, const QByteArray &authority, const QByteArray &rest);

    // Per client connection: its head so far, then the connection to its origin.
    struct Relay
    {
        QByteArray head;
        QPointer<QTcpSocket> origin;
    };

    QTcpServer m_server;
    QList<QByteArray> m_requestLines;
    QHash<QTcpSocket *, Relay> m_relays;
};
