#pragma once

#include "net/HttpTransfer.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <optional>

class HttpClient;

// What became of one post.
struct IndexNowAnswer
{
    enum class Kind {
        Pending, // under way
        Answered, // the engine answered with an HTTP status
        Failed, // no HTTP answer: refused, unknown host, timed out ...
        Cancelled, // given up by the program
    };

    Kind kind = Kind::Pending;
    int status = 0; // for Answered
    QString text; // the report's words for it, one plain line
    QByteArray retryAfter; // the raw Retry-After header, when the engine sent one

    // The engine has the URLs. It says nothing about whether they will be indexed.
    bool isReceived() const { return kind == Kind::Answered && (status == 200 || status == 202); }
    // Busy or broken for the moment: worth one more try later.
    bool isRetryable() const
    {
        return kind == Kind::Answered && (status == 429 || (status >= 500 && status <= 599));
    }
};

// One post under way. It belongs to whoever started it.
class IndexNowPost : public QObject
{
    Q_OBJECT

public:
    // Sends `request` through `client` at once; it is given up after `deadline`.
    IndexNowPost(HttpClient *client, HttpRequest request, std::chrono::milliseconds deadline,
                 QObject *parent = nullptr);
    ~IndexNowPost() override;

    const IndexNowAnswer &answer() const { return m_answer; }
    bool isPending() const { return m_answer.kind == IndexNowAnswer::Kind::Pending; }

    // Ends the post at once; its answer becomes Cancelled and finished() follows. No effect once
    // settled.
    void abort();

signals:
    void finished();

private:
    void onFinished();
    void settle(IndexNowAnswer answer);

    HttpTransfer m_transfer;
    std::chrono::milliseconds m_deadlineSpan;
    IndexNowAnswer m_answer;
};

// Speaks IndexNow's JSON post: builds the body, sends it, and words the engine's answer.
class IndexNowClient : public QObject
{
    Q_OBJECT

public:
    // The protocol takes at most this many URLs in one post.
    static constexpr int kMaxUrlsPerPost = 10000;
    // Only the first part of a 403 answer is ever shown, so no more is read; the rest is not
    // waited for, and the body of any other answer is not waited for at all.
    static constexpr qsizetype kMaxAnswerBody = 4096;
    // Characters of a 403 answer's body shown in the report.
    static constexpr int kShownBodyChars = 200;
    // An engine that sends nothing for this long is given up; one that keeps trickling is given
    // up after the whole-post deadline, so a slow answer cannot hold a run for ever.
    static constexpr std::chrono::milliseconds kTransferTimeout { 30000 };
    static constexpr std::chrono::milliseconds kPostDeadline { 120000 };

    // Posts through a client of its own.
    explicit IndexNowClient(QObject *parent = nullptr);
    // Posts through `client`, which must outlive the posts.
    IndexNowClient(HttpClient *client, QObject *parent);

    struct Body
    {
        QByteArray json; // empty when error is set
        QString error;
    };

    // {"host", "key", "keyLocation" (only when not empty), "urlList"}. Refuses more than
    // kMaxUrlsPerPost URLs, an invalid key, and any URL that is not http(s) on exactly `host`.
    static Body buildBody(const QString &host, const QString &key, const QString &keyLocation,
                          const QStringList &urls);

    // True when `url` is an http or https address whose host is `host` (letter case aside), with
    // no user name in it.
    static bool isOnHost(const QString &url, const QString &host);
    // The same for a URL kept as UTF-8.
    static bool isOnHost(QByteArrayView url, const QString &host);

    // The same question for many URLs of one host: the host is looked at once, and a URL of a
    // plain host (with or without a port) written plainly is answered from its bytes, with the
    // answer QUrl gives, so that a plan's million URLs are not each taken apart.
    class HostCheck
    {
    public:
        explicit HostCheck(const QString &host);
        bool operator()(QByteArrayView url) const;
        bool operator()(const QString &url) const;

    private:
        // The length of "scheme://host" when `url` starts with it, else -1.
        qsizetype plainPrefix(QByteArrayView url) const;
        bool byParsing(const QString &url) const;

        QString m_host;
        QByteArray m_hostBytes; // set only for a plain host name, which is ASCII
    };

    // The report's words for an HTTP answer; `body` matters only for 403.
    static QString answerText(int status, const QString &reason, const QByteArray &body);

    // How long to wait before the one retry: the Retry-After header in seconds or as an HTTP
    // date, at most kMaxRetryWait; kDefaultRetryWait without a header it can read.
    static constexpr std::chrono::seconds kDefaultRetryWait { 10 };
    static constexpr std::chrono::seconds kMaxRetryWait { 60 };
    static std::chrono::milliseconds retryWait(const QByteArray &retryAfter, const QDateTime &now);

    // Posts `body` to `endpoint`. The post belongs to the caller.
    IndexNowPost *post(const QUrl &endpoint, const QByteArray &body);

    // Tests shorten these; the program keeps the defaults.
    void setTimeouts(std::chrono::milliseconds transfer, std::chrono::milliseconds deadline);

private:
    HttpClient *m_network;
    std::chrono::milliseconds m_transferTimeout = kTransferTimeout;
    std::chrono::milliseconds m_deadline = kPostDeadline;
};
