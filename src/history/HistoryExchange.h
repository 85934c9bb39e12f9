#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class QIODevice;

// One row of the history as it leaves and enters through "quorvel history export/import".
struct HistoryRecord
{
    enum class Kind {
        Sent, // a URL an IndexNow engine was sent, with its answer
        IndexNowKey, // the IndexNow key kept for a host
        GoogleKeyPath, // the path of the service account key file kept for a site (never the key)
        Inspection, // one URL Inspection result
        InspectionCount, // the inspections counted for a property on a quota day
    };
    Kind kind = Kind::Sent;
    QString host; // Sent, IndexNowKey
    QString site; // GoogleKeyPath
    QString property; // Inspection, InspectionCount
    QString url; // Sent, Inspection
    QString endpoint; // Sent
    int status = 0; // Sent: the engine's HTTP status
    qint64 time = 0; // ms since the epoch, UTC: when sent, saved or inspected
    std::optional<qint64> lastmod; // Sent: ms since the epoch; none when the sitemap gave none
    QString key; // IndexNowKey
    QString keyPath; // GoogleKeyPath
    QString verdict; // Inspection
    QString coverage; // Inspection
    std::optional<qint64> lastCrawl; // Inspection: none when never crawled
    QString canonical; // Inspection
    QString day; // InspectionCount: yyyy-MM-dd of the quota day
    qint64 used = 0; // InspectionCount

    bool operator==(const HistoryRecord &) const = default;
};

// The file format of a history export, in two forms with the same records and member names:
// JSON Lines (a header object, then one object a line) and CSV (RFC 4180, a header row, one
// column per member). Times are UTC to the millisecond ("2026-12-15T17:20:03.123Z"), so a round
// trip keeps them exactly; a missing lastmod is null (JSON) or an empty cell (CSV).
//
// A spreadsheet runs a cell that begins with = + - @ (or a tab or CR) as a formula. The CSV form
// is meant to be opened there too, so such a cell gets a ' in front, and so does a cell that
// begins with ' itself; the importer takes one leading ' off every cell. That keeps every value,
// a URL that begins with ' included, exactly as it was.
namespace HistoryExchange {

enum class Format { Csv, JsonLines };

// One record (a line, or CSV lines within quotes) is at most this long: a URL of the longest
// that servers take (8 KiB) with Google's coverage words fits many times over, while a file of
// one endless line is refused before it fills the memory.
constexpr qint64 kMaxRecordBytes = 64 * 1024;
// An import file is at most this large: about ten million sent URLs, far more than any site's
// history, while a file that is something else entirely is not read for hours.
constexpr qint64 kMaxFileBytes = 2LL * 1024 * 1024 * 1024;

// What starts a file: the CSV header row, or the JSON Lines header object, with its line break.
QByteArray header(Format format);
// One record with its line break (CRLF for CSV, LF for JSON Lines), in UTF-8.
QByteArray encode(const HistoryRecord &record, Format format);

// The name of a record kind as the files write it ("sent", "indexnow-key", ...).
QString kindName(HistoryRecord::Kind kind);

// Reads every record of `in`, whose form is told by its header, and hands each to `take` with
// the line it starts on; `take` returns false (with *why) to stop. False with the reason, which
// names the line, when the file is not an export, a record is bad or too long, or `take` failed.
// At most kMaxFileBytes are read.
bool read(QIODevice &in,
          const std::function<bool(const HistoryRecord &record, qint64 line, QString *why)> &take,
          QString *error);

} // namespace HistoryExchange
