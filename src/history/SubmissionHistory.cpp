#include "history/SubmissionHistory.h"

#include "history/PqLibrary.h"
#include "system/DataFolder.h"
#include "text/PlainLine.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <QThread>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("SubmissionHistory", text);
}

const QString kDriver = QStringLiteral("QSQLITE");
const QString kServerDriver = QStringLiteral("QPSQL");
// How long a connection waits for another copy of the program writing the same file (see
// setBusyWait()).
std::atomic<qint64> s_busyWaitMs { 2000 };

QString connectOptions()
{
    return QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(s_busyWaitMs.load());
}

QString readOnlyOptions()
{
    return connectOptions() + QStringLiteral(";QSQLITE_OPEN_READONLY");
}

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
// Rows written by one statement: a round trip to a server per row would make a post of 10,000
// URLs take seconds; 250 rows of at most six values stay far below either database's limit on
// bound values.
constexpr int kWriteBatch = 250;

std::atomic<quint64> s_connectionCount { 0 };

// A server that does not answer is given this long to, before the run is told to try later;
// libpq counts it per address tried, in whole seconds.
constexpr int kConnectTimeoutSeconds = 10;
// A statement that runs longer is ended by the server: the largest, a claim or a record of
// 10,000 URLs, takes well under a second, so this only ends one stuck behind a lock that is
// never let go.
constexpr int kStatementTimeoutMs = 60000;
// A server that vanishes mid-run (its machine off, the network cut) sends no reset: TCP
// keepalives find it idle within about a minute, and tcp_user_timeout bounds data it never
// acknowledges, so a run is never left waiting for ever. Unix sockets need neither.
const QString kServerConnectOptions =
    QStringLiteral("connect_timeout=%1;keepalives=1;keepalives_idle=30;keepalives_interval=10;"
                   "keepalives_count=3;tcp_user_timeout=60000;application_name=quorvel")
        .arg(kConnectTimeoutSeconds);
// The migrations of two runs that open a new shared history at once wait for each other on this
// lock (a number of the program's own) instead of both making the tables.
constexpr qint64 kMigrationLock = 0x51756f7276656cLL; // "Quorvel"
// The tables of a Quorvel history; a server database that holds one of them without
// quorvel_schema is another program's, and is left alone.
const QStringList kServerTables = {
    QStringLiteral("host_keys"),        QStringLiteral("sent_urls"),
    QStringLiteral("google_key_paths"), QStringLiteral("google_inspections"),
    QStringLiteral("google_quota"),     QStringLiteral("claims"),
    QStringLiteral("quorvel_schema")
};
// PostgreSQL's error codes (SQLSTATE) that mean "not allowed".
const QStringList kNotAllowed = { QStringLiteral("42501"), QStringLiteral("28000"),
                                  QStringLiteral("28P01") };

bool isServer(const QSqlDatabase &db)
{
    return db.driverName() == kServerDriver;
}

// A time in ms since the epoch: SQLite's INTEGER holds 64 bits, PostgreSQL's only 32.
QString timeType(const QSqlDatabase &db)
{
    return isServer(db) ? QStringLiteral("BIGINT") : QStringLiteral("INTEGER");
}

QVariant millisOrNull(const QDateTime &time)
{
    return time.isValid() ? QVariant(time.toMSecsSinceEpoch())
                          : QVariant(QMetaType::fromType<qint64>());
}

