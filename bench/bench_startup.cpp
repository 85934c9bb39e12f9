// Prints how long the main window takes to its first paint, from starting its process (timed
// from outside, so the dynamic loader's work counts) and from main(), and the process's peak
// memory then, next to the same figures for a bare Qt Widgets window and for a bare window with
// one text box; and how long "quorvel --version" runs next to a bare QCoreApplication that prints
// a line. The baselines are programs of their own that link Qt only (bare_window.cpp,
// bare_version.cpp), so a ratio compares Quorvel with a bare Qt program. The first text box of
// any program loads the font database, which costs most of the difference between the two bare
// windows. Each figure comes from fresh processes (the window from this program started again
// with "quorvel"), so no window profits from another's warm caches; the programs take turns, so
// a change in the machine's load falls on all of them alike.
// Usage: bench_startup [OTHER_BENCH_STARTUP OTHER_QUORVEL]

#include "FirstPaint.h"
#include "shell/ApplicationSetup.h"
#include "shell/MakerInfo.h"
#include "shell/frmMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

int runWindow(int argc, char *argv[], QElapsedTimer &sinceMain)
{
    QApplication app(argc, argv);
    setUpApplication();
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

// One window start. The child prints "<ms since main()> <peak KiB>" at its first paint; the
// time from starting the process to reading that line is measured here, so it counts what
// happens before main(): mapping and linking the shared libraries.
bool startWindow(const QString &program, const QStringList &arguments, QList<double> &times,
                 QList<double> &sinceMain, QList<double> &memory)
{
    QElapsedTimer timer;
    timer.start();
    QProcess child;
    child.start(program, arguments);
    while (!child.canReadLine() && child.waitForReadyRead(30000)) { }
    const double ms = timer.nsecsElapsed() / 1e6;
    const QList<QByteArray> parts = child.readLine().trimmed().split(' ');
    child.waitForFinished(30000);
    if (parts.size() != 2)
        return false;
    times.append(ms);
    sinceMain.append(parts[0].toDouble());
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
    QList<double> bareMs, bareMain, bareKiB, textMs, textMain, textKiB, quorvelMs, quorvelMain,
        quorvelKiB, versionMs, coreMs;
    for (int i = 0; i < kRuns; ++i) {
        startWindow(QStringLiteral(BARE_WINDOW_PROGRAM), QStringList { QStringLiteral("bare") },
                    bareMs, bareMain, bareKiB);
        startWindow(QStringLiteral(BARE_WINDOW_PROGRAM), {}, textMs, textMain, textKiB);
        startWindow(self, { QStringLiteral("quorvel") }, quorvelMs, quorvelMain, quorvelKiB);
        runToEnd(quorvel, { QStringLiteral("--version") }, versionMs);
        runToEnd(QStringLiteral(BARE_VERSION_PROGRAM), {}, coreMs);
    }
    const auto ratio = [](double a, double b) {
        return b > 0 ? a / b : 0.0;
    };
    std::printf("window start to first paint, median of %d runs: from starting the process "
                "(from main()), peak memory\n",
                kRuns);
    const auto line = [&](const char *name, const QList<double> &ms, const QList<double> &main,
                          const QList<double> &kib) {
        std::printf("  %-16s %7.1f ms (%6.1f ms), peak memory %6.0f KiB\n", name, median(ms),
                    median(main), median(kib));
    };
    line("bare Qt window:", bareMs, bareMain, bareKiB);
    line("with a text box:", textMs, textMain, textKiB);
    line("Quorvel:", quorvelMs, quorvelMain, quorvelKiB);
    std::printf("  Quorvel / window with a text box: time %.2f (from main() %.2f), memory %.2f\n",
                ratio(median(quorvelMs), median(textMs)),
                ratio(median(quorvelMain), median(textMain)),
                ratio(median(quorvelKiB), median(textKiB)));
    std::printf("start to exit, median of %d runs:\n", kRuns);
    std::printf("  quorvel --version:           %7.1f ms\n", median(versionMs));
    std::printf("  bare QCoreApplication line:  %7.1f ms\n", median(coreMs));
    std::printf("  ratio %.2f\n", ratio(median(versionMs), median(coreMs)));
    return 0;
}
