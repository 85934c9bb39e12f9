/*
 * Copies one site's records out of a history as encoded bytes, and reads such records back into a
 * history. Export runs its queries one after another and passes each row through
 * HistoryExchange::encode into Writer, which gathers bytes and hands them to the caller's function
 * in large pieces. Import runs the other way: HistoryExchange::read yields records, and Inserts
 * adds each one or leaves it out when the history already has it or something newer. All of an
 * import is one transaction, so a failure at any record takes back the earlier ones.
 */
#include "HistoryTransfer.h"

#include "google/GoogleProperty.h"
#include "history/SubmissionHistory.h"
#include "system/RegularFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Free functions have no tr() from QObject; this one looks texts up under a fixed context.
QString tr(const char *text)
{
    return QCoreApplication::translate("HistoryTransfer", text);
}

using Format = HistoryExchange::Format;
using Kind = HistoryRecord::Kind;

// Bytes gathered before they are handed on: a million records are written in a few thousand
// pieces, not a million.
constexpr qsizetype kWriteChunk = 256 * 1024;

// An absent time becomes a null that still carries the integer type, so it is bound as SQL NULL
// and not as 0, which would be a real moment in 1970.
QVariant millisOrNull(const std::optional<qint64> &ms)
{
    return ms ? QVariant(*ms) : QVariant(QMetaType::fromType<qint64>());
}

// The way back from millisOrNull: NULL stays absent, and a stored 0 stays 0.
std::optional<qint64> optionalMillis(const QVariant &value)
{
    return value.isNull() ? std::nullopt : std::optional(value.toLongLong());
}

// Three give "?, ?, ?". A count of 0 would leave an empty list, but propertiesOf returns at least
// the URL prefix.
QString placeholders(qsizetype count)
{
    QStringList marks;
    for (qsizetype i = 0; i < count; ++i)
        marks.append(QStringLiteral("?"));
    return marks.join(QStringLiteral(", "));
}

// The Search Console properties that may stand for the site: its URL prefix, and a domain
// property of its host or of any parent of it.
QStringList propertiesOf(const QUrl &site)
{
    QStringList properties { GoogleProperty::urlPrefixOf(site) };
    QString domain = site.host().toLower();
    // Each turn cuts the leftmost label, so the loop ends at a name without a dot: a.b.c gives
    // sc-domain:a.b.c and sc-domain:b.c, but nothing for c alone. A host with no dot gets only its
    // URL prefix.
    while (domain.contains(QLatin1Char('.'))) {
        properties.append(QStringLiteral("sc-domain:") + domain);
        domain = domain.mid(domain.indexOf(QLatin1Char('.')) + 1);
    }
    return properties;
}

// Collects encoded records and passes them on once kWriteChunk bytes are waiting. It keeps a
// reference to the caller's function, which must outlive it, and whoever uses it must call flush()
// at the end, or the last piece stays in memory.
class Writer
{
public:
    Writer(Format format, const std::function<bool(const QByteArray &, QString *)> &write)
        : m_format(format)
        , m_write(write)
    { }

    bool add(const HistoryRecord &record)
    {
        ++m_records;
        m_pending += HistoryExchange::encode(record, m_format);
        // True may mean only that the bytes are waiting; a write error shows up at the record that
        // fills the chunk, or at the final flush.
        return m_pending.size() < kWriteChunk || flush();
    }
    // For bytes that are no record, such as the header, so that records() does not count them.
    bool addBytes(const QByteArray &bytes)
    {
        m_pending += bytes;
        return m_pending.size() < kWriteChunk || flush();
    }
    bool flush()
    {
        if (m_pending.isEmpty())
            return true;
        const bool written = m_write(m_pending, &m_error);
        // Emptied whether or not the write succeeded, so a piece that failed is not handed over a
        // second time.
        m_pending.clear();
        return written;
    }
    qint64 records() const { return m_records; }
    const QString &error() const { return m_error; }

private:
    Format m_format;
    const std::function<bool(const QByteArray &, QString *)> &m_write;
    QByteArray m_pending;
    QString m_error;
    qint64 m_records = 0;
};

