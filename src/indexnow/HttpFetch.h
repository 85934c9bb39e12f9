#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;

// Outside text (a reason phrase, the start of a body) made safe to show on one line: decoded as
// UTF-8 with bad bytes replaced, every control character and line break turned into a space,
// runs of spaces folded, and cut to `maxChars` with an ellipsis.
QString toPlainLine(QByteArrayView text, int maxChars = 200);

// Short words for a network failure ("Connection refused", "Host not found" ...); empty for a
// failure without words of its own, where the caller says it in its own way.
QString networkErrorWords(QNetworkReply::NetworkError error);

// One bounded GET. It never holds more than `maxBodyBytes` of body, gives up after `timeout`
// (the whole fetch, redirects included), follows at most `maxRedirects` redirects and only to
// http and https addresses, and reports where it ended. It runs on the event loop, so a window
// stays responsive and a command line tool only needs a QCoreApplication.
class HttpFetch : public QObject
{
    Q_OBJECT

public:
    struct Limits
    {
        qint64 maxBodyBytes = 1024 * 1024;
        int timeoutMs = 30'000;
        int maxRedirects = 5;
        // A redirect to another host ends the fetch there (Outcome::RedirectedAway) without
        // contacting that host: for a file that has to be served by the site itself.
        bool stayOnHost = false;
    };

    enum class Outcome {
        Running,
        Answered, // an HTTP answer, whatever its status; the body is in `body` or went to the sink
        TooLarge, // the body passed maxBodyBytes; the fetch was stopped there
        TimedOut,
        NetworkError, // no HTTP answer; `errorText` says why in a few words
        RedirectRefused, // a redirect to something other than http or https
        RedirectedAway, // stayOnHost and a redirect to another host; `finalUrl` is where it led
        TooManyRedirects,
        StoppedByReader, // the body sink asked to stop
        Cancelled,
        BadAddress, // not an http or https address
    };

    struct Result
    {
        Outcome outcome = Outcome::Running;
        QUrl requestedUrl;
        QUrl finalUrl; // the last address asked, or where a refused redirect led
        int httpStatus = 0; // known once the final answer's headers are in, before its body
        QString reason; // the reason phrase as one plain line
        QByteArray body; // empty when a sink took the body
        qint64 bodyBytes = 0; // bytes of the final answer's body received
        int redirects = 0;
        QString errorText; // short words for everything but Answered

        bool isAnswered() const { return outcome == Outcome::Answered; }
        // "HTTP 404 Not Found", "Connection refused", "No answer within 30 s" ...
        QString describe() const;
    };

    // Called with each piece of the final answer's body; returning false stops the fetch.
    using BodySink = std::function<bool(QByteArrayView)>;

    // Uses `network` when given (it must outlive the fetch), else a manager of its own.
    explicit HttpFetch(QNetworkAccessManager *network = nullptr, QObject *parent = nullptr);
    ~HttpFetch() override;

    // Sends the body of the final answer to `sink` instead of keeping it in the result. The size
    // limit still counts every byte.
    void setBodySink(BodySink sink) { m_sink = std::move(sink); }

    // Starts the GET and returns at once; finished() follows, also for a bad address.
    void start(const QUrl &url, const Limits &limits);
    void abort();

    bool isRunning() const { return m_result.outcome == Outcome::Running && m_reply; }
    const Result &result() const { return m_result; }

signals:
    void finished();

private:
    void request(const QUrl &url);
    void onMetaData();
    void onReadyRead();
    void onReplyFinished();
    void finish(Outcome outcome, const QString &errorText = {});
    void dropReply();

    QNetworkAccessManager *m_network;
    QPointer<QNetworkReply> m_reply;
    QTimer m_deadline;
    Limits m_limits;
    Result m_result;
    BodySink m_sink;
    QUrl m_redirectTarget; // set once the current answer turned out to be a redirect
    bool m_isRedirect = false;
    quint64 m_generation = 0; // which start() a queued outcome belongs to
};
