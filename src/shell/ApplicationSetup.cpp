#include "ApplicationSetup.h"

#include "shell/ProgramIcon.h"

#include <QGuiApplication>
#include <QIcon>

void setUpApplication()
{
    QGuiApplication::setApplicationName(QStringLiteral("quorvel"));
    QGuiApplication::setDesktopFileName(QStringLiteral("quorvel"));
    QGuiApplication::setWindowIcon(programIcon(QStringLiteral("quorvel")));
}
