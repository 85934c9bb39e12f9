#pragma once

#include <QFile>
#include <QString>

// Standard output and standard error of a command. Results go to standard output, one line at a
// time, flushed at once so that a script reading a pipe sees each line when it happens; a block
// of many lines that belong together (a post's 10,000 URLs) is held in a Block and goes out in a
// few large writes when the block ends, not in one write a line. Progress
// is one line on standard error that redraws in place, and only when standard error is a
// terminal: written to a log, the carriage returns would pile up into one unreadable line.
class Console
{
public:
    // Writes to the given file descriptors; they stay open when the console goes.
    explicit Console(int outFd = 1, int errFd = 2);
    ~Console();
    Console(const Console &) = delete;
    Console &operator=(const Console &) = delete;

    // While a Block lives, lines for standard output are held and written together when it
    // ends (or when much is held). A terminal gets each line at once all the same: a person
    // watching should see what happens.
    class Block
    {
    public:
        explicit Block(Console &console);
        ~Block();
        Block(const Block &) = delete;
        Block &operator=(const Block &) = delete;

    private:
        Console &m_console;
    };

    // Writes `line` and a line break to standard output.
    void out(const QString &line);
    // The same for a line that is UTF-8 already: a dry run's million URLs are written as they
    // are kept, not made QStrings to be encoded again.
    void outUtf8(QByteArrayView line);
    // Writes `bytes` to standard output as they are: a file's contents, which has its own line
    // breaks. False when they did not all get there.
    bool outBytes(const QByteArray &bytes);
    // Writes `line` and a line break to standard error.
    void error(const QString &line);

    // Writes what is held for standard output.
    void flush();

    // Some result did not reach standard output whole (a full disk, a closed pipe): the caller
    // must not report success, since the results a script relies on are missing. What is held
    // is written first, so its failure counts too.
    bool outputFailed()
    {
        flush();
        return m_outFailed;
    }

    // Whether progress() shows anything: standard error is a terminal.
    bool showsProgress() const { return m_errIsTerminal; }
    // The width of the terminal on standard error, 80 when it cannot be found.
    int terminalWidth() const;

    // Replaces the progress line by `text`; nothing unless standard error is a terminal.
    void progress(const QString &text);
    // Takes the progress line away, so that what comes next starts on a clean line.
    void clearProgress();

private:
    bool write(QFile &file, QByteArrayView utf8);
    void eraseProgressLine();

    QFile m_out;
    QFile m_err;
    bool m_outIsTerminal = false;
    bool m_errIsTerminal = false;
    int m_blocks = 0; // Blocks alive
    QByteArray m_held; // lines for standard output not written yet
    bool m_outFailed = false;
    QString m_progress; // the progress line on screen; empty when none is
};
