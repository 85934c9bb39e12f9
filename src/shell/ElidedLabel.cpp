/*
 * Keeps the whole text in QLabel and shortens a copy at each paint, so the cut follows the current
 * width. The size hints come from the font and margins, not from the text.
 */
#include "ElidedLabel.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

ElidedLabel::ElidedLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // Ignored lets the layout set the width whatever the hint says; Fixed holds the height to the
    // hint's one line.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::setFullText(const QString &text)
{
    setText(text);
    setToolTip(text);
}

QSize ElidedLabel::sizeHint() const
{
    return minimumSizeHint();
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    // With characters averaging 7 pixels and no margins, the hint is 28 pixels wide.
    return QSize(fontMetrics().averageCharWidth() * 4 + margins.left() + margins.right(),
                 fontMetrics().height() + margins.top() + margins.bottom());
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect room = contentsRect();
    // One line: line breaks in the text would otherwise be drawn on top of each other.
    QString line = text();
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString shown = fontMetrics().elidedText(line, Qt::ElideRight, room.width());
    style()->drawItemText(&painter, room, int(alignment() | Qt::TextSingleLine), palette(),
                          isEnabled(), shown, foregroundRole());
}
