#pragma once

#include <QString>

#include <array>

// The details of one web site as the user typed them on the page "WebSite Data". The window's
// controls hold the values; a SiteDetails is a snapshot taken at the moment somebody needs them.
struct SiteDetails
{
    static constexpr int kKeywordCount = 10;

    QString scheme = QStringLiteral("http://");
    QString url;
    QString title;
    QString description;
    QString category;
    std::array<QString, kKeywordCount> keywords;
    QString name;
    QString company;
    QString city;
    QString country;
    QString email;
    QString address;
    QString province;
    QString postal;
    QString phone;

    bool operator==(const SiteDetails &) const = default;
};
