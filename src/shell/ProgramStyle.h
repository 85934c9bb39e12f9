#pragma once

#include <QIcon>
#include <QPixmap>
#include <QProxyStyle>
#include <QStringList>

#include <optional>

// The style the desktop gives (Fusion where it gives none), but for what Fusion draws from Qt's
// own PNG pictures at start-up: the icons of a bar's extension button ("»"), which the menu bar
// and the tool bar ask for as they are made, and the group box frame. Fusion reads those
// pictures with an image reader that may guess the format, which loads every image format plugin
// (see pngPixmap()); here the same pictures are read as PNG and drawn as Fusion draws them.
// Where Qt keeps them elsewhere, or the style is not Fusion, the style draws on its own.
// Fusion's text box frame, an anti-aliased rounded rectangle and the costliest thing to draw on
// a first page of some thirty text boxes, is drawn once for each state and then stretched.
class ProgramStyle : public QProxyStyle
{
    Q_OBJECT

public:
    ProgramStyle();

    // The pictures that the style reads for a first window with a tool bar and a group box,
    // where it reads them itself (Fusion); for reading ahead with pngImage().
    static QStringList picturesAtStart();

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;

private:
    // The extension button's icons, each read when first asked for; a null icon once read means
    // Qt keeps no such pictures, and the style's own are used.
    enum ExtensionIcon { Horizontal, HorizontalRightToLeft, Vertical, ExtensionIconCount };
    const QIcon &extensionIcon(ExtensionIcon which) const;
    bool drawLineEditFrame(const QStyleOption *option, QPainter *painter,
                           const QWidget *widget) const;

    bool m_fusion = false;
    QPixmap m_groupBoxFrame;
    mutable std::optional<QIcon> m_extensionIcons[ExtensionIconCount];
};
