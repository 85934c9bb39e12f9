#pragma once

#include <QString>
#include <QVariantList>

#include <optional>

class QSqlQuery;

// Which rows of the history the History window shows: what was sent, newest first, filtered by
// site and by answer. The statement's text depends only on which filters are in use, never on
// what the user typed; the values are bound.
struct HistoryQuery
{
    enum class Answer {
        Any,
        Received, // 200, 202
        Rejected, // the other answers below 500, but 429
        TryLater, // 429 and 5xx
    };

    // Where a page of rows ended: the sort key of its last row. A file's rows come by rowid
    // alone (id), a server's by time and then id.
    struct Position
    {
        qint64 sentAt = 0;
        qint64 id = 0;
        bool operator==(const Position &other) const = default;
    };

    QString host; // as the history keeps it (ASCII, lower case, no port); empty: every site
    Answer answer = Answer::Any;
    // A server's table has no rowid, so its rows come newest first by their time.
    bool bySentAt = false;

    // SELECT sent_at, endpoint, url, status FROM sent_urls ..., newest first.
    QString statement() const;
    // The values for statement()'s placeholders, in order.
    QVariantList values() const;
    // Prepares `query` with statement() and binds values(); false when the statement is refused.
    bool prepare(QSqlQuery &query) const;

    // The same rows a page at a time: at most `limit` of them, those after `after` (from the
    // first when there is none), with the row's id as a fifth column and its Position read from
    // the first, fifth (and, by time, first) columns. Each page is a fresh statement that walks an
    // index from where the last one ended, so no page costs more than the first, and a reader
    // holds no more than the pages it asked for.
    QString pageStatement(bool hasPosition) const;
    QVariantList pageValues(const std::optional<Position> &after, int limit) const;
    bool preparePage(QSqlQuery &query, const std::optional<Position> &after, int limit) const;

    // How many rows statement() picks.
    QString countStatement() const;

private:
    QString fromWhere(const QString &more = {}) const;
};
