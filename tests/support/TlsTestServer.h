#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslServer>

class QSslSocket;

// An https server on 127.0.0.1 for tests, with a certificate the test made (TestAuthority). It
// records the request line of each request it gets over TLS and answers each path with the raw
// answer it was told, else "200 OK" and a short body.
class TlsTestServer : public QObject
{
    Q_OBJECT

public:
    explicit TlsTestServer(QObject *parent = nullptr);

    // False when the certificate or key cannot be used, or nothing can listen.
    bool listen(const QByteArray &certificatePem, const QByteArray &keyPem);
    quint16 port() const { return m_server.serverPort(); }
    // "https://<host>:<port>", for a host name that leads to 127.0.0.1 (such as "localhost").
    QString origin(const QString &host = QStringLiteral("127.0.0.1")) const;

    void answer(const QByteArray &path, const QByteArray &rawAnswer)
    {
        m_answers[path] = rawAnswer;
    }

    const QList<QByteArray> &requestLines() const { return m_requestLines; }

private:
    void onConnection();

    QSslServer m_server;
    QHash<QByteArray, QByteArray> m_answers;
    QList<QByteArray> m_requestLines;
};
