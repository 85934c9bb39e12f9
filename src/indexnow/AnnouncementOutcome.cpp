/*
 * Boils the results of a run's posts down to one verdict and its two texts. A single pass adds up
 * the received URLs and remembers the first post of each kind of failure; an ordered chain of
 * cases then picks the verdict, so the order of its branches is the order of precedence.
 */
#include "AnnouncementOutcome.h"

#include <QCoreApplication>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("AnnouncementOutcome", text);
}

// Asked only about posts that were not received, so whatever is not temporary, a 404 for instance,
// counts as a rejection.
bool isTemporary(const BatchResult &result)
{
    // No HTTP answer at all (refused, lost, timed out) is as temporary as a busy engine.
    return result.status == 0 || result.status == 429
        || (result.status >= 500 && result.status <= 599);
}

// The engine's words without the verdict that the status line puts first.
QString engineWords(const QString &answerText)
{
    // The prefixes are compared in translated form and at most one is removed: "Rejected: bad key"
    // becomes "bad key", since the sentence around it already says "Rejected by".
    for (const QString &verdict : { tr("Rejected: "), tr("Failed: ") }) {
        if (answerText.startsWith(verdict))
            return answerText.mid(verdict.size());
    }
    return answerText;
}

} // namespace

AnnouncementOutcome AnnouncementOutcome::of(const QList<BatchResult> &results, qint64 total,
                                            bool cancelled)
{
    AnnouncementOutcome outcome;
    outcome.total = total;
    // Both point into `results` and are used only within this call.
    const BatchResult *rejected = nullptr;
    const BatchResult *temporary = nullptr;
    for (const BatchResult &result : results) {
        // Counted per post, so a URL that two engines received counts twice.
        if (result.received)
            outcome.received += result.urlCount;
        else if (!isTemporary(result) && !rejected)
            rejected = &result;
        else if (isTemporary(result) && !temporary)
            temporary = &result;
    }
    // If a post of 10000 URLs is received and one of 500 meets 503, this reads "10000 of 10500
    // URLs received" and the verdict is TryLater.
    const QString count = total == 1
        ? tr("%1 of 1 URL received").arg(outcome.received)
        : tr("%1 of %2 URLs received").arg(outcome.received).arg(total);

    if (cancelled) {
        outcome.kind = Kind::Cancelled;
        outcome.statusText = tr("Cancelled: %1; nothing more was sent.").arg(count);
        outcome.barText = tr("Cancelled: %1").arg(count);
    } else if (rejected) {
        outcome.kind = Kind::Rejected;
        // One arg() call fills all three places, so a "%3" within the engine's own words stays as
        // it is.
        outcome.statusText =
            tr("Rejected by %1: %2 %3.")
                .arg(rejected->endpointLabel, engineWords(rejected->answerText), count);
        outcome.barText = tr("Rejected: %1").arg(count);
    } else if (temporary) {
        outcome.kind = Kind::TryLater;
        outcome.statusText =
            tr("Not received by %1, try again later: %2 %3.")
                .arg(temporary->endpointLabel, engineWords(temporary->answerText), count);
        outcome.barText = tr("Try again later: %1").arg(count);
    } else if (total > 0) {
        outcome.kind = Kind::Received;
        // One arg() fills both places: a total of 12 gives "12 of 12 URLs".
        const QString all = total == 1 ? tr("1 of 1 URL") : tr("%1 of %1 URLs").arg(total);
        outcome.statusText = tr("Received: %1.").arg(all);
        outcome.barText = tr("Received: %1").arg(all);
    } else {
        // The kind keeps its default, NothingSent.
        outcome.statusText = tr("Nothing was sent.");
        outcome.barText = tr("Nothing sent");
    }
    return outcome;
}
