#pragma once

#include <QPixmap>
#include <QProxyStyle>

// The style the desktop gives (Fusion where it gives none), but for what it draws from Qt's own
// PNG pictures at start-up: the two icons of a bar's extension button ("»"), which the menu bar
// and the tool bar ask for as they are made, and Fusion's group box frame. The style reads those
// pictures with an image reader that may guess the format, and such a reader asks every image
// format plugin (GIF, ICO, JPEG with libjpeg ...) whether it reads the file before it uses its
// own PNG reader: all of them would be loaded at every start. Here the same pictures are read as
// PNG without guessing and drawn as the style draws them; where Qt keeps them elsewhere, or the
// style is not Fusion, the style draws on its own.
class ProgramStyle : public QProxyStyle
{
    Q_OBJECT

public:
    ProgramStyle();

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;

private:
    QPixmap m_groupBoxFrame;
    QIcon m_horizontal;
    QIcon m_horizontalRightToLeft;
    QIcon m_vertical;
};