// One function per step of the schema: step n takes a database of version n to version n + 1.
// A new version appends a step; the steps before it never change, so a database of any older
// version is brought up by running the steps from its version on.
bool createTables(const QSqlDatabase &db, QSqlQuery &query)
{
    const QString time = timeType(db);
    return query.exec(QStringLiteral("CREATE TABLE host_keys ("
                                     " host TEXT PRIMARY KEY NOT NULL,"
                                     " key TEXT NOT NULL,"
                                     " saved_at %1 NOT NULL)")
                          .arg(time))
        && query.exec(QStringLiteral("CREATE TABLE sent_urls ("
                                     " url TEXT NOT NULL,"
                                     " host TEXT NOT NULL,"
                                     " endpoint TEXT NOT NULL,"
                                     " status INTEGER NOT NULL,"
                                     " sent_at %1 NOT NULL," // ms since the epoch, UTC
                                     " lastmod %1)") // likewise; NULL when unknown
                          .arg(time))
        // Every lookup before a run asks for one endpoint's rows of given URLs.
        && query.exec(QStringLiteral("CREATE INDEX sent_urls_by_endpoint_url"
                                     " ON sent_urls (endpoint, url)"));
}

// Version 2: what Google Search Console was asked. The key file's path (never the key) per site,
// every URL Inspection result, and the inspections counted per property and quota day.
bool createGoogleTables(const QSqlDatabase &db, QSqlQuery &query)
{
    const QString time = timeType(db);
    return query.exec(QStringLiteral("CREATE TABLE google_key_paths ("
                                     " site TEXT PRIMARY KEY NOT NULL,"
                                     " key_path TEXT NOT NULL,"
                                     " saved_at %1 NOT NULL)")
                          .arg(time))
        && query.exec(QStringLiteral("CREATE TABLE google_inspections ("
                                     " property TEXT NOT NULL,"
                                     " url TEXT NOT NULL,"
                                     " verdict TEXT NOT NULL,"
                                     " coverage TEXT NOT NULL,"
                                     " last_crawl %1," // ms since the epoch; NULL: never
                                     " canonical TEXT NOT NULL,"
                                     " inspected_at %1 NOT NULL)")
                          .arg(time))
        // The 24-hour rule asks for one property's last inspection of a URL.
        && query.exec(QStringLiteral("CREATE INDEX google_inspections_by_url"
                                     " ON google_inspections (property, url, inspected_at)"))
        && query.exec(QStringLiteral("CREATE TABLE google_quota ("
                                     " property TEXT NOT NULL,"
                                     " day TEXT NOT NULL," // yyyy-MM-dd of the quota day
                                     " used INTEGER NOT NULL,"
                                     " PRIMARY KEY (property, day))"));
}

// Version 3: the URLs a run is posting, one claim per engine and URL, so that two runs at once
// never post the same URL to the same engine.
bool createClaims(const QSqlDatabase &db, QSqlQuery &query)
{
    return query.exec(QStringLiteral("CREATE TABLE claims ("
                                     " endpoint TEXT NOT NULL,"
                                     " url TEXT NOT NULL,"
                                     " run_id TEXT NOT NULL,"
                                     " claimed_at %1 NOT NULL," // ms since the epoch, UTC
                                     " PRIMARY KEY (endpoint, url))")
                          .arg(timeType(db)));
}

// The History window reads a shared history a page at a time, newest first, each page starting
// after the last row of the one before. That needs an order without ties, which the time alone
// is not (a batch's rows share it), and an index that walks it; an SQLite file has both in its
// rowid. They are added to a server's table outside the numbered versions: older copies of the
// program on other machines, which write the same history, neither need nor mind them, while a
// new version number would make them refuse the history.
bool numberSentUrls(QSqlQuery &query)
{
    query.prepare(QStringLiteral("SELECT count(*) FROM information_schema.columns"
                                 " WHERE table_schema = current_schema()"
                                 " AND table_name = 'sent_urls' AND column_name = 'id'"));
    if (!query.exec() || !query.next())
        return false;
    const bool numbered = query.value(0).toInt() > 0;
    query.finish();
    if (numbered)
        return true;
    return query.exec(QStringLiteral("ALTER TABLE sent_urls"
                                     " ADD COLUMN id BIGINT GENERATED BY DEFAULT AS IDENTITY"))
        && query.exec(QStringLiteral("CREATE INDEX sent_urls_by_sent_at"
                                     " ON sent_urls (sent_at, id)"));
}

