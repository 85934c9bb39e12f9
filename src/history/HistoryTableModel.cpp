/*
 * Feeds a table view from the sent-URL history, held either in a SQLite file or on a server whose
 * connection m_db then shares. Opening or adopting loads no rows: setFilter reads the first page
 * and resets the model, and fetchMore appends further pages as the view asks, each starting after
 * the position of the last row held. Both go through readPage, asking for one row beyond a page to
 * learn whether more remain. Texts are made on demand from the stored records, so the rows
 * themselves hold no formatted time or answer.
 */
#include "HistoryTableModel.h"

#include "HistoryCsvSaving.h"
#include "history/SubmissionHistory.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>

namespace {

// Read-only, so the window never changes the file nor takes a write lock; another copy of the
// program writing a batch holds the file for well under this.
const QString kConnectOptions = QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000");

// Qt keeps connections in one table by name for the whole process, so each model takes a fresh
// number; the first is named with 1.
std::atomic<quint64> s_connectionCount { 0 };

} // namespace

HistoryTableModel::HistoryTableModel(QObject *parent)
    : QAbstractTableModel(parent)
    , m_connectionName(QStringLiteral("quorvel-history-view-%1").arg(++s_connectionCount))
{ }

HistoryTableModel::~HistoryTableModel()
{
    // The handle in m_db goes before the server history whose connection it shares. For a file the
    // same order matters: removeDatabase expects that no handle to the connection is left.
    if (m_server) {
        m_db = QSqlDatabase();
        m_server.reset();
    } else if (m_db.isValid()) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

void HistoryTableModel::clearRows()
{
    beginResetModel();
    m_rows.clear();
    m_rows.squeeze();
    m_more = false;
    endResetModel();
}

bool HistoryTableModel::open(const HistoryLocation &location, QString *error)
{
    if (location.kind == HistoryLocation::Kind::SqliteFile)
        return open(location.filePath, error);
    return adopt(std::make_unique<SubmissionHistory>(location), error);
}

bool HistoryTableModel::adopt(std::unique_ptr<SubmissionHistory> server, QString *error)
{
    // The server's tables are made and brought up to date as any run of the program does; the
    // connection, its time limits and its failures are the history's own.
    clearRows();
    // A null server fails with *error untouched. One that failed to open has its reason copied out
    // first, because the reset below destroys it.
    m_server = std::move(server);
    if (!m_server || !m_server->isOpen()) {
        if (error && m_server)
            *error = m_server->error();
        m_server.reset();
        return false;
    }
    // This copy is another handle to the server's connection, not a second connection. m_server
    // must therefore stay alive while m_db is in use, and its being set is what makes setFilter
    // order by time.
    m_db = m_server->database();
    return true;
}

bool HistoryTableModel::open(const QString &filePath, QString *error)
{
    const QString shown = QDir::toNativeSeparators(filePath);
    const auto fail = [&](const QString &text) {
        if (error)
            *error = text;
        if (m_db.isOpen())
            m_db.close();
        return false;
    };
    // Tested before the driver is involved, so a missing file, or a directory of that name, gets a
    // plain message instead of a database error.
    if (filePath.isEmpty() || !QFileInfo(filePath).isFile())
        return fail(tr("Nothing has been announced through IndexNow yet: there is no history "
                       "at %1.")
                        .arg(shown));
    // The named connection is added once and reused by later calls. File name and options take
    // effect only at open(), so they are set before it.
    if (!m_db.isValid())
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_db.setDatabaseName(filePath);
    m_db.setConnectOptions(kConnectOptions);
    if (!m_db.open())
        return fail(
            tr("The history %1 cannot be opened (%2).").arg(shown, m_db.lastError().text()));
    QSqlQuery look(m_db);
    // SQLite reads the file lazily, so open() can succeed on something that is no database at all;
    // this first query is what brings that to light.
    if (!look.exec(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND "
                                  "name = 'sent_urls'"))
        || !look.next()) {
        return fail(tr("The history %1 cannot be read (%2).").arg(shown, look.lastError().text()));
    }
    if (look.value(0).toInt() != 1)
        return fail(tr("%1 is not a Quorvel history.").arg(shown));
    return true;
}

