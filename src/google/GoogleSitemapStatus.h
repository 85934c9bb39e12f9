#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// What Search Console knows of one sitemap (the Sitemap resource of sitemaps.list).
struct GoogleSitemapStatus
{
    struct Content
    {
        QString type; // "web", "image", "video", "news", ...
        std::optional<qint64> submitted; // URLs of that type in the sitemap
    };

    QString path;
    QDateTime lastSubmitted; // invalid when absent
    QDateTime lastDownloaded; // invalid: Google has not read it yet
    bool isPending = false;
    bool isSitemapsIndex = false;
    QString type; // "sitemap", "rssFeed", ... as Google spells it
    std::optional<qint64> errors;
    std::optional<qint64> warnings;
    QList<Content> contents; // contents[].indexed is deprecated and left out

    // URLs submitted over every content type; nullopt when Google gave no count.
    std::optional<qint64> submittedTotal() const;

    // The sitemap array of a sitemaps.list answer. Google sends its 64-bit counts as JSON
    // strings; numbers are taken too, a missing array is no sitemap, and enum words are read in
    // any letter case. `error` is set when the answer is not a JSON object.
    static QList<GoogleSitemapStatus> parseList(const QByteArray &json, QString *error);

    // A count as Google may send it: "12", 12, or absent.
    static std::optional<qint64> count(const class QJsonValue &value);
};
