#include "StartupWarmUp.h"

#include "indexnow/IndexNowEndpoints.h"
#include "shell/ProgramIcon.h"
#include "shell/ProgramStyle.h"
#include "submission/EngineCatalogue.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <fontconfig/fontconfig.h>

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <system_error>

namespace {

// Every icon of the program is on show in its first frame: the tool bar's six and the window's
// own. These are the pictures of a screen of one density; a screen of twice that reads its
// larger pictures when they are first drawn.
QStringList picturesOfTheFirstFrame()
{
    QStringList files = ProgramStyle::picturesAtStart();
    const QDir icons = QFileInfo(programIconFile(QStringLiteral("quorvel"), false)).dir();
    for (const QString &name : icons.entryList({ QStringLiteral("*.png") }, QDir::Files)) {
        if (!name.endsWith(QLatin1String("@2x.png")))
            files.append(icons.filePath(name));
    }
    return files;
}

// Lets `thread` run on any processor this process may use but the one the calling thread is on.
// Linux queues a new thread on the processor that made it, and there it waits for as long as
// that processor stays busy, until another one takes it over: the window's thread goes straight
// on into QApplication, and on a virtual machine the warm-up began 1.3 to 3.4 ms late, when much
// of what it was to run beside was over. Elsewhere it starts at once. With one processor to run
// on, or if the call fails, the thread stays where it is: it starts later, nothing else changes.
void keepOffTheCallersProcessor(std::thread &thread)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2)
        return;
    const int here = sched_getcpu();
    if (here < 0 || here >= CPU_SETSIZE || !CPU_ISSET(here, &allowed))
        return;
    CPU_CLR(here, &allowed);
    pthread_setaffinity_np(thread.native_handle(), sizeof allowed, &allowed);
}

// Whether the session names its bus, where libdbus looks for it: without one, connecting would
// have libdbus try to start a bus of its own, which is the window's own business if it wants it.
bool sessionBusNamed()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QLatin1String("/bus"));
}

// The window's first use of the session bus (its menu bar asks there for a global menu, and the
// accessibility bridge for the bus of its own) connects to it, and waits for the handshake with
// the bus some 0.7 ms. Connected from here while QApplication is still being made, the window
// finds the connection made. Qt's bus connections, like the rest of Qt, are for a program that
// has its application object, so this waits for the object, which QApplication makes first of
// all (its pointer is read as Qt's own bus code reads it, from any thread); it gives up once
// `stop` is set.
void connectSessionBusOnceTheApplicationExists(const std::atomic_bool &stop)
{
    if (!sessionBusNamed())
        return;
    while (!QCoreApplication::instance()) {
        if (stop.load())
            return;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    QDBusConnection::sessionBus();
}

} // namespace

StartupWarmUp::StartupWarmUp()
{
    // Qt takes the first thread that asks for its thread data for the program's main thread,
    // and the warm-up's thread asks as soon as it opens a file. On a busy machine, or with a
    // single processor, it may get there before the window's thread reaches QApplication; so
    // the window's thread asks here, before the other one exists.
    QThread::currentThread();
    try {
        m_thread = std::thread([this] {
            // Qt's font database calls FcInit() itself when it is first asked for a font; once
            // the configuration is loaded, that call finds it.
            FcInit();
            EngineCatalogue::builtIn();
            IndexNowEndpoints::builtIn();
            // A picture that cannot be read is left to be read (and found unreadable) as before.
            for (const QString &file : picturesOfTheFirstFrame()) {
                if (QImage picture = pngImage(file); !picture.isNull())
                    m_pictures.insert(file, std::move(picture));
            }
            connectSessionBusOnceTheApplicationExists(m_finishing);
        });
        keepOffTheCallersProcessor(m_thread);
    } catch (const std::system_error &) {
        // No second thread to be had: the window's thread reads all of it when it needs it.
    }
}

StartupWarmUp::~StartupWarmUp()
{
    finish();
}

void StartupWarmUp::finish()
{
    if (!m_thread.joinable())
        return;
    m_finishing.store(true);
    m_thread.join();
    m_picturesRead = m_pictures.keys();
    keepReadPictures(std::exchange(m_pictures, {}));
}
