#include "Console.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Carriage return, then "erase to the end of the line": the next text starts at column 1 of an
// empty line.
constexpr char kEraseLine[] = "\r\x1b[K";

} // namespace

Console::Console(int outFd, int errFd)
    : m_errIsTerminal(::isatty(errFd) == 1)
{
    const auto mode = QIODevice::WriteOnly | QIODevice::Unbuffered;
    m_out.open(outFd, mode, QFileDevice::DontCloseHandle);
    m_err.open(errFd, mode, QFileDevice::DontCloseHandle);
}

void Console::out(const QString &line)
{
    if (!write(m_out, line))
        m_outFailed = true;
}

bool Console::outBytes(const QByteArray &bytes)
{
    eraseProgressLine();
    const bool written = m_out.isOpen() && m_out.write(bytes) == bytes.size();
    if (!written)
        m_outFailed = true;
    return written;
}

void Console::error(const QString &line)
{
    write(m_err, line);
}

int Console::terminalWidth() const
{
    winsize size {};
    if (::ioctl(m_err.handle(), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

void Console::progress(const QString &text)
{
    if (!m_errIsTerminal || text == m_progress)
        return;
    m_progress = text;
    m_err.write(kEraseLine);
    m_err.write(text.toUtf8());
}

void Console::clearProgress()
{
    eraseProgressLine();
    m_progress.clear();
}

bool Console::write(QFile &file, const QString &line)
{
    // The progress line shares the terminal with the results: it steps aside for the line and is
    // drawn again below it.
    eraseProgressLine();
    const QByteArray bytes = line.toUtf8() + '\n';
    const bool written = file.isOpen() && file.write(bytes) == bytes.size();
    if (m_errIsTerminal && !m_progress.isEmpty())
        m_err.write(m_progress.toUtf8());
    return written;
}

void Console::eraseProgressLine()
{
    if (m_errIsTerminal && !m_progress.isEmpty())
        m_err.write(kEraseLine);
}
