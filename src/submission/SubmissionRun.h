#pragma once

#include "net/HiddenBrowser.h"

#include <QList>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTimer>

#include <optional>

class EngineCatalogue;
class QAbstractItemModel;
class SubmissionHost;
class TickClock;

// Text from an engine's answer or from a file shows in the report as one line of its own: a
// longer text would push the report's own lines out of sight, and one that could break the line
// could write lines that seem to be the report's. Its control characters are removed, not made
// spaces, as the report has always shown them.
inline constexpr qsizetype kLongestOutsideText = 100;

// Whether the engine took the request: a final answer with a status from 200 to 399 that is not a
// redirect left unfollowed.
bool isSuccess(const NavigationOutcome &outcome);

// The line of the report that tells what became of one engine's request. Success (isSuccess) is
// "Completed sucessfuly."; every other end is a line that starts "Failed:" and says what
// happened, or that no answer came in time. Text from the answer shows as one line (plainLine).
QString describeOutcome(const NavigationOutcome &outcome, int pauseSeconds);

// One engine's block in the report: its label (as one line) and ":", the outcome line, an empty
// line.
QString reportBlock(const QString &label, const QString &outcomeLine);

// The progress bar's words for the engine in hand: "lycos.com, 3 of 24". `place` counts from 1.
QString engineInHandText(const QString &label, int place, int total);

// Whether an engine's answer says its add-URL service is gone: the host is no longer known, or
// the page answers 404 or 410.
bool looksClosed(const NavigationOutcome &outcome);

// The line that ends a run's report when most of its engines look closed (more than half, and
// at least two): the classic add-URL services have mostly closed, and the page "IndexNow"
// reaches the engines today. Empty otherwise.
QString closedServicesNote(int closed, int reported);

// Moves the progress bar on by one pass of the pause: 0.05 up, back to 0 once it has reached
// 99, so it never passes 99.05.
float advanceProgress(float value);

// Works through the queue of engine labels one engine at a time: sends the engine's request
// through the hidden browser, pauses five seconds with the bar moving, reports what came back and
// takes the engine off the queue. It runs on the event loop and never blocks it, so the window
// stays live and the queue and the site details may change while it runs.
class SubmissionRun : public QObject
{
    Q_OBJECT

public:
    static constexpr int kPauseSeconds = 5;

    enum class StartCheck { Ready, WebSiteDataMissing, NoSelection };
    // Checked in this order, so a missing address is reported even when the queue is empty too.
    // A text of spaces counts as filled.
    static StartCheck checkBeforeStart(const QString &url, const QString &email, int queueCount);

    SubmissionRun(const EngineCatalogue &catalogue, HiddenBrowser &browser, TickClock &clock,
                  QAbstractItemModel &queue, SubmissionHost &host, QObject *parent = nullptr);

    // The pause after each engine's request, kPauseSeconds unless changed; a run started with a
    // shorter one serves only tests that cannot wait five seconds per engine.
    void setPauseMs(int ms) { m_pauseMs = ms; }
    int pauseMs() const { return m_pauseMs; }

    bool isRunning() const { return m_running; }
    float progress() const { return m_progress; }
    // The page load of the engine in hand, while its pause lasts; null between engines.
    const Navigation *navigationInHand() const { return m_navigation; }

    // Starts walking the queue and returns at once; does nothing while a run is under way.
    void start();

    // The user gave up: the engine in hand is reported with what is known and leaves the queue,
    // since its request went out; the engines behind it stay queued.
    void cancel();

    // The window is going away: pending requests are aborted and nothing is touched any more.
    void abandon();

signals:
    void runningChanged(bool running);
    // A new engine is in hand: its label, its place in the run (from 1) and the run's engines,
    // counting those still queued.
    void engineStarted(const QString &label, int place, int total);
    // The engine's block is in the report.
    void engineReported(const QString &label);
    // The same moment, with what the engine answered and the report's line for it.
    void outcomeReported(const QString &label, const NavigationOutcome &outcome,
                         const QString &line);

private:
    void submitNext();
    void PauseWithProgress(int ms);
    void onPass();
    // Hands the bar the current value, unless it shows that value already.
    void showProgress(quint32 now);
    void JunkAndStats(bool cancelled);
    void finish();
    bool isVisited(const QModelIndex &index);

    const EngineCatalogue &m_catalogue;
    HiddenBrowser &m_browser;
    TickClock &m_clock;
    QAbstractItemModel &m_queue;
    SubmissionHost &m_host;

    bool m_running = false;
    float m_progress = 0.0f;

    // Entries this run has dealt with; an entry is found again by identity, not by position, so
    // changes to the queue in front of it cannot make the walk skip or repeat one.
    QList<QPersistentModelIndex> m_visited;
    int m_reported = 0; // engines of this run reported so far
    int m_closed = 0; // of those, the ones whose service looks closed
    QPersistentModelIndex m_inHand;
    QString m_labelInHand;
    QPointer<Navigation> m_navigation;

    QTimer m_passTimer;
    quint32 m_pauseStart = 0;
    int m_pauseMs = kPauseSeconds * 1000;
    int m_pauseInHandMs = 0;
    qint64 m_passesDone = 0;
    quint32 m_lastLook = 0; // the clock at the latest pass
    float m_shownProgress = 0.0f; // what the bar shows
    std::optional<quint32> m_shownAt; // when the bar was last given a value
};
