#include "SubmissionRun.h"

#include "BuildRequest.h"
#include "EngineCatalogue.h"
#include "SubmissionHost.h"
#include "net/TickClock.h"
#include "text/PlainLine.h"

#include <QAbstractItemModel>
#include <QCoreApplication>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("SubmissionRun", text);
}

// The words the HTTP client gives a host that the name service does not know.
QString hostNotFoundText()
{
    return QCoreApplication::translate("HttpTransfer", "Host not found");
}

QString reportLine(QStringView text)
{
    return plainLine(text, kLongestOutsideText, PlainControls::Removed);
}

// The bar takes 0.05 a pass; 800 passes a second sweep it from 0 to 99 in about two and a half
// seconds, twice a pause. The passes are counted from the time elapsed, so the speed no longer
// depends on how fast the machine spins.
constexpr qint64 kPassesPerSecond = 800;
// The bar shows a new value at most 15 times a second: each one is a redraw and, with a screen
// reader, a message on the accessibility bus, while a bar moves smoothly enough at that rate.
// The run looks at the clock as often, and the values are also spaced by the run's own clock.
constexpr quint32 kShowIntervalMs = 67;

} // namespace

bool isSuccess(const NavigationOutcome &outcome)
{
    const int status = outcome.httpStatus;
    return outcome.kind == NavigationOutcome::Kind::Answered && status >= 200 && status <= 399
        && !isFollowedRedirect(status);
}

QString describeOutcome(const NavigationOutcome &outcome, int pauseSeconds)
{
    switch (outcome.kind) {
    case NavigationOutcome::Kind::Answered: {
        const int status = outcome.httpStatus;
        if (status < 100 || status > 599)
            return tr("Failed: Invalid HTTP status %1.").arg(status, 3, 10, QLatin1Char('0'));
        const QString reason = reportLine(outcome.reason);
        const QString answer = reason.isEmpty() ? QString::number(status)
                                                : QStringLiteral("%1 %2").arg(status).arg(reason);
        if (isFollowedRedirect(status))
            return tr("Failed: HTTP %1, not followed.").arg(answer);
        if (isSuccess(outcome))
            return QStringLiteral("Completed sucessfuly.");
        return tr("Failed: HTTP %1.").arg(answer);
    }
    case NavigationOutcome::Kind::Failed:
        return tr("Failed: %1.").arg(reportLine(outcome.errorText));
    case NavigationOutcome::Kind::Pending:
    case NavigationOutcome::Kind::TimedOut:
        return tr("No answer within %1 seconds.").arg(pauseSeconds);
    case NavigationOutcome::Kind::Cancelled:
        return tr("Cancelled before the engine answered.");
    }
    Q_UNREACHABLE();
}

QString reportBlock(const QString &label, const QString &outcomeLine)
{
    // A label may come from engines.json.
    return reportLine(label) + QLatin1String(":\r\n") + outcomeLine + QLatin1String("\r\n\r\n");
}

QString engineInHandText(const QString &label, int place, int total)
{
    return tr("%1, %2 of %3").arg(reportLine(label)).arg(place).arg(total);
}

bool looksClosed(const NavigationOutcome &outcome)
{
    switch (outcome.kind) {
    case NavigationOutcome::Kind::Answered:
        return outcome.httpStatus == 404 || outcome.httpStatus == 410;
    case NavigationOutcome::Kind::Failed:
        return outcome.errorText.startsWith(hostNotFoundText(), Qt::CaseInsensitive);
    default:
        return false;
    }
}

QString closedServicesNote(int closed, int reported)
{
    // One engine that is gone says nothing about the others.
    if (reported < 2 || closed * 2 <= reported)
        return {};
    return tr("Most of these add-URL services have closed (the host is unknown or the page is "
              "gone); the page \"IndexNow\" reaches the search engines today.")
        + QLatin1String("\r\n\r\n");
}

float advanceProgress(float value)
{
    return value >= 99.0f ? 0.0f : value + 0.05f;
}

SubmissionRun::StartCheck SubmissionRun::checkBeforeStart(const QString &url, const QString &email,
                                                          int queueCount)
{
    if (url.isEmpty() || email.isEmpty())
        return StartCheck::WebSiteDataMissing;
    if (queueCount <= 0)
        return StartCheck::NoSelection;
    return StartCheck::Ready;
}

SubmissionRun::SubmissionRun(const EngineCatalogue &catalogue, HiddenBrowser &browser,
                             TickClock &clock, QAbstractItemModel &queue, SubmissionHost &host,
                             QObject *parent)
    : QObject(parent)
    , m_catalogue(catalogue)
    , m_browser(browser)
    , m_clock(clock)
    , m_queue(queue)
    , m_host(host)
{
    m_passTimer.setInterval(int(kShowIntervalMs));
    // A coarse timer may fire early, and the value would then wait for the next look.
    m_passTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_passTimer, &QTimer::timeout, this, &SubmissionRun::onPass);
}

