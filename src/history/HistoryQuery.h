#pragma once

#include <QString>
#include <QVariantList>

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
};
