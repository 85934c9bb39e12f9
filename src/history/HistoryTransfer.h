#pragma once

#include "HistoryExchange.h"

#include <QString>
#include <QUrl>

#include <functional>

class QIODevice;
class SubmissionHistory;

// A site's history out of one database and into another ("quorvel history export/import"), so
// that it moves between this computer's SQLite file and a shared PostgreSQL server without loss:
// the URLs sent to each engine with their answers, times and lastmods, the IndexNow key of the
// site's host, and what Google was asked for the site (the key file's path, the inspections and
// the inspections counted per property and day). The file format is HistoryExchange's.
namespace HistoryTransfer {

struct Exported
{
    bool ok = false;
    QString error; // in words for the user
    qint64 records = 0;
};

// Writes the records of `site` (scheme, host, optional port): the header, then every record,
// handed to `write` in pieces; `write` returns false (with *why) to stop.
Exported exportSite(SubmissionHistory &history, const QUrl &site, HistoryExchange::Format format,
                    const std::function<bool(const QByteArray &bytes, QString *why)> &write);

struct Imported
{
    bool ok = false;
    QString error; // names the line of a bad record; nothing was imported
    // Whose fault a failure is: the file's (unreadable, not an export, a bad record) or the
    // history's (it cannot be opened or written).
    bool badFile = false;
    qint64 added = 0; // records the history did not have (or had older: a key, a count)
    qint64 present = 0; // records the history had already, left as they are
};

// Adds every record of `in` to `history` in one transaction: all of them, or none when a record
// is bad or cannot be written. A record the history has already is not added twice; of a key
// kept for a host or site the later one stays, of an inspection count the larger.
// `name` stands for the file in messages.
Imported importFrom(SubmissionHistory &history, QIODevice &in, const QString &name);
// The same from the regular file at `path` (never a FIFO or a device), at most
// HistoryExchange::kMaxFileBytes.
Imported importFile(SubmissionHistory &history, const QString &path);

} // namespace HistoryTransfer
