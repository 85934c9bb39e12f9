/*
 * Turns an engine's table entry and the user's site details into one add-URL request. BuildRequest
 * starts from the host and appends the parts in their order; values from the site details go
 * through encodeSiteValue, while the texts of the parts go in as written. Nothing is sent or
 * checked here.
 */
#include "BuildRequest.h"

#include <QUrl>

namespace {

const QString &fieldValue(const SiteDetails &details, SiteField field)
{
    switch (field) {
    case SiteField::Scheme:
        return details.scheme;
    case SiteField::Url:
        return details.url;
    case SiteField::Title:
        return details.title;
    case SiteField::Email:
        return details.email;
    case SiteField::Keyword1:
        return details.keywords[0];
    case SiteField::Keyword2:
        return details.keywords[1];
    case SiteField::Keyword3:
        return details.keywords[2];
    case SiteField::Category:
        return details.category;
    }
    // A SiteField without a case above would end up here, which is undefined behaviour, so a new
    // field needs its own case.
    Q_UNREACHABLE();
}

// "http://www.example.com:8080" -> "www.example.com:8080"
QString hostWithoutScheme(const QString &addUrlHost)
{
    const qsizetype separator = addUrlHost.indexOf(QLatin1String("://"));
    return separator < 0 ? addUrlHost : addUrlHost.mid(separator + 3);
}

} // namespace

QString encodeSiteValue(const QString &value)
{
    // A percent sign is encoded too: a value that already holds "%20" comes out as "%2520". The
    // result is pure ASCII, so fromLatin1 loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(value, "/:@!$'()*,"));
}

QString BuildRequest(const EngineEntry &entry, const SiteDetails &details)
{
    QString request = entry.addUrlHost;
    for (const RequestPart &part : entry.requestParts) {
        switch (part.kind) {
        case RequestPart::Kind::Text:
            request += part.text;
            break;
        case RequestPart::Kind::Field:
            request += encodeSiteValue(fieldValue(details, part.field));
            break;
        case RequestPart::Kind::HostPage:
            // The engine's own pages, written as encoded absolute addresses: only ":" and "/"
            // are encoded, dots stay.
            request += QLatin1String("http%3A%2F%2F")
                + hostWithoutScheme(entry.addUrlHost)
                      .replace(QLatin1Char(':'), QLatin1String("%3A"))
                      .replace(QLatin1Char('/'), QLatin1String("%2F"))
                + part.text;
            break;
        case RequestPart::Kind::FixedIp:
            request += entry.fixedIpAddress;
            break;
        }
    }
    return request;
}