// Sends no dataChanged, so labels given before setFilter are in place when its rows are first
// drawn.
void HistoryTableModel::setEngineLabels(const QHash<QString, QString> &labelByAddress)
{
    m_labels = labelByAddress;
}

bool HistoryTableModel::setFilter(const HistoryQuery &query, QString *error)
{
    m_filter = query;
    // Whatever the caller put here is overwritten: the order follows from where the rows are kept,
    // not from the filter.
    m_filter.bySentAt = m_server != nullptr;
    if (!m_db.isOpen()) {
        clearRows();
        return false;
    }
    // The page is read into a list of its own before the reset begins, so the old rows stay valid
    // during the query. A failed read empties the table rather than showing part of a page.
    QList<Record> rows;
    QString why;
    const bool read = readPage(m_filter, std::nullopt, kPageRows + 1, &rows, &why);
    if (!read)
        rows.clear();
    beginResetModel();
    m_rows.clear();
    m_rows.squeeze();
    // One row more than a page tells whether there is more without asking again at the end.
    m_more = rows.size() > kPageRows;
    // With 257 rows read, 256 are kept and the last is dropped; the next page starts after row 256
    // and reads it again. Exactly 256 means the end.
    if (m_more)
        rows.removeLast();
    m_rows = std::move(rows);
    endResetModel();
    if (!read) {
        if (error)
            *error = tr("The history cannot be read (%1).").arg(why);
        return false;
    }
    return true;
}

// Appends to `rows` without clearing it, and may leave some rows there when the read breaks off.
// Both pointers must be valid.
bool HistoryTableModel::readPage(const HistoryQuery &query,
                                 const std::optional<HistoryQuery::Position> &after, int limit,
                                 QList<Record> *rows, QString *error)
{
    if (!m_db.isOpen()) {
        *error = tr("the history is not open");
        return false;
    }
    QSqlQuery page(m_db);
    // Forward only: a server's driver then hands the rows over as they come instead of holding
    // the result whole, and a file's keeps no copy to go back to.
    page.setForwardOnly(true);
    if (!query.preparePage(page, after, limit) || !page.exec()) {
        *error = page.lastError().text();
        return false;
    }
    rows->reserve(rows->size() + limit);
    while (page.next()) {
        Record row;
        row.sentAt = page.value(0).toLongLong();
        row.endpoint = page.value(1).toString();
        // The engines are few: a row shares its address's text with the row before.
        if (!rows->isEmpty() && rows->constLast().endpoint == row.endpoint)
            row.endpoint = rows->constLast().endpoint;
        row.url = page.value(2).toString();
        row.status = page.value(3).toInt();
        row.position = { row.sentAt, page.value(4).toLongLong() };
        rows->append(std::move(row));
    }
    // next() returns false at the end and on an error alike; only lastError tells a broken
    // connection from the last row.
    if (page.lastError().isValid()) {
        *error = page.lastError().text();
        return false;
    }
    return true;
}

bool HistoryTableModel::countRows(const HistoryQuery &query, qint64 *count, QString *error)
{
    if (!m_db.isOpen()) {
        *error = tr("the history is not open");
        return false;
    }
    QSqlQuery counting(m_db);
    counting.setForwardOnly(true);
    const QVariantList bound = query.values();
    if (!counting.prepare(query.countStatement())) {
        *error = counting.lastError().text();
        return false;
    }
    for (qsizetype i = 0; i < bound.size(); ++i)
        counting.bindValue(int(i), bound.at(i));
    // A count gives one row even when nothing matches, so a result without a row is a failure too.
    if (!counting.exec() || !counting.next()) {
        *error = counting.lastError().text();
        return false;
    }
    *count = counting.value(0).toLongLong();
    return true;
}

bool HistoryTableModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_more;
}

