#include "ProgramStyle.h"

#include "shell/ProgramIcon.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QStyleOption>
#include <QWidget>
#include <qdrawutil.h>

#include <array>

namespace {

// One of the pictures of Qt's common style, by the name Qt gives it; null where there is none.
QPixmap qtPicture(const QString &name)
{
    return pngPixmap(QStringLiteral(":/qt-project.org/styles/commonstyle/images/") + name);
}

// Qt's names and sizes of the extension button's pictures, in the order of ExtensionIcon.
struct ExtensionPictures
{
    const char *stem;
    std::array<int, 3> sizes;
};
constexpr ExtensionPictures kExtensionPictures[] = {
    { "toolbar-ext-h", { 8, 16, 32 } },
    { "toolbar-ext-h-rtl", { 8, 16, 32 } },
    { "toolbar-ext-v", { 5, 10, 20 } },
};

// Fusion's space above a group box's frame, beside its title.
constexpr int kGroupBoxTopMargin = 3;

} // namespace

ProgramStyle::ProgramStyle()
    // Another style (a desktop's own) may draw these its own way, with pictures of its own.
    : m_fusion(baseStyle()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0)
{
    // Every window with a group box draws its frame at once.
    if (m_fusion)
        m_groupBoxFrame = qtPicture(QStringLiteral("fusion_groupbox.png"));
}

const QIcon &ProgramStyle::extensionIcon(ExtensionIcon which) const
{
    std::optional<QIcon> &icon = m_extensionIcons[which];
    if (icon)
        return *icon;
    const ExtensionPictures &pictures = kExtensionPictures[which];
    icon.emplace();
    for (int size : pictures.sizes) {
        const QPixmap picture =
            qtPicture(QStringLiteral("%1-%2.png").arg(QLatin1String(pictures.stem)).arg(size));
        if (picture.isNull()) {
            icon.emplace();
            break;
        }
        icon->addPixmap(picture);
    }
    return *icon;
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
    if (m_fusion
        && (standardIcon == SP_ToolBarHorizontalExtensionButton
            || standardIcon == SP_ToolBarVerticalExtensionButton)) {
        // Which way the widget reads, as the common style tells it.
        const bool rightToLeft =
            option ? option->direction == Qt::RightToLeft : QGuiApplication::isRightToLeft();
        const QIcon &ours =
            extensionIcon(standardIcon == SP_ToolBarVerticalExtensionButton ? Vertical
                              : rightToLeft                                 ? HorizontalRightToLeft
                                                                            : Horizontal);
        if (!ours.isNull())
            return ours;
    }
    return QProxyStyle::standardIcon(standardIcon, option, widget);
}
