#pragma once

#include <QHash>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>

// A PNG picture of the program's (at most 1 MB, 1024 pixels a side), read by libpng; null when
// it cannot be read. Not through QImageReader: the first one of a process looks through every
// image format plugin installed (GIF, ICO, JPEG ...) before it takes Qt's own PNG reader, even
// with the format named and guessing off, and that is a good part of a millisecond at start-up.
QPixmap pngPixmap(const QString &file);
// The same picture as an image, which may be read on any thread.
QImage pngImage(const QString &file);
// The size a PNG picture's header gives, without unpacking it; invalid when it cannot be read.
QSize pngSize(const QString &file);
// Pictures read ahead with pngImage() (on another thread while the program starts), by file:
// pngSize() and the first pngPixmap() of each file take it from here instead of reading the
// file. Called on the window's thread, as the other functions here are.
void keepReadPictures(QHash<QString, QImage> pictures);

// The file of one of the program's icons in the resources: name.png, or name@2x.png for screens
// of twice the density.
QString programIconFile(const QString &name, bool large);
// One of the program's icons, from those two pictures. Each picture is read when the icon is
// first drawn at its size, so a start on a screen of one density reads only its own pictures.
QIcon programIcon(const QString &name);
