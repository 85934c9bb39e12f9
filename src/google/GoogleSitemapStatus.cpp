/*
 * Reads the JSON answer that lists a site's sitemaps into status records, and adds up the URL
 * counts of one record. Parsing is lenient: a field that is missing or has an unexpected form
 * becomes an invalid time, false, an empty text or no count, and the rest of the record is kept.
 */
#include "GoogleSitemapStatus.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>

namespace {

QDateTime timeOf(const QJsonValue &value)
{
    QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(value.toString(), Qt::ISODate);
    // Offsets are converted, so 10:00+02:00 becomes 08:00 UTC. A missing or non-string value
    // arrives as empty text and gives an invalid time.
    return time.isValid() ? time.toUTC() : QDateTime();
}

bool flag(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    // A number reads as empty text here, so 1 counts as false.
    return value.toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

} // namespace

std::optional<qint64> GoogleSitemapStatus::count(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        // The bound lies just under 2^53, up to which a double holds every whole number exactly,
        // and keeps the cast in range. A fraction is cut off: 12.7 gives 12.
        if (std::isfinite(number) && number >= 0 && number < 9.0e15)
            return qint64(number);
        return std::nullopt;
    }
    if (value.isString()) {
        bool ok = false;
        // Text such as "12.5", or a number too large for 64 bits, clears `ok` and yields no count.
        const qint64 number = value.toString().trimmed().toLongLong(&ok);
        if (ok && number >= 0)
            return number;
    }
    return std::nullopt;
}

std::optional<qint64> GoogleSitemapStatus::submittedTotal() const
{
    std::optional<qint64> total;
    for (const Content &content : contents) {
        // The total starts to exist with the first count found: 120, none and 30 give 150, a lone
        // 0 gives 0, and no counts at all give nullopt.
        if (content.submitted)
            total = total.value_or(0) + *content.submitted;
    }
    return total;
}

QList<GoogleSitemapStatus> GoogleSitemapStatus::parseList(const QByteArray &json, QString *error)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    // `error` is written without a null check, so callers must pass a string; on success it is
    // left untouched.
    if (!document.isObject()) {
        *error = QStringLiteral("the list of sitemaps is not a JSON object");
        return {};
    }
    QList<GoogleSitemapStatus> list;
    for (const QJsonValue &value : document.object().value(QLatin1String("sitemap")).toArray()) {
        const QJsonObject object = value.toObject();
        GoogleSitemapStatus status;
        status.path = object.value(QLatin1String("path")).toString();
        // The path identifies the sitemap, so an entry without one is dropped. An array element
        // that is not an object ends here too, since it reads as an empty object.
        if (status.path.isEmpty())
            continue;
        status.lastSubmitted = timeOf(object.value(QLatin1String("lastSubmitted")));
        status.lastDownloaded = timeOf(object.value(QLatin1String("lastDownloaded")));
        status.isPending = flag(object.value(QLatin1String("isPending")));
        status.isSitemapsIndex = flag(object.value(QLatin1String("isSitemapsIndex")));
        status.type = object.value(QLatin1String("type")).toString();
        status.errors = count(object.value(QLatin1String("errors")));
        status.warnings = count(object.value(QLatin1String("warnings")));
        for (const QJsonValue &item : object.value(QLatin1String("contents")).toArray()) {
            const QJsonObject content = item.toObject();
            // The values follow the field order of Content. An entry without a usable count is
            // kept, with its type.
            status.contents.append({ content.value(QLatin1String("type")).toString().toLower(),
                                     count(content.value(QLatin1String("submitted"))) });
        }
        list.append(status);
    }
    return list;
}
