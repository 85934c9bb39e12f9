#pragma once

#include "HistoryQuery.h"
#include "history/HistoryLocation.h"
#include "system/SavedFile.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QStringList>

#include <memory>
#include <optional>

class SubmissionHistory;

// What was sent, as a table (time, engine, URL, answer) over the history, for the History
// window. It reads through a connection of its own that cannot write, so looking never changes
// the file, and a missing history is not created. Rows come a page at a time as the view
// scrolls to them, each page a statement of its own that starts after the last row of the page
// before (HistoryQuery::preparePage), so a history of a million rows opens as fast as one of
// ten, and what the model holds is what was scrolled to: a server is never asked for the whole
// table, which its driver would otherwise hold in memory whole.
class HistoryTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { TimeColumn, EngineColumn, UrlColumn, AnswerColumn, ColumnCount };

    // Rows read at a time: several screenfuls of the tallest window, so scrolling asks seldom,
    // and few enough that the first comes at once from a server far away.
    static constexpr int kPageRows = 256;

    // One row as read, before it is put in words.
    struct Record
    {
        qint64 sentAt = 0; // ms since the epoch
        QString endpoint;
        QString url;
        int status = 0;
        HistoryQuery::Position position;
    };

    explicit HistoryTableModel(QObject *parent = nullptr);
    ~HistoryTableModel() override;

    // Opens `filePath` to read; false with the reason in words for the user.
    bool open(const QString &filePath, QString *error);
    // Opens the file, or connects to the server, of `location`.
    bool open(const HistoryLocation &location, QString *error);
    // Reads a server's history opened elsewhere (see HistoryOpening); false with the reason
    // when it could not be opened.
    bool adopt(std::unique_ptr<SubmissionHistory> server, QString *error);
    bool isOpen() const { return m_db.isOpen(); }

    // Labels for the engines' addresses ("api.indexnow.org" for its endpoint); an address
    // without one shows as it is.
    void setEngineLabels(const QHash<QString, QString> &labelByAddress);

    // Shows the rows `query` picks; false with the reason when the history cannot be read.
    bool setFilter(const HistoryQuery &query, QString *error = nullptr);
    const HistoryQuery &filter() const { return m_filter; }

    // The hosts the history keeps keys for, as the filter takes them (no port), sorted.
    QStringList sites();

    // Writes every row of the filter in force to `path` as CSV, whole or not at all, without
    // returning to the event loop; HistoryCsvSaving does the same a slice at a time.
    SavedFile saveCsv(const QString &path);

    // Reads at most `limit` rows of `query` after `after` into `rows`; false with the
    // database's reason. The CSV file reads its rows through this too.
    bool readPage(const HistoryQuery &query, const std::optional<HistoryQuery::Position> &after,
                  int limit, QList<Record> *rows, QString *error);
    // How many rows `query` picks; false with the database's reason.
    bool countRows(const HistoryQuery &query, qint64 *count, QString *error);

    // A row's texts as the table shows them.
    QStringList rowTexts(qint64 sentAtMs, const QString &endpoint, const QString &url,
                         int status) const;
    static QString answerText(int status);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent = {}) const override;
    void fetchMore(const QModelIndex &parent = {}) override;

signals:
    // A page after the first could not be read (a server gone away); the rows so far stay.
    void readFailed(const QString &problem);

private:
    void clearRows();
    QString timeText(qint64 sentAtMs) const;

    QString m_connectionName;
    QSqlDatabase m_db;
    // A server's history, whose connection m_db is then; none for a file.
    std::unique_ptr<SubmissionHistory> m_server;
    HistoryQuery m_filter;
    QHash<QString, QString> m_labels;
    QList<Record> m_rows;
    bool m_more = false;
    // The rows of a batch share their time; putting it in words once for all of them saves the
    // look-up of the local time zone per row.
    mutable std::optional<qint64> m_lastTimeMs;
    mutable QString m_lastTimeText;
};
