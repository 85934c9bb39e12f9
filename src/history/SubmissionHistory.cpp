#include "history/SubmissionHistory.h"

#include "system/DataFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <QUrl>
#include <QVariant>

#include <atomic>
#include <functional>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("SubmissionHistory", text);
}

const QString kDriver = QStringLiteral("QSQLITE");
// Another copy of the program may be writing a batch; a batch takes well under this.
const QString kConnectOptions = QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000");
const QString kReadOnlyOptions = kConnectOptions + QStringLiteral(";QSQLITE_OPEN_READONLY");

// SQLite's primary result codes, as the driver reports them.
enum SqliteCode {
    kBusy = 5,
    kLocked = 6,
    kReadOnly = 8,
    kCorrupt = 11,
    kCantOpen = 14,
    kNotADatabase = 26
};

int sqliteCode(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? code & 0xff : -1; // an extended code carries the primary one in its low byte
}
// URLs looked up in one query. SQLite takes up to 32766 bound values in one statement; a few
// hundred keep each statement small while the per-query cost stays negligible.
constexpr int kLookupBatch = 500;

std::atomic<quint64> s_connectionCount { 0 };

QVariant millisOrNull(const QDateTime &time)
{
    return time.isValid() ? QVariant(time.toMSecsSinceEpoch())
                          : QVariant(QMetaType::fromType<qint64>());
}

// One function per step of the schema: step n takes a database of version n to version n + 1.
// A new version appends a step; the steps before it never change, so a database of any older
// version is brought up by running the steps from its version on.
bool createTables(QSqlDatabase &db)
{
    QSqlQuery query(db);
    return query.exec(QStringLiteral("CREATE TABLE host_keys ("
                                     " host TEXT PRIMARY KEY NOT NULL,"
                                     " key TEXT NOT NULL,"
                                     " saved_at INTEGER NOT NULL)"))
        && query.exec(QStringLiteral("CREATE TABLE sent_urls ("
                                     " url TEXT NOT NULL,"
                                     " host TEXT NOT NULL,"
                                     " endpoint TEXT NOT NULL,"
                                     " status INTEGER NOT NULL,"
                                     " sent_at INTEGER NOT NULL," // ms since the epoch, UTC
                                     " lastmod INTEGER)")) // likewise; NULL when unknown
        // Every lookup before a run asks for one endpoint's rows of given URLs.
        && query.exec(QStringLiteral("CREATE INDEX sent_urls_by_endpoint_url"
                                     " ON sent_urls (endpoint, url)"));
}

// Version 2: what Google Search Console was asked. The key file's path (never the key) per site,
// every URL Inspection result, and the inspections counted per property and quota day.
bool createGoogleTables(QSqlDatabase &db)
{
    QSqlQuery query(db);
    return query.exec(QStringLiteral("CREATE TABLE google_key_paths ("
                                     " site TEXT PRIMARY KEY NOT NULL,"
                                     " key_path TEXT NOT NULL,"
                                     " saved_at INTEGER NOT NULL)"))
        && query.exec(QStringLiteral("CREATE TABLE google_inspections ("
                                     " property TEXT NOT NULL,"
                                     " url TEXT NOT NULL,"
                                     " verdict TEXT NOT NULL,"
                                     " coverage TEXT NOT NULL,"
                                     " last_crawl INTEGER," // ms since the epoch; NULL: never
                                     " canonical TEXT NOT NULL,"
                                     " inspected_at INTEGER NOT NULL)"))
        // The 24-hour rule asks for one property's last inspection of a URL.
        && query.exec(QStringLiteral("CREATE INDEX google_inspections_by_url"
                                     " ON google_inspections (property, url, inspected_at)"))
        && query.exec(QStringLiteral("CREATE TABLE google_quota ("
                                     " property TEXT NOT NULL,"
                                     " day TEXT NOT NULL," // yyyy-MM-dd of the quota day
                                     " used INTEGER NOT NULL,"
                                     " PRIMARY KEY (property, day))"));
}

using MigrationStep = std::function<bool(QSqlDatabase &)>;
const QList<MigrationStep> &migrationSteps()
{
    static const QList<MigrationStep> steps = { createTables, createGoogleTables };
    return steps;
}

