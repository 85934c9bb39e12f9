/*
 * Passes addresses to the desktop, or appends them to one process-wide list while recording is on.
 */
#include "DesktopShell.h"

#include <QDesktopServices>

namespace {

struct Recording
{
    bool on = false;
    QList<QUrl> opened;
};

Recording &recording()
{
    static Recording state;
    return state;
}

} // namespace

void DesktopShell::open(const QUrl &address)
{
    if (recording().on) {
        recording().opened.append(address);
        return;
    }
    QDesktopServices::openUrl(address);
}

void DesktopShell::setRecording(bool on)
{
    // Switching either way also drops the addresses not yet taken.
    recording() = Recording { on, {} };
}

QList<QUrl> DesktopShell::takeOpened()
{
    // Empties the list but leaves recording as it was.
    return std::exchange(recording().opened, {});
}
