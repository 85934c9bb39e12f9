#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QUrl>

#include <functional>

// One HTTP exchange as the program asks for it: what to send, how far to go, and what to do with
// the answer's body. Every field has a bound; the defaults suit a small file from a web site.
struct HttpRequest
{
    enum class Method { Get, Post, Put, Delete };

    enum class BodyUse {
        Keep, // the body is kept in the outcome; past maxBodyBytes the exchange ends TooLarge
        KeepStart, // the first maxBodyBytes are kept and the rest is not waited for (Answered)
        Sink, // each piece goes to `sink`, which may stop the exchange by returning false
        HangUpAtStatus, // the connection is closed as soon as the final status is in
    };

    // Called with each piece of the final answer's body, after gzip is undone; false stops it.
    using Sink = std::function<bool(QByteArrayView)>;

    // Real answers' heads, cookies included, stay far below this; web servers refuse requests
    // with larger heads for the same reason.
    static constexpr qint64 kHeadBytes = 64 * 1024;
    // Redirects followed in one exchange, as browsers allow; a loop ends here.
    static constexpr int kRedirects = 20;

    Method method = Method::Get;
    // Sent as QUrl encodes it, path and query byte for byte (no dot segment is resolved); the
    // fragment stays here.
    QUrl url;
    // Extra header lines, "Name: value", after the ones every request has (Host, User-Agent,
    // Accept).
    QList<QByteArray> headers;
    QByteArray body; // for Post and Put

    // The whole exchange, redirects included.
    int timeoutMs = 30'000;
    // When not 0: a peer that sends nothing for this long is given up, counted in whole seconds
    // (rounded up), as curl measures it.
    int idleTimeoutMs = 0;
    // Each answer's head, and each of its lines, is bounded by this (and by 100 lines).
    qint64 maxHeadBytes = kHeadBytes;
    // Bytes of the final answer's body, counted after gzip is undone.
    qint64 maxBodyBytes = 1024 * 1024;
    // 0: a redirect is the answer, and nothing is followed.
    int maxRedirects = kRedirects;
    // A redirect to another host ends the exchange there (RedirectedAway) without contacting
    // that host: for a file that has to be served by the site itself.
    bool stayOnHost = false;
    // Asks for a gzip- or deflate-packed answer, unpacked before the body limit counts it.
    bool acceptCompressed = false;

    BodyUse bodyUse = BodyUse::Keep;
    Sink sink; // for BodyUse::Sink
    // When set, a final status for which it says false ends the exchange as soon as that status
    // is in, whatever bodyUse says: the body of an answer nobody shows is not waited for.
    std::function<bool(int status)> bodyWanted;
};
