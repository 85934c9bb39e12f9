/*
 * Tests the fixed-layout profile file end to end: encoding and decoding of one record, counting,
 * finding, appending and replacing records, and what a save does when it fails. The tests that
 * touch a file each use their own temporary folder and compare raw bytes on disk with bytes built
 * here from a separate copy of the layout. Failure cases are provoked with plain files in the
 * path, special files, a held lock, a file size limit and a replaced sync function. Two tests
 * start this same executable again as a helper process, and main picks the helper role from the
 * arguments before the test runner sees them. The replaced sync function takes no context, so it
 * shares its findings with its test through one static object, which has to be reset before each
 * save it watches.
 */
#include "profiles/ProfileFile.h"
#include "profiles/ProfileRecord.h"
#include "system/ProcessSetup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Distance in bytes from the start of one record to the start of the next. Record n, counted from
// 1, starts at (n - 1) * 1780, so record 3 starts at 3560.
constexpr int kSlot = 1780;
// The bytes of a slot that hold fields. The other 1780 - 889 = 891 bytes are filler: zeros in a
// slot that a save adds, and left as they are when an existing slot is written again.
constexpr int kData = 889;
// First argument of a helper process. main also checks the argument count, so a role and the
// number of values passed with it have to change together in main and in the test that starts the
// helper.
constexpr char kAppendHelperArgument[] = "--append-profiles";
constexpr char kSizeLimitHelperArgument[] = "--append-beyond-size-limit";

// The layout of a slot, written out here once more so that the code is checked against the
// format and not against itself.
struct FieldSpot
{
    // The name that member() turns into the matching string of a ProfileRecord, so a misspelt
    // entry here fails there and not at compile time.
    const char *member;
    int offset;
    int width;
    // False for a field that the encoder leaves as zero bytes whatever the record holds. Such a
    // field is still decoded when a file has something in it.
    bool written;
};

// The entries are in slot order and leave no gaps: each offset is the one before plus its width,
// and the last ends at 880 + 9 = 889. damagedLastSlot builds a slot by joining the fields in this
// order, so an entry that is moved or left out breaks that test too.
const FieldSpot kFieldSpots[] = {
    { "profileName", 0, 20, true },  { "url", 20, 100, true },
    { "title", 120, 100, true },     { "description", 220, 264, true },
    { "keyword1", 484, 12, true },   { "keyword2", 496, 12, true },
    { "keyword3", 508, 12, true },   { "keyword4", 520, 12, true },
    { "keyword5", 532, 12, true },   { "keyword6", 544, 12, true },
    { "keyword7", 556, 12, true },   { "keyword8", 568, 12, true },
    { "keyword9", 580, 12, true },   { "keyword10", 592, 12, true },
    { "keyword11", 604, 12, false }, { "keyword12", 616, 12, false },
    { "keyword13", 628, 12, false }, { "keyword14", 640, 12, false },
    { "keyword15", 652, 12, false }, { "keyword16", 664, 12, false },
    { "keyword17", 676, 12, false }, { "keyword18", 688, 12, false },
    { "name", 700, 25, true },       { "company", 725, 25, true },
    { "city", 750, 15, true },       { "country", 765, 20, true },
    { "email", 785, 30, true },      { "address", 815, 50, true },
    { "province", 865, 15, true },   { "postal", 880, 9, true },
};

// Gives a reference into the record, so the same lookup serves to set a field before encoding and
// to read it after decoding. The reference is good for as long as the record lives.
QString &member(ProfileRecord &record, const QByteArray &name)
{
    // Keyword names count from 1 and the container from 0: "keyword11" leaves "11" after the seven
    // letters, which selects index 10.
    if (name.startsWith("keyword"))
        return record.keywords.at(name.mid(7).toInt() - 1);
    static const QHash<QByteArray, QString ProfileRecord::*> members = {
        { "profileName", &ProfileRecord::profileName },
        { "url", &ProfileRecord::url },
        { "title", &ProfileRecord::title },
        { "description", &ProfileRecord::description },
        { "name", &ProfileRecord::name },
        { "company", &ProfileRecord::company },
        { "city", &ProfileRecord::city },
        { "country", &ProfileRecord::country },
        { "email", &ProfileRecord::email },
        { "address", &ProfileRecord::address },
        { "province", &ProfileRecord::province },
        { "postal", &ProfileRecord::postal },
    };
    // For an unknown name the lookup below would yield a null member pointer, and using that is
    // undefined behaviour. A new field therefore needs an entry both in this table and in
    // kFieldSpots.
    Q_ASSERT(members.contains(name));
    return record.*members.value(name);
}

QByteArray spaces(int count)
{
    return QByteArray(count, ' ');
}

QByteArray zeros(int count)
{
    return QByteArray(count, '\0');
}

// What a profile saved with every box empty holds: spaces in the 22 written fields, zero bytes in
// keyword slots 11 to 18.
QByteArray blankRecordBytes()
{
    // The parts have to stay in slot order, as tests overwrite pieces of the result by offset.
    // They add up to 889 bytes, with the zero block running from 604 up to 700.
    return spaces(20) // profileName
        + spaces(100) // url
        + spaces(100) // title
        + spaces(264) // description
        + spaces(10 * 12) // keywords 1 to 10
        + zeros(8 * 12) // keywords 11 to 18
        + spaces(25) // name
        + spaces(25) // company
        + spaces(15) // city
        + spaces(20) // country
        + spaces(30) // email
        + spaces(50) // address
        + spaces(15) // province
        + spaces(9); // postal
}

// Fills up to a width counted in UTF-16 units, not in bytes on disk. It never cuts, so a caller
// with a longer text has to shorten it first, as find() does with left(20).
QString padded(const QString &text, int width)
{
    return text + QString(width - text.size(), u' ');
}

// Distinct letters for each field, so a value that lands at a wrong offset shows.
QString lettersFor(int offset, int count)
{
    // The letter depends on the position in the slot, modulo 36: offset 20 starts with "u", and
    // offset 40 with "e" because 40 % 36 is 4. Text made for neighbouring fields runs on from one
    // to the next, so a shift by a few bytes changes what is found in a field.
    static const QString kLetters = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
    QString text;
    for (int i = 0; i < count; ++i)
        text.append(kLetters.at((offset + i) % kLetters.size()));
    return text;
}

// The form in which error messages are expected to name a file: absolute and with the separators
// of the platform. Tests search the message for exactly this text.
QString shown(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// Replaces whatever the file held, since opening for writing alone truncates it. The folder has to
// exist already.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened gives an empty array, the same as an empty file, so callers compare
// with expected bytes or check the size as well. A negative length reads to the end, and a range
// that runs past the end comes back shorter.
QByteArray readBytes(const QString &path, qint64 offset = 0, qint64 length = -1)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return {};
    return length < 0 ? file.readAll() : file.read(length);
}

// A sparse file of zero bytes: a full profile file without writing 58 MB.
bool makeFileOfLength(const QString &path, qint64 length)
{
    // Growing a file with resize writes no data, and the new range reads back as zero bytes. To
    // the code under test these are records whose fields are all zeros, not blank records filled
    // with spaces.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(length);
}

// The other fields stay empty, so the record encodes like blankRecordBytes() apart from the name
// and the url.
ProfileRecord namedRecord(const QString &profileName, const QString &url = {})
{
    ProfileRecord record;
    record.profileName = profileName;
    record.url = url;
    return record;
}

// The records that each helper process appends; every value is distinct per process and record,
// and none has spaces at its ends, so a trimmed read-back equals the value.
ProfileRecord concurrentRecord(int process, int index)
{
    // The same process and index give the same record again. concurrentSaves relies on this: it
    // takes the two numbers from a stored name and rebuilds what the rest of that record has to
    // be.
    ProfileRecord record;
    record.profileName = QStringLiteral("p%1-r%2").arg(process).arg(index);
    record.url = QStringLiteral("proc%1.example/record-%2").arg(process).arg(index);
    record.description =
        QStringLiteral("Process %1, record %2. ").arg(process).arg(index).repeated(8);
    // The repeated sentence ends in a space, which trimming would remove on the way back. For
    // process 1, record 2 the text is 8 * 21 - 1 = 167 characters, well within the 264 of the
    // field.
    record.description.chop(1);
    record.email = QStringLiteral("p%1.r%2@example.org").arg(process).arg(index);
    // Stays distinct while an index is below 1000, and fits the nine bytes of the field: process
    // 3, record 24 gives 3024.
    record.postal = QString::number(process * 1000 + index);
    return record;
}