QString placeholders(int count)
{
    QString text;
    text.reserve(count * 3);
    for (int i = 0; i < count; ++i)
        text += i == 0 ? QStringLiteral("?") : QStringLiteral(", ?");
    return text;
}

} // namespace

QString SubmissionHistory::filePathBeside(const QString &profilesFile)
{
    return QFileInfo(profilesFile).dir().filePath(QStringLiteral("quorvel.sqlite"));
}

SubmissionHistory::SubmissionHistory(const QString &filePath)
    : m_filePath(filePath)
    , m_connectionName(QStringLiteral("quorvel-history-%1").arg(++s_connectionCount))
{
    m_open = open();
    if (!m_open && m_db.isOpen())
        m_db.close();
}

SubmissionHistory::~SubmissionHistory()
{
    // The connection may be removed only once no handle to it is left.
    if (m_db.isValid()) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

bool SubmissionHistory::fail(const QString &what, const QString &detail)
{
    m_error = detail.isEmpty()
        ? tr("The history %1 %2.").arg(QDir::toNativeSeparators(m_filePath), what)
        : tr("The history %1 %2 (%3).").arg(QDir::toNativeSeparators(m_filePath), what, detail);
    return false;
}

// Why a write failed, in the user's words where SQLite's are no help.
bool SubmissionHistory::failWrite(const QSqlError &error)
{
    return fail(
        tr("cannot be written: %1").arg(m_readOnlyCause.isEmpty() ? cause(error) : m_readOnlyCause),
        {});
}

QString SubmissionHistory::cause(const QSqlError &error) const
{
    switch (sqliteCode(error)) {
    case kBusy:
    case kLocked:
        return tr("it is in use by another program");
    case kReadOnly:
    case kCantOpen:
        if (const QString problem = writeProblem(); !problem.isEmpty())
            return problem;
        break;
    default:
        break;
    }
    return error.text();
}

// Whether the file and its folder can be written, tried for real: permissions, a read-only
// mount and the user's rights all count, which no look at the mode bits tells alone. SQLite
// needs the folder too, for its journal beside the file.
QString SubmissionHistory::writeProblem() const
{
    const QFileInfo info(m_filePath);
    if (!info.dir().exists())
        return tr("its folder does not exist");
    if (info.exists()) {
        QFile file(m_filePath);
        if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
            return tr("the file is read-only");
    }
    QTemporaryFile probe(info.dir().filePath(QStringLiteral(".quorvel-write-test-XXXXXX")));
    if (!probe.open())
        return tr("the folder is read-only");
    return {};
}

bool SubmissionHistory::open()
{
    if (!QSqlDatabase::isDriverAvailable(kDriver))
        return fail(tr("cannot be used: Qt's SQLite driver is not installed"), {});
    // On a fresh account the data folder is not there yet; SQLite would only say "unable to
    // open database file".
    const QString folderProblem = makeFolderFor(m_filePath);
    if (!folderProblem.isEmpty()) {
        m_error = folderProblem;
        return false;
    }
    const bool exists = QFileInfo::exists(m_filePath);
    m_readOnlyCause = writeProblem();
    if (!exists && !m_readOnlyCause.isEmpty())
        return fail(tr("cannot be made: %1").arg(m_readOnlyCause), {});
    m_db = QSqlDatabase::addDatabase(kDriver, m_connectionName);
    m_db.setDatabaseName(m_filePath);
    m_db.setConnectOptions(m_readOnlyCause.isEmpty() ? kConnectOptions : kReadOnlyOptions);
    if (!m_db.open())
        return fail(tr("cannot be opened"), cause(m_db.lastError()));

    // The first read finds a file that is not a database, or a damaged one.
    QSqlQuery query(m_db);
    bool read = query.exec(QStringLiteral("PRAGMA user_version")) && query.next();
    const int code = read ? 0 : sqliteCode(query.lastError());
    if (!m_readOnlyCause.isEmpty() && (code == kCantOpen || code == kReadOnly)) {
        // A WAL database is read through a shared-memory file beside it, which a read-only
        // folder does not let SQLite make. Where nobody may write, nothing changes the file
        // while it is read, so SQLite is told so and reads it without one.
        query = QSqlQuery();
        m_db.close();
        m_db.setDatabaseName(QUrl::fromLocalFile(m_filePath).toString(QUrl::FullyEncoded)
                             + QStringLiteral("?immutable=1"));
        m_db.setConnectOptions(kReadOnlyOptions + QStringLiteral(";QSQLITE_OPEN_URI"));
        if (!m_db.open())
            return fail(tr("cannot be opened"), cause(m_db.lastError()));
        query = QSqlQuery(m_db);
        read = query.exec(QStringLiteral("PRAGMA user_version")) && query.next();
    }
    if (!read) {
        const int code = sqliteCode(query.lastError());
        if (code == kBusy || code == kLocked)
            return fail(tr("cannot be read: %1").arg(cause(query.lastError())), {});
        if (code == kNotADatabase || code == kCorrupt)
            return fail(tr("cannot be read; it may be damaged"), query.lastError().text());
        return fail(tr("cannot be read"), cause(query.lastError()));
    }
    const int version = query.value(0).toInt();
    query.finish();
    if (version > kSchemaVersion || version < 0)
        return fail(tr("was written by a newer version of Quorvel"), {});
    if (version == 0) {
        // Each step sets the version with its tables in one transaction, so tables in a file
        // of version 0 are another program's: the file is left exactly as it is.
        if (!query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"
                                       " WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"))
            || !query.next())
            return fail(tr("cannot be read"), cause(query.lastError()));
        const bool foreign = query.value(0).toInt() > 0;
        query.finish();
        if (foreign)
            return fail(tr("is not a Quorvel history: it holds another program's tables, and it "
                           "was left as it is"),
                        {});
    }
    if (!m_readOnlyCause.isEmpty()) {
        // What it holds is still used; an older version is read as it is, for want of a way
        // to bring it up.
        if (version < kSchemaVersion)
            return fail(tr("cannot be brought up to date: %1").arg(m_readOnlyCause), {});
        return true;
    }

    // Readers and one writer do not block each other, and a crash mid-batch loses that batch
    // only.
    if (!query.exec(QStringLiteral("PRAGMA journal_mode = WAL")))
        return failWrite(query.lastError());
    query.finish();

    for (int step = version; step < kSchemaVersion; ++step) {
        if (!m_db.transaction())
            return failWrite(m_db.lastError());
        QSqlQuery setVersion(m_db);
        // PRAGMA takes no bound value; the number is the program's own.
        const bool done = migrationSteps().at(step)(m_db)
            && setVersion.exec(QStringLiteral("PRAGMA user_version = %1").arg(step + 1));
        if (!done) {
            const QSqlError error =
                setVersion.lastError().isValid() ? setVersion.lastError() : m_db.lastError();
            m_db.rollback();
            return fail(tr("cannot be brought up to date"), cause(error));
        }
        if (!m_db.commit())
            return failWrite(m_db.lastError());
    }
    return true;
}

