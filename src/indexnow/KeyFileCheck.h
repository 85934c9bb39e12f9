#pragma once

#include "net/HttpTransfer.h"

#include <QObject>
#include <QString>
#include <QUrl>

class HttpClient;

// Whether a site serves its key file: GET <scheme>://<host>/<key>.txt must answer 200 with the
// key alone (spaces and line breaks around it do not count). The file has to come from the
// site itself, so a redirect to another host fails the check without that host being asked.
class KeyFileCheck : public QObject
{
    Q_OBJECT

public:
    enum class Verdict {
        Checking,
        Ok,
        NotServed, // an answer other than 200
        WrongContent, // 200, but the body is not the key
        RedirectedAway, // the address led to another host, or from https to elsewhere
        Unreachable, // no answer: refused, timed out, too many redirects ...
        BadInput, // no key, or the origin is not an http(s) host
    };

    struct Result
    {
        Verdict verdict = Verdict::Checking;
        QUrl keyFileUrl;
        QUrl finalUrl; // where the check ended; another host for RedirectedAway
        int httpStatus = 0;
        QString message; // one plain sentence for the page and the command line

        bool passed() const { return verdict == Verdict::Ok; }
    };

    // A key file is a few dozen bytes; more than this is something else and is not read further.
    static constexpr qint64 kMaxBodyBytes = 4 * 1024;
    static constexpr int kDefaultTimeoutMs = 15'000;

    // <scheme>://<host>[:port]/<key>.txt; the origin's path, query and fragment are ignored.
    static QUrl keyFileUrl(const QUrl &origin, const QString &key);
    // What a finished fetch of the key file says about it.
    static Result judge(const HttpOutcome &fetch, const QString &key);

    explicit KeyFileCheck(HttpClient *client = nullptr, QObject *parent = nullptr);

    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    // Starts the check and returns at once; finished() follows.
    void start(const QUrl &origin, const QString &key);
    void abort() { m_fetch.abort(); }

    const Result &result() const { return m_result; }

signals:
    void finished();

private:
    HttpTransfer m_fetch;
    QString m_key;
    Result m_result;
    int m_timeoutMs = kDefaultTimeoutMs;
};
