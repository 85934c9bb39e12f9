#include "HistoryTableModel.h"

#include "HistoryCsv.h"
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

std::atomic<quint64> s_connectionCount { 0 };

} // namespace

HistoryTableModel::HistoryTableModel(QObject *parent)
    : QSqlQueryModel(parent)
    , m_connectionName(QStringLiteral("quorvel-history-view-%1").arg(++s_connectionCount))
{ }

HistoryTableModel::~HistoryTableModel()
{
    // The connection may be removed only once no query of it is left.
    clear();
    if (m_server) {
        m_db = QSqlDatabase();
        m_server.reset();
    } else if (m_db.isValid()) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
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
    clear();
    m_server = std::move(server);
    if (!m_server || !m_server->isOpen()) {
        if (error && m_server)
            *error = m_server->error();
        m_server.reset();
        return false;
    }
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
    if (filePath.isEmpty() || !QFileInfo(filePath).isFile())
        return fail(tr("Nothing has been announced through IndexNow yet: there is no history "
                       "at %1.")
                        .arg(shown));
    if (!m_db.isValid())
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_db.setDatabaseName(filePath);
    m_db.setConnectOptions(kConnectOptions);
    if (!m_db.open())
        return fail(
            tr("The history %1 cannot be opened (%2).").arg(shown, m_db.lastError().text()));
    QSqlQuery look(m_db);
    if (!look.exec(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND "
                                  "name = 'sent_urls'"))
        || !look.next()) {
        return fail(tr("The history %1 cannot be read (%2).").arg(shown, look.lastError().text()));
    }
    if (look.value(0).toInt() != 1)
        return fail(tr("%1 is not a Quorvel history.").arg(shown));
    return true;
}

void HistoryTableModel::setEngineLabels(const QHash<QString, QString> &labelByAddress)
{
    m_labels = labelByAddress;
}

bool HistoryTableModel::setFilter(const HistoryQuery &query, QString *error)
{
    m_filter = query;
    m_filter.bySentAt = m_server != nullptr;
    if (!m_db.isOpen()) {
        clear();
        return false;
    }
    // Not forward-only: the model goes back to rows it fetched before. It fetches a screenful at
    // a time as the view scrolls, and keeps only what was fetched.
    QSqlQuery rows(m_db);
    if (!m_filter.prepare(rows) || !rows.exec()) {
        if (error)
            *error = tr("The history cannot be read (%1).").arg(rows.lastError().text());
        clear();
        return false;
    }
    setQuery(std::move(rows));
    if (lastError().isValid()) {
        if (error)
            *error = tr("The history cannot be read (%1).").arg(lastError().text());
        return false;
    }
    return true;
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
        if (colon > 0 && !host.endsWith(QLatin1Char(']')))
            host.truncate(colon);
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
    return SavedFile::write(path, [this](QIODevice &out, QString *why) {
        if (!m_db.isOpen()) {
            *why = tr("the history is not open");
            return false;
        }
        QSqlQuery rows(m_db);
        rows.setForwardOnly(true);
        if (!m_filter.prepare(rows) || !rows.exec()) {
            *why = rows.lastError().text();
            return false;
        }
        QStringList header;
        for (int column = 0; column < ColumnCount; ++column)
            header.append(headerData(column, Qt::Horizontal).toString());
        if (out.write(HistoryCsv::record(header)) < 0) {
            *why = out.errorString();
            return false;
        }
        while (rows.next()) {
            const QByteArray line =
                HistoryCsv::record(rowTexts(rows.value(0).toLongLong(), rows.value(1).toString(),
                                            rows.value(2).toString(), rows.value(3).toInt()));
            if (out.write(line) != line.size()) {
                *why = out.errorString();
                return false;
            }
        }
        if (rows.lastError().isValid()) {
            *why = rows.lastError().text();
            return false;
        }
        return true;
    });
}

QString HistoryTableModel::answerText(int status)
{
    if (status == 200 || status == 202)
        return tr("%1 received").arg(status);
    if (status == 429 || status >= 500)
        return tr("%1 try again later").arg(status);
    return tr("%1 rejected").arg(status);
}

QStringList HistoryTableModel::rowTexts(qint64 sentAtMs, const QString &endpoint,
                                        const QString &url, int status) const
{
    const QString time = QDateTime::fromMSecsSinceEpoch(sentAtMs).toLocalTime().toString(
        QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return { time, m_labels.value(endpoint, endpoint), url, answerText(status) };
}

int HistoryTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant HistoryTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const QVariant raw = QSqlQueryModel::data(index, Qt::DisplayRole);
    switch (index.column()) {
    case TimeColumn:
        return QDateTime::fromMSecsSinceEpoch(raw.toLongLong())
            .toLocalTime()
            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case EngineColumn: {
        const QString address = raw.toString();
        return role == Qt::ToolTipRole ? address : m_labels.value(address, address);
    }
    case UrlColumn:
        return raw.toString();
    case AnswerColumn:
        return answerText(raw.toInt());
    default:
        return {};
    }
}

QVariant HistoryTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QSqlQueryModel::headerData(section, orientation, role);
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