// Runs in a helper process, and its result becomes the exit code. It stops at the first failed
// save and reports it on standard error, which the parent passes through to its own output.
int appendProfiles(const QString &path, int process, int count)
{
    for (int i = 0; i < count; ++i) {
        QString error;
        if (!ProfileFile::append(path, concurrentRecord(process, i), &error)) {
            qCritical("%s", qPrintable(error));
            return 1;
        }
    }
    return 0;
}

// Writes that would make a file larger than `limit` fail as on a full disk, but only in this
// process: a save then fails half way through its record. The process starts as the system
// starts any program, with SIGXFSZ ending it, and prepares itself as the program does.
int appendBeyondSizeLimit(const QString &path, qint64 limit)
{
    // An ignored signal stays ignored in a program started by another one. Resetting it first
    // means that the save survives the limit because of prepareProcess() and not because of what
    // the parent had set. The reset has to come before that call, or it would undo it.
    std::signal(SIGXFSZ, SIG_DFL);
    prepareProcess();
    // Both the soft and the hard limit are lowered, and they hold for the rest of the process.
    // That is why this runs in a helper and not in the test program itself.
    const rlimit size { rlim_t(limit), rlim_t(limit) };
    if (setrlimit(RLIMIT_FSIZE, &size) != 0)
        return 2;
    // The exit code is turned round here: 0 means that the save failed as wanted, 1 that it went
    // through, and 2 that the limit could not be set. The parent reads the message from standard
    // output, so nothing else may be printed there.
    QString error;
    if (ProfileFile::append(path, namedRecord(QStringLiteral("too much")), &error))
        return 1;
    std::fputs(error.toLocal8Bit().constData(), stdout);
    return 0;
}

// What the file and its lock looked like when a save asked for the sync.
struct SyncSeen
{
    // Set by the test before the save, because the sync function is handed a descriptor and not a
    // path. The lock file is looked for under the same path with ".lock" added.
    QString path;
    int calls = 0;
    // The whole file as it was at the latest call, not just the record being saved.
    QByteArray bytes;
    bool locked = false;
    int failWith = 0; // an errno to fail the sync with, 0 to sync
};

// One object for the whole program, since a plain function pointer cannot carry state. A test has
// to assign a fresh value before it installs watchedSync, or the call count of an earlier row
// would carry over.
SyncSeen &syncSeen()
{
    static SyncSeen seen;
    return seen;
}

// Stands in for the sync while a test watches a save, and follows the same convention: 0 on
// success, or -1 with errno set.
int watchedSync(int fileDescriptor)
{
    SyncSeen &seen = syncSeen();
    ++seen.calls;
    // The file is opened anew by its path, so this sees what the saving code has really handed to
    // the system. Bytes still waiting in a buffer of its own would be absent here.
    seen.bytes = readBytes(seen.path);
    seen.locked = QFileInfo::exists(seen.path + QStringLiteral(".lock"));
    if (seen.failWith != 0) {
        // Set last, directly before returning, because the file calls above may change errno
        // themselves.
        errno = seen.failWith;
        return -1;
    }
    return ::fsync(fileDescriptor);
}

} // namespace

// Qt Test finds the tests through the private slots and runs them in the order of declaration,
// with initTestCase first. A slot whose name ends in _data fills the table for the slot named
// without it, which then runs once per row. A new test has to be declared here as a private slot
// to be run at all.
class tst_ProfileFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void openCreatesMissingFile();
    void recordCount_data();
    void recordCount();
    void recordThreeSitsAtItsOffsets();
    void writeRecordExtendsFileWithZeros();
    void writeRecordKeepsFillerOfExistingSlot();

    void fieldWidths_data();
    void fieldWidths();
    void blankProfile();
    void readBackAtFullWidth();
    void descriptionLineBreaks_data();
    void descriptionLineBreaks();
    void oldDescriptionLineBreaks_data();
    void oldDescriptionLineBreaks();
    void siteDetailsRoundTrip();

    void fieldEncoding_data();
    void fieldEncoding();
    void oldFieldBytes_data();
    void oldFieldBytes();

    void damagedLastSlot_data();
    void damagedLastSlot();
    void garbledFile();
    void manyRecords();

    void find_data();
    void find();

    void appendPlacesRecordAfterLast_data();
    void appendPlacesRecordAfterLast();
    void appendWhenFull_data();
    void appendWhenFull();
    void listingStopsAtTheRecordLimit();
    void unwritableLocation_data();
    void unwritableLocation();
    void specialFiles_data();
    void specialFiles();
    void failedWriteIsTakenBack();
    void saveWritesSyncsThenUnlocks_data();
    void saveWritesSyncsThenUnlocks();
    void replaceWritesInPlace_data();
    void replaceWritesInPlace();
    void lockHeldElsewhere();
    void concurrentSaves();

    void profileFilePathInWritableProgramFolder();
    void profileFilePathElsewhere_data();
    void profileFilePathElsewhere();
};

void tst_ProfileFile::initTestCase()
{
    // Makes QStandardPaths answer with separate test folders, so that profileFilePathElsewhere
    // does not work with the real data folder of the user. It has to be set before anything asks
    // for such a path.
    QStandardPaths::setTestModeEnabled(true);
}

void tst_ProfileFile::openCreatesMissingFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Neither "data" nor "quorvel" exists yet, so opening has to create the folders as well as the
    // file.
    const QString path = dir.filePath(QStringLiteral("data/quorvel/profiles.txt"));

    ProfileFile file(path);
    QString error;
    QVERIFY2(file.open(&error), qPrintable(error));
    QCOMPARE(file.recordCount(), 0);
    file.close();
    QVERIFY(QFileInfo(path).isFile());
    QCOMPARE(QFileInfo(path).size(), 0);
}

// A slot that has been begun counts as a record, so the count is the length divided by 1780 and
// rounded up: 1780 bytes give 1 and 1781 give 2. The filler of the last slot may be absent, as
// with 1780 + 889 = 2669 bytes, which still make two records.
void tst_ProfileFile::recordCount_data()
{
    QTest::addColumn<qint64>("length");
    QTest::addColumn<int>("count");

    QTest::newRow("empty") << qint64(0) << 0;
    QTest::newRow("data bytes of one record only") << qint64(889) << 1;
    QTest::newRow("one whole slot") << qint64(1780) << 1;
    QTest::newRow("one byte into the second slot") << qint64(1781) << 2;
    QTest::newRow("second slot without filler") << qint64(2669) << 2;
    QTest::newRow("two whole slots") << qint64(3560) << 2;
}

void tst_ProfileFile::recordCount()
{
    QFETCH(qint64, length);
    QFETCH(int, count);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("profiles.txt"));
    QVERIFY(makeFileOfLength(path, length));

    ProfileFile file(path);
    QString error;
    QVERIFY2(file.open(&error), qPrintable(error));
    QCOMPARE(file.recordCount(), count);
}

void tst_ProfileFile::recordThreeSitsAtItsOffsets()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("profiles.txt"));
    const QStringList names = { QStringLiteral("first"), QStringLiteral("second"),
                                QStringLiteral("third") };
    for (const QString &name : names) {
        ProfileRecord record = namedRecord(name);
        record.country = QStringLiteral("Country of ") + name;
        record.email = name + QStringLiteral("@example.org");
        record.address = QStringLiteral("Address of ") + name;
        QString error;
        QVERIFY2(ProfileFile::append(path, record, &error), qPrintable(error));
    }

    // The offsets below are worked out by hand and not from the table. In record 3 the e-mail
    // starts at 3560 + 785 = 4345, country at 3560 + 765 = 4325 and address at 3560 + 815 = 4375.
    const QByteArray bytes = readBytes(path);
    // The last slot is written whole, filler included, so the file ends on a slot boundary.
    QCOMPARE(bytes.size(), 3 * kSlot);
    QCOMPARE(bytes.mid(0, 20), QByteArray("first") + spaces(15));
    QCOMPARE(bytes.mid(1780, 20), QByteArray("second") + spaces(14));
    QCOMPARE(bytes.mid(3560, 20), QByteArray("third") + spaces(15));
    QCOMPARE(bytes.mid(4345, 30), QByteArray("third@example.org") + spaces(13));
    // The neighbours of the e-mail field: the end of country, the start of address.
    QCOMPARE(bytes.mid(4325, 20), QByteArray("Country of third") + spaces(4));
    QCOMPARE(bytes.mid(4375, 16), QByteArray("Address of third"));
    QCOMPARE(bytes.mid(3560 + 889, 891), zeros(891));
}

