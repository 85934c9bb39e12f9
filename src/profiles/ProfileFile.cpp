#include "ProfileFile.h"

#include "system/RegularFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include <unistd.h>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("ProfileFile", text);
}

// Another copy saving holds the lock for a few milliseconds; five seconds means something is
// wrong with it, and the user is better told than kept waiting.
constexpr int kLockWaitMs = 5000;

// 64 slots make a read of about 110 KB: few enough system calls, little memory.
constexpr int kWindowSlots = 64;

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

qint64 slotOffset(int n)
{
    return qint64(n - 1) * ProfileRecord::kSlotSize;
}

bool makeFolderFor(const QString &path, QString *error)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (QDir().mkpath(folder))
        return true;
    return fail(error,
                tr("The profile file %1 could not be created: its folder %2 cannot be made.")
                    .arg(shown(path), QDir::toNativeSeparators(folder)));
}

QString lockError(const QLockFile &lock, const QString &path)
{
    switch (lock.error()) {
    case QLockFile::LockFailedError:
        return tr("The profile file %1 is being saved by another copy of the program. Try again "
                  "in a moment.")
            .arg(shown(path));
    case QLockFile::PermissionError:
        return tr("The profile file %1 could not be locked for saving: its folder cannot be "
                  "written.")
            .arg(shown(path));
    case QLockFile::NoError:
    case QLockFile::UnknownError:
        break;
    }
    return tr("The profile file %1 could not be locked for saving.").arg(shown(path));
}

// The system may take part of a write and give the reason for refusing the rest (a full disk, a
// file grown too large) only when asked to write that rest.
bool writeWhole(QFile &file, const QByteArray &bytes, QString *reason)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0) {
            *reason = file.errorString();
            return false;
        }
        done += written;
    }
    return true;
}

ProfileFile::SyncFunction &syncFunction()
{
    static ProfileFile::SyncFunction sync = ::fsync;
    return sync;
}

bool canCreateFilesIn(const QString &folder)
{
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral("profiles-XXXXXX.probe")));
    return probe.open();
}

} // namespace

ProfileFile::ProfileFile(const QString &path)
    : m_path(path)
{ }

QString ProfileFile::path() const
{
    return m_path;
}

bool ProfileFile::open(QString *error)
{
    return openWith(QIODevice::ReadWrite, error);
}

bool ProfileFile::openForReading(QString *error)
{
    return openWith(QFileInfo::exists(m_path) ? QIODevice::ReadOnly : QIODevice::ReadWrite, error);
}

bool ProfileFile::openWith(QIODevice::OpenMode mode, QString *error)
{
    close();
    if (!makeFolderFor(m_path, error))
        return false;
    // Unbuffered, so that a write that fails leaves nothing behind in a buffer that closing the
    // file would try to write again after the failed record has been taken back.
    QString reason;
    if (openRegularFile(m_file, m_path, mode | QIODevice::Unbuffered, &reason))
        return true;
    return fail(error,
                tr("The profile file %1 could not be opened: %2.").arg(shown(m_path), reason));
}

void ProfileFile::close()
{
    m_window.clear();
    m_file.close();
}

int ProfileFile::recordCount() const
{
    const qint64 count = (m_file.size() + ProfileRecord::kSlotSize - 1) / ProfileRecord::kSlotSize;
    return int(qMin<qint64>(count, std::numeric_limits<int>::max()));
}

int ProfileFile::recordsInReach() const
{
    return qMin(recordCount(), kMaxRecords);
}

bool ProfileFile::readSlot(int n, int length, QByteArray *bytes, QString *error) const
{
    const qint64 offset = slotOffset(n);
    const bool inWindow =
        offset >= m_windowStart && offset + length <= m_windowStart + m_window.size();
    if (!inWindow && !fillWindow(offset, error))
        return false;
    // Near the end of the file the window holds less, and so does the slot.
    *bytes = m_window.mid(offset - m_windowStart, length);
    return true;
}

