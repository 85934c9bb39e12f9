#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>

class TickClock;

// URL Inspection's limits per property: 2,000 inspections a day and 600 a minute. The day's
// count is kept in the history (so two runs on one day add up); the minute is paced here, by the
// program's tick clock, so that a long run never meets the minute limit at all.
class InspectionQuota
{
public:
    static constexpr int kPerDay = 2000;
    static constexpr int kPerMinute = 600;
    static constexpr quint32 kMinuteMs = 60'000;

    // Google's daily quotas start again at midnight Pacific time; the count follows that day.
    static QDate quotaDay(const QDateTime &utc);

    // What is left of the day for a property that used `usedToday`.
    static int leftToday(int usedToday) { return usedToday >= kPerDay ? 0 : kPerDay - usedToday; }

    explicit InspectionQuota(TickClock &clock);

    // Milliseconds to wait before the next inspection keeps within the minute limit; 0 for now.
    quint32 waitMs() const;
    // One inspection was sent now.
    void sent();

private:
    TickClock &m_clock;
    QList<quint32> m_sentTicks; // the sends of the last minute, oldest first
};