void tst_ProfileFile::writeRecordExtendsFileWithZeros()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("profiles.txt"));
    ProfileFile file(path);
    QString error;
    QVERIFY2(file.open(&error), qPrintable(error));
    // Writes record 3 into an empty file. The count has to follow at once, without the file being
    // opened again.
    QVERIFY2(file.writeRecord(3, namedRecord(QStringLiteral("third")), &error), qPrintable(error));
    QCOMPARE(file.recordCount(), 3);
    file.close();

    // The two slots that were skipped are zeros throughout. They are not blank records, whose
    // written fields would hold spaces.
    QByteArray expected = zeros(2 * kSlot) + blankRecordBytes() + zeros(891);
    expected.replace(2 * kSlot, 20, QByteArray("third") + spaces(15));
    QCOMPARE(readBytes(path), expected);
}

void tst_ProfileFile::writeRecordKeepsFillerOfExistingSlot()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("profiles.txt"));
    // Filler written by some other program: not ours to change.
    const QByteArray otherSlot = QByteArray(kData, 'x') + QByteArray(891, 'F');
    // The two slots are equal, so a write that runs past the first one shows as a change in the
    // second.
    QVERIFY(writeBytes(path, otherSlot + otherSlot));

    ProfileFile file(path);
    QString error;
    QVERIFY2(file.open(&error), qPrintable(error));
    // Reading before the write matters here: it gives the object a chance to keep the old bytes,
    // which the read after the write must not return.
    QCOMPARE(file.readRecord(1).profileName, QString(20, u'x'));
    QVERIFY2(file.writeRecord(1, namedRecord(QStringLiteral("mine")), &error), qPrintable(error));
    // What was read before the write is not what is read after it.
    QCOMPARE(file.readRecord(1).profileName, QStringLiteral("mine                "));
    file.close();

    QByteArray mine = blankRecordBytes();
    mine.replace(0, 20, QByteArray("mine") + spaces(16));
    // Only the 889 data bytes of slot 1 may differ from before. Its filler and the whole of slot 2
    // stay.
    QCOMPARE(readBytes(path), mine + QByteArray(891, 'F') + otherSlot);
}

// Gives two rows for every field that is written: one text that is 7 characters too long and one
// of a third of the width. For a keyword, 12 wide, that is 19 characters cut to 12, and 4
// characters followed by 8 spaces.
void tst_ProfileFile::fieldWidths_data()
{
    QTest::addColumn<QByteArray>("memberName");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("stored");

    // The expected bytes are always the full width of the field: 25 characters and 75 spaces make
    // the 100 of the title.
    const QString title25 = QStringLiteral("A title of 25 characters.");
    QTest::newRow("title of 25 characters")
        << QByteArray("title") << title25 << 120 << title25.toLatin1() + spaces(75);
    const QString url120 = QStringLiteral("www.example.org/") + lettersFor(0, 104);
    QTest::newRow("url of 120 characters")
        << QByteArray("url") << url120 << 20 << url120.left(100).toLatin1();

    for (const FieldSpot &spot : kFieldSpots) {
        // A field that is never written has no stored form of its own to expect. blankProfile
        // checks that its value is dropped.
        if (!spot.written)
            continue;
        const QString longer = lettersFor(spot.offset, spot.width + 7);
        QTest::addRow("%s cut to %d", spot.member, spot.width)
            << QByteArray(spot.member) << longer << spot.offset
            << longer.left(spot.width).toLatin1();
        const QString shorter = lettersFor(spot.offset, spot.width / 3);
        QTest::addRow("%s filled with spaces", spot.member)
            << QByteArray(spot.member) << shorter << spot.offset
            << shorter.toLatin1() + spaces(spot.width - shorter.size());
    }
}

void tst_ProfileFile::fieldWidths()
{
    QFETCH(QByteArray, memberName);
    QFETCH(QString, value);
    QFETCH(int, offset);
    QFETCH(QByteArray, stored);

    ProfileRecord record;
    member(record, memberName) = value;
    // The comparison covers the whole record, so a value that spills into the next field fails
    // just like one that is cut wrongly.
    QByteArray expected = blankRecordBytes();
    expected.replace(offset, stored.size(), stored);
    QCOMPARE(encodeProfileRecord(record), expected);
}

void tst_ProfileFile::blankProfile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("profiles.txt"));
    ProfileRecord record = ProfileRecord::fromSiteDetails(QString(), SiteDetails());
    // Keyword slots 11 to 18 have no box: whatever a record holds there is never written.
    for (int k = 10; k < ProfileRecord::kKeywordSlots; ++k)
        record.keywords[k] = QStringLiteral("unused");

    // Checked in memory first and then on disk, so a failure tells whether the encoder or the save
    // is at fault.
    QCOMPARE(encodeProfileRecord(record), blankRecordBytes());
    QString error;
    QVERIFY2(ProfileFile::append(path, record, &error), qPrintable(error));
    QCOMPARE(readBytes(path), blankRecordBytes() + zeros(891));
}

void tst_ProfileFile::readBackAtFullWidth()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("profiles.txt"));
    ProfileRecord record = namedRecord(QStringLiteral("Acme"), QStringLiteral("www.acme.example"));
    record.postal = QStringLiteral("12345");
    QString error;
    QVERIFY2(ProfileFile::append(path, record, &error), qPrintable(error));

    QStringList names;
    QVERIFY2(ProfileFile::listNames(path, &names, &error), qPrintable(error));
    // Names are listed as stored, with the spaces that fill them up to 20. Trimming is left to
    // whoever compares or shows them.
    QCOMPARE(names, QStringList { QStringLiteral("Acme                ") });

    ProfileFile file(path);
    QVERIFY2(file.open(&error), qPrintable(error));
    const ProfileRecord read = file.readRecord(1);
    QCOMPARE(read.profileName, QStringLiteral("Acme                "));
    QCOMPARE(read.url, padded(QStringLiteral("www.acme.example"), 100));
    QCOMPARE(read.postal, QStringLiteral("12345    "));
    QCOMPARE(read.city, QString(15, u' '));
    // Index 10 is keyword 11, which no save fills in. It comes back as twelve zero characters, so
    // code that trims spaces does not turn it into an empty string.
    QCOMPARE(read.keywords[10], QString(12, QChar(0)));
}

// The field holds 264 bytes and a line break takes two of them. After 262 letters CR and LF fill
// it exactly. After 263 letters only the CR would fit, so a space takes that last byte instead.
void tst_ProfileFile::descriptionLineBreaks_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("loaded");

    QTest::newRow("line break becomes CR LF")
        << QStringLiteral("one\ntwo") << QByteArray("one\r\ntwo") + spaces(256)
        << QStringLiteral("one\ntwo");
    // The line break at the end survives loading, while filling spaces are removed.
    QTest::newRow("line break that fits whole")
        << QString(262, u'a') + QStringLiteral("\nb") << QByteArray(262, 'a') + "\r\n"
        << QString(262, u'a') + QStringLiteral("\n");
    // Half a line break would come back as a stray carriage return.
    QTest::newRow("line break cut in half is left out")
        << QString(263, u'a') + QStringLiteral("\nb") << QByteArray(263, 'a') + " "
        << QString(263, u'a');
    QTest::newRow("300 characters keep the first 264")
        << lettersFor(0, 300) << lettersFor(0, 264).toLatin1() << lettersFor(0, 264);
}

