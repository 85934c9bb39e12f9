#include "ProgramStyle.h"

#include "shell/ProgramIcon.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QStyleOption>
#include <QWidget>
#include <qdrawutil.h>

#include <array>

namespace {

QString qtPictureFile(const QString &name)
{
    return QStringLiteral(":/qt-project.org/styles/commonstyle/images/") + name;
}

// One of the pictures of Qt's common style, by the name Qt gives it; null where there is none.
QPixmap qtPicture(const QString &name)
{
    return pngPixmap(qtPictureFile(name));
}

QString extensionPictureName(const char *stem, int size)
{
    return QStringLiteral("%1-%2.png").arg(QLatin1String(stem)).arg(size);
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

constexpr char kGroupBoxFrame[] = "fusion_groupbox.png";

} // namespace

QStringList ProgramStyle::picturesAtStart()
{
    // The tool bar asks for the extension button of a left-to-right bar as it is made.
    QStringList files { qtPictureFile(QLatin1String(kGroupBoxFrame)) };
    const ExtensionPictures &horizontal = kExtensionPictures[Horizontal];
    for (int size : horizontal.sizes)
        files.append(qtPictureFile(extensionPictureName(horizontal.stem, size)));
    return files;
}

ProgramStyle::ProgramStyle()
    // Another style (a desktop's own) may draw these its own way, with pictures of its own.
    : m_fusion(baseStyle()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0)
{
    // Every window with a group box draws its frame at once.
    if (m_fusion)
        m_groupBoxFrame = qtPicture(QLatin1String(kGroupBoxFrame));
}

const QIcon &ProgramStyle::extensionIcon(ExtensionIcon which) const
{
    std::optional<QIcon> &icon = m_extensionIcons[which];
    if (icon)
        return *icon;
    const ExtensionPictures &pictures = kExtensionPictures[which];
    icon.emplace();
    for (int size : pictures.sizes) {
        const QPixmap picture = qtPicture(extensionPictureName(pictures.stem, size));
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
    if (element == PE_FrameLineEdit && m_fusion && drawLineEditFrame(option, painter, widget))
        return;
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

// The frame as Fusion draws it: a rounded rectangle whose corners fit in kFrameCorner pixels,
// and straight lines between them. It is drawn once for each state into a small picture at the
// screen's density, kept in the pixmap cache, and stretched to each box: the corners as they
// are, the sides along their length. A painter that scales, rotates or stands between pixels,
// and a box too small for the corners, get Fusion's own drawing.
bool ProgramStyle::drawLineEditFrame(const QStyleOption *option, QPainter *painter,
                                     const QWidget *widget) const
{
    constexpr int kFrameCorner = 4;
    constexpr int kPictureSide = 3 * kFrameCorner;
    const QTransform &world = painter->worldTransform();
    if (!option || world.type() > QTransform::TxTranslate || world.dx() != qRound(world.dx())
        || world.dy() != qRound(world.dy()) || option->rect.width() < kPictureSide
        || option->rect.height() < kPictureSide
        || painter->compositionMode() != QPainter::CompositionMode_SourceOver
        || painter->opacity() < 1.0)
        return false;
    const qreal density = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    const QString key = QStringLiteral("quorvel-line-edit-frame-%1-%2-%3-%4")
                            .arg(uint(option->state))
                            .arg(int(option->palette.currentColorGroup()))
                            .arg(option->palette.cacheKey())
                            .arg(density);
    QPixmap frame;
    if (!QPixmapCache::find(key, &frame)) {
        const QSize size(kPictureSide, kPictureSide);
        frame = QPixmap(size * density);
        frame.setDevicePixelRatio(density);
        frame.fill(Qt::transparent);
        QPainter drawing(&frame);
        if (const auto *box = qstyleoption_cast<const QStyleOptionFrame *>(option)) {
            QStyleOptionFrame small = *box;
            small.rect = QRect(QPoint(0, 0), size);
            QProxyStyle::drawPrimitive(PE_FrameLineEdit, &small, &drawing, widget);
        } else {
            QStyleOption small = *option;
            small.rect = QRect(QPoint(0, 0), size);
            QProxyStyle::drawPrimitive(PE_FrameLineEdit, &small, &drawing, widget);
        }
        drawing.end();
        QPixmapCache::insert(key, frame);
    }
    // The picture's own rectangle and corners count in its pixels, the box's in the painter's.
    const QMargins corners(kFrameCorner, kFrameCorner, kFrameCorner, kFrameCorner);
    const int pixels = qRound(kFrameCorner * density);
    qDrawBorderPixmap(painter, option->rect, corners, frame, frame.rect(),
                      QMargins(pixels, pixels, pixels, pixels), QTileRules());
    return true;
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
