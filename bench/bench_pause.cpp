// Prints what one engine's five-second pause costs: its wall time and the CPU time the process
// spends meanwhile, first for the run alone, then for the run in the main window with its moving
// bar on show. The pause waits on the event loop instead of spinning, so the CPU share should
// stay far below one core. Run under a display with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 (as
// `scripts/dev.sh bench` does), the window's figure includes the accessibility bridge that every
// screen-reader user has on: each value the bar shows is a message on its bus.

#include "net/HiddenBrowser.h"
#include "net/TickClock.h"
#include "shell/frmMain.h"
#include "submission/EngineCatalogue.h"
#include "submission/SubmissionHost.h"
#include "submission/SubmissionRun.h"
#include "support/LocalHttpServer.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QStringListModel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>

namespace {

class QuietHost final : public SubmissionHost
{
public:
    SiteDetails takeSiteDetails() const override { return {}; }
    void setEngineInHand(const QString &) override { }
    void setProgress(float) override { }
    void appendReport(const QString &) override { }
};

double cpuMilliseconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &t) {
        return t.tv_sec * 1000.0 + t.tv_usec / 1000.0;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

void printFigures(const char *what, qint64 wallMs, double cpuMs)
{
    std::printf("%s: wall %lld ms, CPU %.1f ms (%.2f%% of one core)\n", what,
                static_cast<long long>(wallMs), cpuMs, 100.0 * cpuMs / double(wallMs));
}

// One engine sent from the main window, its page "Submit" on show.
void measureWindow(QApplication &app, const EngineCatalogue &catalogue)
{
    QTemporaryDir folder;
    ShellEnvironment environment;
    environment.catalogue = catalogue;
    environment.dataFolders = { folder.path() };
    environment.profileFile = folder.filePath(QStringLiteral("profiles.txt"));
    frmMain window(std::move(environment));
    window.show();
    window.findChild<QLineEdit *>(QStringLiteral("txtURL"))->setText(QStringLiteral("example.org"));
    window.findChild<QLineEdit *>(QStringLiteral("txtMail"))->setText(QStringLiteral("a@b.org"));
    window.findChild<QCheckBox *>(QStringLiteral("Check11"))->setChecked(true);
    window.findChild<QTabWidget *>(QStringLiteral("SSTab1"))->setCurrentIndex(frmMain::SubmitPage);
    // Let the window come up and settle before the measurement starts. exit() rather than quit(),
    // which would close the window and have it offer to save the site details.
    QTimer::singleShot(1000, &app, [] { QCoreApplication::exit(0); });
    app.exec();

    auto *run = window.findChild<SubmissionRun *>();
    QObject::connect(run, &SubmissionRun::runningChanged, &app, [](bool running) {
        if (!running)
            QCoreApplication::exit(0);
    });
    QElapsedTimer wall;
    const double cpuBefore = cpuMilliseconds();
    wall.start();
    window.findChild<QPushButton *>(QStringLiteral("Command1"))->click();
    app.exec();
    const double cpu = cpuMilliseconds() - cpuBefore;
    const QString what =
        QStringLiteral("one engine's pause in the window (platform %1, "
                       "accessibility %2)")
            .arg(QGuiApplication::platformName(),
                 QAccessible::isActive() ? QStringLiteral("on") : QStringLiteral("off"));
    printFigures(qPrintable(what), wall.elapsed(), cpu);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);

    // An engine that never answers, so the whole pause is spent waiting.
    LocalHttpServer server;
    server.setMode(LocalHttpServer::Mode::Silent);
    if (!server.listen())
        return 1;
    const QByteArray json =
        QJsonDocument(
            QJsonObject {
                { QStringLiteral("engines"),
                  QJsonObject { { QStringLiteral("Google"),
                                  QJsonObject { { QStringLiteral("host"), server.host() } } } } } })
            .toJson();
    const EngineCatalogue catalogue = EngineCatalogue::withOverrides(json, {}).catalogue;

    QuietHost host;
    HiddenBrowser browser;
    QStringListModel queue({ catalogue.byCheckBox(11)->displayLabel });
    SubmissionRun run(catalogue, browser, TickClock::system(), queue, host);

    QElapsedTimer wall;
    const double cpuBefore = cpuMilliseconds();
    wall.start();
    QObject::connect(&run, &SubmissionRun::runningChanged, &app, [&app](bool running) {
        if (!running)
            app.quit();
    });
    run.start();
    app.exec();
    const double cpu = cpuMilliseconds() - cpuBefore;
    printFigures("one engine's pause", wall.elapsed(), cpu);
    std::fflush(stdout);

    measureWindow(app, catalogue);
    return 0;
}