using MigrationStep = std::function<bool(const QSqlDatabase &, QSqlQuery &)>;
const QList<MigrationStep> &migrationSteps()
{
    static const QList<MigrationStep> steps = { createTables, createGoogleTables, createClaims };
    return steps;
}

// Asks libpq whether the server of `location` answers; blocks up to the connect timeout.
// libpq reads the password, when one is needed, from PGPASSWORD or ~/.pgpass itself.
SubmissionHistory::ServerAnswer askLibpq(const PqFunctions &pq, const HistoryLocation &location)
{
    const QByteArray host = location.host.toUtf8();
    const QByteArray port = QByteArray::number(location.port);
    const QByteArray database = location.database.toUtf8();
    const QByteArray user = location.user.toUtf8();
    const QByteArray timeout = QByteArray::number(kConnectTimeoutSeconds);
    const QByteArray sslMode = location.sslMode.toUtf8();
    QList<const char *> keys;
    QList<const char *> values;
    const auto add = [&](const char *key, const QByteArray &value) {
        if (!value.isEmpty()) {
            keys.append(key);
            values.append(value.constData());
        }
    };
    add("host", host);
    add("port", port);
    add("dbname", database);
    add("user", user);
    add("connect_timeout", timeout);
    add("sslmode", sslMode);
    keys.append(nullptr);
    values.append(nullptr);
    using Answer = SubmissionHistory::ServerAnswer;
    switch (pq.pingParams(keys.constData(), values.constData(), 0)) {
    case PQPING_OK:
        return Answer::Answers;
    case PQPING_REJECT:
        return Answer::TakesNoConnections;
    case PQPING_NO_RESPONSE:
        return Answer::NoAnswer;
    default: // PQPING_NO_ATTEMPT
        return Answer::NotAnAddress;
    }
}

// The same question from a caller that cannot wait for an answer elsewhere (the History
// window). On the thread of a running event loop the question goes to a thread of its own and
// the loop keeps turning meanwhile, so the window keeps drawing itself; input waits, so nothing
// the user does can start what needs this history before it is open.
SubmissionHistory::ServerAnswer pingServer(const PqFunctions &pq, const HistoryLocation &location)
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread() || !QAbstractEventDispatcher::instance())
        return askLibpq(pq, location);
    std::atomic<SubmissionHistory::ServerAnswer> answer { SubmissionHistory::ServerAnswer::NotAsked };
    QEventLoop loop;
    std::thread asking([&] {
        answer = askLibpq(pq, location);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    asking.join();
    return answer;
}

// The connection of a server history, or null.
PGconn *serverConnection(const QSqlDatabase &db)
{
    if (!isServer(db) || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "PGconn*") != 0)
        return nullptr;
    return *static_cast<PGconn *const *>(handle.constData());
}

QString placeholders(int count)
{
    QString text;
    text.reserve(count * 3);
    for (int i = 0; i < count; ++i)
        text += i == 0 ? QStringLiteral("?") : QStringLiteral(", ?");
    return text;
}

// "(?, ?), (?, ?)" for `count` rows of `columns` values.
QString rows(int count, int columns)
{
    const QString row = QLatin1Char('(') + placeholders(columns) + QLatin1Char(')');
    QString text;
    text.reserve(count * (row.size() + 2));
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += QStringLiteral(", ");
        text += row;
    }
    return text;
}

} // namespace

QString SubmissionHistory::filePathBeside(const QString &profilesFile)
{
    return QFileInfo(profilesFile).dir().filePath(QStringLiteral("quorvel.sqlite"));
}

SubmissionHistory::SubmissionHistory(const QString &filePath)
    : SubmissionHistory(HistoryLocation::sqliteFile(filePath))
{ }

void SubmissionHistory::setBusyWait(std::chrono::milliseconds wait)
{
    s_busyWaitMs = qMax<qint64>(0, wait.count());
}

