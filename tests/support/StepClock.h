#pragma once

#include "net/TickClock.h"

// A tick count that the test controls: it starts where the test wants (just before the wrap, for
// instance) and moves on by `step` milliseconds at every reading, so a five-second pause passes in
// a few dozen readings instead of five seconds.
class StepClock final : public TickClock
{
public:
    explicit StepClock(quint32 start = 0, quint32 step = 0)
        : m_now(start)
        , m_step(step)
    { }

    quint32 tickCount() const override
    {
        const quint32 now = m_now;
        m_now += m_step;
        return now;
    }

    void setStep(quint32 step) { m_step = step; }
    void advance(quint32 ms) { m_now += ms; }
    quint32 now() const { return m_now; }

private:
    mutable quint32 m_now;
    quint32 m_step;
};
