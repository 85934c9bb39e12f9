/*
 * Picks the property in a sites.list answer that stands for a site. parseSites() turns the JSON
 * into entries; choose() gathers those covering the site in order of preference and takes the
 * first on which the account has enough rights. The functions keep no state between calls, and
 * urlPrefixOf() also gives GoogleRun the address it shows in its advice.
 */
#include "GoogleProperty.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

bool GoogleSiteEntry::mayChange() const
{
    return permissionLevel == QLatin1String("siteOwner")
        || permissionLevel == QLatin1String("siteFullUser");
}

bool GoogleSiteEntry::mayRead() const
{
    return mayChange() || permissionLevel == QLatin1String("siteRestrictedUser");
}

namespace GoogleProperty {

QList<GoogleSiteEntry> parseSites(const QByteArray &json, QString *error)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    // Malformed JSON gives a null document and ends here too. On success `error` is left as it
    // was, so the caller must pass an empty string to be able to test it afterwards.
    if (!document.isObject()) {
        *error = QStringLiteral("the list of properties is not a JSON object");
        return {};
    }
    QList<GoogleSiteEntry> entries;
    const QJsonArray sites = document.object().value(QLatin1String("siteEntry")).toArray();
    for (const QJsonValue &value : sites) {
        const QJsonObject site = value.toObject();
        GoogleSiteEntry entry { site.value(QLatin1String("siteUrl")).toString(),
                                site.value(QLatin1String("permissionLevel")).toString() };
        if (!entry.siteUrl.isEmpty())
            entries.append(entry);
    }
    return entries;
}

QString urlPrefixOf(const QUrl &site)
{
    QUrl prefix;
    prefix.setScheme(site.scheme().toLower());
    prefix.setHost(site.host().toLower());
    prefix.setPort(site.port());
    prefix.setPath(QStringLiteral("/"));
    return prefix.toString(QUrl::FullyEncoded);
}

GooglePropertyChoice choose(const QUrl &site, const QList<GoogleSiteEntry> &entries, bool forChange)
{
    // Candidates in the order they are preferred: the URL prefix, then the domains from the
    // host itself up to its shortest parent.
    QList<GoogleSiteEntry> candidates;
    const QString prefix = urlPrefixOf(site);
    for (const GoogleSiteEntry &entry : entries) {
        if (entry.siteUrl.compare(prefix, Qt::CaseInsensitive) == 0)
            candidates.append(entry);
    }
    QString domain = site.host().toLower();
    while (domain.contains(QLatin1Char('.'))) {
        const QString wanted = QStringLiteral("sc-domain:") + domain;
        for (const GoogleSiteEntry &entry : entries) {
            if (entry.siteUrl.compare(wanted, Qt::CaseInsensitive) == 0)
                candidates.append(entry);
        }
        domain = domain.mid(domain.indexOf(QLatin1Char('.')) + 1);
    }
    if (candidates.isEmpty())
        return {};
    for (const GoogleSiteEntry &entry : std::as_const(candidates)) {
        if (forChange ? entry.mayChange() : entry.mayRead())
            return { GooglePropertyChoice::Kind::Found, entry };
    }
    // The most preferred candidate is returned despite the missing right, so that GoogleRun can
    // name it and its level when it refuses.
    return { GooglePropertyChoice::Kind::Restricted, candidates.first() };
}

} // namespace GoogleProperty
