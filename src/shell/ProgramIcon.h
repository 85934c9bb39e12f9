#pragma once

#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QString>

// A PNG picture, read as PNG with the image reader's guessing off; null when it cannot be read.
// A reader that may guess asks every image format plugin (GIF, ICO, JPEG with libjpeg ...)
// whether it reads the file before it uses its own PNG reader, even with the format named,
// which would load all of them.
inline QPixmap pngPixmap(const QString &file)
{
    QImageReader reader(file, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

// One of the program's icons, from its PNG pictures in the resources (name.png and name@2x.png
// for screens of twice the density).
inline QIcon programIcon(const QString &name)
{
    QIcon icon;
    for (const QString &file : { QStringLiteral(":/quorvel/icons/%1.png").arg(name),
                                 QStringLiteral(":/quorvel/icons/%1@2x.png").arg(name) }) {
        QPixmap picture = pngPixmap(file);
        if (file.contains(QLatin1Char('@')))
            picture.setDevicePixelRatio(2);
        icon.addPixmap(picture);
    }
    return icon;
}
