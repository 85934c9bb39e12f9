/*
 * Builds a history of the same hosts, statuses and times twice, first in an SQLite file through
 * recordBatch() and then on a PostgreSQL server with one INSERT, and runs the window's table model
 * over each. Opening is timed with a new model for each filter, up to the reading of the first
 * cell; saving is timed on a model that is already open. The objects that fill a history are gone
 * before the first model opens it. The server part comes last and prints a reason when it has to
 * be skipped, which leaves the exit code at 0.
 */
#include "history/HistoryTableModel.h"
#include "history/SubmissionHistory.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

// What the History window costs on a history of 1,000,000 sent URLs: opening it and showing the
// first screenful, unfiltered and filtered, and saving every row as CSV; then the same rows on a
// PostgreSQL server, where what counts is also how much of the table the window holds.
namespace {

constexpr int kRows = 1000000;
constexpr int kBatch = 10000; // one transaction per post, as real runs leave it
const QString kEndpoint = QStringLiteral("https://api.indexnow.org/indexnow");

double ms(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

// The process's resident memory now, in KiB; the peak would also count the SQLite part above.
long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Parses a line such as "VmRSS: 20480 kB" into 20480. A result of -1 means that the file could
    // not be opened or has no such line.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// A throwaway server of its own, as the tests have one (tests/support/pg-server.sh).
class Server
{
public:
    // Blocks until the script has ended, for two minutes at most. The script's error output goes
    // straight to the terminal, so a failed start explains itself there.
    explicit Server(const QString &folder)
        : m_folder(folder)
    {
        QProcess start;
        start.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        start.start(QStringLiteral(PG_SERVER_SCRIPT), { QStringLiteral("start"), m_folder });
        // waitForFinished() is false when the script could not be started or ran out of time, and
        // the exit code is then not looked at. A crash does not count as a start either.
        m_up = start.waitForFinished(120000) && start.exitStatus() == QProcess::NormalExit
            && start.exitCode() == 0;
    }
    // Stops without asking m_up, so that a start that failed halfway is cleaned up as well.
    ~Server()
    {
        QProcess::execute(QStringLiteral(PG_SERVER_SCRIPT), { QStringLiteral("stop"), m_folder });
    }
    bool isUp() const { return m_up; }

private:
    QString m_folder;
    bool m_up = false;
};

void benchServer()
{
    // Asked before anything is created, so that a machine without the driver does not wait for a
    // server to start.
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        std::printf("server: skipped, Qt's PostgreSQL driver is not installed\n");
        return;
    }
    // Under /tmp: the socket's path must stay short, and the server's user must reach it.
    QTemporaryDir folder(QStringLiteral("/tmp/quorvel-bench-pg-XXXXXX"));
    // Declared after the folder and so destroyed before it: the server is stopped while its files
    // still exist. Every return below relies on this order.
    Server server(folder.path());
    if (!server.isUp()) {
        std::printf("server: skipped, no PostgreSQL server could be started (initdb and pg_ctl "
                    "come with the postgresql package)\n");
        return;
    }
    HistoryLocation location;
    location.kind = HistoryLocation::Kind::PostgreSql;
    // For libpq, a host that starts with a slash is the directory of a Unix socket, so no TCP port
    // is involved.
    location.host = folder.path();
    location.user = QStringLiteral("postgres");
    location.database = QStringLiteral("postgres");
    {
        // The inner block closes this connection before the measurements. The query, declared
        // after the history, is destroyed before the connection it uses.
        SubmissionHistory history(location);
        if (!history.isOpen()) {
            std::printf("server: skipped, %s\n", qPrintable(history.error()));
            return;
        }
        // The rows as bench's SQLite history has them, written by the server itself: sending
        // them through recordBatch() would time the client, not the window.
        QSqlQuery fill(history.database());
        // The integer division n / 10,000 gives the number of the post a row belongs to. Row
        // 505,000 is in post 50, so it gets other.example, status 403 and a time 500,000 seconds
        // after the start, just as the SQLite loop in main() would give it. The casts tell the
        // server the types of the bound values.
        fill.prepare(QStringLiteral(
            "INSERT INTO sent_urls (url, host, endpoint, status, sent_at)"
            " SELECT 'https://www.example.org/page-' || n || '.html',"
            " CASE WHEN (n / ?) % 10 = 0 THEN 'other.example' ELSE 'www.example.org' END,"
            " CAST(? AS TEXT), CASE WHEN (n / ?) % 100 = 50 THEN 403 ELSE 200 END,"
            " CAST(? AS BIGINT) + CAST(n / ? AS BIGINT) * ? * 1000"
            " FROM generate_series(0, ?) AS n"));
        const qint64 start =
            QDateTime(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
        // The values are positional and must stay in the order of the question marks above.
        // generate_series() includes its upper end, so the last value is kRows - 1.
        for (const QVariant &value :
             { QVariant(kBatch), QVariant(kEndpoint), QVariant(kBatch), QVariant(start),
               QVariant(kBatch), QVariant(kBatch), QVariant(kRows - 1) })
            fill.addBindValue(value);
        // After a bulk insert, ANALYZE gives the query planner current statistics at once instead
        // of whenever the server gets to it. It is not run if the insert fails, so lastError()
        // belongs to the statement that failed.
        if (!fill.exec() || !fill.exec(QStringLiteral("ANALYZE sent_urls"))) {
            std::printf("server: skipped, %s\n", qPrintable(fill.lastError().text()));
            return;
        }
    }
    std::printf("server history of %d rows\n", kRows);

    // Each call has a model of its own, so no filter profits from rows another one fetched. The
    // memory is read before the model exists and again while it is still alive, and the difference
    // is what the open window holds.
    const auto firstScreen = [&](const char *what, const HistoryQuery &query) {
        const long before = residentKiB();
        QElapsedTimer timer;
        timer.start();
        HistoryTableModel model;
        QString error;
        if (!model.open(location, &error) || !model.setFilter(query, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return;
        }
        const QString first = model.index(0, HistoryTableModel::UrlColumn).data().toString();
        // Stored before printing, so that reading the memory figure from /proc is not part of the
        // time.
        const double took = ms(timer);
        std::printf("%-44s %8.1f ms, %7ld KiB held (%d rows fetched, first %s)\n", what, took,
                    residentKiB() - before, model.rowCount(), qPrintable(first));
    };
    firstScreen("server, every row: first screenful", {});
    firstScreen("server, site other.example: first screenful",
                { QStringLiteral("other.example"), HistoryQuery::Answer::Any });
    firstScreen("server, rejected: first screenful", { {}, HistoryQuery::Answer::Rejected });

    // Opened and filtered before the timer and the first memory reading, so both figures cover
    // just the save.
    HistoryTableModel model;
    model.open(location, nullptr);
    model.setFilter({});
    const long before = residentKiB();
    QElapsedTimer timer;
    timer.start();
    const SavedFile saved = model.saveCsv(QDir(folder.path()).filePath(QStringLiteral("h.csv")));
    std::printf("%-44s %8.1f ms, %7ld KiB more (%s)\n", "server, save every row as CSV", ms(timer),
                residentKiB() - before, saved.ok ? "saved" : qPrintable(saved.error));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("quorvel.sqlite"));
    {
        // The block closes the writing connection before the first model opens the file.
        SubmissionHistory history(path);
        if (!history.isOpen())
            return 1;
        const QDateTime sentAt(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC);
        for (int start = 0; start < kRows; start += kBatch) {
            QList<AnnouncedUrl> batch;
            for (int n = start; n < start + kBatch; ++n)
                batch.append({ QStringLiteral("https://www.example.org/page-%1.html").arg(n), {} });
            // Every tenth post went to another site; one post in a hundred was rejected.
            const QString host = (start / kBatch) % 10 == 0 ? QStringLiteral("other.example")
                                                            : QStringLiteral("www.example.org");
            // Of the 100 posts, ten go to other.example (0, 10, up to 90) and one is rejected
            // (50). That makes 100,000 rows for the site filter and 10,000 for the rejected one,
            // all of the latter at other.example.
            const int status = (start / kBatch) % 100 == 50 ? 403 : 200;
            // Each post is dated 10,000 seconds after the one before it, so the posts have
            // distinct times, spread over about eleven days.
            if (!history.recordBatch(kEndpoint, host, batch, status, sentAt.addSecs(start)))
                return 1;
        }
    }
    std::printf("history of %d rows\n", kRows);

    const auto firstScreen = [&](const char *what, const HistoryQuery &query) {
        QElapsedTimer timer;
        timer.start();
        HistoryTableModel model;
        QString error;
        if (!model.open(path, &error) || !model.setFilter(query, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return;
        }
        const QString first = model.index(0, HistoryTableModel::UrlColumn).data().toString();
        std::printf("%-44s %8.1f ms (%d rows fetched, first %s)\n", what, ms(timer),
                    model.rowCount(), qPrintable(first));
    };
    firstScreen("open, every row: first screenful", {});
    firstScreen("open, site other.example: first screenful",
                { QStringLiteral("other.example"), HistoryQuery::Answer::Any });
    firstScreen("open, rejected: first screenful", { {}, HistoryQuery::Answer::Rejected });
    // The rows written have status 200 or 403 and no other, so this measures a filter that is
    // expected to find nothing.
    firstScreen("open, try again later (none): first screenful",
                { {}, HistoryQuery::Answer::TryLater });

    {
        HistoryTableModel model;
        model.open(path, nullptr);
        model.setFilter({});
        QElapsedTimer timer;
        timer.start();
        const SavedFile saved =
            model.saveCsv(QDir(folder.path()).filePath(QStringLiteral("h.csv")));
        std::printf("%-44s %8.1f ms (%s)\n", "save every row as CSV", ms(timer),
                    saved.ok ? "saved" : qPrintable(saved.error));
    }

    benchServer();
    return 0;
}
