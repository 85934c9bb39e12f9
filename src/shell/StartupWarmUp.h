#pragma once

#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>

#include <atomic>
#include <thread>

// The part of the window's start that needs no display, done on a second thread while
// QApplication connects to the display and loads its platform plugin (some 8 ms), instead of on
// the window's thread after that:
// - fontconfig's configuration and font caches (about 4 ms), which the first text laid out
//   needs;
// - the built-in engine table and IndexNow endpoints, from the program's resources;
// - the PNG pictures of the first frame: the program's icons and the style's own pictures;
// - then, once QApplication has made the application object, the connection to the session
//   bus, which the menu bar and the accessibility bridge would otherwise make and wait for.
// Each of these is done once for the whole process, and done where it is needed if it was not
// done here: the window is the same with or without this, only later.
class StartupWarmUp
{
public:
    // Starts the work; made before QApplication.
    StartupWarmUp();
    // Waits for the work if finish() has not.
    ~StartupWarmUp();
    StartupWarmUp(const StartupWarmUp &) = delete;
    StartupWarmUp &operator=(const StartupWarmUp &) = delete;

    // Waits until the work is done and hands the pictures to pngPixmap(). Called on the window's
    // thread once QApplication is made and before the window is; called with no application
    // object, it leaves the session bus alone.
    void finish();
    // The files of the pictures it read and handed over; known once finish() has returned.
    const QStringList &picturesRead() const { return m_picturesRead; }

private:
    std::thread m_thread;
    std::atomic_bool m_finishing = false; // no more waiting for the application object
    QHash<QString, QImage> m_pictures; // written by the thread until finish() has joined it
    QStringList m_picturesRead;
};
