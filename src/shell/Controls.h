#pragma once

#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// How the pages make their controls, so every one is found by its object name and told to a
// screen reader the same way.
namespace Controls {

template<typename Widget>
Widget *named(Widget *widget, const QString &objectName, const QString &accessibleName = {})
{
    widget->setObjectName(objectName);
    if (!accessibleName.isEmpty())
        widget->setAccessibleName(accessibleName);
    return widget;
}

QLineEdit *textBox(const QString &objectName, const QString &accessibleName,
                   const QString &toolTip = {});

// A button that Enter in a text box does not press.
QPushButton *button(const QString &objectName, const QString &caption);

// A label that moves the focus to its box on its access key and tells a screen reader what the
// box is for.
QLabel *labelFor(const QString &caption, QWidget *buddy);

} // namespace Controls