void HistoryTableModel::fetchMore(const QModelIndex &parent)
{
    // The table is flat, so a valid parent has no rows to add, and without a last row there is no
    // position to go on from.
    if (parent.isValid() || !m_more || m_rows.isEmpty())
        return;
    QList<Record> rows;
    QString why;
    if (!readPage(m_filter, m_rows.constLast().position, kPageRows + 1, &rows, &why)) {
        // Cleared before the signal, so the view stops asking and the same problem is not reported
        // at each scroll.
        m_more = false;
        emit readFailed(tr("The rest of the history cannot be read (%1).").arg(why));
        return;
    }
    m_more = rows.size() > kPageRows;
    if (m_more)
        rows.removeLast();
    if (rows.isEmpty())
        return;
    // The range is inclusive, which is why an empty page returns above: 256 rows held and 256 new
    // ones give 256 to 511.
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + rows.size() - 1));
    m_rows.append(std::move(rows));
    endInsertRows();
}

QStringList HistoryTableModel::sites()
{
    QStringList hosts;
    if (!m_db.isOpen())
        return hosts;
    // The table of keys is small: one row a host, where the sent URLs may be millions.
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT host FROM host_keys")))
        return hosts;
    QSet<QString> seen;
    while (query.next()) {
        QString host = query.value(0).toString();
        // host_keys names the port where it is not the scheme's own; the sent URLs never do.
        const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
        // An IPv6 address has colons of its own: "[::1]" ends with a bracket and is kept whole,
        // while "[::1]:8080" is cut to "[::1]".
        if (colon > 0 && !host.endsWith(QLatin1Char(']')))
            host.truncate(colon);
        // One host with keys on two ports becomes the same name twice once the ports are cut, and
        // is listed once.
        if (!host.isEmpty() && !seen.contains(host)) {
            seen.insert(host);
            hosts.append(host);
        }
    }
    hosts.sort();
    return hosts;
}

SavedFile HistoryTableModel::saveCsv(const QString &path)
{
    HistoryCsvSaving saving(this, path);
    return saving.runToEnd();
}

QString HistoryTableModel::answerText(int status)
{
    if (status == 200 || status == 202)
        return tr("%1 received").arg(status);
    // Must come before the last return, which takes whatever is left: 429 and 503 may be tried
    // again, 404 is rejected.
    if (status == 429 || status >= 500)
        return tr("%1 try again later").arg(status);
    return tr("%1 rejected").arg(status);
}

QStringList HistoryTableModel::rowTexts(qint64 sentAtMs, const QString &endpoint,
                                        const QString &url, int status) const
{
    return { timeText(sentAtMs), m_labels.value(endpoint, endpoint), url, answerText(status) };
}

QString HistoryTableModel::timeText(qint64 sentAtMs) const
{
    // The optional starts empty and so differs from any time, 0 included; the first call always
    // formats.
    if (m_lastTimeMs != sentAtMs) {
        m_lastTimeText = QDateTime::fromMSecsSinceEpoch(sentAtMs).toLocalTime().toString(
            QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        m_lastTimeMs = sentAtMs;
    }
    return m_lastTimeText;
}

int HistoryTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int HistoryTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant HistoryTableModel::data(const QModelIndex &index, int role) const
{
    // The tooltip repeats the cell's text, except in the engine column, where it gives the full
    // address behind the label.
    if (!index.isValid() || index.row() >= m_rows.size()
        || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const Record &row = m_rows.at(index.row());
    switch (index.column()) {
    case TimeColumn:
        return timeText(row.sentAt);
    case EngineColumn:
        return role == Qt::ToolTipRole ? row.endpoint : m_labels.value(row.endpoint, row.endpoint);
    case UrlColumn:
        return row.url;
    case AnswerColumn:
        return answerText(row.status);
    default:
        return {};
    }
}

QVariant HistoryTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case TimeColumn:
        return tr("Time");
    case EngineColumn:
        return tr("Engine");
    case UrlColumn:
        return tr("URL");
    case AnswerColumn:
        return tr("Answer");
    default:
        return {};
    }
}
