#pragma once

#include "ProfileRecord.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <optional>

// profiles.txt: slots of ProfileRecord::kSlotSize bytes, record n (from 1) in the slot at
// (n - 1) * kSlotSize, with no header, count or terminator. Files from other machines and older
// programs must keep working, so the reader takes whatever length the file has.
//
// Nothing is kept between two uses: each listing, save and load opens the file and closes it
// again, so a second running copy of the program sees every save at once.
class ProfileFile
{
public:
    // Record numbers were 16-bit signed, and the number that the next save would take must fit
    // in one as well.
    static constexpr int kMaxRecords = 32766;

    explicit ProfileFile(const QString &path);

    QString path() const;

    // Read and write; creates an empty file (and its folder) when missing.
    bool open(QString *error);
    void close();

    // Of the open file: its length divided by the slot size, rounded up, since a last slot that
    // ends after its data bytes, or anywhere short of them, still holds a record.
    int recordCount() const;

    // 1 <= n <= recordCount(); every field at its full width, fill spaces included. Bytes missing
    // at the end of a short last slot read as spaces. Out of range, or when the file cannot be
    // read, the record is blank.
    ProfileRecord readRecord(int n) const;

    // Writes the record's data bytes into slot n (1 <= n <= kMaxRecords), extending the file when
    // the slot lies beyond its end; a new last slot gets its filler as zero bytes, so the file
    // ends on a slot boundary. Synced to the disk before it returns. A failed write that had
    // extended the file takes it back to its old length.
    bool writeRecord(int n, const ProfileRecord &record, QString *error);

    // Each of these opens the file, does its work and closes it again.

    // Names of every record in record order, full width as read (20 chars, fill spaces
    // included). At most kMaxRecords: slots past that were not written by this program's rules.
    static bool listNames(const QString &path, QStringList *names, QString *error);

    // Appends after the last record under the lock; refuses when the file holds kMaxRecords.
    static bool append(const QString &path, const ProfileRecord &record, QString *error);

    // Writes the record over the one that holds its name, in place and under the lock: over
    // record `preferred` when that still holds the name, else over the first that does. When no
    // record holds it any more (another copy replaced it meanwhile) the record is appended.
    static bool replace(const QString &path, int preferred, const ProfileRecord &record,
                        QString *error);

    // The record whose trimmed name equals `key` exactly (case counts): record `preferred` when
    // its name does, else the first one that does. Returns false only on an error; *found is
    // nullopt when nothing matched, *slot its number (0 when none) and *count the number of
    // records. Any of the three may be null.
    static bool find(const QString &path, const QString &key, int preferred,
                     std::optional<ProfileRecord> *found, int *slot, int *count, QString *error);

    // How a written record is made to reach the disk: fsync, unless a test watches the steps of
    // a save. Returns 0 or -1 with errno set, as fsync does. Returns the one it replaces.
    using SyncFunction = int (*)(int fileDescriptor);
    static SyncFunction setSyncFunction(SyncFunction sync);

private:
    // Reading does not need write access: a profile file copied from a read-only medium still
    // lists and loads. A missing file is created, as opening for writing would.
    bool openForReading(QString *error);
    bool openWith(QIODevice::OpenMode mode, QString *error);

    // Up to `length` bytes from the start of slot n; fewer at the end of the file.
    bool readSlot(int n, int length, QByteArray *bytes, QString *error) const;
    bool fillWindow(qint64 offset, QString *error) const;

    // How many records listing and searching look at.
    int recordsInReach() const;

    // The number of the record found as find() says, 0 when none; -1 on an error.
    int locate(const QString &key, int preferred, QString *error) const;
    bool nameAt(int n, const QString &key, bool *equal, QString *error) const;

    QString m_path;
    // Reading moves the file position and fills the window, neither of which is a state of ours.
    mutable QFile m_file;
    // A read costs a system call: listing a full file slot by slot spent most of its time in
    // them. Reads are served from a window of whole slots instead, read at once. A memory map
    // would serve as well, but a file that shrinks under a map ends the program, and a failed
    // save shrinks the file to take its record back while another copy may be listing.
    mutable QByteArray m_window;
    mutable qint64 m_windowStart = 0;
};

// A profile name as it reads back once stored: cut to the name field and without its
// surrounding spaces. Two names that read back alike cannot be told apart in the file.
QString storedProfileName(const QString &name);

// The profiles.txt path: in programFolder when writable there, else in the per-user data folder.
// Whether the program folder is writable is found out by creating a file there, not guessed from
// the path: a build tree or an unpacked folder is, an installed program's folder is not.
QString profileFilePath(const QString &programFolder);
