#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>

class QTcpSocket;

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

// The statuses whose Location the browser follows: an answer with one of them is not the final
// answer.
bool isFollowedRedirect(int httpStatus);

// A page load started by the hidden browser: a plain HTTP/1.1 GET over a connection of its own,
// on the thread that started it. It lives until its owner deletes it, and never longer than its
// browser. Only the status of the final answer is wanted: once it is in, the connection is
// closed, so the body is neither read nor kept. The answer is read a bounded piece at a time,
// each piece from the event loop, so a server that sends without end holds neither the thread
// nor memory.
class Navigation : public QObject
{
    Q_OBJECT

public:
    // Starts loading `url` at once; a url that is not a valid http(s) address fails, and its
    // finished() comes from the event loop like any other.
    Navigation(const QUrl &url, std::chrono::milliseconds limit, QObject *parent = nullptr);
    ~Navigation() override;

    const NavigationOutcome &outcome() const { return m_outcome; }
    bool isPending() const { return m_outcome.kind == NavigationOutcome::Kind::Pending; }

    // Gives up a load still under way; its outcome becomes Cancelled. No effect once answered.
    void abort();

signals:
    // The load has ended, whatever its outcome.
    void finished();

private:
    enum class Reading { StatusLine, Headers };

    void open(const QUrl &url);
    void sendRequest();
    void onReadyRead();
    void readPiece();
    void takeBytes(const QByteArray &bytes);
    bool takeLine(QByteArray line);
    bool takeStatusLine(const QByteArray &line);
    bool takeHeaderLine(const QByteArray &line);
    bool endOfHead();
    void onSocketError();
    void onTimeLimit();
    void answer();
    void fail(const QString &text);
    void end(NavigationOutcome::Kind kind);
    void closeConnection();

    QUrl m_url;
    QPointer<QTcpSocket> m_socket;
    QTimer m_timeLimit;
    NavigationOutcome m_outcome;
    bool m_pieceQueued = false;

    // The answer being read on the connection in hand.
    Reading m_reading = Reading::StatusLine;
    QByteArray m_line; // the line read so far, up to its line feed
    qsizetype m_headBytes = 0; // bytes of the answer's head taken so far
    int m_headerLines = 0;
    int m_status = 0;
    QByteArray m_reason;
    QByteArray m_location;
    bool m_hasLocation = false;

    // Over the whole load.
    int m_interimAnswers = 0;
    int m_redirects = 0;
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

    explicit HiddenBrowser(QObject *parent = nullptr);
    // Ends the loads still under way: their connections close and host name lookups are dropped.
    ~HiddenBrowser() override;

    // Starts loading `address` and returns at once; the load ends once `limit` has passed (at
    // most kLongestLoad). The Navigation belongs to the caller, who deletes it when done; an
    // address that is not a valid http(s) address fails.
    Navigation *navigate(const QString &address, std::chrono::milliseconds limit = kLongestLoad);

    // Starts loading `address` and forgets it: nobody waits for the answer.
    void navigateAndForget(const QString &address, std::chrono::milliseconds limit = kLongestLoad);
};
