/*
 * Sets application-wide Qt state through static setters, so it needs no application object passed
 * in; QApplication takes ownership of the style.
 */
#include "ApplicationSetup.h"

#include "shell/ProgramIcon.h"
#include "shell/ProgramStyle.h"

#include <QApplication>
#include <QIcon>

void setUpApplication()
{
    QGuiApplication::setApplicationName(QStringLiteral("quorvel"));
    QGuiApplication::setDesktopFileName(QStringLiteral("quorvel"));
    QGuiApplication::setWindowIcon(programIcon(QStringLiteral("quorvel")));
    QApplication::setStyle(new ProgramStyle);
}