bool ProfileFile::fillWindow(qint64 offset, QString *error) const
{
    m_window.clear();
    m_file.unsetError();
    if (m_file.seek(offset)) {
        m_window = m_file.read(qint64(kWindowSlots) * ProfileRecord::kSlotSize);
        if (m_file.error() == QFileDevice::NoError) {
            m_windowStart = offset;
            return true;
        }
        m_window.clear();
    }
    return fail(
        error,
        tr("The profile file %1 could not be read: %2.").arg(shown(m_path), m_file.errorString()));
}

ProfileRecord ProfileFile::readRecord(int n) const
{
    QByteArray data;
    if (n < 1 || n > recordCount() || !readSlot(n, ProfileRecord::kDataSize, &data, nullptr))
        data.clear();
    return decodeProfileRecord(data);
}

bool ProfileFile::writeRecord(int n, const ProfileRecord &record, QString *error)
{
    if (n < 1 || n > kMaxRecords) {
        return fail(error,
                    tr("Profile number %1 does not fit in the profile file %2, which holds "
                       "at most %3 profiles.")
                        .arg(n)
                        .arg(shown(m_path))
                        .arg(kMaxRecords));
    }
    m_window.clear();
    const qint64 oldSize = m_file.size();
    const qint64 offset = slotOffset(n);
    QString reason;
    // Resizing fills the gap before a slot far past the end with zero bytes; seeking past the
    // end and writing would leave what is there to the file system.
    if (oldSize < offset && !m_file.resize(offset))
        reason = m_file.errorString();

    QByteArray bytes = encodeProfileRecord(record);
    // A record overwritten in place and cut off by a failed write would be neither the old
    // profile nor the new one; its old bytes are put back.
    QByteArray previous;
    if (offset < oldSize && readSlot(n, ProfileRecord::kDataSize, &previous, &reason))
        m_window.clear();
    if (oldSize < offset + ProfileRecord::kSlotSize)
        bytes.append(QByteArray(ProfileRecord::kSlotSize - ProfileRecord::kDataSize, '\0'));

    // A device that cannot seek (a pipe, /dev/full) stands at 0, where a fresh file starts:
    // asking it to seek would hide the real fault behind a complaint about seeking.
    if (reason.isEmpty() && m_file.pos() != offset && !m_file.seek(offset))
        reason = m_file.errorString();
    if (reason.isEmpty())
        writeWhole(m_file, bytes, &reason);
    if (reason.isEmpty() && syncFunction()(m_file.handle()) != 0)
        reason = QString::fromLocal8Bit(std::strerror(errno));
    if (reason.isEmpty())
        return true;

    // A record cut off in the middle would be read as a profile with garbage in it.
    if (m_file.size() > oldSize)
        m_file.resize(oldSize);
    if (!previous.isEmpty() && m_file.seek(offset)) {
        QString ignored;
        writeWhole(m_file, previous, &ignored);
    }
    return fail(error,
                tr("The profile file %1 could not be written: %2.").arg(shown(m_path), reason));
}

bool ProfileFile::listNames(const QString &path, QStringList *names, QString *error)
{
    ProfileFile file(path);
    if (!file.openForReading(error))
        return false;
    const int count = file.recordsInReach();
    QStringList listed;
    listed.reserve(count);
    for (int n = 1; n <= count; ++n) {
        QByteArray bytes;
        if (!file.readSlot(n, ProfileRecord::kNameWidth, &bytes, error))
            return false;
        listed.append(decodeProfileField(bytes, ProfileRecord::kNameWidth));
    }
    *names = listed;
    return true;
}