// The statements an import runs, prepared once. Every value is bound. The casts tell
// PostgreSQL the type of a value that stands where no column names it.
class Inserts
{
public:
    // All five queries belong to the one connection, so they take part in the transaction
    // importFrom has begun on it.
    explicit Inserts(const QSqlDatabase &db)
        : m_sent(db)
        , m_key(db)
        , m_keyPath(db)
        , m_inspection(db)
        , m_count(db)
    { }

    // Stops at the first statement refused. In the three upserts the WHERE makes a tie keep the
    // stored row: with a key saved at 100, one from 90 or 100 changes nothing and one from 101
    // replaces it. Likewise a stored count of 40 gives way to 55 but not to 30.
    bool prepare()
    {
        // A URL sent before, with the same answer at the same millisecond, is the same record.
        return m_sent.prepare(QStringLiteral(
                   "INSERT INTO sent_urls (url, host, endpoint, status, sent_at, lastmod)"
                   " SELECT CAST(? AS TEXT), CAST(? AS TEXT), CAST(? AS TEXT),"
                   " CAST(? AS INTEGER), CAST(? AS BIGINT), CAST(? AS BIGINT)"
                   " WHERE NOT EXISTS (SELECT 1 FROM sent_urls WHERE endpoint = CAST(? AS TEXT)"
                   " AND url = CAST(? AS TEXT) AND sent_at = CAST(? AS BIGINT)"
                   " AND status = CAST(? AS INTEGER) AND host = CAST(? AS TEXT)"
                   " AND (lastmod = CAST(? AS BIGINT)"
                   " OR (lastmod IS NULL AND CAST(? AS BIGINT) IS NULL)))"))
            // Of two keys for one host, the later one is the key in use.
            && m_key.prepare(QStringLiteral(
                "INSERT INTO host_keys (host, key, saved_at) VALUES (?, ?, ?)"
                " ON CONFLICT (host) DO UPDATE SET key = excluded.key,"
                " saved_at = excluded.saved_at WHERE excluded.saved_at > host_keys.saved_at"))
            && m_keyPath.prepare(QStringLiteral(
                "INSERT INTO google_key_paths (site, key_path, saved_at) VALUES (?, ?, ?)"
                " ON CONFLICT (site) DO UPDATE SET key_path = excluded.key_path,"
                " saved_at = excluded.saved_at"
                " WHERE excluded.saved_at > google_key_paths.saved_at"))
            && m_inspection.prepare(QStringLiteral(
                "INSERT INTO google_inspections (property, url, verdict, coverage, last_crawl,"
                " canonical, inspected_at)"
                " SELECT CAST(? AS TEXT), CAST(? AS TEXT), CAST(? AS TEXT), CAST(? AS TEXT),"
                " CAST(? AS BIGINT), CAST(? AS TEXT), CAST(? AS BIGINT)"
                " WHERE NOT EXISTS (SELECT 1 FROM google_inspections"
                " WHERE property = CAST(? AS TEXT) AND url = CAST(? AS TEXT)"
                " AND inspected_at = CAST(? AS BIGINT))"))
            // Google counts every call; of two counts of one day the larger is nearer the truth.
            && m_count.prepare(
                QStringLiteral("INSERT INTO google_quota (property, day, used) VALUES (?, ?, ?)"
                               " ON CONFLICT (property, day) DO UPDATE SET used = excluded.used"
                               " WHERE excluded.used > google_quota.used"));
    }

    QSqlError prepareError() const
    {
        // The statements after the refused one were not prepared and have no error, so the first
        // error found is the one that stopped prepare().
        for (const QSqlQuery *query : { &m_sent, &m_key, &m_keyPath, &m_inspection, &m_count }) {
            if (query->lastError().isValid())
                return query->lastError();
        }
        return {};
    }

