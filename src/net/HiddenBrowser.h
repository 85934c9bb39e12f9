#pragma once

#include "HttpTransfer.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>

class HttpClient;

// What became of one page load.
struct NavigationOutcome
{
    enum class Kind {
        Pending, // no answer yet
        Answered, // the final answer's status is in (after the redirects that were followed)
        Failed, // no answer to use: refused, unknown host, a redirect that was not followed ...
        TimedOut, // the load's time limit passed before the answer came
        Cancelled, // given up by the program before an answer came
    };

    Kind kind = Kind::Pending;
    int httpStatus = 0; // for Answered
    QString reason; // the HTTP reason phrase as the server sent it, for Answered
    QString errorText; // short words for Failed, possibly holding text the server sent
};

// A page load started by the hidden browser: a plain GET, on the thread that started it. It
// lives until its owner deletes it, and never longer than its browser. Only the status of the
// final answer is wanted: once it is in, the connection is closed, so the body is neither read
// nor kept.
class Navigation : public QObject
{
    Q_OBJECT

public:
    // Starts loading `url` at once through `client`; a url that is not a valid http(s) address
    // fails, and its finished() comes from the event loop like any other.
    Navigation(HttpClient *client, const QUrl &url, std::chrono::milliseconds limit,
               QObject *parent = nullptr);
    ~Navigation() override;

    const NavigationOutcome &outcome() const { return m_outcome; }
    bool isPending() const { return m_outcome.kind == NavigationOutcome::Kind::Pending; }

    // Gives up a load still under way; its outcome becomes Cancelled. No effect once answered.
    void abort();

signals:
    // The load has ended, whatever its outcome.
    void finished();

private:
    void onTransferFinished();
    void end(NavigationOutcome::Kind kind);

    HttpTransfer m_transfer;
    NavigationOutcome m_outcome;
};

// The program's hidden web browser: it loads addresses with a plain GET and renders nothing, so
// no script from an engine's page ever runs.
class HiddenBrowser : public QObject
{
    Q_OBJECT

public:
    // No load lasts longer, whatever its caller asks: a server that never ends its answer must
    // not hold the program, nor keep it from ending.
    static constexpr std::chrono::milliseconds kLongestLoad { 30000 };

    // Loads through a client of its own.
    explicit HiddenBrowser(QObject *parent = nullptr);
    // Loads through `client`, which must outlive the browser.
    HiddenBrowser(HttpClient *client, QObject *parent);
    // Ends the loads still under way: their connections close and host name lookups are dropped.
    ~HiddenBrowser() override;

    // Starts loading `address` and returns at once; the load ends once `limit` has passed (at
    // most kLongestLoad). The Navigation belongs to the caller, who deletes it when done; an
    // address that is not a valid http(s) address fails.
    Navigation *navigate(const QString &address, std::chrono::milliseconds limit = kLongestLoad);

    // Starts loading `address` and forgets it: nobody waits for the answer.
    void navigateAndForget(const QString &address, std::chrono::milliseconds limit = kLongestLoad);

private:
    HttpClient *m_client;
};
