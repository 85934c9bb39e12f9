#include "HistoryQuery.h"

#include <QSqlQuery>
#include <QStringList>

namespace {

bool bindAll(QSqlQuery &query, const QString &statement, const QVariantList &bound)
{
    if (!query.prepare(statement))
        return false;
    for (qsizetype i = 0; i < bound.size(); ++i)
        query.bindValue(int(i), bound.at(i));
    return true;
}

} // namespace

QString HistoryQuery::fromWhere(const QString &more) const
{
    QStringList conditions;
    if (!host.isEmpty())
        conditions.append(QStringLiteral("host = ?"));
    switch (answer) {
    case Answer::Any:
        break;
    case Answer::Received:
        conditions.append(QStringLiteral("status IN (200, 202)"));
        break;
    case Answer::Rejected:
        conditions.append(QStringLiteral("status < 500 AND status NOT IN (200, 202, 429)"));
        break;
    case Answer::TryLater:
        conditions.append(QStringLiteral("(status = 429 OR status >= 500)"));
        break;
    }
    if (!more.isEmpty())
        conditions.append(more);
    QString text = QStringLiteral(" FROM sent_urls");
    if (!conditions.isEmpty())
        text += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    return text;
}

QString HistoryQuery::statement() const
{
    // Rows are appended as they are sent, so the row id is the order of sending: walking it
    // backwards needs no sort, and the first screenful of a million rows comes at once.
    return QStringLiteral("SELECT sent_at, endpoint, url, status") + fromWhere()
        + (bySentAt ? QStringLiteral(" ORDER BY sent_at DESC, id DESC")
                    : QStringLiteral(" ORDER BY rowid DESC"));
}

QVariantList HistoryQuery::values() const
{
    QVariantList bound;
    if (!host.isEmpty())
        bound.append(host.trimmed().toLower());
    return bound;
}

bool HistoryQuery::prepare(QSqlQuery &query) const
{
    return bindAll(query, statement(), values());
}

QString HistoryQuery::pageStatement(bool hasPosition) const
{
    // A batch's rows share their time, so on a server the id breaks the tie; comparing the pair
    // at once lets the index on (sent_at, id) start at the position.
    if (bySentAt)
        return QStringLiteral("SELECT sent_at, endpoint, url, status, id")
            + fromWhere(hasPosition ? QStringLiteral("(sent_at, id) < (?, ?)") : QString())
            + QStringLiteral(" ORDER BY sent_at DESC, id DESC LIMIT ?");
    return QStringLiteral("SELECT sent_at, endpoint, url, status, rowid")
        + fromWhere(hasPosition ? QStringLiteral("rowid < ?") : QString())
        + QStringLiteral(" ORDER BY rowid DESC LIMIT ?");
}

QVariantList HistoryQuery::pageValues(const std::optional<Position> &after, int limit) const
{
    QVariantList bound = values();
    if (after) {
        if (bySentAt)
            bound.append(after->sentAt);
        bound.append(after->id);
    }
    bound.append(limit);
    return bound;
}

bool HistoryQuery::preparePage(QSqlQuery &query, const std::optional<Position> &after,
                               int limit) const
{
    return bindAll(query, pageStatement(after.has_value()), pageValues(after, limit));
}

QString HistoryQuery::countStatement() const
{
    return QStringLiteral("SELECT count(*)") + fromWhere();
}
