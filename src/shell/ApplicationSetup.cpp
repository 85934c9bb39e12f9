#include "ApplicationSetup.h"

#include <QGuiApplication>
#include <QIcon>

void setUpApplication()
{
    QGuiApplication::setApplicationName(QStringLiteral("quorvel"));
    QGuiApplication::setDesktopFileName(QStringLiteral("quorvel"));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/quorvel/icons/quorvel.png")));
}