void tst_ProfileFile::descriptionLineBreaks()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, stored);
    QFETCH(QString, loaded);

    SiteDetails details;
    details.description = typed;
    const QByteArray data =
        encodeProfileRecord(ProfileRecord::fromSiteDetails(QStringLiteral("x"), details));
    QCOMPARE(data.mid(220, 264), stored);
    // Loads from the bytes just made, without a file, so this covers both directions of the
    // conversion.
    QCOMPARE(decodeProfileRecord(data).toSiteDetails().description, loaded);
}

// Descriptions as other programs stored them: with CR LF, bare LF or bare CR as the line break.
// Each kind reads as one break, is stored as CR LF, and a second load and save changes nothing.
void tst_ProfileFile::oldDescriptionLineBreaks_data()
{
    QTest::addColumn<QByteArray>("onDisk");
    QTest::addColumn<QString>("loaded");
    QTest::addColumn<QByteArray>("savedAgain");

    QTest::newRow("CR LF") << QByteArray("one\r\ntwo") << QStringLiteral("one\ntwo")
                           << QByteArray("one\r\ntwo");
    QTest::newRow("bare LF") << QByteArray("one\ntwo\nthree") << QStringLiteral("one\ntwo\nthree")
                             << QByteArray("one\r\ntwo\r\nthree");
    QTest::newRow("bare CR") << QByteArray("one\rtwo") << QStringLiteral("one\ntwo")
                             << QByteArray("one\r\ntwo");
    QTest::newRow("LF CR is two breaks")
        << QByteArray("one\n\rtwo") << QStringLiteral("one\n\ntwo") << QByteArray("one\r\n\r\ntwo");
    QTest::newRow("CR CR LF is two breaks")
        << QByteArray("one\r\r\ntwo") << QStringLiteral("one\n\ntwo")
        << QByteArray("one\r\n\r\ntwo");
    QTest::newRow("CR LF LF is two breaks")
        << QByteArray("one\r\n\ntwo") << QStringLiteral("one\n\ntwo")
        << QByteArray("one\r\n\r\ntwo");
    // Bare LF takes one byte less per break than CR LF, so a full field loses what no longer
    // fits, once; the cut never leaves half a break.
    QTest::newRow("full field of bare LF")
        << QByteArray("ab\n").repeated(88) << QStringLiteral("ab\n").repeated(88)
        << QByteArray("ab\r\n").repeated(66);
}

void tst_ProfileFile::oldDescriptionLineBreaks()
{
    QFETCH(QByteArray, onDisk);
    QFETCH(QString, loaded);
    QFETCH(QByteArray, savedAgain);

    QByteArray data = blankRecordBytes();
    // Overwrites just the start of the description, which begins at 220. A shorter text keeps the
    // spaces of the blank record behind it.
    data.replace(220, onDisk.size(), onDisk);
    const SiteDetails first = decodeProfileRecord(data).toSiteDetails();
    QCOMPARE(first.description, loaded);

    const QByteArray saved =
        encodeProfileRecord(ProfileRecord::fromSiteDetails(QStringLiteral("x"), first));
    QCOMPARE(saved.mid(220, 264), savedAgain + spaces(264 - savedAgain.size()));

    const SiteDetails second = decodeProfileRecord(saved).toSiteDetails();
    const QByteArray savedTwice =
        encodeProfileRecord(ProfileRecord::fromSiteDetails(QStringLiteral("x"), second));
    // The first save may change the bytes, but after that the stored form is stable. Loading and
    // saving a profile repeatedly must not let line breaks multiply or text shrink further.
    QCOMPARE(savedTwice, saved);
}

void tst_ProfileFile::siteDetailsRoundTrip()
{
    SiteDetails details;
    details.scheme = QStringLiteral("https://");
    // The spaces at the ends of this and some other values are there on purpose: fields are filled
    // with spaces, so real ones at the ends cannot be told from filling and do not come back.
    details.url = QStringLiteral("  www.example.org");
    details.title = QStringLiteral("Example ");
    details.description = QStringLiteral(" First line\nSecond line ");
    details.category = QStringLiteral("Arts");
    for (int k = 0; k < SiteDetails::kKeywordCount; ++k)
        details.keywords[k] = QStringLiteral("kw%1").arg(k + 1);
    details.name = QStringLiteral("Jo Doe");
    details.company = QStringLiteral("Doe & Co");
    details.city = QStringLiteral("Zürich");
    details.country = QStringLiteral("Polska");
    details.email = QStringLiteral("jo@example.org");
    // The tab has to survive, since trimming takes away spaces and no other white space.
    details.address = QStringLiteral("\tMain Street 1");
    details.province = QStringLiteral("ZH");
    details.postal = QStringLiteral("8001");
    details.phone = QStringLiteral("+41 44 000 00 00");

    const ProfileRecord record = ProfileRecord::fromSiteDetails(QStringLiteral("Mine"), details);
    const ProfileRecord read = decodeProfileRecord(encodeProfileRecord(record));
    QCOMPARE(read.profileName, QStringLiteral("Mine                "));

    // Lists the losses of a round trip. Scheme, category and phone have no place in the record and
    // come back as the defaults, and spaces at the ends of a value are gone. Everything not
    // changed here has to return exactly.
    SiteDetails expected = details;
    expected.scheme = SiteDetails().scheme;
    expected.category.clear();
    expected.phone.clear();
    expected.url = QStringLiteral("www.example.org");
    expected.title = QStringLiteral("Example");
    expected.description = QStringLiteral("First line\nSecond line");
    QCOMPARE(read.toSiteDetails(), expected);
}

// The text is first cut to 20 characters. It is stored as Windows-1252 if that can hold it and the
// bytes would not read back as something else in UTF-8. Otherwise it is stored as UTF-8, and the
// field ends after the last whole character that fits in 20 bytes.
void tst_ProfileFile::fieldEncoding_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("loaded");

    QTest::newRow("ascii") << QStringLiteral("Acme") << QByteArray("Acme") + spaces(16)
                           << QStringLiteral("Acme");
    QTest::newRow("windows-1252 u umlaut")
        << QStringLiteral("Zürich") << QByteArray::fromHex("5a fc 72 69 63 68") + spaces(14)
        << QStringLiteral("Zürich");
    QTest::newRow("windows-1252 euro and oe")
        << QStringLiteral("€ œuvre") << QByteArray::fromHex("80 20 9c 75 76 72 65") + spaces(13)
        << QStringLiteral("€ œuvre");
    QTest::newRow("utf-8 polish") << QStringLiteral("Łódź")
                                  << QByteArray::fromHex("c5 81 c3 b3 64 c5 ba") + spaces(13)
                                  << QStringLiteral("Łódź");
    QTest::newRow("utf-8 greek") << QStringLiteral("Αθήνα")
                                 << QByteArray::fromHex("ce 91 ce b8 ce ae ce bd ce b1")
            + spaces(10) << QStringLiteral("Αθήνα");
    // 1 + 10 x 2 bytes: the tenth Ł would end on byte 21.
    QTest::newRow("utf-8 cut before a two-byte character")
        << QStringLiteral("aŁŁŁŁŁŁŁŁŁŁ")
        << QByteArray("a") + QByteArray::fromHex("c581").repeated(9) + spaces(1)
        << QStringLiteral("aŁŁŁŁŁŁŁŁŁ");
    // Six characters of three bytes make 18, and the seventh would end on byte 21. The two bytes
    // left over become spaces.
    QTest::newRow("utf-8 cut before a three-byte character")
        << QStringLiteral("東京都庁舎東京都")
        << QByteArray::fromHex("e69db1 e4baac e983bd e5ba81 e8888e e69db1") + spaces(2)
        << QStringLiteral("東京都庁舎東");
    // 2 + 4 x 4 = 18 bytes are used, and the fifth emoji would end on byte 22. Such a character is
    // two units in a QString, so a cut by units could also split it.
    QTest::newRow("utf-8 cut before a four-byte character")
        << QStringLiteral("ab😀😀😀😀😀")
        << QByteArray("ab") + QByteArray::fromHex("f09f9880").repeated(4) + spaces(2)
        << QStringLiteral("ab😀😀😀😀");
    // What is cut off does not count: the first 20 characters fit Windows-1252.
    QTest::newRow("unrepresentable only past the width")
        << QString(20, u'x') + QStringLiteral("Ł") << QByteArray(20, 'x') << QString(20, u'x');
    // In Windows-1252 these would be C3 A9, which reads back as "é".
    QTest::newRow("windows-1252 text that would read as utf-8")
        << QStringLiteral("Ã©") << QByteArray::fromHex("c3 83 c2 a9") + spaces(16)
        << QStringLiteral("Ã©");
}

