#include "history/HistoryTableModel.h"
#include "history/SubmissionHistory.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

// What the History window costs on a history of 1,000,000 sent URLs: opening it and showing the
// first screenful, unfiltered and filtered, and saving every row as CSV.
namespace {

constexpr int kRows = 1000000;
constexpr int kBatch = 10000; // one transaction per post, as real runs leave it
const QString kEndpoint = QStringLiteral("https://api.indexnow.org/indexnow");

double ms(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("quorvel.sqlite"));
    {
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
            const int status = (start / kBatch) % 100 == 50 ? 403 : 200;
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
    firstScreen("open, try again later (none): first screenful",
                { {}, HistoryQuery::Answer::TryLater });

    HistoryTableModel model;
    model.open(path, nullptr);
    model.setFilter({});
    QElapsedTimer timer;
    timer.start();
    const SavedFile saved = model.saveCsv(QDir(folder.path()).filePath(QStringLiteral("h.csv")));
    std::printf("%-44s %8.1f ms (%s)\n", "save every row as CSV", ms(timer),
                saved.ok ? "saved" : qPrintable(saved.error));
    return 0;
}
