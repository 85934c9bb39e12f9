#include "SortedInsert.h"

#include <QAbstractItemModel>

int sortedInsertRow(const QAbstractItemModel &list, const QString &text)
{
    // Binary search for the upper bound; the list is sorted because every entry came in here.
    int low = 0;
    int high = list.rowCount();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        const QString entry = list.index(middle, 0).data().toString();
        if (QString::compare(entry, text, Qt::CaseInsensitive) <= 0)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}
