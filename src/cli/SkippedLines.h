#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <utility>

// The lines a command left out, and why, told without keeping them all: a list of ten million
// bad lines is counted, and only the first few are shown.
class SkippedLines
{
public:
    // Enough to see what went wrong; more would bury the rest of the output.
    static constexpr qsizetype kShown = 20;

    void add(const QString &line, const QString &reason);

    qint64 total() const { return m_total; }
    // "left out LINE: REASON" for the first kShown lines, then, when there were more, "... and N
    // more: 3 on another host, 2 not UTF-8." with the count for each reason over all lines.
    QStringList messages() const;

private:
    QList<std::pair<QString, QString>> m_first; // (line, reason), at most kShown
    QMap<QString, qint64> m_counts; // by reason: a handful of keys at most
    qint64 m_total = 0;
};