bool ProfileFile::append(const QString &path, const ProfileRecord &record, QString *error)
{
    if (!makeFolderFor(path, error))
        return false;
    // The count must be taken under the lock: a copy of the program that counted before another
    // copy's save would write its record over that one.
    QLockFile lock(path + QLatin1String(".lock"));
    if (!lock.tryLock(kLockWaitMs))
        return fail(error, lockError(lock, path));

    ProfileFile file(path);
    if (!file.open(error))
        return false;
    const int count = file.recordCount();
    if (count >= kMaxRecords) {
        return fail(error,
                    tr("The profile file %1 is full: it holds %2 profiles, the most it can "
                       "hold.")
                        .arg(shown(path))
                        .arg(count));
    }
    const bool written = file.writeRecord(count + 1, record, error);
    file.close();
    return written;
}

bool ProfileFile::replace(const QString &path, int preferred, const ProfileRecord &record,
                          QString *error)
{
    if (!makeFolderFor(path, error))
        return false;
    QLockFile lock(path + QLatin1String(".lock"));
    if (!lock.tryLock(kLockWaitMs))
        return fail(error, lockError(lock, path));

    ProfileFile file(path);
    if (!file.open(error))
        return false;
    int slot = file.locate(storedProfileName(record.profileName), preferred, error);
    if (slot < 0)
        return false;
    if (slot == 0) {
        slot = file.recordCount() + 1;
        if (slot > kMaxRecords) {
            return fail(error,
                        tr("The profile file %1 is full: it holds %2 profiles, the most it can "
                           "hold.")
                            .arg(shown(path))
                            .arg(slot - 1));
        }
    }
    const bool written = file.writeRecord(slot, record, error);
    file.close();
    return written;
}

bool ProfileFile::nameAt(int n, const QString &key, bool *equal, QString *error) const
{
    QByteArray bytes;
    if (!readSlot(n, ProfileRecord::kNameWidth, &bytes, error))
        return false;
    *equal = trimSpaces(decodeProfileField(bytes, ProfileRecord::kNameWidth)) == key;
    return true;
}

int ProfileFile::locate(const QString &key, int preferred, QString *error) const
{
    const int reach = recordsInReach();
    bool equal = false;
    if (preferred >= 1 && preferred <= reach) {
        if (!nameAt(preferred, key, &equal, error))
            return -1;
        if (equal)
            return preferred;
    }
    for (int n = 1; n <= reach; ++n) {
        if (!nameAt(n, key, &equal, error))
            return -1;
        if (equal)
            return n;
    }
    return 0;
}

bool ProfileFile::find(const QString &path, const QString &key, int preferred,
                       std::optional<ProfileRecord> *found, int *slot, int *count, QString *error)
{
    ProfileFile file(path);
    if (!file.openForReading(error))
        return false;
    const int n = file.locate(key, preferred, error);
    if (n < 0)
        return false;
    std::optional<ProfileRecord> record;
    if (n > 0) {
        QByteArray bytes;
        if (!file.readSlot(n, ProfileRecord::kDataSize, &bytes, error))
            return false;
        record = decodeProfileRecord(bytes);
    }
    if (found)
        *found = record;
    if (slot)
        *slot = n;
    if (count)
        *count = file.recordCount();
    return true;
}

ProfileFile::SyncFunction ProfileFile::setSyncFunction(SyncFunction sync)
{
    return std::exchange(syncFunction(), sync ? sync : ::fsync);
}

QString storedProfileName(const QString &name)
{
    return trimSpaces(decodeProfileField(encodeProfileField(name, ProfileRecord::kNameWidth),
                                         ProfileRecord::kNameWidth));
}

QString profileFilePath(const QString &programFolder)
{
    const QString fileName = QStringLiteral("profiles.txt");
    if (!programFolder.isEmpty() && canCreateFilesIn(programFolder))
        return QDir(programFolder).filePath(fileName);
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Without a home folder there is nowhere better; opening then says what went wrong.
    if (dataFolder.isEmpty())
        return QDir(programFolder).filePath(fileName);
    return QDir(dataFolder).filePath(fileName);
}
