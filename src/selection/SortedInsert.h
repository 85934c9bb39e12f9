#pragma once

#include <QString>

class QAbstractItemModel;

// The row at which `text` joins a list kept in alphabetical order ignoring letter case: after
// every entry that sorts before it or equal to it, so equal entries keep the order they came in.
int sortedInsertRow(const QAbstractItemModel &list, const QString &text);
