/*
 * Times three stages on one history in a temporary folder and prints a line for each: filling it,
 * checking a list against it, and claiming and settling what is left to send. Each stage feeds the
 * next, since the check depends on the rows recorded before it and the claims take the list that
 * the check returns. A call that fails, or a check that finds another number of unchanged URLs
 * than expected, ends the program with 1 before any figure is printed.
 */
#include "history/SubmissionHistory.h"
#include "indexnow/IndexNowClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

// Checks a list of 1,000,000 URLs against a history that already holds 1,000,000 received ones
// (half of the list is in it), as a run does before its posts; then does for the half to send
// what a run does around each post of 10,000: claim, look again, and settle into the record.
namespace {

constexpr int kHistoryUrls = 1000000;
constexpr int kListUrls = 1000000;
const QString kEndpoint = QStringLiteral("https://api.indexnow.org/indexnow");

// The same number gives the same URL, which is how the list can meet the history again. The page
// number keeps the URLs distinct; 100, for example, gives section-3/page-100.
QString urlOf(int n)
{
    return QStringLiteral("https://www.example.org/section-%1/page-%2.html").arg(n % 97).arg(n);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("quorvel.sqlite"));
    SubmissionHistory history(path);
    if (!history.isOpen()) {
        std::fprintf(stderr, "%s\n", qPrintable(history.error()));
        return 1;
    }

    const QDateTime sentAt(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC);
    QElapsedTimer timer;
    timer.start();
    // As real runs leave it: one transaction per post of 10,000.
    for (int start = 0; start < kHistoryUrls; start += IndexNowClient::kMaxUrlsPerPost) {
        QList<AnnouncedUrl> batch;
        // Writes a full batch each time, so kHistoryUrls must be a multiple of the post size or
        // more rows than that would be recorded.
        for (int n = start; n < start + IndexNowClient::kMaxUrlsPerPost; ++n)
            batch.append({ urlOf(n), sentAt.addDays(-1) });
        if (!history.recordBatch(kEndpoint, QStringLiteral("www.example.org"), batch, 200, sentAt))
            return 1;
    }
    const double fillMs = timer.nsecsElapsed() / 1e6;

    // Half already received and unchanged, half new.
    QList<AnnouncedUrl> list;
    list.reserve(kListUrls);
    // Covers 500,000 to 1,499,999. The first half of that range is in the history, which ends at
    // 999,999. The list is built before the timer restarts, so it costs the check nothing.
    for (int n = kHistoryUrls / 2; n < kHistoryUrls / 2 + kListUrls; ++n)
        list.append({ urlOf(n), sentAt.addDays(-1) });

    timer.restart();
    const SubmissionHistory::Filtered filtered =
        history.filter(kEndpoint, list, sentAt.addDays(1), false);
    const double filterMs = timer.nsecsElapsed() / 1e6;
    // With another count, the times would be those of different work and could not be compared
    // between runs.
    if (!filtered.error.isEmpty() || filtered.unchanged != kHistoryUrls / 2)
        return 1;

    timer.restart();
    const QString runId = QStringLiteral("bench-run");
    qsizetype claimedTotal = 0;
    for (qsizetype start = 0; start < filtered.toSend.size();
         start += IndexNowClient::kMaxUrlsPerPost) {
        const QList<AnnouncedUrl> batch =
            filtered.toSend.toList(start, IndexNowClient::kMaxUrlsPerPost);
        QList<AnnouncedUrl> claimed;
        int elsewhere = 0;
        if (!history.claim(kEndpoint, batch, runId, sentAt.addDays(1), &claimed, &elsewhere))
            return 1;
        // Looks again at just the URLs that were claimed, and what this second look leaves is what
        // gets settled and counted.
        const SubmissionHistory::Filtered again =
            history.filter(kEndpoint, claimed, sentAt.addDays(1), false);
        if (!again.error.isEmpty()
            || !history.settleClaims(kEndpoint, QStringLiteral("www.example.org"),
                                     again.toSend.toList(), runId, 200, sentAt.addDays(1)))
            return 1;
        claimedTotal += again.toSend.size();
    }
    const double claimMs = timer.nsecsElapsed() / 1e6;

    std::printf("history: record %d URLs in posts of %d: %.0f ms\n", kHistoryUrls,
                IndexNowClient::kMaxUrlsPerPost, fillMs);
    std::printf("history: check %d URLs against %d sent: %.0f ms (%lld to send, %d left out)\n",
                kListUrls, kHistoryUrls, filterMs, static_cast<long long>(filtered.toSend.size()),
                filtered.unchanged);
    // The time per post is scaled by URLs: 500,000 URLs in 5,000 ms would be 100 ms for each
    // 10,000. The lower bound of 1 keeps the division defined when nothing was claimed.
    std::printf("history: claim, check again and settle %lld URLs in posts of %d: %.0f ms "
                "(%.1f ms a post)\n",
                static_cast<long long>(claimedTotal), IndexNowClient::kMaxUrlsPerPost, claimMs,
                claimMs * IndexNowClient::kMaxUrlsPerPost / std::max<qsizetype>(1, claimedTotal));
    return 0;
}