SubmissionHistory::ServerAnswer SubmissionHistory::askServer(const HistoryLocation &location)
{
    const PqFunctions *pq = pqFunctions();
    return pq ? askLibpq(*pq, location) : ServerAnswer::NotAsked;
}

SubmissionHistory::SubmissionHistory(const HistoryLocation &location, ServerAnswer answer)
    : m_location(location)
    , m_serverAnswer(answer)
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
    const QString shown =
        isServer() ? m_location.text() : QDir::toNativeSeparators(m_location.filePath);
    m_error = detail.isEmpty() ? tr("The history %1 %2.").arg(shown, what)
                               : tr("The history %1 %2 (%3).").arg(shown, what, detail);
    if (m_failure == Failure::None)
        m_failure = Failure::Other;
    return false;
}

bool SubmissionHistory::isConnectionLost() const
{
    if (!isServer() || !m_open)
        return false;
    // Open means libpq was loaded: the server was asked whether it answers before.
    PGconn *connection = serverConnection(m_db);
    return !connection || pqFunctions()->status(connection) == CONNECTION_BAD;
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
    if (isServer()) {
        // libpq's words span lines ("connection to server ... failed:\n FATAL: ...").
        const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
        return plainLine(text, 400);
    }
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
    if (isServer())
        return {};
    const QString &filePath = m_location.filePath;
    const QFileInfo info(filePath);
    if (!info.dir().exists())
        return tr("its folder does not exist");
    if (info.exists()) {
        QFile file(filePath);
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
    return isServer() ? openServer() : openSqlite();
}

bool SubmissionHistory::openServer()
{
    if (!QSqlDatabase::isDriverAvailable(kServerDriver)) {
        m_failure = Failure::Refused;
        return fail(tr("cannot be used: Qt's PostgreSQL driver is not installed "
                       "(libqt6sql6-psql)"),
                    {});
    }
    const PqFunctions *pq = pqFunctions();
    if (!pq) {
        m_failure = Failure::Refused;
        return fail(tr("cannot be used: libpq is not installed (libpq5)"), {});
    }
    // Whether a server answers at all, asked first because a refused login and a server that
    // is not there end the same way in Qt's words, and only the second is worth a later try.
    const ServerAnswer answer = std::exchange(m_serverAnswer, ServerAnswer::NotAsked);
    switch (answer == ServerAnswer::NotAsked ? pingServer(*pq, m_location) : answer) {
    case ServerAnswer::Answers:
        break;
    case ServerAnswer::TakesNoConnections:
        m_failure = Failure::Unreachable;
        return fail(tr("cannot be used now: the server takes no connections (it may be starting "
                       "or stopping)"),
                    {});
    case ServerAnswer::NoAnswer:
        m_failure = Failure::Unreachable;
        return fail(tr("cannot be reached: no server answers there"), {});
    case ServerAnswer::NotAnAddress:
    case ServerAnswer::NotAsked:
        m_failure = Failure::Refused;
        return fail(tr("cannot be used: the address is not one libpq can connect to"), {});
    }

    m_db = QSqlDatabase::addDatabase(kServerDriver, m_connectionName);
    if (!m_location.host.isEmpty())
        m_db.setHostName(m_location.host);
    m_db.setPort(m_location.port);
    m_db.setDatabaseName(m_location.database);
    if (!m_location.user.isEmpty())
        m_db.setUserName(m_location.user);
    QString options = kServerConnectOptions;
    if (!m_location.sslMode.isEmpty())
        options += QStringLiteral(";sslmode=") + m_location.sslMode;
    m_db.setConnectOptions(options);
    if (!m_db.open()) {
        const QString why = cause(m_db.lastError());
        // The server may have gone between the two questions.
        m_failure = pingServer(*pq, m_location) == ServerAnswer::Answers
            ? Failure::Refused
            : Failure::Unreachable;
        return fail(m_failure == Failure::Refused ? tr("refused the connection")
                                                  : tr("cannot be reached"),
                    why);
    }
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("SET statement_timeout = %1").arg(kStatementTimeoutMs)))
        return fail(tr("cannot be used"), cause(query.lastError()));
    return migrateServer();
}

