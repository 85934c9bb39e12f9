#include "system/BackgroundQueue.h"

#include <QTest>

#include <atomic>
#include <semaphore>
#include <thread>
#include <vector>

class tst_BackgroundQueue : public QObject
{
    Q_OBJECT

private slots:
    void runsJobsInOrderOffTheCallersThread();
    void postWaitsWhileTheQueueIsFull();
};

void tst_BackgroundQueue::runsJobsInOrderOffTheCallersThread()
{
    std::vector<int> done;
    std::vector<std::thread::id> threads;
    BackgroundQueue queue(3);
    for (int i = 0; i < 200; ++i) {
        queue.post([&done, &threads, i] {
            done.push_back(i);
            threads.push_back(std::this_thread::get_id());
        });
    }
    queue.finish();
    QCOMPARE(done.size(), size_t(200));
    for (int i = 0; i < 200; ++i) {
        QCOMPARE(done[size_t(i)], i);
        QVERIFY(threads[size_t(i)] != std::this_thread::get_id());
    }
    // The queue takes more work after finish().
    queue.post([&done] { done.push_back(200); });
    queue.finish();
    QCOMPARE(done.back(), 200);
}

void tst_BackgroundQueue::postWaitsWhileTheQueueIsFull()
{
    std::binary_semaphore firstMayEnd(0);
    std::vector<int> done;
    BackgroundQueue queue(2);
    queue.post([&] {
        firstMayEnd.acquire();
        done.push_back(1);
    });
    // The first job runs or waits to, the second waits beside it: a third post has no room
    // until the first is done.
    std::atomic<int> posted = 0;
    std::thread poster([&] {
        queue.post([&done] { done.push_back(2); });
        ++posted;
        queue.post([&done] { done.push_back(3); });
        ++posted;
    });
    // Not a time that must be met: a third job let in meanwhile would show here on any machine.
    QTest::qWait(200);
    QCOMPARE(posted.load(), 1);
    firstMayEnd.release();
    poster.join();
    queue.finish();
    QCOMPARE(posted.load(), 2);
    QCOMPARE(done, (std::vector<int> { 1, 2, 3 }));
}

QTEST_GUILESS_MAIN(tst_BackgroundQueue)
#include "tst_backgroundqueue.moc"
