#pragma once

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;

// What became of one page load.
struct NavigationOutcome
{
    enum class Kind {
        Pending, // no answer yet
        Answered, // the server answered with an HTTP status (after redirects)
        Failed, // no HTTP answer: refused, unknown host, broken connection ...
        Cancelled, // given up by the program before an answer came
    };

    Kind kind = Kind::Pending;
    int httpStatus = 0;
    QString reason; // HTTP reason phrase, for Answered
    QString errorText; // short words for Failed
};

// A page load started by the hidden browser. It lives until its owner deletes it; the answer's
// body is read and thrown away as it comes, since nothing ever shows or reads the page.
class Navigation : public QObject
{
    Q_OBJECT

public:
    explicit Navigation(QNetworkReply *reply, QObject *parent = nullptr);
    ~Navigation() override;

    const NavigationOutcome &outcome() const { return m_outcome; }
    bool isPending() const { return m_outcome.kind == NavigationOutcome::Kind::Pending; }

    // Gives up a load still under way; its outcome becomes Cancelled. No effect once answered.
    void abort();

signals:
    void finished();

private:
    void takeStatus(bool loadFinished);
    void onFinished();

    QPointer<QNetworkReply> m_reply;
    NavigationOutcome m_outcome;
};

// The program's hidden web browser: it loads addresses with a plain GET and renders nothing, so
// no script from an engine's page ever runs.
class HiddenBrowser : public QObject
{
    Q_OBJECT

public:
    explicit HiddenBrowser(QObject *parent = nullptr);

    // Starts loading `address` and returns at once. The Navigation belongs to the caller, who
    // deletes it when done; an address that is not a valid http(s) address fails at once.
    Navigation *navigate(const QString &address);

    // Starts loading `address` and forgets it: nobody waits for the answer.
    void navigateAndForget(const QString &address);

private:
    QNetworkAccessManager *m_network;
};
