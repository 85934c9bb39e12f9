#pragma once

#include <QLabel>

// A label of one line that never widens or heightens its layout: text longer than the room it
// has ends in "…", and the whole text is its tooltip. text() gives the whole text. For outside
// text (what a server answered), which is shown as plain text.
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    // Sets the text and the tooltip to it.
    void setFullText(const QString &text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
