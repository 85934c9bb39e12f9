// Prints what an engine that never ends its answer costs a run: the peak resident memory of the
// process while the run sends that engine and then a well-behaved one, and how long after the
// first engine's pause the second engine's request reaches its server. Run it in a Release
// build; the goal is a flat memory (under 100 MB) and the second request on time.

#include "net/HiddenBrowser.h"
#include "net/TickClock.h"
#include "submission/EngineCatalogue.h"
#include "submission/SubmissionHost.h"
#include "submission/SubmissionRun.h"
#include "support/EndlessHttpServer.h"
#include "support/LocalHttpServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringListModel>
#include <QTimer>

#include <cstdio>

namespace {

// Stands in for the window during a run: it gives default site details, ignores the progress calls
// and gathers the report text, from which main() takes the line to print.
class ReportHost final : public SubmissionHost
{
public:
    QString report;
    SiteDetails takeSiteDetails() const override { return {}; }
    void setEngineInHand(const QString &) override { }
    void setProgress(float) override { }
    void appendReport(const QString &text) override { report += text; }
};

// The peak resident set since the last reset, in MiB.
double peakResidentMiB()
{
    // The kernel writes the line as a label, padding, a number and a unit. Dropping the six
    // characters of the label and trimming leaves the number as the first word, so 20480 becomes
    // 20.0 MiB. A result of -1 means that the figure could not be read.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

// Writing 5 to clear_refs makes Linux lower the peak to what is resident now. QFile buffers the
// write, but its destructor closes the file, so the value has reached the kernel when this
// returns.
void resetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// One kind of endless answer. The piece is a unit that may follow the head any number of times and
// still fit the format, such as a whole chunk, a whole header line or a whole interim response.
struct Case
{
    const char *name;
    QByteArray head;
    QByteArray piece;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

    // This is 2^40 bytes. The blank line is part of the string, so each head built with it is
    // complete and what follows counts as body. At 64 KiB a piece, it would take 16,777,216 pieces
    // to keep the promise.
    const QByteArray terabyte = "Content-Length: 1099511627776\r\n\r\n";
    const QByteArray filler(64 * 1024, 'x');
    // The cases differ in the part of the answer that does not end: the body, the headers, the
    // interim responses or the status line. The chunk's size line, 4000, is hexadecimal and must
    // match the 0x4000 bytes after it.
    const QList<Case> cases = {
        { "endless chunked body", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
          "4000\r\n" + QByteArray(0x4000, 'x') + "\r\n" },
        { "terabyte Content-Length", "HTTP/1.1 200 OK\r\n" + terabyte, filler },
        { "terabyte error page", "HTTP/1.1 404 Not Found\r\n" + terabyte, filler },
        { "redirect with a terabyte body", "HTTP/1.1 302 Found\r\nLocation: /x\r\n" + terabyte,
          filler },
        { "endless headers", "HTTP/1.1 200 OK\r\n", "X-Filler: " + QByteArray(1000, 'a') + "\r\n" },
        { "endless 100 Continue", QByteArray(), "HTTP/1.1 100 Continue\r\n\r\n" },
        { "endless status line", "HTTP/1.1 200 ", filler },
    };

    for (const Case &test : cases) {
        LocalHttpServer good;
        EndlessHttpServer endless(test.head, test.piece);
        if (!good.listen() || !endless.listen())
            return 1;
        QJsonObject engines;
        for (const EngineEntry &entry : EngineCatalogue::builtIn().entries()) {
            // The engine of check box 11 is pointed at the endless server and all the others at
            // the well-behaved one. The queue below names 11 first and 8 second, so the run meets
            // the endless answer before the good one.
            const bool first = entry.checkBox == 11;
            engines.insert(
                entry.engineId,
                QJsonObject { { QStringLiteral("host"), first ? endless.host() : good.host() } });
        }
        const EngineCatalogue catalogue =
            EngineCatalogue::withOverrides(
                QJsonDocument(QJsonObject { { QStringLiteral("engines"), engines } }).toJson(), {})
                .catalogue;

        ReportHost host;
        HiddenBrowser browser;
        QStringListModel queue(
            { catalogue.byCheckBox(11)->displayLabel, catalogue.byCheckBox(8)->displayLabel });
        SubmissionRun run(catalogue, browser, TickClock::system(), queue, host);

        // Not valid until start() is called, which the handlers below use to tell whether the
        // first engine has been reported. The second engine's report must not restart it.
        QElapsedTimer sinceFirstReport;
        qint64 delay = -1;
        QObject::connect(&run, &SubmissionRun::engineReported, &app, [&] {
            if (!sinceFirstReport.isValid())
                sinceFirstReport.start();
        });
        // Looks at the good server's requests every millisecond, so the delay is known to about
        // that precision. The first value found stays, because delay is then no longer negative.
        QTimer look;
        look.setInterval(1);
        QObject::connect(&look, &QTimer::timeout, &app, [&] {
            if (delay < 0 && !good.requestLines().isEmpty() && sinceFirstReport.isValid())
                delay = sinceFirstReport.elapsed();
        });
        QObject::connect(&run, &SubmissionRun::runningChanged, &app, [&app](bool running) {
            if (!running)
                app.quit();
        });
        // Comes after the servers and the run are set up and just before the start, so that the
        // peak of an earlier case does not count for this one.
        resetPeakResident();
        look.start();
        run.start();
        app.exec();
        const double peak = peakResidentMiB();
        // Takes the second line of the report, counting from 0: "a", "b" and "c" joined by line
        // ends would give "b".
        const QString first = host.report.section(QLatin1String("\r\n"), 1, 1);
        std::printf("%-30s peak resident %6.1f MiB, next request %s, reported \"%s\"\n", test.name,
                    peak,
                    delay < 0 ? "never sent"
                              : qPrintable(QStringLiteral("%1 ms after the pause").arg(delay)),
                    qPrintable(first));
        std::fflush(stdout);
    }
    return 0;
}
