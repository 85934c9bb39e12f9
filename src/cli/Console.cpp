#include "Console.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Carriage return, then "erase to the end of the line": the next text starts at column 1 of an
// empty line.
constexpr char kEraseLine[] = "\r\x1b[K";
// Held lines are written once this much is held: few writes, and a block of any size holds
// little memory.
constexpr qsizetype kMaxHeldBytes = 256 * 1024;

} // namespace

Console::Console(int outFd, int errFd)
    : m_outIsTerminal(::isatty(outFd) == 1)
    , m_errIsTerminal(::isatty(errFd) == 1)
{
    const auto mode = QIODevice::WriteOnly | QIODevice::Unbuffered;
    m_out.open(outFd, mode, QFileDevice::DontCloseHandle);
    m_err.open(errFd, mode, QFileDevice::DontCloseHandle);
}

Console::~Console()
{
    flush();
}

Console::Block::Block(Console &console)
    : m_console(console)
{
    ++m_console.m_blocks;
}

Console::Block::~Block()
{
    if (--m_console.m_blocks == 0)
        m_console.flush();
}

void Console::out(const QString &line)
{
    outUtf8(line.toUtf8());
}

void Console::outUtf8(QByteArrayView line)
{
    if (m_blocks > 0 && !m_outIsTerminal) {
        m_held += line;
        m_held += '\n';
        if (m_held.size() >= kMaxHeldBytes)
            flush();
        return;
    }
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
    // Standard error may go to the same file or pipe: what came before it goes out before it.
    flush();
    write(m_err, line.toUtf8());
}

void Console::flush()
{
    if (m_held.isEmpty())
        return;
    if (!m_out.isOpen() || m_out.write(m_held) != m_held.size())
        m_outFailed = true;
    m_held.clear();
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

bool Console::write(QFile &file, QByteArrayView utf8)
{
    // The progress line shares the terminal with the results: it steps aside for the line and is
    // drawn again below it.
    eraseProgressLine();
    const QByteArray bytes = utf8.toByteArray() + '\n';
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
