#pragma once

#include "GoogleFailure.h"
#include "GoogleInspection.h"
#include "GoogleProperty.h"
#include "GoogleSitemapStatus.h"
#include "InspectionQuota.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <memory>

class GoogleSession;
class HttpTransfer;
class SubmissionHistory;
class TickClock;

// One piece of work with Search Console, shared by the window and the command line: find the
// site's property, then submit its sitemaps, read their status, or inspect pages. It runs on the
// event loop, one call at a time, and stops at once when cancelled.
class GoogleRun : public QObject
{
    Q_OBJECT

public:
    enum class Action { Submit, Status, Inspect };

    // A URL inspected this recently is not asked about again unless `again`.
    static constexpr std::chrono::hours kInspectAgainAfter { 24 };
    // robots.txt is small by nature; the large search engines read no more than this of it.
    static constexpr qint64 kMaxRobotsBytes = 500 * 1024;

    struct Plan
    {
        Action action = Action::Status;
        QUrl site; // scheme, host and port
        QStringList sitemaps; // Submit: given ones; empty: robots.txt, else /sitemap.xml
        QStringList urls; // Inspect
        bool again = false; // Inspect: also URLs inspected in the last 24 hours
    };

    enum class Outcome {
        Running,
        Done,
        Rejected, // some call was refused; the others were made
        Refused, // the account, the key or the property was refused: stopped
        NothingFound, // no sitemap or URL to work on
        Later, // quota, 429, 5xx after the retry or no connection: stopped
        Cancelled,
        BadInput, // an address or the key cannot be used; nothing was sent
    };

    struct Result
    {
        Outcome outcome = Outcome::Running;
        QString message; // why it stopped or what to know, one or more sentences
        QString property;
        QStringList propertiesSeen; // when none fits: what the account can see
        int submitted = 0;
        int inspected = 0;
        int recent = 0; // left out: inspected in the last 24 hours
        int leftOver = 0; // not inspected because the day's quota ran out or the run stopped
        int leftToday = InspectionQuota::kPerDay; // inspections left on the property's quota day
    };

    GoogleRun(GoogleSession &session, const QUrl &apiBase, SubmissionHistory *history,
              TickClock &clock, QObject *parent = nullptr);
    ~GoogleRun() override;

    // Replaces the wall clock of the 24-hour rule and the quota day (tests move it).
    void setWallClock(std::function<QDateTime()> now) { m_now = std::move(now); }

    void start(const Plan &plan);
    void cancel();
    bool isRunning() const { return m_result.outcome == Outcome::Running && m_started; }
    const Result &result() const { return m_result; }

signals:
    void progress(const QString &text);
    void propertyChosen(const QString &property);
    void sitemapSubmitted(const QString &sitemap);
    void sitemapsListed(const QList<GoogleSitemapStatus> &sitemaps);
    void pageInspected(const GoogleInspection &inspection);
    // One sitemap or page that Google refused, or that was left out, and why.
    void itemFailed(const QString &item, const QString &why);
    // The history could not be read or written; the work goes on without it.
    void historyProblem(const QString &text);
    void finished();

private:
    void listSites();
    void afterProperty();
    void findSitemaps();
    void submitNext();
    void readStatus();
    void inspectNext();
    void stop(Outcome outcome, const QString &message);
    void stopWith(const GoogleFailure &failure);
    bool urlInProperty(const QUrl &url) const;

    GoogleSession &m_session;
    QUrl m_apiBase;
    SubmissionHistory *m_history;
    TickClock &m_clock;
    std::function<QDateTime()> m_now;
    InspectionQuota m_quota;
    QTimer m_pause;
    std::unique_ptr<HttpTransfer> m_robots;
    Plan m_plan;
    Result m_result;
    bool m_started = false;
    bool m_someRejected = false;
    QStringList m_queue; // sitemaps to submit or URLs to inspect
    QDate m_quotaDay;
    int m_usedToday = 0;
};
