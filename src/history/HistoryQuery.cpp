#include "HistoryQuery.h"

#include <QSqlQuery>
#include <QStringList>

QString HistoryQuery::statement() const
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
    QString text = QStringLiteral("SELECT sent_at, endpoint, url, status FROM sent_urls");
    if (!conditions.isEmpty())
        text += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    // Rows are appended as they are sent, so the row id is the order of sending: walking it
    // backwards needs no sort, and the first screenful of a million rows comes at once.
    return text
        + (bySentAt ? QStringLiteral(" ORDER BY sent_at DESC")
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
    if (!query.prepare(statement()))
        return false;
    const QVariantList bound = values();
    for (qsizetype i = 0; i < bound.size(); ++i)
        query.bindValue(int(i), bound.at(i));
    return true;
}
