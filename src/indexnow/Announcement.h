#pragma once

#include "IndexNowClient.h"
#include "IndexNowEndpoints.h"
#include "history/SubmissionHistory.h"
#include "sitemaps/AnnouncedUrl.h"
#include "sitemaps/AnnouncedUrlList.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

// What one run announces, and where.
struct AnnouncementPlan
{
    QUrl origin; // the site: "https://www.example.org"
    QString key;
    QString keyLocation; // empty, or the key file's address when it is not at the default place
    AnnouncedUrlList urls; // cleaned: on the origin's host, http or https
    QList<IndexNowEndpoint> endpoints; // in the order they are told
    bool sendAgain = false; // send even what the history says an engine already received
};

// One post's outcome, as the report shows it.
struct BatchResult
{
    QString endpointLabel;
    QUrl endpoint;
    int urlCount = 0;
    int status = 0; // the HTTP status; 0 when there was no HTTP answer
    QString answerText;
    bool received = false; // 200 or 202: the engine has the URLs
    // Busy (429, 5xx) after its retry, or no HTTP answer at all (a time-out, a refused or lost
    // connection): worth trying again later, unlike a rejection (400, 403, 422).
    bool temporary = false;
    QList<AnnouncedUrl> urls {}; // what the post carried, in the order sent
};

// What the history left out for one endpoint before its posts.
struct EndpointSkips
{
    QString endpointLabel;
    int unchanged = 0;
    int recent = 0;
    int duplicates = 0; // the same URL twice in the list: posted once
    int elsewhere = 0; // claimed by another run that is sending them now
};

// What starts each of the report's blocks, so a block read later tells when it was, for which
// site and to which address the posts went (an engine's label alone hides an address that
// engines.json overrides).
struct ReportHeading
{
    QDateTime time; // the run's end; invalid: no heading line
    QUrl origin;
    QList<IndexNowEndpoint> endpoints; // the run's, to find each label's address

    // "2026-12-15 17:20:03, https://www.example.org to https://api.indexnow.org/indexnow"
    QString line(const QString &endpointLabel) const;
};

// What one endpoint is to be sent, once the history and duplicates are left out.
struct EndpointPosts
{
    IndexNowEndpoint endpoint;
    AnnouncedUrlList urls; // cut into posts of at most IndexNowClient::kMaxUrlsPerPost
};

// A run of IndexNow posts: for each endpoint in turn, leaves out what the history says it has,
// cuts the rest into posts of at most 10,000 URLs, and posts them one after the other. A post
// that meets 429 or 5xx is tried once more after the wait the engine asks for (at most a
// minute), else ten seconds; 400, 403 and 422 are final. Received posts go into the history, one
// transaction each.
//
// With a history, each post's URLs are claimed first, under an id of the run's own, so that
// another run (another process or machine on the same history) announcing them at the same time
// leaves them out; after the answer the claims become the record, or are given up. A shared
// history that fails during the run (its connection lost) stops the run before its next post:
// without it, two machines could send the same URLs.
class Announcement : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;
    // Calls `then` after `wait`, unless `context` is gone by then. Tests pass one that does not
    // really wait.
    using Waiter = std::function<void(std::chrono::milliseconds wait, QObject *context,
                                      std::function<void()> then)>;

    // `history` may be null or closed: the run then leaves nothing out and records nothing.
    explicit Announcement(SubmissionHistory *history = nullptr, QObject *parent = nullptr);
    ~Announcement() override;

    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setWaiter(Waiter waiter) { m_waiter = std::move(waiter); }
    IndexNowClient &client() { return m_client; }

    // An http or https address of a host, with no user name, path, query or fragment: the site
    // a run announces.
    static bool isOrigin(const QUrl &origin);

    // What is wrong with `plan`, in words for the user; empty when it can be sent.
    static QString checkPlan(const AnnouncementPlan &plan);

    // What start() would post, and where, without posting anything or recording anything: the
    // same history check, duplicates and endpoints taken once. `plan` must pass checkPlan().
    // *skips (when given) gets what was left out for each endpoint.
    QList<EndpointPosts> preview(const AnnouncementPlan &plan,
                                 QList<EndpointSkips> *skips = nullptr);

    // Starts the run; false (with checkPlan's words in *error) when the plan cannot be sent.
    bool start(const AnnouncementPlan &plan, QString *error = nullptr);
    // Ends the post under way at once and sends nothing more; what was received stays recorded.
    void cancel();
    bool isRunning() const { return m_running; }
    bool wasCancelled() const { return m_cancelled; }
    // The shared history could not be used during the run (its error() says why), so the run
    // stopped before its next post.
    bool historyFailed() const { return m_historyFailed; }

    const QList<BatchResult> &results() const { return m_results; }
    const QList<EndpointSkips> &skips() const { return m_skips; }
    // Problems of the history during the run (each told once); the posts went on regardless.
    const QStringList &historyProblems() const { return m_historyProblems; }
    qint64 urlsDone() const { return m_done; }
    qint64 urlsTotal() const { return m_total; }

    // The report's blocks: "IndexNow <label>:", a line per post with its URL count and answer,
    // a line for what was left out, and an empty line; line breaks as CR LF.
    // With a `heading`, each block starts with its line.
    static QString reportText(const QList<BatchResult> &results,
                              const QList<EndpointSkips> &skips = {},
                              const ReportHeading &heading = {});

signals:
    // URLs done (answered, failed or given up) of all to post, and the endpoint in hand.
    void progress(qint64 done, qint64 total, const QString &endpointLabel);
    void batchFinished(const BatchResult &result);
    // The engine is busy; the post in hand is tried once more after `waitMs`.
    void retryWaiting(const QString &endpointLabel, qint64 waitMs);
    void historyProblem(const QString &text);
    void finished();

private:
    void postCurrent();
    void onPostFinished();
    void finishBatch(const IndexNowAnswer &answer);
    void advance();
    void finish();
    void noteHistoryProblem();
    bool historyFailedHere();
    bool claimBatch();
    QList<AnnouncedUrl> currentBatch() const;

    SubmissionHistory *m_history;
    IndexNowClient m_client;
    Clock m_clock;
    Waiter m_waiter;

    AnnouncementPlan m_plan;
    QString m_host; // the host name the posts name, in ASCII form
    QString m_keyLocation; // sent only when not the default place
    QList<EndpointPosts> m_runs;
    qsizetype m_runIndex = 0;
    qsizetype m_batchStart = 0;
    bool m_retried = false;
    bool m_bodyRefused = false; // the batch in hand failed before it was sent
    QString m_runId; // whose claims are whose, made anew for each run
    QList<AnnouncedUrl> m_posting; // what the batch in hand posts: its URLs this run claimed
    bool m_claimed = false; // m_posting is claimed in the history and must be settled
    bool m_historyFailed = false;
    QPointer<IndexNowPost> m_post;
    quint64 m_waitToken = 0; // a pending retry goes ahead only if this did not move on
    bool m_running = false;
    bool m_cancelled = false;

    QList<BatchResult> m_results;
    QList<EndpointSkips> m_skips;
    QStringList m_historyProblems;
    qint64 m_done = 0;
    qint64 m_total = 0;
};
