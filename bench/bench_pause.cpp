// Prints what one engine's five-second pause costs: its wall time and the CPU time the process
// spends meanwhile. The pause waits on the event loop instead of spinning, so the CPU share
// should stay far below one core.

#include "net/HiddenBrowser.h"
#include "net/TickClock.h"
#include "submission/EngineCatalogue.h"
#include "submission/SubmissionHost.h"
#include "submission/SubmissionRun.h"
#include "support/LocalHttpServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringListModel>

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

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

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
    const qint64 elapsed = wall.elapsed();

    std::printf("one engine's pause: wall %lld ms, CPU %.1f ms (%.2f%% of one core)\n",
                static_cast<long long>(elapsed), cpu, 100.0 * cpu / double(elapsed));
    return 0;
}
