#pragma once

#include <QList>
#include <QString>

// The site-details values that an engine's request can carry.
enum class SiteField { Scheme, Url, Title, Email, Keyword1, Keyword2, Keyword3, Category };

// One piece of an add-URL request after the host: fixed text, a site-details value, one of the
// engine's own settings.
struct RequestPart
{
    enum class Kind {
        Text, // fixed text, appended as it stands
        Field, // a site-details value, escaped for the address
        HostPage, // "http%3A%2F%2F" + the host name of addUrlHost + text (an encoded path)
        FixedIp, // the entry's fixedIpAddress
    };

    Kind kind = Kind::Text;
    QString text;
    SiteField field = SiteField::Url;

    bool operator==(const RequestPart &) const = default;
};

struct EngineEntry
{
    QString engineId;
    int checkBox = 0;
    QString displayLabel;
    QString addUrlHost;
    QList<RequestPart> requestParts;
    QString fixedIpAddress;

    bool operator==(const EngineEntry &) const = default;
};
