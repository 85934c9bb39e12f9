#pragma once

#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QString>

// One of the program's icons, from its PNG pictures in the resources (name.png and name@2x.png
// for screens of twice the density). They are read as PNG with the image reader's guessing off:
// a reader that may guess asks every image format plugin whether it reads the file before it
// uses its own PNG reader, even with the format named, which would load all of them.
inline QIcon programIcon(const QString &name)
{
    QIcon icon;
    for (const QString &file : { QStringLiteral(":/quorvel/icons/%1.png").arg(name),
                                 QStringLiteral(":/quorvel/icons/%1@2x.png").arg(name) }) {
        QImageReader reader(file, "png");
        reader.setAutoDetectImageFormat(false);
        QPixmap picture = QPixmap::fromImage(reader.read());
        if (file.contains(QLatin1Char('@')))
            picture.setDevicePixelRatio(2);
        icon.addPixmap(picture);
    }
    return icon;
}
