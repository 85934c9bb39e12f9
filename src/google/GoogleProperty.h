#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

// One property of Search Console as sites.list names it.
struct GoogleSiteEntry
{
    QString siteUrl; // "https://www.example.org/" or "sc-domain:example.org"
    QString permissionLevel; // siteOwner, siteFullUser, siteRestrictedUser, siteUnverifiedUser

    // Owners and full users may submit sitemaps.
    bool mayChange() const;
    // Everything but an unverified user may read and inspect.
    bool mayRead() const;
};

// Which property stands for a site.
struct GooglePropertyChoice
{
    enum class Kind {
        Found, // `property` may be used
        Restricted, // the only properties covering the site are restricted or unverified
        None, // no property the account sees covers the site
    };
    Kind kind = Kind::None;
    GoogleSiteEntry property;
};

namespace GoogleProperty {

// The siteEntry array of a sites.list answer; a missing array is no property. `error` is set
// when the answer is not the JSON object the API sends.
QList<GoogleSiteEntry> parseSites(const QByteArray &json, QString *error);

// The property for `site` (scheme, host and port): the URL-prefix property of exactly that scheme
// and host with a trailing slash, else a domain property sc-domain:<domain> whose domain is the
// host or one of its parents, the closest first. Among those, one the account may change wins
// over one it may only read; `forChange` asks for that right, else reading is enough.
GooglePropertyChoice choose(const QUrl &site, const QList<GoogleSiteEntry> &entries,
                            bool forChange);

// "https://www.example.org/" for the site.
QString urlPrefixOf(const QUrl &site);

} // namespace GoogleProperty
