// The baseline for the window's start-up: a bare Qt Widgets window of Quorvel's size, with one
// text box unless started with "bare". It links Qt Widgets and nothing else, so what
// bench_startup measures of it is what any Qt window pays. It runs until it is stopped.

#include <QApplication>
#include <QLineEdit>
#include <QWidget>

#include <cstring>

int main(int argc, char *argv[])
{
    const bool withTextBox = !(argc > 1 && std::strcmp(argv[1], "bare") == 0);
    QApplication app(argc, argv);
    QWidget window;
    window.resize(542, 446);
    if (withTextBox)
        new QLineEdit(QStringLiteral("www.example.org"), &window);
    window.show();
    return app.exec();
}
