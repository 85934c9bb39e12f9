#include "RegularFile.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("RegularFile", text);
}

QString notRegular()
{
    return tr("it is not a regular file");
}

} // namespace

bool openRegularFile(QFile &file, const QString &path, QIODevice::OpenMode mode, QString *reason)
{
    // Asked first only for a clearer message: the check that counts is the one on the open file.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        *reason = notRegular();
        return false;
    }
    // O_NONBLOCK: opening a FIFO for reading waits for a writer otherwise.
    int flags = O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    flags |= mode.testFlag(QIODevice::WriteOnly) ? O_RDWR | O_CREAT : O_RDONLY;
    const int fd = ::open(QFile::encodeName(path).constData(), flags, 0666);
    if (fd < 0) {
        *reason = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat status
    {
    };
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        *reason = notRegular();
        ::close(fd);
        return false;
    }
    file.setFileName(path);
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        *reason = file.errorString();
        ::close(fd);
        return false;
    }
    return true;
}

RegularFileRead readRegularFile(const QString &path, qint64 limit)
{
    RegularFileRead read;
    // A dangling link counts as missing, as it does for QFileInfo::exists.
    if (!QFileInfo::exists(path)) {
        read.missing = true;
        return read;
    }
    QFile file;
    if (!openRegularFile(file, path, QIODevice::ReadOnly, &read.error))
        return read;
    read.bytes = file.read(limit);
    if (file.error() != QFileDevice::NoError) {
        read.error = file.errorString();
        read.bytes.clear();
        return read;
    }
    read.cutShort = !file.read(1).isEmpty();
    return read;
}
