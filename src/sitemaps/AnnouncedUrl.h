#pragma once

#include <QDateTime>
#include <QString>

// One address to announce and the time its page last changed, when the sitemap gave one.
struct AnnouncedUrl
{
    QString url;
    QDateTime lastmod; // invalid when unknown

    bool operator==(const AnnouncedUrl &) const = default;
};
