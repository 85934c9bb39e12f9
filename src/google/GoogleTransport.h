#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>

// The one thing the Google logic asks of the network: send this request, tell me what came of
// it. The program backs it with its HTTP client; the calls are made one at a time.
class GoogleTransport
{
public:
    struct Request
    {
        QByteArray method; // GET, PUT, POST
        QUrl url;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body; // sent with Content-Length, also when empty
    };

    struct Response
    {
        bool answered = false; // an HTTP answer came, whatever its status
        int status = 0;
        QByteArray body; // at most kMaxAnswerBytes
        QString error; // no answer: why, in a few words
    };

    // Google's answers are small JSON documents (a list of a few hundred sitemaps is some tens of
    // KiB); anything larger is not an answer of the API.
    static constexpr qint64 kMaxAnswerBytes = 2 * 1024 * 1024;
    // A call that has not ended by then will not.
    static constexpr int kTimeoutMs = 60'000;

    using Done = std::function<void(const Response &)>;

    virtual ~GoogleTransport() = default;
    // Sends `request`; `done` is called later, from the event loop, once, unless cancel() comes
    // first.
    virtual void send(const Request &request, Done done) = 0;
    // Drops the call under way; its `done` is not called.
    virtual void cancel() = 0;
};
