/*
 * Relays HTTP from a client to a loopback origin and keeps the request lines. onClientData()
 * gathers the first head of a connection, records its first line, and then either hands over to
 * tunnel() for CONNECT or rewrites the head and forwards it. Both ways store the origin socket in
 * the connection's relay, and from then on client bytes pass straight through. Replies travel back
 * through signal handlers, and the end of the origin's connection ends the client's.
 */
#include "RecordingProxy.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QUrl>

RecordingProxy::RecordingProxy(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &RecordingProxy::onNewConnection);
}

bool RecordingProxy::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QString RecordingProxy::address() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void RecordingProxy::onNewConnection()
{
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        client->setParent(this);
        m_relays.insert(client, {});
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QObject::destroyed, this, [this, client] { m_relays.remove(client); });
        connect(client, &QTcpSocket::readyRead, this, [this, client] { onClientData(client); });
    }
}

void RecordingProxy::onClientData(QTcpSocket *client)
{
    Relay *relay = &m_relays[client];
    // With an origin set, the head has been dealt with: what arrives now is the rest of a request
    // body or tunnel data, and is neither parsed nor recorded.
    if (relay->origin) {
        relay->origin->write(client->readAll());
        return;
    }
    relay->head.append(client->readAll());
    const qsizetype end = relay->head.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    const QByteArray head = relay->head.left(end);
    const QByteArray rest = relay->head.mid(end + 4);
    // Splitting at '\n' leaves a '\r' on the lines, which trimmed() takes off.
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray &line : lines)
        line = line.trimmed();
    // Recorded before the checks below, so a request refused with 502 is listed too.
    m_requestLines.append(lines.first());
    const QList<QByteArray> parts = lines.first().split(' ');
    if (parts.size() == 3 && parts[0] == "CONNECT") {
        tunnel(client, parts[1], rest);
        return;
    }
    const QUrl target = QUrl::fromEncoded(parts.value(1));
    const QHostAddress host(target.host());
    if (parts.size() != 3 || !target.isValid() || target.scheme() != QLatin1String("http")
        || !host.isLoopback()) {
        // Never a step off this machine.
        client->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        client->disconnectFromHost();
        return;
    }
    QByteArray path =
        target.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!path.startsWith('/'))
        path.prepend('/');
    QByteArray forwarded = parts[0] + ' ' + path + ' ' + parts[2] + "\r\n";
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // The client's own connection headers are dropped, whatever their case, because a single
        // "Connection: close" is appended after the loop.
        const QByteArray name = lines[i].left(lines[i].indexOf(':')).trimmed().toLower();
        if (name == "connection" || name == "proxy-connection")
            continue;
        forwarded += lines[i] + "\r\n";
    }
    // `rest` holds body bytes that were read together with the head.
    forwarded += "Connection: close\r\n\r\n" + rest;

    auto *origin = new QTcpSocket(client);
    relay->origin = origin;
    connect(origin, &QTcpSocket::connected, origin,
            [origin, forwarded] { origin->write(forwarded); });
    // The answer tells the client to close, so its next request comes on a connection of its
    // own and is recorded too.
    auto answerStart = std::make_shared<QByteArray>();
    auto statusLinePassed = std::make_shared<bool>(false);
    connect(origin, &QTcpSocket::readyRead, client, [=] {
        if (*statusLinePassed) {
            client->write(origin->readAll());
            return;
        }
        // The status line can come in pieces, so bytes are held back until its end is seen. For
        // "HTTP/1.1 200 OK" lineEnd is 15 and the header goes in at 17, ahead of the origin's own
        // headers.
        answerStart->append(origin->readAll());
        const qsizetype lineEnd = answerStart->indexOf("\r\n");
        if (lineEnd < 0)
            return;
        answerStart->insert(lineEnd + 2, "Connection: close\r\n");
        client->write(*answerStart);
        *statusLinePassed = true;
    });
    connect(origin, &QTcpSocket::disconnected, client, [origin, client] {
        client->write(origin->readAll());
        client->disconnectFromHost();
    });
    connect(origin, &QTcpSocket::errorOccurred, client,
            [client](QAbstractSocket::SocketError error) {
                // The origin closing its side is the normal end, and the disconnected handler
                // above passes on the last bytes. Other errors, such as a refused connection,
                // close the client without a 502.
                if (error != QAbstractSocket::RemoteHostClosedError)
                    client->disconnectFromHost();
            });
    origin->connectToHost(host, quint16(target.port(80)));
}

// "CONNECT host:port": a tunnel to the origin, as for https; what passes through it is not read.
void RecordingProxy::tunnel(QTcpSocket *client, const QByteArray &authority, const QByteArray &rest)
{
    const QUrl target = QUrl::fromEncoded("http://" + authority);
    const QHostAddress host(target.host());
    if (!target.isValid() || target.port() <= 0 || !host.isLoopback()) {
        client->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        client->disconnectFromHost();
        return;
    }
    auto *origin = new QTcpSocket(client);
    m_relays[client].origin = origin;
    // The client hears of success only once the origin is connected; bytes it sent early, right
    // behind its CONNECT head, follow then.
    connect(origin, &QTcpSocket::connected, client, [client, origin, rest] {
        client->write("HTTP/1.1 200 Connection established\r\n\r\n");
        if (!rest.isEmpty())
            origin->write(rest);
    });
    connect(origin, &QTcpSocket::readyRead, client,
            [client, origin] { client->write(origin->readAll()); });
    connect(origin, &QTcpSocket::disconnected, client, [origin, client] {
        client->write(origin->readAll());
        client->disconnectFromHost();
    });
    connect(origin, &QTcpSocket::errorOccurred, client,
            [client](QAbstractSocket::SocketError error) {
                if (error != QAbstractSocket::RemoteHostClosedError)
                    client->disconnectFromHost();
            });
    origin->connectToHost(host, quint16(target.port()));
}
