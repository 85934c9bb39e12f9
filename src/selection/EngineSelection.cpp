/*
 * Turns each tick or untick into row edits on two models held by reference, which must outlive
 * this object's use; appending keeps the queue in tick order.
 */
#include "EngineSelection.h"

#include "SortedInsert.h"

#include <QAbstractItemModel>

namespace {

void insertText(QAbstractItemModel &list, int row, const QString &text)
{
    list.insertRow(row);
    list.setData(list.index(row, 0), text, Qt::DisplayRole);
}

void removeEvery(QAbstractItemModel &list, const QString &text)
{
    // Runs from the last row up: removing row 3 moves row 4 into its place, so counting upwards
    // would skip the second of two equal neighbours.
    for (int row = list.rowCount() - 1; row >= 0; --row) {
        if (list.index(row, 0).data(Qt::DisplayRole).toString() == text)
            list.removeRow(row);
    }
}

} // namespace

EngineSelection::EngineSelection(QAbstractItemModel &selected, QAbstractItemModel &queue,
                                 QObject *parent)
    : QObject(parent)
    , m_selected(selected)
    , m_queue(queue)
{ }

void EngineSelection::setTicked(const QString &label, bool ticked)
{
    if (ticked) {
        insertText(m_selected, sortedInsertRow(m_selected, label), label);
        insertText(m_queue, m_queue.rowCount(), label);
    } else {
        removeEvery(m_selected, label);
        removeEvery(m_queue, label);
    }
}
