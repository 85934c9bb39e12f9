#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Opening and reading files that anybody may have put where the program looks. A FIFO in their
// place would block the program for good, and a link to a device such as /dev/zero never ends,
// so only regular files are read, and never past a limit.

// Opens `path` as `file` in `mode` (ReadOnly, or ReadWrite, which creates a missing file). The
// file is opened without waiting, whatever sits there, and its type is checked on the open file,
// so it cannot be swapped for a FIFO between the check and the open. Fails, with the reason, for
// anything but a regular file.
bool openRegularFile(QFile &file, const QString &path, QIODevice::OpenMode mode, QString *reason);

struct RegularFileRead
{
    bool missing = false; // nothing is at the path
    QByteArray bytes; // at most the limit
    bool cutShort = false; // the file holds more than the limit
    QString error; // why nothing was read; empty when it was, or when the file is missing
};

// Up to `limit` bytes of the regular file at `path`.
RegularFileRead readRegularFile(const QString &path, qint64 limit);
