#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// A PNG picture, read as PNG with the image reader's guessing off; null when it cannot be read.
// A reader that may guess asks every image format plugin (GIF, ICO, JPEG with libjpeg ...)
// whether it reads the file before it uses its own PNG reader, even with the format named,
// which would load all of them.
QPixmap pngPixmap(const QString &file);

// One of the program's icons, from its PNG pictures in the resources: name.png, and name@2x.png
// for screens of twice the density. Each picture is read when the icon is first drawn at its
// size, so a start on a screen of one density reads only its own pictures.
QIcon programIcon(const QString &name);
