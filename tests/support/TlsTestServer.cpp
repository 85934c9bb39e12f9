/*
 * Serves one request per TLS connection on the loopback address. listen() loads the certificate
 * and key into the server before it opens the port; onConnection() then takes each socket, gathers
 * bytes up to the empty line, records the request line, writes the answer and closes.
 */
#include "TlsTestServer.h"

#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>

TlsTestServer::TlsTestServer(QObject *parent)
    : QObject(parent)
{
    // QSslServer emits this signal when a connection is ready in its queue, after the handshake;
    // newConnection can come before that.
    connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, &TlsTestServer::onConnection);
}

bool TlsTestServer::listen(const QByteArray &certificatePem, const QByteArray &keyPem)
{
    const QSslCertificate certificate(certificatePem, QSsl::Pem);
    // The key is read as an elliptic curve key, the kind TestAuthority makes; an RSA key would
    // come out null and listen() would return false.
    const QSslKey key(keyPem, QSsl::Ec, QSsl::Pem);
    if (certificate.isNull() || key.isNull())
        return false;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server.setSslConfiguration(configuration);
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QString TlsTestServer::origin(const QString &host) const
{
    return QStringLiteral("https://%1:%2").arg(host).arg(port());
}

void TlsTestServer::onConnection()
{
    while (QTcpSocket *next = m_server.nextPendingConnection()) {
        auto *socket = qobject_cast<QSslSocket *>(next);
        socket->setParent(this);
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        // A client that refuses the certificate hangs up in the handshake; nothing to answer.
        connect(socket, &QSslSocket::sslErrors, socket, &QSslSocket::abort);
        // The handler's copy of the pointer keeps the buffer alive between reads and lets it go
        // with the connection.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray line = buffer->left(buffer->indexOf("\r\n"));
            buffer->clear();
            m_requestLines.append(line);
            const QByteArray path = line.split(' ').value(1);
            const QByteArray body = "secure";
            // A stored answer is sent byte for byte, so it must bring its own status line and
            // headers. The fallback works out its length: "secure" gives 6.
            socket->write(m_answers.value(path,
                                          "HTTP/1.1 200 OK\r\nContent-Type: "
                                          "text/plain\r\nConnection: close\r\nContent-Length: "
                                              + QByteArray::number(body.size()) + "\r\n\r\n"
                                              + body));
            // The socket closes once the pending bytes are written, so an answer without
            // Content-Length still has a clear end.
            socket->disconnectFromHost();
        });
    }
}
