#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

// What became of one HTTP exchange.
struct HttpOutcome
{
    enum class Kind {
        Running,
        Answered, // an HTTP answer, whatever its status; the body is in `body` or went to the sink
        TooLarge, // the body passed maxBodyBytes; the exchange was stopped there
        TimedOut, // the whole exchange took longer than its time limit
        NetworkError, // no usable HTTP answer; `errorText` says why in a few words
        RedirectRefused, // a redirect that may not be followed (scheme, https to http, no target)
        RedirectedAway, // stayOnHost and a redirect to another host; `finalUrl` is where it led
        TooManyRedirects,
        StoppedByReader, // the body sink asked to stop
        Cancelled,
        BadAddress, // not an http or https address
    };

    Kind kind = Kind::Running;
    QUrl requestedUrl;
    QUrl finalUrl; // the last address asked, or where a refused redirect led
    int httpStatus = 0; // known once the final answer's head is in, before its body
    QString reason; // the reason phrase as one plain line
    QByteArray reasonBytes; // the reason phrase as it was sent
    QList<QPair<QByteArray, QByteArray>> headers; // the final answer's header fields
    QByteArray body; // empty when a sink took the body
    qint64 bodyBytes = 0; // bytes of the final answer's body received, after gzip
    int redirects = 0;
    QString errorText; // short words for everything but Answered

    bool isAnswered() const { return kind == Kind::Answered; }
    // The value of the final answer's first header field called `name` (letter case aside).
    QByteArray header(QByteArrayView name) const;
    // "HTTP 404 Not Found", "Connection refused", "No answer within 30 s" ...
    QString describe() const;
};
