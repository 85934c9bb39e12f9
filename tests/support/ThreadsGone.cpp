// Linked into every test program. Qt 6.4's test runner watches each test function from a thread
// of its own (a QThread), and that thread frees its thread data itself, in the very last step of
// its exit, after the test runner has already stopped waiting for it. On a loaded machine the
// process can reach the leak check at exit before that step, and the thread data is reported as
// leaked though nothing of ours holds it. This object's destructor runs after main() returns and
// before the leak check, and waits (for a bounded time) until the process has one thread left.

#include <QDir>

#include <chrono>
#include <thread>

namespace {

struct WaitForOtherThreads
{
    ~WaitForOtherThreads()
    {
        using namespace std::chrono_literals;
        // A thread that has returned is gone within microseconds once it gets a core; ten
        // seconds only matters for one that never ends, and the test's own result stands then.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        const QDir tasks(QStringLiteral("/proc/self/task"));
        while (tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() > 1
               && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
    }
};

const WaitForOtherThreads waitForOtherThreads;

} // namespace
