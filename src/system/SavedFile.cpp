/*
 * Replaces a file through QSaveFile and turns each failure into a SavedFile. The byte overload
 * only wraps its data in a callback for the other one, which opens, fills and commits. Both report
 * through failed().
 */
#include "SavedFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("SavedFile", text);
}

} // namespace

SavedFile SavedFile::failed(const QString &path, const QString &detail)
{
    return SavedFile {
        false, tr("%1 could not be saved: %2.").arg(QDir::toNativeSeparators(path), detail)
    };
}

SavedFile SavedFile::write(const QString &path, const QByteArray &bytes)
{
    return write(path, [&bytes](QIODevice &out, QString *why) {
        // A short write counts as a failure.
        if (out.write(bytes) == bytes.size())
            return true;
        *why = out.errorString();
        return false;
    });
}

SavedFile SavedFile::write(const QString &path,
                           const std::function<bool(QIODevice &out, QString *why)> &produce)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failed(path, file.errorString());
    QString why;
    if (!produce(file, &why)) {
        file.cancelWriting();
        // A callback that gives no reason gets the file's own error text.
        return failed(path, why.isEmpty() ? file.errorString() : why);
    }
    // Buffered bytes may reach the disk only now, so this can fail after every write succeeded.
    if (!file.commit())
        return failed(path, file.errorString());
    return SavedFile { true, {} };
}
