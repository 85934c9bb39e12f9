#pragma once

#include <QString>
#include <QStringList>

// The number of single-character edits (insert, delete, replace) that turn `a` into `b`.
int editDistance(const QString &a, const QString &b);

// The candidates that a mistyped `word` probably meant, best first: the same but for letter case,
// one starting with the other ("google" for "google.com"), or a few typing slips apart (one slip
// in every three characters). At most `limit` of them; the order of equally good ones is kept.
QStringList closeMatches(const QString &word, const QStringList &candidates, int limit = 5);