    // Adds `record`; *added tells whether it changed the history.
    bool insert(const HistoryRecord &r, bool *added, QString *why)
    {
        QSqlQuery &query = queryFor(r.kind);
        const QList<QVariant> values = valuesOf(r);
        // Values are bound by position, so the list from valuesOf must match the placeholders of
        // the statement queryFor picks, in number and order.
        for (qsizetype i = 0; i < values.size(); ++i)
            query.bindValue(int(i), values.at(i));
        if (!query.exec()) {
            *why = tr("it cannot be written to the history: %1").arg(query.lastError().text());
            return false;
        }
        *added = query.numRowsAffected() > 0;
        // Comes after numRowsAffected(), which is no longer meaningful once the query is inactive.
        // The statement stays prepared for the next record. A newer key that replaced an older one
        // counts as added too, since a row changed.
        query.finish();
        return true;
    }

    void finish()
    {
        for (QSqlQuery *query : { &m_sent, &m_key, &m_keyPath, &m_inspection, &m_count })
            query->finish();
    }

private:
    // Has to agree with valuesOf on every kind. The last kind leaves the switch, so there is a
    // return on every path, and without a default the compiler can warn of a kind not handled.
    QSqlQuery &queryFor(Kind kind)
    {
        switch (kind) {
        case Kind::Sent:
            return m_sent;
        case Kind::IndexNowKey:
            return m_key;
        case Kind::GoogleKeyPath:
            return m_keyPath;
        case Kind::Inspection:
            return m_inspection;
        case Kind::InspectionCount:
            break;
        }
        return m_count;
    }

    static QList<QVariant> valuesOf(const HistoryRecord &r)
    {
        switch (r.kind) {
        case Kind::Sent:
            // The first six values are the new row, the other seven look for its equal. lastmod is
            // bound twice in the search because in SQL NULL = NULL is not true: two records
            // without a lastmod match only through the IS NULL test.
            return { r.url,
                     r.host,
                     r.endpoint,
                     r.status,
                     r.time,
                     millisOrNull(r.lastmod),
                     r.endpoint,
                     r.url,
                     r.time,
                     r.status,
                     r.host,
                     millisOrNull(r.lastmod),
                     millisOrNull(r.lastmod) };
        case Kind::IndexNowKey:
            return { r.host, r.key, r.time };
        case Kind::GoogleKeyPath:
            return { r.site, r.keyPath, r.time };
        case Kind::Inspection:
            // Seven values to insert, then three to search by. Property, URL and time alone
            // identify an inspection, so a stored one with another verdict still counts as the
            // same and is kept.
            return { r.property,  r.url,  r.verdict,  r.coverage, millisOrNull(r.lastCrawl),
                     r.canonical, r.time, r.property, r.url,      r.time };
        case Kind::InspectionCount:
            break;
        }
        return { r.property, r.day, r.used };
    }

    QSqlQuery m_sent;
    QSqlQuery m_key;
    QSqlQuery m_keyPath;
    QSqlQuery m_inspection;
    QSqlQuery m_count;
};

// `badFile` tells the caller whether the file is at fault or the history; by default it is the
// history.
HistoryTransfer::Imported importFailed(const QString &error, bool badFile = false)
{
    HistoryTransfer::Imported imported;
    imported.error = error;
    imported.badFile = badFile;
    return imported;
}

} // namespace

