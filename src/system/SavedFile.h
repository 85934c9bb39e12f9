#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QIODevice;

// Writing a file the user asked for, whole or not at all: the bytes go to a temporary file
// beside it that replaces the old one only once everything is written and flushed to disk, so
// a full disk or a crash half-way leaves the old file as it was.
struct SavedFile
{
    bool ok = false;
    QString error; // in words for the user; empty when saved

    // Writes `bytes` to `path`.
    static SavedFile write(const QString &path, const QByteArray &bytes);
    // Lets `produce` write to the file; it returns false (with *why) to give up, and then the
    // old file stays.
    static SavedFile write(const QString &path,
                           const std::function<bool(QIODevice &out, QString *why)> &produce);
    // What a write of `path` that failed for `detail` says.
    static SavedFile failed(const QString &path, const QString &detail);
};
