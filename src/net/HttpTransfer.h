#pragma once

#include "HttpOutcome.h"
#include "HttpRequest.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

class HttpClient;

// The statuses whose Location is followed: an answer with one of them is not the final answer.
bool isFollowedRedirect(int httpStatus);

// One HTTP exchange at a time, made through an HttpClient, on the thread of both. Redirects are
// followed here, one hop at a time, so that each target is checked before it is contacted: only
// http and https, at most maxRedirects, never off the host with stayOnHost, and once started on
// https only to https on the same host and port. Every answer's head is bounded (status line
// 8 KiB, head maxHeadBytes and 100 lines, 10 interim answers) and so is the body.
//
// The same object may run one exchange after another; start() gives up the one under way.
class HttpTransfer : public QObject
{
    Q_OBJECT

public:
    // Goes through `client`, which should outlive the exchanges (when it goes first, the exchange
    // under way ends without a word); without one, through a client of its own.
    explicit HttpTransfer(HttpClient *client = nullptr, QObject *parent = nullptr);
    ~HttpTransfer() override;

    // Starts the exchange and returns at once; finished() follows from the event loop, also for
    // an address that is not an http or https one.
    void start(const HttpRequest &request);
    // Ends the exchange under way at once (Cancelled) and emits finished(); no effect otherwise.
    void abort();

    bool isRunning() const { return m_outcome.kind == HttpOutcome::Kind::Running && m_easy; }
    const HttpOutcome &outcome() const { return m_outcome; }

signals:
    void finished();

private:
    friend class HttpClient;

    bool open(const QUrl &url);
    void followRedirect();
    size_t takeHeader(const char *data, size_t size);
    size_t takeBody(const char *data, size_t size);
    bool takeStatusLine(const QByteArray &line);
    bool endOfHead();
    void onDone(int curlCode);
    // Marks the end while curl is still in a callback; the end is reported once curl is out.
    size_t stopWith(HttpOutcome::Kind kind, const QString &errorText = {});
    void finish(HttpOutcome::Kind kind, const QString &errorText = {});
    void dropHandle();

    friend struct CurlGlue;

    QPointer<HttpClient> m_client;
    void *m_easy = nullptr; // CURL
    void *m_headerList = nullptr; // curl_slist
    QTimer m_deadline;
    HttpRequest m_request;
    HttpOutcome m_outcome;
    quint64 m_generation = 0; // which start() a queued outcome belongs to
    char m_curlError[256] = {};

    // Set inside curl's callbacks: how the exchange ends once curl returns.
    HttpOutcome::Kind m_stop = HttpOutcome::Kind::Running;
    QString m_stopText;
    bool m_redirectPending = false;

    // The answer being read on the hop in hand.
    bool m_inHead = false; // a status line came and its head has not ended
    bool m_sawHead = false; // an HTTP head began on this hop
    int m_status = 0;
    QByteArray m_reason;
    QByteArray m_location;
    bool m_hasLocation = false;
    qint64 m_headBytes = 0;
    int m_headerLines = 0;
    QList<QPair<QByteArray, QByteArray>> m_fields;
    QByteArray m_prelude; // bytes of something that is not an HTTP head, up to its first line

    // Over the whole exchange.
    int m_interimAnswers = 0;
    QUrl m_url; // the address of the hop in hand
    bool m_startedSecure = false;
};
