// The baseline for the window's start-up: a bare Qt Widgets window of Quorvel's size, with one
// text box unless started with "bare". It links Qt Widgets and nothing else, so the figures it
// prints ("<ms from main() to first paint> <peak KiB>") are what any Qt window pays.

#include "FirstPaint.h"

#include <QApplication>
#include <QLineEdit>
#include <QWidget>

#include <cstring>

int main(int argc, char *argv[])
{
    QElapsedTimer sinceMain;
    sinceMain.start();
    const bool withTextBox = !(argc > 1 && std::strcmp(argv[1], "bare") == 0);
    QApplication app(argc, argv);
    FirstPaint watcher(sinceMain);
    QWidget window;
    window.resize(542, 446);
    if (withTextBox)
        new QLineEdit(QStringLiteral("www.example.org"), &window);
    window.installEventFilter(&watcher);
    window.show();
    return app.exec();
}