namespace HistoryTransfer {

Exported exportSite(SubmissionHistory &history, const QUrl &site, Format format,
                    const std::function<bool(const QByteArray &, QString *)> &write)
{
    Exported exported;
    if (!history.isOpen()) {
        exported.error = history.error();
        return exported;
    }
    // The host is compared as plain text in the queries, so it is brought to the ASCII, lower-case
    // form the history stores.
    const QString host = site.host(QUrl::FullyEncoded).toLower();
    // The window and the command keep the Google key path under the site as typed, with or
    // without its slash.
    QUrl origin;
    // Built from scheme, host and port only, which drops a path or query in `site`. The port is -1
    // when none was given and then does not appear in the text.
    origin.setScheme(site.scheme().toLower());
    origin.setHost(site.host().toLower());
    origin.setPort(site.port());
    const QString siteKey = origin.toString(QUrl::FullyEncoded).toLower();
    const QStringList properties = propertiesOf(site);

    Writer writer(format, write);
    // One query object serves all the statements below; the `take` functions read their columns
    // straight from it, so they work only while exportRows stands on a row.
    QSqlQuery query(history.database());
    query.setForwardOnly(true);
    // This and writeFailed record the reason and return false, so they can end a chain of
    // conditions directly.
    const auto readFailed = [&] {
        exported.error = tr("The history cannot be read: %1").arg(query.lastError().text());
        return false;
    };
    const auto writeFailed = [&] {
        exported.error = writer.error();
        return false;
    };
    // Runs one statement with `values` bound and writes a record of `kind` for each row that
    // `take` fills from the query (false: the row is not the site's). A read that fails part way
    // fails the export rather than leave the rest of the table out unsaid.
    const auto exportRows = [&](const QString &statement, const QStringList &values, Kind kind,
                                const std::function<bool(HistoryRecord &)> &take) {
        query.prepare(statement);
        for (const QString &value : values)
            query.addBindValue(value);
        if (!query.exec())
            return readFailed();
        while (query.next()) {
            HistoryRecord record;
            record.kind = kind;
            // A row that `take` turns down is neither encoded nor counted, and the export goes on
            // with the next.
            if (take(record) && !writer.add(record))
                return writeFailed();
        }
        return query.lastError().isValid() ? readFailed() : true;
    };
    // The property count depends on the host's labels only; the values are bound.
    const QString propertyList = placeholders(properties.size());

    // The order here is the order in the file, and the first failure skips the rest with its
    // reason already set. The sorting keeps the output of an unchanged history steady from one
    // export to the next.
    const bool whole = (writer.addBytes(HistoryExchange::header(format)) || writeFailed())
        && exportRows(QStringLiteral("SELECT url, endpoint, status, sent_at, lastmod FROM sent_urls"
                                     " WHERE host = ? ORDER BY sent_at, endpoint, url, status"),
                      { host }, Kind::Sent,
                      [&](HistoryRecord &record) {
                          // Not selected, because the WHERE clause already makes it equal to
                          // `host` in each row.
                          record.host = host;
                          record.url = query.value(0).toString();
                          record.endpoint = query.value(1).toString();
                          record.status = query.value(2).toInt();
                          record.time = query.value(3).toLongLong();
                          record.lastmod = optionalMillis(query.value(4));
                          return true;
                      })
        && exportRows(QStringLiteral("SELECT host, key, saved_at FROM host_keys WHERE host = ?"),
                      { host }, Kind::IndexNowKey,
                      [&](HistoryRecord &record) {
                          record.host = query.value(0).toString();
                          record.key = query.value(1).toString();
                          record.time = query.value(2).toLongLong();
                          return true;
                      })
        && exportRows(QStringLiteral("SELECT site, key_path, saved_at FROM google_key_paths"
                                     " WHERE site IN (?, ?) ORDER BY site"),
                      { siteKey, siteKey + QLatin1Char('/') }, Kind::GoogleKeyPath,
                      [&](HistoryRecord &record) {
                          record.site = query.value(0).toString();
                          record.keyPath = query.value(1).toString();
                          record.time = query.value(2).toLongLong();
                          return true;
                      })
        && exportRows(QStringLiteral("SELECT property, url, verdict, coverage, last_crawl,"
                                     " canonical, inspected_at FROM google_inspections"
                                     " WHERE property IN (%1) ORDER BY inspected_at, property, url")
                          .arg(propertyList),
                      properties, Kind::Inspection,
                      [&](HistoryRecord &record) {
                          // Property and URL are read first because the test below needs them. For
                          // the site a.b.c, a page of x.b.c found under sc-domain:b.c is left out;
                          // rows of the URL prefix property skip the test.
                          record.property = query.value(0).toString();
                          record.url = query.value(1).toString();
                          // A domain property also holds the pages of the host's neighbours;
                          // they are theirs.
                          if (record.property.startsWith(QLatin1String("sc-domain:"))
                              && QUrl(record.url).host().compare(site.host(), Qt::CaseInsensitive)
                                  != 0)
                              return false;
                          record.verdict = query.value(2).toString();
                          record.coverage = query.value(3).toString();
                          record.lastCrawl = optionalMillis(query.value(4));
                          record.canonical = query.value(5).toString();
                          record.time = query.value(6).toLongLong();
                          return true;
                      })
        && exportRows(QStringLiteral("SELECT property, day, used FROM google_quota"
                                     " WHERE property IN (%1) ORDER BY day, property")
                          .arg(propertyList),
                      properties, Kind::InspectionCount, [&](HistoryRecord &record) {
                          // A count belongs to the whole property and cannot be split by host, so
                          // a domain property's count is exported in full. Importing it from the
                          // files of two sites does not add it up, since the larger value wins.
                          record.property = query.value(0).toString();
                          record.day = query.value(1).toString();
                          record.used = query.value(2).toLongLong();
                          return true;
                      });
    if (!whole)
        return exported;
    // Releases the last result before the final write, so the history is not kept busy reading
    // while the caller's function runs.
    query.finish();
    // Writes what never filled a chunk; for an export smaller than 256 KiB this is the only write.
    if (!writer.flush()) {
        writeFailed();
        return exported;
    }
    exported.ok = true;
    exported.records = writer.records();
    return exported;
}

Imported importFrom(SubmissionHistory &history, QIODevice &in, const QString &name)
{
    if (!history.isOpen())
        return importFailed(history.error());
    if (history.isReadOnly())
        return importFailed(tr("The history %1 may only be read here; nothing was imported.")
                                .arg(QDir::toNativeSeparators(history.filePath())));
    QSqlDatabase db = history.database();
    // From here each way out must commit or roll back.
    if (!db.transaction())
        return importFailed(tr("The history cannot be written: %1").arg(db.lastError().text()));
    Imported imported;
    QString readError;
    bool read = false;
    bool writeFailed = false;
    {
        // The block ends the life of the prepared statements before the commit or rollback below;
        // a statement still active could get in its way.
        Inserts inserts(db);
        if (!inserts.prepare()) {
            imported.error =
                tr("The history cannot be written: %1").arg(inserts.prepareError().text());
        } else {
            read = HistoryExchange::read(
                in,
                [&](const HistoryRecord &record, qint64, QString *why) {
                    bool added = false;
                    if (!inserts.insert(record, &added, why)) {
                        // Tells a record the database refused from one that could not be read,
                        // since both make read() return false.
                        writeFailed = true;
                        return false;
                    }
                    // The condition picks which counter goes up: of 10 records with 3 known
                    // already, added ends at 7 and present at 3.
                    ++(added ? imported.added : imported.present);
                    return true;
                },
                &readError);
            if (!read) {
                imported.error = tr("%1: %2; nothing was imported.").arg(name, readError);
                // The file is blamed only when no insert failed; a full disk, for instance, says
                // nothing against it.
                imported.badFile = !writeFailed;
            }
        }
        inserts.finish();
    }
    // Also reached when a statement could not be prepared: `read` is then still false and the
    // error already set.
    if (!read) {
        db.rollback();
        // The rows counted so far have just been rolled back, so the counts must not report them.
        imported.added = imported.present = 0;
        return imported;
    }
    if (!db.commit()) {
        // Copied before the rollback, which may replace the connection's last error.
        const QString error = db.lastError().text();
        db.rollback();
        return importFailed(tr("The history cannot be written: %1").arg(error));
    }
    imported.ok = true;
    return imported;
}

// Checks the path, then leaves the work to importFrom. Each failure found here is marked as the
// file's, and none of them has touched the history yet.
Imported importFile(SubmissionHistory &history, const QString &path)
{
    const QString shown = QDir::toNativeSeparators(path);
    if (!QFileInfo::exists(path))
        return importFailed(tr("%1 does not exist.").arg(shown), true);
    QFile file;
    QString reason;
    if (!openRegularFile(file, path, QIODevice::ReadOnly, &reason))
        return importFailed(tr("%1 cannot be read: %2.").arg(shown, reason), true);
    // A file of exactly the limit is accepted. The shift turns bytes into whole GiB for the
    // message: 2147483648 would show as 2.
    if (file.size() > HistoryExchange::kMaxFileBytes) {
        return importFailed(tr("%1 is larger than %2 GiB; nothing was imported.")
                                .arg(shown)
                                .arg(HistoryExchange::kMaxFileBytes >> 30),
                            true);
    }
    return importFrom(history, file, shown);
}

} // namespace HistoryTransfer