QString SubmissionHistory::keyForHost(const QString &host)
{
    if (!m_open)
        return {};
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT key FROM host_keys WHERE host = ?"));
    query.addBindValue(host.toLower());
    if (!query.exec()) {
        fail(tr("cannot be read"), cause(query.lastError()));
        return {};
    }
    return query.next() ? query.value(0).toString() : QString();
}

bool SubmissionHistory::setKeyForHost(const QString &host, const QString &key, const QDateTime &now)
{
    if (!m_open)
        return false;
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("INSERT INTO host_keys (host, key, saved_at) VALUES (?, ?, ?)"
                                 " ON CONFLICT (host) DO UPDATE SET key = excluded.key,"
                                 " saved_at = excluded.saved_at"));
    query.addBindValue(host.toLower());
    query.addBindValue(key);
    query.addBindValue(now.toMSecsSinceEpoch());
    if (!query.exec())
        return failWrite(query.lastError());
    return true;
}

SubmissionHistory::Filtered SubmissionHistory::filter(const QString &endpoint,
                                                      const QList<AnnouncedUrl> &urls,
                                                      const QDateTime &now, bool sendAgain)
{
    Filtered filtered;
    if (!m_open || sendAgain) {
        filtered.toSend = urls;
        if (!m_open)
            filtered.error = m_error;
        return filtered;
    }

    struct LastSend
    {
        qint64 sentAt = 0;
        QVariant lastmod;
    };
    const qint64 nowMs = now.toMSecsSinceEpoch();
    const qint64 resendAfterMs = std::chrono::milliseconds(kResendAfter).count();

    filtered.toSend.reserve(urls.size());
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    int prepared = -1; // the batch size the query is prepared for
    QHash<QString, LastSend> lastSends;
    for (qsizetype start = 0; start < urls.size(); start += kLookupBatch) {
        const int count = static_cast<int>(std::min<qsizetype>(kLookupBatch, urls.size() - start));
        if (count != prepared) {
            // The statement's text depends on the count of URLs only, never on their text.
            query.prepare(QStringLiteral("SELECT url, sent_at, lastmod FROM sent_urls"
                                         " WHERE endpoint = ? AND status IN (200, 202)"
                                         " AND url IN (%1)")
                              .arg(placeholders(count)));
            prepared = count;
        }
        query.bindValue(0, endpoint);
        for (int i = 0; i < count; ++i)
            query.bindValue(i + 1, urls.at(start + i).url);
        if (!query.exec()) {
            fail(tr("cannot be read"), cause(query.lastError()));
            filtered = Filtered {};
            filtered.toSend = urls;
            filtered.error = m_error;
            return filtered;
        }
        lastSends.clear();
        while (query.next()) {
            const qint64 sentAt = query.value(1).toLongLong();
            LastSend &last = lastSends[query.value(0).toString()];
            if (sentAt >= last.sentAt)
                last = LastSend { sentAt, query.value(2) };
        }
        query.finish();

        for (int i = 0; i < count; ++i) {
            const AnnouncedUrl &url = urls.at(start + i);
            const auto found = lastSends.constFind(url.url);
            if (found == lastSends.constEnd()) {
                filtered.toSend.append(url);
                continue;
            }
            if (url.lastmod.isValid()) {
                const qint64 lastmod = url.lastmod.toMSecsSinceEpoch();
                const bool changedSince = lastmod > found->sentAt
                    || (!found->lastmod.isNull() && lastmod > found->lastmod.toLongLong());
                if (changedSince)
                    filtered.toSend.append(url);
                else
                    ++filtered.unchanged;
            } else if (nowMs - found->sentAt > resendAfterMs) {
                filtered.toSend.append(url);
            } else {
                ++filtered.recent;
            }
        }
    }
    return filtered;
}

