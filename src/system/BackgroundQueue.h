#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Runs jobs on a thread of its own, one at a time, in the order they were handed over, so that
// a caller can go on with the next piece of work meanwhile: the command cleans one sitemap's
// URLs here while the next sitemap is read on the main thread.
//
// At most `maxInHand` jobs are handed over and not done at once; post() waits for room, so that
// a reader faster than the work it hands over does not pile up sitemaps in memory. A job must not
// post to its own queue. Whatever a job touches belongs to it until finish() returned.
class BackgroundQueue
{
public:
    explicit BackgroundQueue(int maxInHand = 2);
    // Jobs not yet started are dropped; the running one ends first.
    ~BackgroundQueue();
    BackgroundQueue(const BackgroundQueue &) = delete;
    BackgroundQueue &operator=(const BackgroundQueue &) = delete;

    void post(std::function<void()> job);
    // Returns once every job handed over has run; the caller then sees all they did.
    void finish();

private:
    void run();

    const int m_maxInHand;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_jobs;
    bool m_running = false; // a job is out of the queue and running
    bool m_stopping = false;
    std::thread m_thread; // last: it starts once everything above is in place
};
