#pragma once

#include <QList>
#include <QUrl>

// The desktop's "open": a mailto: address opens a new message in the user's mail program, a web
// address the user's browser. Failures are not reported; there is nothing the user could do.
class DesktopShell
{
public:
    static void open(const QUrl &address);

    // For tests: while recording is on nothing is opened; the addresses are kept instead.
    static void setRecording(bool on);
    static QList<QUrl> takeOpened();
};
