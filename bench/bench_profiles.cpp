/*
 * Fills a profile file to its last place in a temporary folder, then times listing the names,
 * finding the last and the first record, and appending one. The three reads have to come first,
 * because they expect the full number of records and the append needs the file cut by one. A
 * measurement that fails prints so and the next one still runs, while a file that cannot be
 * prepared ends the program with 1.
 */
#include "profiles/ProfileFile.h"
#include "profiles/ProfileRecord.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kRepetitions = 5;

// Names in all three kinds a file holds: plain ASCII, Windows-1252 and UTF-8.
QString nameOf(int n)
{
    // The number, padded to five digits, makes each name unique: 7 leaves remainder 1 and gives
    // "Zürich 00007". The letters of the third kind are not all in Windows-1252.
    switch (n % 3) {
    case 0:
        return QStringLiteral("Profile %1").arg(n, 5, 10, QLatin1Char('0'));
    case 1:
        return QStringLiteral("Zürich %1").arg(n, 5, 10, QLatin1Char('0'));
    default:
        return QStringLiteral("Łódź %1").arg(n, 5, 10, QLatin1Char('0'));
    }
}

bool writeFullFile(const QString &path, int records)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Pads each encoded record to a full slot, so record n starts at (n - 1) * kSlotSize. Cutting
    // the file at a multiple of the slot size, as main() does, therefore removes whole records.
    const QByteArray filler(ProfileRecord::kSlotSize - ProfileRecord::kDataSize, '\0');
    for (int n = 1; n <= records; ++n) {
        ProfileRecord record;
        record.profileName = nameOf(n);
        record.url = QStringLiteral("www.example-%1.org").arg(n);
        record.title = QStringLiteral("Site number %1").arg(n);
        record.description = QStringLiteral("A site that exists only to be listed.\r\nLine two.");
        record.email = QStringLiteral("owner%1@example.org").arg(n);
        if (file.write(encodeProfileRecord(record) + filler) != ProfileRecord::kSlotSize)
            return false;
    }
    return true;
}

// Milliseconds: the fastest and the median of a few runs, since the first run may still be
// reading the file from disk. `reset`, when given, runs after each run and is not timed.
void report(const char *what, const std::function<bool()> &work,
            const std::function<bool()> &reset = {})
{
    std::vector<double> times;
    for (int i = 0; i < kRepetitions; ++i) {
        QElapsedTimer timer;
        timer.start();
        const bool done = work();
        // Taken before the reset, which keeps the reset out of the figure. The reset is skipped
        // when the work itself failed.
        times.push_back(timer.nsecsElapsed() / 1e6);
        if (!done || (reset && !reset())) {
            std::printf("%-44s failed\n", what);
            return;
        }
    }
    // Sorting puts the fastest run first and the median in the middle; with five runs that is
    // index 2, the third fastest.
    std::sort(times.begin(), times.end());
    std::printf("%-44s fastest %8.2f ms   median %8.2f ms\n", what, times.front(),
                times[times.size() / 2]);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString path = dir.filePath(QStringLiteral("profiles.txt"));
    const int records = ProfileFile::kMaxRecords;
    if (!writeFullFile(path, records)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return 1;
    }
    std::printf("profiles.txt with %d records, %lld bytes\n", records,
                static_cast<long long>(QFile(path).size()));

    // The number of names is checked too, so a listing that stops early is shown as failed and not
    // as fast.
    report("list all names", [&] {
        QStringList names;
        QString error;
        return ProfileFile::listNames(path, &names, &error) && names.size() == records;
    });
    // Numbering starts at 1 in writeFullFile(), so nameOf(records) is the name in the last slot
    // and nameOf(1), below, the one in the first.
    report("load the last record", [&] {
        std::optional<ProfileRecord> found;
        int count = 0;
        QString error;
        return ProfileFile::find(path, nameOf(records), 0, &found, nullptr, &count, &error)
            && found;
    });
    report("load the first record", [&] {
        std::optional<ProfileRecord> found;
        int count = 0;
        QString error;
        return ProfileFile::find(path, nameOf(1), 0, &found, nullptr, &count, &error) && found;
    });

    // One place left: each run saves into it, and the record is taken back before the next.
    QFile file(path);
    // Widened before the multiplication, so that the product is computed in 64 bits.
    const qint64 oneLeft = qint64(records - 1) * ProfileRecord::kSlotSize;
    if (!file.resize(oneLeft))
        return 1;
    // Each append makes the file full again, and without the reset the second run would find no
    // free place. The file object is not opened here, so resize() works on the path.
    report(
        "save into the last free place",
        [&] {
            ProfileRecord record;
            record.profileName = QStringLiteral("Last one");
            QString error;
            return ProfileFile::append(path, record, &error);
        },
        [&] { return file.resize(oneLeft); });
    return 0;
}
