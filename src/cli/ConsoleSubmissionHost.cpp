/*
 * Turns the events of a submission run into console output: a progress line while an engine's
 * pause runs, then one result line for that engine. setEngineInHand() notes the label and the tick
 * at which the pause began, and setProgress() redraws the line from those two. reportOutcome()
 * empties the label, so a progress event that comes after the result draws nothing until the next
 * engine is named.
 */
#include "ConsoleSubmissionHost.h"

#include "Console.h"
#include "ProgressLine.h"
#include "net/TickClock.h"
#include "submission/SubmissionRun.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

ConsoleSubmissionHost::ConsoleSubmissionHost(Console &console, TickClock &clock,
                                             const SiteDetails &details, int engineCount,
                                             int pauseMs, bool json)
    : m_console(console)
    , m_clock(clock)
    , m_details(details)
    , m_engineCount(engineCount)
    , m_pauseMs(pauseMs)
    , m_json(json)
{ }

void ConsoleSubmissionHost::setEngineInHand(const QString &label)
{
    // The run starts its pause right after it names the engine.
    m_labelInHand = label;
    m_pauseStart = m_clock.tickCount();
}

void ConsoleSubmissionHost::setProgress(float)
{
    // The run's bar sweeps back and forth; the console shows the time left instead, which says
    // more on one line.
    if (!m_console.showsProgress() || m_labelInHand.isEmpty())
        return;
    const qint64 elapsed = ticksBetween(m_pauseStart, m_clock.tickCount());
    // With a pause of 5000 ms and 1200 ms gone, 3800 are left. An event that arrives after the
    // pause would give a negative number and counts as 0.
    const int msLeft = int(std::max<qint64>(0, m_pauseMs - elapsed));
    m_console.progress(progressLine(m_reported, m_engineCount, m_labelInHand, msLeft, m_pauseMs,
                                    m_console.terminalWidth()));
}

void ConsoleSubmissionHost::reportOutcome(const QString &label, const NavigationOutcome &outcome,
                                          const QString &line)
{
    ++m_reported;
    const bool success = isSuccess(outcome);
    // One failure keeps this false for good. It starts as true, so reportedCount() is needed to
    // tell a run without results from a good one.
    m_allSucceeded = m_allSucceeded && success;
    m_labelInHand.clear();
    m_console.clearProgress();

    if (!m_json) {
        m_console.out(label + QLatin1String(": ") + line);
        return;
    }
    // Without an answer there is no HTTP status to give, and "status" becomes null.
    const bool answered = outcome.kind == NavigationOutcome::Kind::Answered;
    const QJsonObject object {
        { QStringLiteral("engine"), label },
        { QStringLiteral("url"), m_details.scheme + m_details.url },
        { QStringLiteral("urls"), 1 },
        { QStringLiteral("status"), answered ? QJsonValue(outcome.httpStatus) : QJsonValue() },
        { QStringLiteral("ok"), success },
        { QStringLiteral("outcome"), line },
        { QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) },
    };
    m_console.out(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}
