#pragma once

// The start-up benchmarks' window side: quits at the first paint of the watched window and
// prints "<ms since main()> <peak resident KiB>". bench_startup also times the whole start from
// outside, from starting the process to reading that line, which counts the dynamic loader's
// work that main() never sees.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <sys/resource.h>

#include <cstdio>

class FirstPaint : public QObject
{
public:
    explicit FirstPaint(const QElapsedTimer &sinceMain)
        : m_sinceMain(sinceMain)
    { }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_done) {
            m_done = true;
            const double ms = m_sinceMain.nsecsElapsed() / 1e6;
            rusage usage {};
            getrusage(RUSAGE_SELF, &usage);
            std::printf("%.2f %ld\n", ms, usage.ru_maxrss);
            std::fflush(stdout);
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const QElapsedTimer &m_sinceMain;
    bool m_done = false;
};
