#include "Interruption.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Written by the signal handler, read by the event loop. A pipe is one of the few things a
// signal handler may touch.
int g_pipe[2] = { -1, -1 };
struct sigaction g_previous
{
};

extern "C" void onSigint(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    // A full pipe already holds a wake-up, so a failed write loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

Interruption::Interruption(QObject *parent)
    : QObject(parent)
{
    Q_ASSERT(g_pipe[0] < 0);
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // without the pipe Ctrl-C keeps its default and ends the program at once
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &Interruption::onPipeReadable);

    struct sigaction action
    {
    };
    action.sa_handler = onSigint;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls carry on; the event loop learns of the signal through the pipe.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &g_previous);
}

Interruption::~Interruption()
{
    if (g_pipe[0] < 0)
        return;
    ::sigaction(SIGINT, &g_previous, nullptr);
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void Interruption::onPipeReadable()
{
    char bytes[16];
    while (::read(g_pipe[0], bytes, sizeof bytes) > 0) { }
    if (m_requested)
        return;
    m_requested = true;
    emit requested();
}
