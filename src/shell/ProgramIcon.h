#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// A PNG picture of the program's (at most 1 MB, 1024 pixels a side), read by libpng; null when
// it cannot be read. Not through QImageReader: the first one of a process looks through every
// image format plugin installed (GIF, ICO, JPEG ...) before it takes Qt's own PNG reader, even
// with the format named and guessing off, and that is a good part of a millisecond at start-up.
QPixmap pngPixmap(const QString &file);
// The size a PNG picture's header gives, without unpacking it; invalid when it cannot be read.
QSize pngSize(const QString &file);

// One of the program's icons, from its PNG pictures in the resources: name.png, and name@2x.png
// for screens of twice the density. Each picture is read when the icon is first drawn at its
// size, so a start on a screen of one density reads only its own pictures.
QIcon programIcon(const QString &name);