bool SubmissionHistory::recordBatch(const QString &endpoint, const QString &host,
                                    const QList<AnnouncedUrl> &urls, int status,
                                    const QDateTime &sentAt)
{
    if (!m_open)
        return false;
    if (!m_readOnlyCause.isEmpty())
        return failWrite({});
    if (!m_db.transaction())
        return failWrite(m_db.lastError());
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("INSERT INTO sent_urls (url, host, endpoint, status, sent_at,"
                                 " lastmod) VALUES (?, ?, ?, ?, ?, ?)"));
    const qint64 at = sentAt.toMSecsSinceEpoch();
    for (const AnnouncedUrl &url : urls) {
        query.bindValue(0, url.url);
        query.bindValue(1, host);
        query.bindValue(2, endpoint);
        query.bindValue(3, status);
        query.bindValue(4, at);
        query.bindValue(5, millisOrNull(url.lastmod));
        if (!query.exec()) {
            const QSqlError error = query.lastError();
            query.finish();
            m_db.rollback();
            return failWrite(error);
        }
    }
    query.finish();
    if (!m_db.commit()) {
        const QSqlError error = m_db.lastError();
        m_db.rollback();
        return failWrite(error);
    }
    return true;
}

QString SubmissionHistory::googleKeyPath(const QString &site)
{
    if (!m_open)
        return {};
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT key_path FROM google_key_paths WHERE site = ?"));
    query.addBindValue(site.toLower());
    if (!query.exec()) {
        fail(tr("cannot be read"), query.lastError().text());
        return {};
    }
    return query.next() ? query.value(0).toString() : QString();
}