void tst_ProfileFile::fieldEncoding()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, stored);
    QFETCH(QString, loaded);

    ProfileRecord record;
    record.profileName = value;
    const QByteArray data = encodeProfileRecord(record);
    QCOMPARE(data.left(20), stored);
    // The other fields keep their offsets whatever encoding the name took, because a field is
    // measured in bytes on disk.
    QCOMPARE(data.mid(20), blankRecordBytes().mid(20));
    // The decoded text is filled up to 20 again. "Łódź" is stored as 7 bytes and 13 spaces, which
    // decode to 4 + 13 = 17 characters, so three more spaces have to be added.
    QCOMPARE(decodeProfileRecord(data).profileName, padded(loaded, 20));
}

// Bytes that are valid UTF-8 as a whole are read as UTF-8, and all others as Windows-1252. One bad
// sequence is enough to switch the whole field: "61 c5" ends in a lead byte with nothing to
// continue it, so c5 is read as "Å".
void tst_ProfileFile::oldFieldBytes_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("loaded");

    QTest::newRow("windows-1252, not utf-8")
        << QByteArray::fromHex("5a fc 72 69 63 68") << QStringLiteral("Zürich");
    QTest::newRow("valid utf-8 with multi-byte sequences")
        << QByteArray::fromHex("c3 a9 74 c3 a9") << QStringLiteral("été");
    QTest::newRow("utf-8 lead byte without its continuation")
        << QByteArray::fromHex("61 c5") << QStringLiteral("aÅ");
    QTest::newRow("byte that windows-1252 leaves undefined")
        << QByteArray::fromHex("41 81 42") << QStringLiteral("A\u0081B");
    // Zero bytes neither end the text nor count as filling. They come back as zero characters.
    QTest::newRow("zero bytes") << zeros(3) << QString(3, QChar(0));
    QTest::newRow("byte order mark is part of the value")
        << QByteArray::fromHex("ef bb bf 61") << QStringLiteral("\ufeffa");
}

void tst_ProfileFile::oldFieldBytes()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, loaded);

    // The bytes sit at the start of the record, where the name is. The spaces behind them do not
    // complete a cut sequence, as a space is not a UTF-8 continuation byte.
    const QByteArray data = stored + blankRecordBytes().mid(stored.size());
    QCOMPARE(decodeProfileRecord(data).profileName, padded(loaded, 20));
    // The field decoder may be given fewer bytes than the width, and answers as if the rest were
    // spaces.
    QCOMPARE(decodeProfileField(stored, 20), padded(loaded, 20));
}

// The lengths end at chosen places in the slot: 490 is 6 bytes into keyword 1, which starts at
// 484; 620 is 4 bytes into keyword 12, which starts at 616; and 888 leaves out just the last byte
// of postal.
void tst_ProfileFile::damagedLastSlot_data()
{
    QTest::addColumn<int>("recordsBefore");
    QTest::addColumn<int>("length");

    QTest::newRow("only slot, 1 byte") << 0 << 1;
    QTest::newRow("only slot, inside the name") << 0 << 10;
    QTest::newRow("second slot, inside keyword 1") << 1 << 490;
    QTest::newRow("second slot, inside keyword 12") << 1 << 620;
    QTest::newRow("second slot, one byte short") << 1 << 888;
}

void tst_ProfileFile::damagedLastSlot()
{
    QFETCH(int, recordsBefore);
    QFETCH(int, length);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("profiles.txt"));

    QByteArray fullSlot;
    for (const FieldSpot &spot : kFieldSpots)
        fullSlot += lettersFor(spot.offset, spot.width).toLatin1();
    // Proves that the table covers the data part without gaps or overlaps, which the joining above
    // depends on.
    QCOMPARE(fullSlot.size(), kData);
    QByteArray fileBytes;
    for (int i = 0; i < recordsBefore; ++i)
        fileBytes += fullSlot + zeros(891);
    fileBytes += fullSlot.left(length);
    QVERIFY(writeBytes(path, fileBytes));

    ProfileFile file(path);
    QString error;
    QVERIFY2(file.open(&error), qPrintable(error));
    QCOMPARE(file.recordCount(), recordsBefore + 1);
    ProfileRecord read = file.readRecord(recordsBefore + 1);
    // What the file no longer holds reads as spaces. That includes keywords 11 to 18, although a
    // saved record has zeros there.
    const QByteArray seen = fullSlot.left(length) + spaces(kData - length);
    for (const FieldSpot &spot : kFieldSpots) {
        QCOMPARE(member(read, spot.member), QString::fromLatin1(seen.mid(spot.offset, spot.width)));
    }
    file.close();

    QStringList names;
    QVERIFY2(ProfileFile::listNames(path, &names, &error), qPrintable(error));
    QCOMPARE(names.size(), recordsBefore + 1);
    // The listing has to agree with readRecord about a name that is cut short: of 10 stored
    // letters it shows those 10 and 10 spaces.
    QCOMPARE(names.last(), QString::fromLatin1(seen.left(20)));
}

void tst_ProfileFile::garbledFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("profiles.txt"));
    QByteArray everyByte;
    for (int i = 0; i < 256; ++i)
        everyByte.append(char(i));
    // 29 runs of 256 give 7424 bytes, of which 3 * 1780 + 1234 = 6574 are kept. That is three
    // whole slots and part of a fourth, so four records.
    const QByteArray garbage = everyByte.repeated(29).left(3 * kSlot + 1234);
    QVERIFY(writeBytes(path, garbage));

    QStringList names;
    QString error;
    QVERIFY2(ProfileFile::listNames(path, &names, &error), qPrintable(error));
    QCOMPARE(names.size(), 4);
    for (const QString &name : std::as_const(names))
        QCOMPARE(name.size(), 20);

    std::optional<ProfileRecord> found;
    // Starts at a value that no file can give, so a call that leaves the count unset is noticed.
    int count = -1;
    QVERIFY2(ProfileFile::find(path, QStringLiteral("nothing"), 0, &found, nullptr, &count, &error),
             qPrintable(error));
    QVERIFY(!found);
    QCOMPARE(count, 4);

    ProfileFile file(path);
    QVERIFY2(file.open(&error), qPrintable(error));
    // Whatever the bytes decode to, each field has to come back at its full width, so callers may
    // rely on the length even for a damaged file.
    for (int n = 1; n <= file.recordCount(); ++n) {
        ProfileRecord read = file.readRecord(n);
        for (const FieldSpot &spot : kFieldSpots)
            QCOMPARE(member(read, spot.member).size(), spot.width);
    }
    // Listing, finding and reading leave the file as it was, however odd its content is.
    QCOMPARE(readBytes(path), garbage);
}

