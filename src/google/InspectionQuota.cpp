#include "InspectionQuota.h"

#include "net/TickClock.h"

#include <QTimeZone>

QDate InspectionQuota::quotaDay(const QDateTime &utc)
{
    static const QTimeZone pacific(QByteArrayLiteral("America/Los_Angeles"));
    // Without time zone data the day of UTC minus eight hours is within an hour of it.
    return pacific.isValid() ? utc.toTimeZone(pacific).date() : utc.addSecs(-8 * 3600).date();
}

InspectionQuota::InspectionQuota(TickClock &clock)
    : m_clock(clock)
{ }

quint32 InspectionQuota::waitMs() const
{
    const quint32 now = m_clock.tickCount();
    qsizetype inWindow = 0;
    for (const quint32 tick : m_sentTicks) {
        if (ticksBetween(tick, now) < kMinuteMs)
            ++inWindow;
    }
    if (inWindow < kPerMinute)
        return 0;
    // The oldest send still in the window has to leave it.
    const quint32 oldest = m_sentTicks.at(m_sentTicks.size() - inWindow);
    return kMinuteMs - ticksBetween(oldest, now);
}

void InspectionQuota::sent()
{
    const quint32 now = m_clock.tickCount();
    m_sentTicks.append(now);
    while (!m_sentTicks.isEmpty() && ticksBetween(m_sentTicks.first(), now) >= kMinuteMs)
        m_sentTicks.removeFirst();
}
