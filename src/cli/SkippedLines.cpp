/*
 * Keeps the text of only the first kShown lines but counts every one by its reason, and messages()
 * builds its closing line from those counts.
 */
#include "SkippedLines.h"

#include <QCoreApplication>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("SkippedLines", text);
}

} // namespace

void SkippedLines::add(const QString &line, const QString &reason)
{
    ++m_total;
    ++m_counts[reason];
    if (m_first.size() < kShown)
        m_first.append({ line, reason });
}

QStringList SkippedLines::messages() const
{
    QStringList lines;
    for (const auto &[line, reason] : m_first)
        lines.append(tr("left out %1: %2").arg(line, reason));
    // Up to 20 lines have all been shown above; at 21 the closing line says 1 more, 21 in all.
    if (m_total <= kShown)
        return lines;
    QStringList counts;
    for (auto it = m_counts.cbegin(); it != m_counts.cend(); ++it)
        counts.append(QStringLiteral("%1 %2").arg(it.value()).arg(it.key()));
    lines.append(tr("\u2026 and %1 more left out (%2 lines in all: %3).")
                     .arg(m_total - kShown)
                     .arg(m_total)
                     .arg(counts.join(QLatin1String(", "))));
    return lines;
}
