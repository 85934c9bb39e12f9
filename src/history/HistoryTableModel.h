#pragma once

#include "HistoryQuery.h"
#include "history/HistoryLocation.h"
#include "system/SavedFile.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQueryModel>
#include <QStringList>

#include <memory>

class SubmissionHistory;

// What was sent, as a table (time, engine, URL, answer) over the history, for the History
// window. It reads through a connection of its own that cannot write, so looking never changes
// the file, and a missing history is not created. Rows are fetched as the view scrolls to them,
// so a history of a million rows opens as fast as one of ten.
class HistoryTableModel : public QSqlQueryModel
{
    Q_OBJECT

public:
    enum Column { TimeColumn, EngineColumn, UrlColumn, AnswerColumn, ColumnCount };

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

    // Writes every row of the filter in force to `path` as CSV, whole or not at all; rows are
    // read and written one at a time, so a million rows take no more memory than ten.
    SavedFile saveCsv(const QString &path);

    // A row's texts as the table shows them.
    QStringList rowTexts(qint64 sentAtMs, const QString &endpoint, const QString &url,
                         int status) const;
    static QString answerText(int status);

    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    QString m_connectionName;
    QSqlDatabase m_db;
    // A server's history, whose connection m_db is then; none for a file.
    std::unique_ptr<SubmissionHistory> m_server;
    HistoryQuery m_filter;
    QHash<QString, QString> m_labels;
};