bool SubmissionHistory::setGoogleKeyPath(const QString &site, const QString &path,
                                         const QDateTime &now)
{
    if (!m_open)
        return false;
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("INSERT INTO google_key_paths (site, key_path, saved_at)"
                                 " VALUES (?, ?, ?) ON CONFLICT (site) DO UPDATE SET"
                                 " key_path = excluded.key_path, saved_at = excluded.saved_at"));
    query.addBindValue(site.toLower());
    query.addBindValue(path);
    query.addBindValue(now.toMSecsSinceEpoch());
    if (!query.exec())
        return fail(tr("cannot be written"), query.lastError().text());
    return true;
}

QDateTime SubmissionHistory::lastInspection(const QString &property, const QString &url)
{
    if (!m_open)
        return {};
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT MAX(inspected_at) FROM google_inspections"
                                 " WHERE property = ? AND url = ?"));
    query.addBindValue(property);
    query.addBindValue(url);
    if (!query.exec()) {
        fail(tr("cannot be read"), query.lastError().text());
        return {};
    }
    if (!query.next() || query.value(0).isNull())
        return {};
    return QDateTime::fromMSecsSinceEpoch(query.value(0).toLongLong(), Qt::UTC);
}

bool SubmissionHistory::recordInspection(const QString &property, const InspectionRecord &record)
{
    if (!m_open)
        return false;
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("INSERT INTO google_inspections (property, url, verdict,"
                                 " coverage, last_crawl, canonical, inspected_at)"
                                 " VALUES (?, ?, ?, ?, ?, ?, ?)"));
    query.addBindValue(property);
    query.addBindValue(record.url);
    // A null QString binds as NULL; the columns hold text, empty when Google said nothing.
    query.addBindValue(record.verdict.isNull() ? QStringLiteral("") : record.verdict);
    query.addBindValue(record.coverage.isNull() ? QStringLiteral("") : record.coverage);
    query.addBindValue(millisOrNull(record.lastCrawl));
    query.addBindValue(record.canonical.isNull() ? QStringLiteral("") : record.canonical);
    query.addBindValue(record.inspectedAt.toMSecsSinceEpoch());
    if (!query.exec())
        return fail(tr("cannot be written"), query.lastError().text());
    return true;
}

int SubmissionHistory::inspectionsUsed(const QString &property, const QDate &day)
{
    if (!m_open)
        return 0;
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT used FROM google_quota WHERE property = ? AND day = ?"));
    query.addBindValue(property);
    query.addBindValue(day.toString(Qt::ISODate));
    if (!query.exec()) {
        fail(tr("cannot be read"), query.lastError().text());
        return 0;
    }
    return query.next() ? query.value(0).toInt() : 0;
}

bool SubmissionHistory::countInspection(const QString &property, const QDate &day)
{
    if (!m_open)
        return false;
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("INSERT INTO google_quota (property, day, used) VALUES (?, ?, 1)"
                                 " ON CONFLICT (property, day) DO UPDATE SET used = used + 1"));
    query.addBindValue(property);
    query.addBindValue(day.toString(Qt::ISODate));
    if (!query.exec())
        return fail(tr("cannot be written"), query.lastError().text());
    return true;
}

QStringList SubmissionHistory::announcedSince(const QString &host, const QDateTime &since)
{
    if (!m_open)
        return {};
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    query.prepare(
        QStringLiteral("SELECT url FROM sent_urls WHERE host = ? AND sent_at >= ?"
                       " AND status IN (200, 202) GROUP BY url ORDER BY MIN(sent_at), url"));
    query.addBindValue(host);
    query.addBindValue(since.toMSecsSinceEpoch());
    if (!query.exec()) {
        fail(tr("cannot be read"), query.lastError().text());
        return {};
    }
    QStringList urls;
    while (query.next())
        urls.append(query.value(0).toString());
    return urls;
}