// The server's counterpart of the version check and the migrations below, in one transaction
// that holds a lock of its own, so that two runs opening a new history at once make its tables
// once.
bool SubmissionHistory::migrateServer()
{
    const auto failWith = [this](const QString &what, const QSqlError &error) {
        const QString code = error.nativeErrorCode();
        m_db.rollback();
        if (kNotAllowed.contains(code))
            m_failure = Failure::Refused;
        else if (isConnectionLost())
            m_failure = Failure::Unreachable;
        return fail(what, cause(error));
    };
    if (!m_db.transaction())
        return failWith(tr("cannot be read"), m_db.lastError());
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(?)"));
    query.addBindValue(kMigrationLock);
    if (!query.exec())
        return failWith(tr("cannot be read"), query.lastError());
    // The tables of the database's current schema (normally public) that bear a Quorvel name;
    // the catalogue lists them all, also those the user may not read.
    query.prepare(QStringLiteral("SELECT tablename FROM pg_catalog.pg_tables"
                                 " WHERE schemaname = current_schema()"));
    if (!query.exec())
        return failWith(tr("cannot be read"), query.lastError());
    QStringList ours;
    while (query.next()) {
        const QString name = query.value(0).toString();
        if (kServerTables.contains(name))
            ours.append(name);
    }
    query.finish();
    int version = 0;
    if (ours.contains(QStringLiteral("quorvel_schema"))) {
        if (!query.exec(QStringLiteral("SELECT version FROM quorvel_schema")))
            return failWith(tr("cannot be read"), query.lastError());
        if (!query.next()) {
            m_db.rollback();
            return fail(tr("is damaged: its version is missing"), {});
        }
        version = query.value(0).toInt();
        query.finish();
    } else if (!ours.isEmpty()) {
        // Tables of these names but no version: another program's, which the steps below
        // would mix with.
        m_db.rollback();
        return fail(tr("is not a Quorvel history: the database holds another program's tables "
                       "(%1), and they were left as they are")
                        .arg(ours.join(QLatin1String(", "))),
                    {});
    } else {
        if (!query.exec(QStringLiteral("CREATE TABLE quorvel_schema (version INTEGER NOT NULL)"))
            || !query.exec(QStringLiteral("INSERT INTO quorvel_schema (version) VALUES (0)")))
            return failWith(tr("cannot be made: its tables may not be created there"),
                            query.lastError());
    }
    if (version > kSchemaVersion || version < 0) {
        m_db.rollback();
        return fail(tr("was written by a newer version of Quorvel"), {});
    }
    for (int step = version; step < kSchemaVersion; ++step) {
        if (!migrationSteps().at(step)(m_db, query))
            return failWith(tr("cannot be brought up to date: its tables may not be created "
                               "there"),
                            query.lastError());
    }
    if (!numberSentUrls(query))
        return failWith(tr("cannot be brought up to date: its tables may not be changed there"),
                        query.lastError());
    if (version < kSchemaVersion) {
        query.prepare(QStringLiteral("UPDATE quorvel_schema SET version = ?"));
        query.addBindValue(kSchemaVersion);
        if (!query.exec())
            return failWith(tr("cannot be brought up to date"), query.lastError());
    }
    if (!m_db.commit())
        return failWith(tr("cannot be brought up to date"), m_db.lastError());
    return true;
}

