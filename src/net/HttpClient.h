#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

class HttpTransfer;
class QSocketNotifier;

// The program's one HTTP client: libcurl's multi interface driven by the event loop of the
// thread that made it, with a socket notifier per connection and one timer for curl's own
// timeouts. No thread of its own and no polling: the window stays responsive and a command needs
// only a QCoreApplication.
//
// Proxies come from the environment as curl reads them: http_proxy for http addresses,
// https_proxy or HTTPS_PROXY for https, all_proxy or ALL_PROXY for both, and no_proxy or
// NO_PROXY for the hosts that are reached directly. TLS checks the peer's certificate and name
// against the system's authorities.
//
// Requests are made through HttpTransfer, which names the client it uses.
class HttpClient : public QObject
{
    Q_OBJECT

public:
    explicit HttpClient(QObject *parent = nullptr);
    // Ends the exchanges still under way, without their finished().
    ~HttpClient() override;

    // "Quorvel/<version>", sent with every request.
    static QByteArray userAgent();

    // Trusts the certificate authorities in this PEM file in place of the system's bundle. Only
    // tests set it, to hand over an authority they made; the program never does.
    void setAuthorityFile(const QString &path) { m_authorityFile = path; }
    QString authorityFile() const { return m_authorityFile; }

private:
    friend class HttpTransfer;

    struct SocketWatch
    {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
    };

    bool ensureStarted();
    void add(HttpTransfer *transfer);
    void remove(HttpTransfer *transfer);
    void watchSocket(qintptr socket, int what);
    void act(qintptr socket, int events);
    void takeDone();

    friend struct CurlGlue;

    void *m_multi = nullptr; // CURLM
    QTimer m_timer; // curl's timeout, one at a time
    QHash<qintptr, SocketWatch> m_sockets;
    QSet<HttpTransfer *> m_transfers;
    QString m_authorityFile;
};
