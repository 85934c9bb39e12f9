// Prints how long the main window takes from the start of main() to its first paint, and the
// process's peak memory then, next to the same figures for a bare Qt Widgets window and for a
// bare window with one text box. The first text box of any program loads the font database,
// which costs most of the difference between the two bare windows. Each figure comes from fresh
// processes (this program started again with "quorvel", "bare" or "text"), so no window
// profits from another's warm caches.

#include "shell/MakerInfo.h"
#include "shell/frmMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

namespace {

// Quits at the first paint of the watched window and prints "<ms> <peak KiB>".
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

int runOnce(int argc, char *argv[], const QByteArray &which, QElapsedTimer &sinceMain)
{
    QApplication app(argc, argv);
    FirstPaint watcher(sinceMain);
    if (which != "quorvel") {
        QWidget window;
        window.resize(542, 446);
        if (which == "text")
            new QLineEdit(QStringLiteral("www.example.org"), &window);
        window.installEventFilter(&watcher);
        window.show();
        return app.exec();
    }
    // As main() does it, but with an empty folder and no product page, so the figure does not
    // depend on this machine's files or network.
    QTemporaryDir folder;
    ShellEnvironment environment;
    environment.catalogue = EngineCatalogue::loadFromFolder(folder.path()).catalogue;
    environment.dataFolders = { folder.path() };
    environment.profileFile = folder.filePath(QStringLiteral("profiles.txt"));
    environment.maker = MakerInfo::builtIn();
    frmMain window(std::move(environment));
    window.installEventFilter(&watcher);
    window.show();
    return app.exec();
}

struct Figures
{
    double medianMs = 0;
    long medianKiB = 0;
};

Figures measure(const QString &program, const QString &which, int runs)
{
    QList<double> times;
    QList<long> memory;
    for (int i = 0; i < runs; ++i) {
        QProcess child;
        child.start(program, { which });
        child.waitForFinished(30000);
        const QList<QByteArray> parts = child.readAllStandardOutput().trimmed().split(' ');
        if (parts.size() != 2)
            continue;
        times.append(parts[0].toDouble());
        memory.append(parts[1].toLong());
    }
    if (times.isEmpty())
        return {};
    std::sort(times.begin(), times.end());
    std::sort(memory.begin(), memory.end());
    return { times[times.size() / 2], memory[memory.size() / 2] };
}

} // namespace

int main(int argc, char *argv[])
{
    QElapsedTimer sinceMain;
    sinceMain.start();
    const QByteArray which = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (which == "bare" || which == "text" || which == "quorvel")
        return runOnce(argc, argv, which, sinceMain);

    constexpr int kRuns = 9;
    const QString self = QString::fromLocal8Bit(argv[0]);
    const Figures bare = measure(self, QStringLiteral("bare"), kRuns);
    const Figures text = measure(self, QStringLiteral("text"), kRuns);
    const Figures quorvel = measure(self, QStringLiteral("quorvel"), kRuns);
    std::printf("first paint after main(), median of %d runs:\n", kRuns);
    std::printf("  bare Qt window: %7.1f ms, peak memory %6ld KiB\n", bare.medianMs,
                bare.medianKiB);
    std::printf("  with a text box:%7.1f ms, peak memory %6ld KiB\n", text.medianMs,
                text.medianKiB);
    std::printf("  Quorvel:        %7.1f ms, peak memory %6ld KiB\n", quorvel.medianMs,
                quorvel.medianKiB);
    return 0;
}
