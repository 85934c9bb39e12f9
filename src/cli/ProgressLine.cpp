#include "ProgressLine.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

// Wider bars tell no more and crowd out the label.
constexpr int kMaxBarWidth = 30;
// Narrower bars hardly move.
constexpr int kMinBarWidth = 10;

} // namespace

QString progressLine(int done, int total, const QString &label, int msLeft, int pauseMs, int width)
{
    msLeft = std::clamp(msLeft, 0, std::max(pauseMs, 0));
    const int secondsLeft = (msLeft + 999) / 1000;
    const QString counts =
        QCoreApplication::translate("ProgressLine", "%1/%2 done").arg(done).arg(total);
    const QString left = QCoreApplication::translate("ProgressLine", "%1 s left").arg(secondsLeft);

    // One column stays free: a line that fills the last column makes some terminals wrap.
    const int room = std::max(width - 1, 0);
    const QString gap = QStringLiteral("  ");
    const int fixed = int(counts.size() + gap.size() + label.size() + gap.size() + left.size());

    const int barRoom = room - fixed - int(gap.size()) - 2; // 2 for the brackets
    if (barRoom >= kMinBarWidth) {
        const int barWidth = std::min(barRoom, kMaxBarWidth);
        const int filled = pauseMs > 0 ? barWidth * (pauseMs - msLeft) / pauseMs : barWidth;
        const QString bar = QLatin1Char('[') + QString(filled, QLatin1Char('#'))
            + QString(barWidth - filled, QLatin1Char('-')) + QLatin1Char(']');
        return counts + gap + label + gap + bar + gap + left;
    }
    QString line = counts + gap + label + gap + left;
    if (line.size() > room) {
        // The label gives way, then everything else is cut.
        const qsizetype labelRoom = label.size() - (line.size() - room);
        line = labelRoom > 0 ? counts + gap + label.left(labelRoom) + gap + left : line.left(room);
    }
    return line;
}
