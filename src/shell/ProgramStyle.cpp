#include "ProgramStyle.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QStyleOption>
#include <QWidget>
#include <qdrawutil.h>

namespace {

// One of the pictures of Qt's common style, by the name Qt gives it; null where there is none.
QPixmap qtPicture(const QString &name)
{
    QImageReader reader(QStringLiteral(":/qt-project.org/styles/commonstyle/images/") + name,
                        "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

// The extension button's pictures in their sizes; null when one of them is missing.
QIcon pngIcon(const char *stem, std::initializer_list<int> sizes)
{
    QIcon icon;
    for (int size : sizes) {
        const QPixmap picture =
            qtPicture(QStringLiteral("%1-%2.png").arg(QLatin1String(stem)).arg(size));
        if (picture.isNull())
            return {};
        icon.addPixmap(picture);
    }
    return icon;
}

// Fusion's space above a group box's frame, beside its title.
constexpr int kGroupBoxTopMargin = 3;

} // namespace

ProgramStyle::ProgramStyle()
{
    // Another style (a desktop's own) may draw these its own way, with pictures of its own.
    if (baseStyle()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
        return;
    m_horizontal = pngIcon("toolbar-ext-h", { 8, 16, 32 });
    m_horizontalRightToLeft = pngIcon("toolbar-ext-h-rtl", { 8, 16, 32 });
    m_vertical = pngIcon("toolbar-ext-v", { 5, 10, 20 });
    m_groupBoxFrame = qtPicture(QStringLiteral("fusion_groupbox.png"));
}

void ProgramStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option,
                                 QPainter *painter, const QWidget *widget) const
{
    if (element != PE_FrameGroupBox || m_groupBoxFrame.isNull()) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // As Fusion draws it: the frame starts below the title, or near the top when there is none.
    const auto *box = qobject_cast<const QGroupBox *>(widget);
    const int top = box && !box->isCheckable() && box->title().isEmpty()
        ? kGroupBoxTopMargin
        : qMax(proxy()->pixelMetric(PM_ExclusiveIndicatorHeight), option->fontMetrics.height())
            + kGroupBoxTopMargin;
    qDrawBorderPixmap(painter, option->rect.adjusted(0, top, 0, 0), QMargins(6, 6, 6, 6),
                      m_groupBoxFrame);
}

QIcon ProgramStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption *option,
                                 const QWidget *widget) const
{
    // Which way the widget reads, as the common style tells it.
    const bool rightToLeft =
        option ? option->direction == Qt::RightToLeft : QGuiApplication::isRightToLeft();
    const QIcon &ours = standardIcon == SP_ToolBarHorizontalExtensionButton
        ? (rightToLeft ? m_horizontalRightToLeft : m_horizontal)
        : standardIcon == SP_ToolBarVerticalExtensionButton ? m_vertical
                                                            : QIcon();
    return ours.isNull() ? QProxyStyle::standardIcon(standardIcon, option, widget) : ours;
}
