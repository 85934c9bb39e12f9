// Prints how long the main window takes from the start of main() to its first paint, and the
// process's peak memory then, next to the same figures for a bare Qt Widgets window and for a
// bare window with one text box; and how long "quorvel --version" runs next to a bare
// QCoreApplication that prints a line. The baselines are programs of their own that link Qt only
// (bare_window.cpp, bare_version.cpp), so a ratio compares Quorvel with a bare Qt program. The
// first text box of any program loads the font database, which costs most of the difference
// between the two bare windows. Each figure comes from fresh processes (the window from this
// program started again with "quorvel"), so no window profits from another's warm caches; the
// programs take turns, so a change in the machine's load falls on all of them alike.
// Usage: bench_startup [OTHER_BENCH_STARTUP OTHER_QUORVEL]

#include "shell/MakerInfo.h"
#include "shell/frmMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QProcess>
#include <QTemporaryDir>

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

int runWindow(int argc, char *argv[], QElapsedTimer &sinceMain)
{
    QApplication app(argc, argv);
    FirstPaint watcher(sinceMain);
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

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One window start: "<ms> <peak KiB>" from the child's own first paint.
bool startWindow(const QString &program, const QStringList &arguments, QList<double> &times,
                 QList<double> &memory)
{
    QProcess child;
    child.start(program, arguments);
    child.waitForFinished(30000);
    const QList<QByteArray> parts = child.readAllStandardOutput().trimmed().split(' ');
    if (parts.size() != 2)
        return false;
    times.append(parts[0].toDouble());
    memory.append(parts[1].toDouble());
    return true;
}

// One whole run of a program that prints a line and ends, timed from outside: start to exit.
void runToEnd(const QString &program, const QStringList &arguments, QList<double> &times)
{
    QElapsedTimer timer;
    timer.start();
    QProcess child;
    child.start(program, arguments);
    if (child.waitForFinished(30000) && child.exitCode() == 0)
        times.append(timer.nsecsElapsed() / 1e6);
}

} // namespace

int main(int argc, char *argv[])
{
    QElapsedTimer sinceMain;
    sinceMain.start();
    if (argc > 1 && QByteArray(argv[1]) == "quorvel")
        return runWindow(argc, argv, sinceMain);

    constexpr int kRuns = 11;
    // To compare with another tree, name its bench_startup and its quorvel: their window and
    // their --version are measured in the same turns instead of this tree's.
    const QString self = QString::fromLocal8Bit(argc > 2 ? argv[1] : argv[0]);
    const QString quorvel =
        argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(QUORVEL_PROGRAM);
    QList<double> bareMs, bareKiB, textMs, textKiB, quorvelMs, quorvelKiB, versionMs, coreMs;
    for (int i = 0; i < kRuns; ++i) {
        startWindow(QStringLiteral(BARE_WINDOW_PROGRAM), QStringList { QStringLiteral("bare") },
                    bareMs, bareKiB);
        startWindow(QStringLiteral(BARE_WINDOW_PROGRAM), {}, textMs, textKiB);
        startWindow(self, { QStringLiteral("quorvel") }, quorvelMs, quorvelKiB);
        runToEnd(quorvel, { QStringLiteral("--version") }, versionMs);
        runToEnd(QStringLiteral(BARE_VERSION_PROGRAM), {}, coreMs);
    }
    const auto ratio = [](double a, double b) {
        return b > 0 ? a / b : 0.0;
    };
    std::printf("first paint after main(), median of %d runs:\n", kRuns);
    std::printf("  bare Qt window:  %7.1f ms, peak memory %6.0f KiB\n", median(bareMs),
                median(bareKiB));
    std::printf("  with a text box: %7.1f ms, peak memory %6.0f KiB\n", median(textMs),
                median(textKiB));
    std::printf("  Quorvel:         %7.1f ms, peak memory %6.0f KiB\n", median(quorvelMs),
                median(quorvelKiB));
    std::printf("  Quorvel / window with a text box: time %.2f, memory %.2f\n",
                ratio(median(quorvelMs), median(textMs)),
                ratio(median(quorvelKiB), median(textKiB)));
    std::printf("start to exit, median of %d runs:\n", kRuns);
    std::printf("  quorvel --version:           %7.1f ms\n", median(versionMs));
    std::printf("  bare QCoreApplication line:  %7.1f ms\n", median(coreMs));
    std::printf("  ratio %.2f\n", ratio(median(versionMs), median(coreMs)));
    return 0;
}
