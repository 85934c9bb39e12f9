#include "BackgroundQueue.h"

BackgroundQueue::BackgroundQueue(int maxInHand)
    : m_maxInHand(maxInHand < 1 ? 1 : maxInHand)
    , m_thread([this] { run(); })
{
}

BackgroundQueue::~BackgroundQueue()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_jobs.clear();
    }
    m_changed.notify_all();
    m_thread.join();
}

void BackgroundQueue::post(std::function<void()> job)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] {
        return m_jobs.size() + (m_running ? 1 : 0) < std::size_t(m_maxInHand);
    });
    m_jobs.push_back(std::move(job));
    lock.unlock();
    m_changed.notify_all();
}

void BackgroundQueue::finish()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_jobs.empty() && !m_running; });
}

void BackgroundQueue::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_stopping)
            return;
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_running = true;
        lock.unlock();
        job();
        job = nullptr; // what the job held goes on this thread, before it counts as done
        lock.lock();
        m_running = false;
        m_changed.notify_all();
    }
}
