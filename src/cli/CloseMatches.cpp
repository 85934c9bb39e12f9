/*
 * Finds the candidates nearest to a mistyped word. closeMatches() scores each candidate, using
 * editDistance() only when neither equality nor a shared beginning settles it, then sorts by score
 * and cuts the list.
 */
#include "CloseMatches.h"

#include <QList>

#include <algorithm>

int editDistance(const QString &a, const QString &b)
{
    // One row of the classic table at a time.
    QList<int> row(b.size() + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        // Holds the previous row's value at j - 1, which the row overwrites before the next column
        // needs it.
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int above = row[j];
            const int replace = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
            row[j] = std::min({ above + 1, row[j - 1] + 1, replace });
            diagonal = above;
        }
    }
    return row[b.size()];
}

QStringList closeMatches(const QString &word, const QStringList &candidates, int limit)
{
    const QString wanted = word.toCaseFolded();
    if (wanted.isEmpty())
        return {};
    // A word of six letters allows 6 / 3 = 2 edits, so "sumbit" finds "submit" with score 1 + 2 =
    // 3.
    const int allowed = std::max<int>(1, int(wanted.size() / 3));

    struct Scored
    {
        int score;
        QString candidate;
    };
    QList<Scored> found;
    for (const QString &candidate : candidates) {
        const QString folded = candidate.toCaseFolded();
        int score = -1;
        if (folded == wanted)
            score = 0;
        else if (folded.startsWith(wanted) || wanted.startsWith(folded))
            score = 1;
        else if (const int distance = editDistance(folded, wanted); distance <= allowed)
            score = 1 + distance;
        // Every word starts with the empty string, so an empty candidate has scored 1 above and is
        // dropped here.
        if (score >= 0 && !folded.isEmpty())
            found.append({ score, candidate });
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Scored &a, const Scored &b) { return a.score < b.score; });
    QStringList matches;
    for (const Scored &scored : std::as_const(found)) {
        if (matches.size() == limit)
            break;
        if (!matches.contains(scored.candidate))
            matches.append(scored.candidate);
    }
    return matches;
}
