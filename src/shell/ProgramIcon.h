#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// One of the program's icons, from its PNG pictures in the resources (name.png and name@2x.png
// for screens of twice the density). The format is named so that Qt reads the pictures itself:
// left to guess, its image reader loads every image format plugin first, Qt SVG among them.
inline QIcon programIcon(const QString &name)
{
    QIcon icon;
    for (const QString &file : { QStringLiteral(":/quorvel/icons/%1.png").arg(name),
                                 QStringLiteral(":/quorvel/icons/%1@2x.png").arg(name) }) {
        QPixmap picture(file, "PNG");
        if (file.contains(QLatin1Char('@')))
            picture.setDevicePixelRatio(2);
        icon.addPixmap(picture);
    }
    return icon;
}