void SubmissionRun::start()
{
    if (m_running)
        return;
    m_running = true;
    m_visited.clear();
    m_reported = 0;
    m_closed = 0;
    emit runningChanged(true);
    submitNext();
}

void SubmissionRun::cancel()
{
    if (!m_running)
        return;
    if (m_passTimer.isActive())
        JunkAndStats(true);
    finish();
}

void SubmissionRun::abandon()
{
    if (!m_running)
        return;
    m_passTimer.stop();
    if (m_navigation) {
        m_navigation->abort();
        delete m_navigation;
    }
    m_running = false;
    emit runningChanged(false);
}

bool SubmissionRun::isVisited(const QModelIndex &index)
{
    m_visited.removeIf([](const QPersistentModelIndex &visited) { return !visited.isValid(); });
    return m_visited.contains(QPersistentModelIndex(index));
}

void SubmissionRun::submitNext()
{
    // The first entry not yet dealt with is the next; entries added at the end while the run
    // paused are reached the same way.
    const int count = m_queue.rowCount();
    for (int row = 0; row < count; ++row) {
        const QModelIndex index = m_queue.index(row, 0);
        if (isVisited(index))
            continue;
        m_visited.append(QPersistentModelIndex(index));

        const QString label = index.data().toString();
        const EngineEntry *engine = m_catalogue.FindByLabel(label);
        if (!engine)
            continue; // no such engine: nothing is sent or reported, the entry stays queued

        m_inHand = QPersistentModelIndex(index);
        m_labelInHand = label;
        m_host.setEngineInHand(label);
        int comingAfter = 0;
        for (int later = row + 1; later < count; ++later) {
            const QModelIndex next = m_queue.index(later, 0);
            if (!isVisited(next) && m_catalogue.FindByLabel(next.data().toString()))
                ++comingAfter;
        }
        emit engineStarted(label, m_reported + 1, m_reported + 1 + comingAfter);
        // The load ends with the pause at the latest: its answer is not waited for any longer.
        m_navigation = m_browser.navigate(BuildRequest(*engine, m_host.takeSiteDetails()),
                                          std::chrono::milliseconds(m_pauseMs));
        PauseWithProgress(m_pauseMs);
        return;
    }
    finish();
}

void SubmissionRun::PauseWithProgress(int ms)
{
    m_pauseInHandMs = ms;
    m_pauseStart = m_clock.tickCount();
    m_passesDone = 0;
    onPass(); // the first pass runs at once
    m_passTimer.start();
}

void SubmissionRun::onPass()
{
    // A box the user has to answer holds the run where it stands.
    if (m_host.isRunHeld())
        return;
    const quint32 now = m_clock.tickCount();
    m_lastLook = now;
    const quint32 elapsed = ticksBetween(m_pauseStart, now);
    if (elapsed > quint32(m_pauseInHandMs)) {
        JunkAndStats(false);
        submitNext();
        return;
    }
    const qint64 due = 1 + qint64(elapsed) * kPassesPerSecond / 1000;
    // A clock that jumps (a suspended machine) would ask for countless passes; two sweeps of the
    // bar look the same as any more.
    const qint64 passes = std::min<qint64>(due - m_passesDone, 4000);
    for (qint64 i = 0; i < passes; ++i)
        m_progress = advanceProgress(m_progress);
    m_passesDone = due;
    if (!m_shownAt || ticksBetween(*m_shownAt, now) >= kShowIntervalMs)
        showProgress(now);
}

void SubmissionRun::showProgress(quint32 now)
{
    if (m_progress == m_shownProgress)
        return;
    m_host.setProgress(m_progress);
    m_shownProgress = m_progress;
    m_shownAt = now;
}

void SubmissionRun::JunkAndStats(bool cancelled)
{
    m_passTimer.stop();
    // The bar stands at 0 after every pause, at once.
    m_progress = 0.0f;
    showProgress(m_lastLook);

    NavigationOutcome outcome;
    if (m_navigation) {
        outcome = m_navigation->outcome();
        m_navigation->abort();
        delete m_navigation;
    }
    if (cancelled && outcome.kind == NavigationOutcome::Kind::Pending)
        outcome.kind = NavigationOutcome::Kind::Cancelled;
    // A pause cut short for a test still reports whole seconds.
    const QString line = describeOutcome(outcome, (m_pauseInHandMs + 999) / 1000);
    m_host.appendReport(reportBlock(m_labelInHand, line));
    ++m_reported;
    m_closed += looksClosed(outcome) ? 1 : 0;
    emit engineReported(m_labelInHand);
    emit outcomeReported(m_labelInHand, outcome, line);

    // The user may have unticked the engine during the pause; then it has left the queue already.
    if (m_inHand.isValid())
        m_queue.removeRow(m_inHand.row());
    m_inHand = QPersistentModelIndex();
}

void SubmissionRun::finish()
{
    m_passTimer.stop();
    const QString note = closedServicesNote(m_closed, m_reported);
    if (!note.isEmpty())
        m_host.appendReport(note);
    m_running = false;
    m_visited.clear();
    emit runningChanged(false);
}