void tst_ProfileFile::manyRecords()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("profiles.txt"));
    // Enough records that listing and loading cannot be served by one read of the file.
    constexpr int kRecords = 300;
    QByteArray bytes;
    QStringList expected;
    for (int n = 1; n <= kRecords; ++n) {
        const QByteArray name = "record " + QByteArray::number(n);
        const QByteArray url = "record-" + QByteArray::number(n) + ".example";
        QByteArray slot = blankRecordBytes() + zeros(891);
        slot.replace(0, name.size(), name);
        slot.replace(20, url.size(), url);
        bytes += slot;
        expected.append(padded(QString::fromLatin1(name), 20));
    }
    // The last one cut short after its url.
    bytes.chop(kSlot - 100);
    // The chop leaves 100 bytes of record 300: the name and the first 80 bytes of the url field.
    // The url itself is 18 characters long, so it is whole, and all that follows it reads as
    // spaces.
    QVERIFY(writeBytes(path, bytes));

    QStringList names;
    QString error;
    QVERIFY2(ProfileFile::listNames(path, &names, &error), qPrintable(error));
    QCOMPARE(names, expected);

    // A match needs the whole trimmed name: searching for "record 1" must give record 1 although
    // "record 10" and "record 100" begin the same way. The count covers the whole file wherever
    // the match lies.
    for (const int n : { 1, 64, 65, 128, 129, 200, kRecords }) {
        std::optional<ProfileRecord> found;
        int count = -1;
        QVERIFY2(ProfileFile::find(path, QStringLiteral("record %1").arg(n), 0, &found, nullptr,
                                   &count, &error),
                 qPrintable(error));
        QCOMPARE(count, kRecords);
        QVERIFY(found);
        QCOMPARE(found->url, padded(QStringLiteral("record-%1.example").arg(n), 100));
    }

    ProfileFile file(path);
    QVERIFY2(file.open(&error), qPrintable(error));
    // Reads from the end towards the start in steps of 7, so a read that prepares for the
    // following records cannot hide a mistake in going back.
    for (int n = kRecords; n >= 1; n -= 7)
        QCOMPARE(trimSpaces(file.readRecord(n).url), QStringLiteral("record-%1.example").arg(n));
}

// Names match when they are equal after spaces are removed at both ends, and upper and lower case
// differ. The earliest match in the file wins. An empty key is a valid search and finds a record
// whose name is all spaces.
void tst_ProfileFile::find_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("foundRecord"); // 0: none

    QTest::newRow("no records") << QStringList() << QStringLiteral("Acme") << 0;
    QTest::newRow("equal after trimming, first wins")
        << QStringList { QStringLiteral("  Acme"), QStringLiteral("Acme  ") }
        << QStringLiteral("Acme") << 1;
    QTest::newRow("leading and trailing spaces")
        << QStringList { QStringLiteral("Other"), QStringLiteral(" Acme ") }
        << QStringLiteral("Acme") << 2;
    QTest::newRow("case counts") << QStringList { QStringLiteral("ACME"), QStringLiteral("acme"),
                                                  QStringLiteral("Acme") }
                                 << QStringLiteral("Acme") << 3;
    QTest::newRow("case counts, nothing matches")
        << QStringList { QStringLiteral("ACME"), QStringLiteral("acme") } << QStringLiteral("Acme")
        << 0;
    QTest::newRow("a tab is no space")
        << QStringList { QStringLiteral("\tAcme") } << QStringLiteral("Acme") << 0;
    QTest::newRow("empty name") << QStringList { QStringLiteral("Acme"), QString(),
                                                 QStringLiteral("Beta") }
                                << QString() << 2;
    QTest::newRow("empty key, no empty name")
        << QStringList { QStringLiteral("Acme"), QStringLiteral("Beta") } << QString() << 0;
    QTest::newRow("duplicates load the older record")
        << QStringList { QStringLiteral("Beta"), QStringLiteral("Acme"), QStringLiteral("Acme") }
        << QStringLiteral("Acme") << 2;
    // The record holds the first 20 characters, so it is found by those and not by the name that
    // was typed.
    QTest::newRow("name cut to 20 characters")
        << QStringList { QStringLiteral("A name longer than twenty") }
        << QStringLiteral("A name longer than t") << 1;
}

void tst_ProfileFile::find()
{
    QFETCH(QStringList, names);
    QFETCH(QString, key);
    QFETCH(int, foundRecord);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("profiles.txt"));
    QString error;
    for (int i = 0; i < names.size(); ++i) {
        // Names may occur twice, so the url carries the record number and tells which of them was
        // found.
        const ProfileRecord record =
            namedRecord(names.at(i), QStringLiteral("record-%1.example").arg(i + 1));
        QVERIFY2(ProfileFile::append(path, record, &error), qPrintable(error));
    }

    std::optional<ProfileRecord> found;
    int count = -1;
    QVERIFY2(ProfileFile::find(path, key, 0, &found, nullptr, &count, &error), qPrintable(error));
    // The count is the number of records in the file, not of matches, and has to be right even if
    // the first record already matches.
    QCOMPARE(count, names.size());
    if (foundRecord == 0) {
        QVERIFY(!found);
        return;
    }
    QVERIFY(found);
    QCOMPARE(trimSpaces(found->url), QStringLiteral("record-%1.example").arg(foundRecord));
    // The name in the result is as stored: " Acme " was found by "Acme" but keeps its leading
    // space.
    QCOMPARE(found->profileName, padded(names.at(foundRecord - 1).left(20), 20));
}

// The new record starts at the length rounded up to a whole slot. A last slot with 100 bytes is
// completed with 1680 zeros and keeps its place, so the record goes to 1780 and not into the gap.
void tst_ProfileFile::appendPlacesRecordAfterLast_data()
{
    QTest::addColumn<qint64>("length");
    QTest::addColumn<qint64>("recordAt");

    QTest::newRow("empty file") << qint64(0) << qint64(0);
    QTest::newRow("last slot without filler") << qint64(889) << qint64(1780);
    QTest::newRow("last slot cut short") << qint64(100) << qint64(1780);
    QTest::newRow("whole slot") << qint64(1780) << qint64(1780);
    QTest::newRow("one byte of a second slot") << qint64(1781) << qint64(3560);
}

void tst_ProfileFile::appendPlacesRecordAfterLast()
{
    QFETCH(qint64, length);
    QFETCH(qint64, recordAt);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("profiles.txt"));
    const QByteArray before = QByteArray(length, 'o');
    QVERIFY(writeBytes(path, before));

    QString error;
    QVERIFY2(ProfileFile::append(path, namedRecord(QStringLiteral("new")), &error),
             qPrintable(error));

    QByteArray record = blankRecordBytes();
    record.replace(0, 20, QByteArray("new") + spaces(17));
    // The old bytes come through unchanged, the gap up to the next slot is zeros, and the new slot
    // has its own filler.
    QCOMPARE(readBytes(path), before + zeros(recordAt - length) + record + zeros(891));
    QVERIFY(!QFileInfo::exists(path + QStringLiteral(".lock")));
}

// The limit counts slots that have been begun. With the last slot cut to its 889 data bytes the
// file is shorter than a full one, yet the limit is already reached and the save is refused.
void tst_ProfileFile::appendWhenFull_data()
{
    QTest::addColumn<qint64>("length");
    QTest::addColumn<bool>("accepted");

    const qint64 full = qint64(ProfileFile::kMaxRecords) * kSlot;
    QTest::newRow("32766 records") << full << false;
    QTest::newRow("32766 records, the last one short") << full - kSlot + kData << false;
    QTest::newRow("32765 records") << full - kSlot << true;
    QTest::newRow("32765 records, the last one short") << full - 2 * kSlot + kData << true;
}

void tst_ProfileFile::appendWhenFull()
{
    QFETCH(qint64, length);
    QFETCH(bool, accepted);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("profiles.txt"));
    QVERIFY(makeFileOfLength(path, length));

    QString error;
    const bool appended = ProfileFile::append(path, namedRecord(QStringLiteral("last")), &error);
    QCOMPARE(appended, accepted);
    const qint64 full = qint64(ProfileFile::kMaxRecords) * kSlot;
    if (accepted) {
        // Both accepted rows end at the same size: a short last slot is completed first, and the
        // new record then takes the last permitted slot.
        QCOMPARE(QFileInfo(path).size(), full);
        QCOMPARE(readBytes(path, full - kSlot, 20), QByteArray("last") + spaces(16));
    } else {
        QVERIFY(error.contains(shown(path)));
        QVERIFY(error.contains(QStringLiteral("full")));
        QCOMPARE(QFileInfo(path).size(), length);
        // A refused save leaves the length alone and writes nothing over the last record.
        QCOMPARE(readBytes(path, length - kData, kData), zeros(kData));
    }
    QVERIFY(!QFileInfo::exists(path + QStringLiteral(".lock")));
}

