#include "TickClock.h"

#include <chrono>

namespace {

class SystemTickClock final : public TickClock
{
public:
    quint32 tickCount() const override
    {
        // The steady clock counts from boot; keeping its low 32 bits gives the wrapping count.
        using namespace std::chrono;
        const auto sinceBoot = duration_cast<milliseconds>(steady_clock::now().time_since_epoch());
        return static_cast<quint32>(sinceBoot.count());
    }
};

} // namespace

TickClock &TickClock::system()
{
    static SystemTickClock clock;
    return clock;
}
