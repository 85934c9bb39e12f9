#pragma once

#include <QtGlobal>

// Milliseconds since the system started, as a 32-bit count that wraps after about 49.7 days.
// Whoever measures a span takes the unsigned difference of two readings, which is right across
// the wrap too.
class TickClock
{
public:
    virtual ~TickClock() = default;
    virtual quint32 tickCount() const = 0;

    static TickClock &system();
};

inline quint32 ticksBetween(quint32 start, quint32 now)
{
    return now - start;
}