// A file from elsewhere may hold more slots than a save would ever make. Listing then stops at the
// limit, while the count from find() still tells the true number, two more than that.
void tst_ProfileFile::listingStopsAtTheRecordLimit()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("profiles.txt"));
    const int slotCount = ProfileFile::kMaxRecords + 2;
    QVERIFY(makeFileOfLength(path, qint64(slotCount) * kSlot));

    QStringList names;
    QString error;
    QVERIFY2(ProfileFile::listNames(path, &names, &error), qPrintable(error));
    QCOMPARE(names.size(), ProfileFile::kMaxRecords);

    std::optional<ProfileRecord> found;
    int count = -1;
    QVERIFY2(ProfileFile::find(path, QStringLiteral("x"), 0, &found, nullptr, &count, &error),
             qPrintable(error));
    QVERIFY(!found);
    QCOMPARE(count, slotCount);
    // The refusal also has to hold beyond the limit and not just exactly at it.
    QVERIFY(!ProfileFile::append(path, namedRecord(QStringLiteral("x")), &error));
    QCOMPARE(QFileInfo(path).size(), qint64(slotCount) * kSlot);
}

void tst_ProfileFile::unwritableLocation_data()
{
    QTest::addColumn<QString>("relativePath");

    // Running as root, permissions stop nothing; a path through a plain file stops everyone.
    QTest::newRow("folder would have to be made inside a file")
        << QStringLiteral("plain/data/profiles.txt");
    QTest::newRow("file inside a file") << QStringLiteral("plain/profiles.txt");
    QTest::newRow("the path is a folder") << QStringLiteral("folder");
}

void tst_ProfileFile::unwritableLocation()
{
    QFETCH(QString, relativePath);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("plain")), "not a folder"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    const QString path = dir.filePath(relativePath);

    QString error;
    QVERIFY(!ProfileFile::append(path, namedRecord(QStringLiteral("lost?")), &error));
    // The message has to name the full path, also when the obstacle is a folder further up.
    QVERIFY2(error.contains(shown(path)), qPrintable(error));

    // Cleared before each further call, so that a message left from the call before cannot satisfy
    // the check.
    error.clear();
    QStringList names;
    QVERIFY(!ProfileFile::listNames(path, &names, &error));
    QVERIFY2(error.contains(shown(path)), qPrintable(error));

    error.clear();
    std::optional<ProfileRecord> found;
    int count = -1;
    QVERIFY(!ProfileFile::find(path, QStringLiteral("x"), 0, &found, nullptr, &count, &error));
    QVERIFY2(error.contains(shown(path)), qPrintable(error));

    ProfileFile file(path);
    error.clear();
    QVERIFY(!file.open(&error));
    QVERIFY2(error.contains(shown(path)), qPrintable(error));

    // The file that stood in the way must not have been truncated or replaced in the attempt to
    // get past it.
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("plain"))), QByteArray("not a folder"));
    QCOMPARE(QDir(dir.filePath(QStringLiteral("folder"))).entryList(QDir::NoDotAndDotDot),
             QStringList());
}

// Whatever sits in the file's place, nothing waits for it: a FIFO would block the listing for
// good, and /dev/zero never ends. Each is refused as not being a profile file.
void tst_ProfileFile::specialFiles_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("link to /dev/zero") << "/dev/zero";
    QTest::newRow("link to /dev/full") << "/dev/full";
}

void tst_ProfileFile::specialFiles()
{
    QFETCH(QString, kind);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("profiles.txt"));
    // Devices are reached through a link, as the test cannot make device files without special
    // rights. The checks have to look at what the link leads to.
    if (kind == u"fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
        QVERIFY(QFile::link(kind, path));

    // The message is taken by reference. In the calls below the function that fills it runs as
    // part of the other argument, so the lambda reads the new text in whichever order the
    // arguments are evaluated.
    const auto refused = [&path](bool done, const QString &error) {
        return !done && error.contains(shown(path)) && error.contains(u"not a regular file");
    };
    QString error;
    QStringList names;
    QVERIFY2(refused(ProfileFile::listNames(path, &names, &error), error), qPrintable(error));
    std::optional<ProfileRecord> found;
    QVERIFY2(
        refused(ProfileFile::find(path, QString(), 0, &found, nullptr, nullptr, &error), error),
        qPrintable(error));
    QVERIFY2(
        refused(ProfileFile::append(path, namedRecord(QStringLiteral("lost?")), &error), error),
        qPrintable(error));
    QVERIFY2(
        refused(ProfileFile::replace(path, 1, namedRecord(QStringLiteral("lost?")), &error), error),
        qPrintable(error));
    // A refused save must not leave a lock behind, which would hold up a later one.
    QVERIFY(!QFileInfo::exists(path + QStringLiteral(".lock")));
    // The special file is still in place and was not swapped for a regular one.
    QVERIFY(!QFileInfo(path).isFile());
}

void tst_ProfileFile::failedWriteIsTakenBack()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("profiles.txt"));
    const QByteArray before = QByteArray(2 * kSlot, 'o');
    QVERIFY(writeBytes(path, before));

    // The limit is 2 * 1780 + 1000 = 4560 bytes, while the third slot would end at 5340. At most
    // 1000 bytes of the new slot fit, so the save fails with part of it possibly in the file.
    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(
        QCoreApplication::applicationFilePath(),
        { QString::fromLatin1(kSizeLimitHelperArgument), path, QString::number(2 * kSlot + 1000) });
    QVERIFY(helper.waitForFinished(60'000));
    // A process ended by the size limit signal would show here as a crash, so this checks that the
    // write failed with an error that could be handled.
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 0);

    const QString error = QString::fromLocal8Bit(helper.readAllStandardOutput());
    QVERIFY2(error.contains(shown(path)), qPrintable(error));
    QVERIFY2(error.contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(error));
    // The file is back at its old length and content, with nothing of the third slot left at its
    // end.
    QCOMPARE(readBytes(path), before);
    QVERIFY(!QFileInfo::exists(path + QStringLiteral(".lock")));
}

// A record only counts as saved once it is on the disk: the sync comes after the write and
// before the lock is let go, and a failed sync fails the save and takes the record back.
void tst_ProfileFile::saveWritesSyncsThenUnlocks_data()
{
    QTest::addColumn<bool>("replacing");
    QTest::addColumn<int>("failWith");

    QTest::newRow("append") << false << 0;
    QTest::newRow("replace") << true << 0;
    QTest::newRow("append, sync fails") << false << EIO;
    QTest::newRow("replace, sync fails") << true << EIO;
}

void tst_ProfileFile::saveWritesSyncsThenUnlocks()
{
    QFETCH(bool, replacing);
    QFETCH(int, failWith);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("profiles.txt"));
    QString error;
    QVERIFY2(
        ProfileFile::append(path, namedRecord(QStringLiteral("kept"), QStringLiteral("a")), &error),
        qPrintable(error));
    // Holds one record with the url "a". The record saved below has the same name and the url "b",
    // so its bytes differ from these even when it replaces the record in place.
    const QByteArray before = readBytes(path);

    // Everything is reset, the call count included, after the first append and before the function
    // is installed, so only the save under test is recorded.
    syncSeen() = SyncSeen { path, 0, {}, false, failWith };
    const auto previous = ProfileFile::setSyncFunction(watchedSync);
    const ProfileRecord record = namedRecord(QStringLiteral("kept"), QStringLiteral("b"));
    const bool saved = replacing ? ProfileFile::replace(path, 1, record, &error)
                                 : ProfileFile::append(path, record, &error);
    // Put back before any check, because a failed check returns from the test at once and would
    // leave watchedSync active for the tests that follow.
    ProfileFile::setSyncFunction(previous);

    const SyncSeen &seen = syncSeen();
    // Exactly one sync, also when it fails: taking the record back does not ask for another.
    QCOMPARE(seen.calls, 1);
    const QByteArray written = encodeProfileRecord(record);
    // A replaced record 1 stays at 0, and an appended one becomes record 2 at 1780.
    const qint64 at = replacing ? 0 : kSlot;
    QCOMPARE(seen.bytes.mid(at, kData), written); // written before the sync
    QVERIFY(seen.locked); // and still locked while syncing
    QVERIFY(!QFileInfo::exists(path + QStringLiteral(".lock")));
    if (failWith == 0) {
        QVERIFY2(saved, qPrintable(error));
        QCOMPARE(readBytes(path).mid(at, kData), written);
    } else {
        QVERIFY(!saved);
        QVERIFY2(error.contains(QString::fromLocal8Bit(std::strerror(failWith))),
                 qPrintable(error));
        // For an append the file is short again, and for a replace the old record is back in its
        // slot.
        QCOMPARE(readBytes(path), before);
    }
}

