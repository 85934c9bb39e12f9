#pragma once

#include <QListWidget>

// A list that tells when the user selects an entry, by a click or with the keyboard, and stays
// quiet when the program adds or removes entries (which also moves the current row).
class ClickList : public QListWidget
{
    Q_OBJECT

public:
    using QListWidget::QListWidget;

signals:
    void entrySelected(int row);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    int m_pressedRow = -1;
};