bool SubmissionHistory::openSqlite()
{
    const QString &filePath = m_location.filePath;
    if (!QSqlDatabase::isDriverAvailable(kDriver))
        return fail(tr("cannot be used: Qt's SQLite driver is not installed"), {});
    // On a fresh account the data folder is not there yet; SQLite would only say "unable to
    // open database file".
    const QString folderProblem = makeFolderFor(filePath);
    if (!folderProblem.isEmpty()) {
        m_error = folderProblem;
        return false;
    }
    const bool exists = QFileInfo::exists(filePath);
    m_readOnlyCause = writeProblem();
    if (!exists && !m_readOnlyCause.isEmpty())
        return fail(tr("cannot be made: %1").arg(m_readOnlyCause), {});
    m_db = QSqlDatabase::addDatabase(kDriver, m_connectionName);
    m_db.setDatabaseName(filePath);
    m_db.setConnectOptions(m_readOnlyCause.isEmpty() ? connectOptions() : readOnlyOptions());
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
        m_db.setDatabaseName(QUrl::fromLocalFile(filePath).toString(QUrl::FullyEncoded)
                             + QStringLiteral("?immutable=1"));
        m_db.setConnectOptions(readOnlyOptions() + QStringLiteral(";QSQLITE_OPEN_URI"));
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
    int version = query.value(0).toInt();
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
        // Unless another copy of the program made them, with their version, since it was read:
        // two runs that start on a new history at once.
        if (foreign) {
            if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
                return fail(tr("cannot be read"), cause(query.lastError()));
            version = query.value(0).toInt();
            query.finish();
            if (version == 0)
                return fail(tr("is not a Quorvel history: it holds another program's tables, "
                               "and it was left as it is"),
                            {});
        }
    }
    if (!m_readOnlyCause.isEmpty()) {
        // What it holds is still used; an older version is read as it is, for want of a way
        // to bring it up.
        if (version < kSchemaVersion)
            return fail(tr("cannot be brought up to date: %1").arg(m_readOnlyCause), {});
        return true;
    }

    // Readers and one writer do not block each other, and a crash mid-batch loses that batch
    // only. Another copy that opened a new file at the same moment may have switched it first;
    // it keeps the file open in that mode, so this connection, which read the file before, cannot
    // switch it again: the mode the file is in now is what counts.
    if (!query.exec(QStringLiteral("PRAGMA journal_mode = WAL"))) {
        const QSqlError error = query.lastError();
        if (!query.exec(QStringLiteral("PRAGMA journal_mode")) || !query.next()
            || query.value(0).toString() != QLatin1String("wal"))
            return failWrite(error);
    }
    query.finish();

    while (version < kSchemaVersion) {
        QSqlError error;
        if (!beginWrite(&error))
            return failWrite(error);
        // Another copy of the program may have taken a step since the version was read; under
        // the write lock the version read is the one to go on from.
        QSqlQuery setVersion(m_db);
        if (!setVersion.exec(QStringLiteral("PRAGMA user_version")) || !setVersion.next()) {
            error = setVersion.lastError();
            m_db.rollback();
            return fail(tr("cannot be read"), cause(error));
        }
        version = setVersion.value(0).toInt();
        setVersion.finish();
        if (version >= kSchemaVersion) {
            m_db.rollback();
            if (version > kSchemaVersion)
                return fail(tr("was written by a newer version of Quorvel"), {});
            break;
        }
        // PRAGMA takes no bound value; the number is the program's own.
        const bool done = migrationSteps().at(version)(m_db, setVersion)
            && setVersion.exec(QStringLiteral("PRAGMA user_version = %1").arg(version + 1));
        if (!done) {
            error = setVersion.lastError().isValid() ? setVersion.lastError() : m_db.lastError();
            m_db.rollback();
            return fail(tr("cannot be brought up to date"), cause(error));
        }
        if (!m_db.commit())
            return failWrite(m_db.lastError());
        ++version;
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
                                                      const AnnouncedUrlList &urls,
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

    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    int prepared = -1; // the batch size the query is prepared for
    QHash<QString, LastSend> lastSends;
    QStringList asked; // the batch's URLs as text, made once for the query and the lookup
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
        asked.clear();
        for (int i = 0; i < count; ++i) {
            asked.append(urls.url(start + i));
            query.bindValue(i + 1, asked.constLast());
        }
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
            const qsizetype place = start + i;
            const qint64 lastmod = urls.lastmodMs(place);
            const auto send = [&] {
                filtered.toSend.append(urls.urlUtf8(place), lastmod);
            };
            const auto found = lastSends.constFind(asked.at(i));
            if (found == lastSends.constEnd()) {
                send();
                continue;
            }
            if (lastmod != AnnouncedUrlList::kNoDate) {
                const bool changedSince = lastmod > found->sentAt
                    || (!found->lastmod.isNull() && lastmod > found->lastmod.toLongLong());
                if (changedSince)
                    send();
                else
                    ++filtered.unchanged;
            } else if (nowMs - found->sentAt > resendAfterMs) {
                send();
            } else {
                ++filtered.recent;
            }
        }
    }
    return filtered;
}

