/*
 * Builds controls without a parent; the caller or a layout has to give each one a parent, which
 * then owns it.
 */
#include "Controls.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace Controls {

QLineEdit *textBox(const QString &objectName, const QString &accessibleName, const QString &toolTip)
{
    auto *box = named(new QLineEdit, objectName, accessibleName);
    box->setToolTip(toolTip);
    return box;
}

QPushButton *button(const QString &objectName, const QString &caption)
{
    auto *push = named(new QPushButton(caption), objectName, caption);
    // In a dialog a push button is auto-default unless told otherwise, and Enter could click it.
    push->setAutoDefault(false);
    return push;
}

QLabel *labelFor(const QString &caption, QWidget *buddy)
{
    auto *label = new QLabel(caption);
    label->setBuddy(buddy);
    return label;
}

} // namespace Controls
