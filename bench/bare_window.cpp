// The baseline for the window's start-up: a bare Qt Widgets window of Quorvel's size, with one
// text box unless started with "bare". It links Qt Widgets and nothing else, so the figures it
// prints ("<ms from main() to first paint> <peak KiB>") are what any Qt window pays.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QWidget>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>

namespace {

class FirstPaint : public QObject
{
public:
    explicit FirstPaint(const QElapsedTimer &sinceMain)
        : m_sinceMain(sinceMain)
    { }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_done) {
            m_done = true;
            const double ms = m_sinceMain.nsecsElapsed() / 1e6;
            rusage usage {};
            getrusage(RUSAGE_SELF, &usage);
            std::printf("%.2f %ld\n", ms, usage.ru_maxrss);
            std::fflush(stdout);
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const QElapsedTimer &m_sinceMain;
    bool m_done = false;
};

} // namespace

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