bool SubmissionHistory::beginWrite(QSqlError *error)
{
    if (isServer()) {
        if (m_db.transaction())
            return true;
        *error = m_db.lastError();
        return false;
    }
    // SQLite's plain BEGIN waits for the write lock only at the first write, and a transaction
    // that read before then may find another copy's commit in between (SQLITE_BUSY_SNAPSHOT,
    // which no waiting mends). IMMEDIATE takes the lock at once, waiting up to the busy timeout.
    QSqlQuery begin(m_db);
    if (begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return true;
    *error = begin.lastError();
    return false;
}

bool SubmissionHistory::writeRecords(QSqlQuery &query, const QString &endpoint, const QString &host,
                                     const QList<AnnouncedUrl> &urls, int status, qint64 at)
{
    int prepared = -1;
    for (qsizetype start = 0; start < urls.size(); start += kWriteBatch) {
        const int count = static_cast<int>(std::min<qsizetype>(kWriteBatch, urls.size() - start));
        if (count != prepared) {
            query.prepare(QStringLiteral("INSERT INTO sent_urls (url, host, endpoint, status,"
                                         " sent_at, lastmod) VALUES %1")
                              .arg(rows(count, 6)));
            prepared = count;
        }
        for (int i = 0; i < count; ++i) {
            const AnnouncedUrl &url = urls.at(start + i);
            query.bindValue(i * 6, url.url);
            query.bindValue(i * 6 + 1, host);
            query.bindValue(i * 6 + 2, endpoint);
            query.bindValue(i * 6 + 3, status);
            query.bindValue(i * 6 + 4, at);
            query.bindValue(i * 6 + 5, millisOrNull(url.lastmod));
        }
        if (!query.exec())
            return false;
    }
    return true;
}

bool SubmissionHistory::recordBatch(const QString &endpoint, const QString &host,
                                    const QList<AnnouncedUrl> &urls, int status,
                                    const QDateTime &sentAt)
{
    return settleClaims(endpoint, host, urls, {}, status, sentAt);
}

bool SubmissionHistory::claim(const QString &endpoint, const QList<AnnouncedUrl> &urls,
                              const QString &runId, const QDateTime &now,
                              QList<AnnouncedUrl> *claimed, int *elsewhere)
{
    claimed->clear();
    *elsewhere = 0;
    if (!m_open)
        return false;
    if (!m_readOnlyCause.isEmpty())
        return failWrite({});
    if (urls.isEmpty())
        return true;
    // Every run claims in the same order, so two runs with overlapping lists take the rows in
    // the same order and never wait for each other in a circle (a deadlock, which PostgreSQL
    // would end by failing one of them).
    QList<AnnouncedUrl> sorted = urls;
    std::sort(sorted.begin(), sorted.end(),
              [](const AnnouncedUrl &a, const AnnouncedUrl &b) { return a.url < b.url; });
    const qint64 nowMs = now.toMSecsSinceEpoch();
    const qint64 expiredBefore = nowMs - std::chrono::milliseconds(kClaimExpiry).count();

    const auto failed = [this](const QSqlError &error) {
        m_db.rollback();
        return failWrite(error);
    };
    if (QSqlError error; !beginWrite(&error))
        return failWrite(error);
    QSqlQuery query(m_db);
    // The claims of runs that died go first; what is left are those of runs under way.
    query.prepare(QStringLiteral("DELETE FROM claims WHERE claimed_at < ?"));
    query.addBindValue(expiredBefore);
    if (!query.exec())
        return failed(query.lastError());
    QSet<QString> taken;
    taken.reserve(sorted.size());
    int prepared = -1;
    for (qsizetype start = 0; start < sorted.size(); start += kWriteBatch) {
        const int count = static_cast<int>(std::min<qsizetype>(kWriteBatch, sorted.size() - start));
        if (count != prepared) {
            // A row another run holds stays as it is and is not returned; the run's own (a
            // retry) is renewed.
            query.prepare(QStringLiteral("INSERT INTO claims (endpoint, url, run_id, claimed_at)"
                                         " VALUES %1 ON CONFLICT (endpoint, url) DO UPDATE SET"
                                         " claimed_at = excluded.claimed_at"
                                         " WHERE claims.run_id = excluded.run_id RETURNING url")
                              .arg(rows(count, 4)));
            prepared = count;
        }
        for (int i = 0; i < count; ++i) {
            query.bindValue(i * 4, endpoint);
            query.bindValue(i * 4 + 1, sorted.at(start + i).url);
            query.bindValue(i * 4 + 2, runId);
            query.bindValue(i * 4 + 3, nowMs);
        }
        if (!query.exec())
            return failed(query.lastError());
        while (query.next())
            taken.insert(query.value(0).toString());
        query.finish();
    }
    if (!m_db.commit())
        return failed(m_db.lastError());
    claimed->reserve(taken.size());
    for (const AnnouncedUrl &url : urls) {
        if (taken.contains(url.url))
            claimed->append(url);
    }
    *elsewhere = static_cast<int>(urls.size() - claimed->size());
    return true;
}

bool SubmissionHistory::settleClaims(const QString &endpoint, const QString &host,
                                     const QList<AnnouncedUrl> &urls, const QString &runId,
                                     int status, const QDateTime &sentAt)
{
    if (!m_open)
        return false;
    if (!m_readOnlyCause.isEmpty())
        return failWrite({});
    const auto failed = [this](const QSqlError &error) {
        m_db.rollback();
        return failWrite(error);
    };
    if (QSqlError error; !beginWrite(&error))
        return failWrite(error);
    QSqlQuery query(m_db);
    if (status > 0
        && !writeRecords(query, endpoint, host, urls, status, sentAt.toMSecsSinceEpoch()))
        return failed(query.lastError());
    if (!runId.isEmpty()) {
        int prepared = -1;
        for (qsizetype start = 0; start < urls.size(); start += kLookupBatch) {
            const int count =
                static_cast<int>(std::min<qsizetype>(kLookupBatch, urls.size() - start));
            if (count != prepared) {
                query.prepare(QStringLiteral("DELETE FROM claims WHERE endpoint = ? AND run_id = ?"
                                             " AND url IN (%1)")
                                  .arg(placeholders(count)));
                prepared = count;
            }
            query.bindValue(0, endpoint);
            query.bindValue(1, runId);
            for (int i = 0; i < count; ++i)
                query.bindValue(i + 2, urls.at(start + i).url);
            if (!query.exec())
                return failed(query.lastError());
        }
    }
    query.finish();
    if (!m_db.commit())
        return failed(m_db.lastError());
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
    query.prepare(
        QStringLiteral("INSERT INTO google_quota (property, day, used) VALUES (?, ?, 1)"
                       " ON CONFLICT (property, day) DO UPDATE SET used = google_quota.used + 1"));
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
