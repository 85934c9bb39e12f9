#pragma once

#include <QObject>
#include <QString>

class QAbstractItemModel;

// The engines the user has chosen, kept in two lists: the chosen engines in alphabetical order,
// and the queue the run works through in the order the boxes were ticked. The rows are those of
// the two list boxes' models, so what the lists show is the only copy; the run takes entries off
// the front of the queue as it sends them.
class EngineSelection : public QObject
{
    Q_OBJECT

public:
    EngineSelection(QAbstractItemModel &selected, QAbstractItemModel &queue,
                    QObject *parent = nullptr);

    // A tick sorts the label into the chosen engines and puts it at the end of the queue. An
    // untick takes every equal entry out of both lists, wherever it stands, so a box ticked twice
    // while a run was busy leaves nothing behind.
    void setTicked(const QString &label, bool ticked);

private:
    QAbstractItemModel &m_selected;
    QAbstractItemModel &m_queue;
};