// The preferred number counts only while that record still holds the name. Otherwise the first
// record with the name is taken, and if there is none the record is added at the end. This way a
// number remembered from an earlier read cannot overwrite a different profile.
void tst_ProfileFile::replaceWritesInPlace_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("preferred");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("written"); // the record that takes the new one

    const QStringList twice = { "Home", "Work", "Home" };
    QTest::newRow("preferred record") << twice << 3 << "Home" << 3;
    QTest::newRow("no preference: the first") << twice << 0 << "Home" << 1;
    QTest::newRow("preferred holds another name: the first") << twice << 2 << "Home" << 1;
    QTest::newRow("preferred past the end: the first") << twice << 9 << "Home" << 1;
    // Names are compared without the spaces at their ends, and the new record then stores the name
    // as given, without the leading space.
    QTest::newRow("name stored with spaces") << QStringList { " Home  " } << 1 << "Home" << 1;
    QTest::newRow("name gone meanwhile: appended") << twice << 1 << "Away" << 4;
}

void tst_ProfileFile::replaceWritesInPlace()
{
    QFETCH(QStringList, names);
    QFETCH(int, preferred);
    QFETCH(QString, name);
    QFETCH(int, written);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("profiles.txt"));
    QString error;
    for (const QString &stored : std::as_const(names))
        QVERIFY2(ProfileFile::append(path, namedRecord(stored, QStringLiteral("old")), &error),
                 qPrintable(error));
    const QByteArray before = readBytes(path);

    const ProfileRecord record = namedRecord(name, QStringLiteral("new"));
    QVERIFY2(ProfileFile::replace(path, preferred, record, &error), qPrintable(error));
    QByteArray expected = before;
    // An added record brings its own 891 bytes of filler, while one written in place touches the
    // 889 data bytes and nothing else. Record 3 is expected at 2 * 1780 = 3560.
    if (written > names.size())
        expected += encodeProfileRecord(record) + zeros(kSlot - kData);
    else
        expected.replace(qint64(written - 1) * kSlot, kData, encodeProfileRecord(record));
    QCOMPARE(readBytes(path), expected);
}

void tst_ProfileFile::lockHeldElsewhere()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("profiles.txt"));
    QString error;
    QVERIFY2(ProfileFile::append(path, namedRecord(QStringLiteral("kept")), &error),
             qPrintable(error));
    // Takes the lock under the name that the saving code uses, as another running program would.
    // tryLock(0) does not wait, since nobody else can hold it here.
    QLockFile other(path + QStringLiteral(".lock"));
    QVERIFY(other.tryLock(0));

    // The save waits a few seconds for the lock before it gives up.
    QVERIFY(!ProfileFile::append(path, namedRecord(QStringLiteral("lost?")), &error));
    QVERIFY2(error.contains(shown(path)), qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("another copy")), qPrintable(error));
    // Still one slot: a save that does not get the lock must not write at all.
    QCOMPARE(QFileInfo(path).size(), qint64(kSlot));
    other.unlock();
}

void tst_ProfileFile::concurrentSaves()
{
    constexpr int kProcesses = 4;
    constexpr int kRecordsEach = 25;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("profiles.txt"));

    std::vector<std::unique_ptr<QProcess>> helpers;
    // All helpers are started before any is waited for, so that their saves overlap. Waiting
    // inside this loop would run them one after another and test nothing about the lock.
    for (int p = 0; p < kProcesses; ++p) {
        auto helper = std::make_unique<QProcess>();
        helper->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper->start(QCoreApplication::applicationFilePath(),
                      { QString::fromLatin1(kAppendHelperArgument), path, QString::number(p),
                        QString::number(kRecordsEach) });
        helpers.push_back(std::move(helper));
    }
    for (const auto &helper : helpers) {
        // The time is generous because the helpers also spend time waiting for each other's lock.
        QVERIFY(helper->waitForFinished(120'000));
        QCOMPARE(helper->exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper->exitCode(), 0);
    }

    // 4 * 25 = 100 records make 178000 bytes. Had two processes chosen the same slot, the file
    // would be shorter.
    QCOMPARE(QFileInfo(path).size(), qint64(kProcesses) * kRecordsEach * kSlot);
    ProfileFile file(path);
    QString error;
    QVERIFY2(file.open(&error), qPrintable(error));
    QSet<QString> seen;
    for (int n = 1; n <= file.recordCount(); ++n) {
        const ProfileRecord read = file.readRecord(n);
        const QString name = trimSpaces(read.profileName);
        QVERIFY2(!seen.contains(name), qPrintable(name));
        seen.insert(name);
        // From "p2-r7" this leaves "2-r7", which splits into "2" and "7". The record expected for
        // these numbers is then built again and compared, so a mixture of two records in one slot
        // is noticed.
        const QStringList parts = name.mid(1).split(QStringLiteral("-r"));
        QCOMPARE(parts.size(), 2);
        const ProfileRecord written = concurrentRecord(parts.at(0).toInt(), parts.at(1).toInt());
        QCOMPARE(trimSpaces(read.url), written.url);
        QCOMPARE(trimSpaces(read.description), written.description);
        QCOMPARE(trimSpaces(read.email), written.email);
        QCOMPARE(trimSpaces(read.postal), written.postal);
    }
    // No name came twice and all 100 are present, so no save was lost or overwritten.
    QCOMPARE(seen.size(), kProcesses * kRecordsEach);
    QVERIFY(!QFileInfo::exists(path + QStringLiteral(".lock")));
}

void tst_ProfileFile::profileFilePathInWritableProgramFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A folder that can be written to is used directly. The file itself need not exist and is not
    // created by asking for its path.
    QCOMPARE(profileFilePath(dir.path()), dir.filePath(QStringLiteral("profiles.txt")));
    // Finding out whether the folder is writable leaves nothing behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

// In none of these rows can a file be created in the folder, even by root, so the path has to fall
// back to the data folder of the user.
void tst_ProfileFile::profileFilePathElsewhere_data()
{
    QTest::addColumn<QString>("relativeFolder");

    QTest::newRow("folder inside a plain file") << QStringLiteral("plain/bin");
    QTest::newRow("the folder is a plain file") << QStringLiteral("plain");
    QTest::newRow("folder that does not exist") << QStringLiteral("gone/bin");
}

void tst_ProfileFile::profileFilePathElsewhere()
{
    QFETCH(QString, relativeFolder);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("plain")), "not a folder"));

    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // An empty folder name would make the comparison below one between relative paths, so that is
    // ruled out first.
    QVERIFY(!dataFolder.isEmpty());
    QCOMPARE(profileFilePath(dir.filePath(relativeFolder)),
             QDir(dataFolder).filePath(QStringLiteral("profiles.txt")));
}

// Written by hand in place of a Qt Test macro, because the helper roles have to be recognised
// before qExec reads the arguments as its own options.
int main(int argc, char *argv[])
{
    // Comes before the roles as well: the helpers use Qt too, and the tests ask it for the path of
    // this executable.
    QCoreApplication app(argc, argv);
    // Tests that need a second process start this program again in one of these roles.
    if (argc == 5 && qstrcmp(argv[1], kAppendHelperArgument) == 0)
        return appendProfiles(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt(),
                              QByteArray(argv[4]).toInt());
    if (argc == 4 && qstrcmp(argv[1], kSizeLimitHelperArgument) == 0)
        return appendBeyondSizeLimit(QString::fromLocal8Bit(argv[2]),
                                     QByteArray(argv[3]).toLongLong());
    // Reached when no role matches. A role given with the wrong number of arguments also ends up
    // here and is passed to the test runner.
    tst_ProfileFile test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_profilefile.moc"
