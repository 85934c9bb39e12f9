#pragma once

#include "GoogleFailure.h"
#include "GoogleTransport.h"
#include "ServiceAccountKey.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <functional>

class TickClock;

// Signs in as a service account and makes the API's calls with its access token. The token is
// asked for with a fresh signed assertion, kept in memory only and reused until a minute before
// it ends; neither it nor the assertion is ever shown, logged or written. A call that meets 5xx
// is made once more.
class GoogleSession : public QObject
{
    Q_OBJECT

public:
    // A token is given up this long before Google says it ends, so that no call is made with a
    // token that ends on the way.
    static constexpr qint64 kTokenMarginSeconds = 60;
    // Google's 5xx is mostly a moment's trouble; one more try after this pause.
    static constexpr int kRetryDelayMs = 1000;

    struct Answer
    {
        int status = 0; // the HTTP status of a success
        QByteArray body;
        GoogleFailure failure; // kind None on success (2xx)
    };
    using Done = std::function<void(const Answer &)>;

    GoogleSession(ServiceAccountKey key, GoogleTransport &transport, TickClock &clock,
                  QObject *parent = nullptr);
    ~GoogleSession() override;

    const ServiceAccountKey &key() const { return m_key; }
    // Replaces the wall clock of the assertion's iat (tests move it).
    void setWallClock(std::function<QDateTime()> now) { m_now = std::move(now); }
    // The property named in the words of a 403.
    void setProperty(const QString &property) { m_property = property; }

    // Makes one call; `done` follows from the event loop unless cancel() comes first. A JSON
    // `body` is sent as application/json; an empty one with Content-Length: 0.
    void call(const QByteArray &method, const QUrl &url, const QByteArray &body, Done done);
    void cancel();

    // Token requests made so far (a run needs one).
    int tokenRequests() const { return m_tokenRequests; }

private:
    bool tokenValid() const;
    void fetchToken(std::function<void(const GoogleFailure &)> then);
    void send(const QByteArray &method, const QUrl &url, const QByteArray &body, Done done,
              bool retried);

    ServiceAccountKey m_key;
    GoogleTransport &m_transport;
    TickClock &m_clock;
    std::function<QDateTime()> m_now;
    QString m_property;
    QByteArray m_token; // the access token; in memory only
    quint32 m_tokenTick = 0;
    qint64 m_tokenLifeMs = 0;
    int m_tokenRequests = 0;
    QTimer m_retry;
    quint64 m_generation = 0; // a callback of a call cancelled since does nothing
};
