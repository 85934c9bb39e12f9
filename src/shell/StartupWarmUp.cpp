#include "StartupWarmUp.h"

#include "indexnow/IndexNowEndpoints.h"
#include "shell/ProgramIcon.h"
#include "shell/ProgramStyle.h"
#include "submission/EngineCatalogue.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <fontconfig/fontconfig.h>

#include <pthread.h>
#include <sched.h>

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
    m_thread.join();
    m_picturesRead = m_pictures.keys();
    keepReadPictures(std::exchange(m_pictures, {}));
}
