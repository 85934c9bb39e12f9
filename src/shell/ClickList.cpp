#include "ClickList.h"

#include <QMouseEvent>

void ClickList::mousePressEvent(QMouseEvent *event)
{
    QListWidget::mousePressEvent(event);
    m_pressedRow = indexAt(event->position().toPoint()).row();
}

// The entry counts as selected once the button is let go over it, so a box opened in answer
// does not swallow the release.
void ClickList::mouseReleaseEvent(QMouseEvent *event)
{
    QListWidget::mouseReleaseEvent(event);
    const int row = indexAt(event->position().toPoint()).row();
    const bool clicked = row >= 0 && row == m_pressedRow && event->button() == Qt::LeftButton;
    m_pressedRow = -1;
    if (clicked)
        emit entrySelected(row);
}

void ClickList::keyPressEvent(QKeyEvent *event)
{
    const int before = currentRow();
    QListWidget::keyPressEvent(event);
    if (currentRow() != before && currentRow() >= 0)
        emit entrySelected(currentRow());
}
