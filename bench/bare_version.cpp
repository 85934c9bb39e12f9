// The baseline for "quorvel --version": a bare QCoreApplication that prints one line. It links
// Qt Core and nothing else.

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::printf("quorvel %s\n", qPrintable(QCoreApplication::applicationName()));
    return 0;
}
