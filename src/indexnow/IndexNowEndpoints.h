#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>

// One IndexNow engine that takes posts.
struct IndexNowEndpoint
{
    QString id; // "default", "bing", ... or an id the user added
    QString label; // shown in the page and the report: "api.indexnow.org"
    QUrl endpoint; // where the posts go: "https://api.indexnow.org/indexnow"

    bool operator==(const IndexNowEndpoint &) const = default;
};

// The IndexNow endpoints: the built-in ones from the catalogue resource (its "indexnow" member),
// in catalogue order, with the default first, and a user's engines.json may correct them or add
// more under "indexnow": {"<id>": {"label": ..., "endpoint": ...}}.
class IndexNowEndpoints
{
public:
    static constexpr auto kDefaultId = "default";

    struct Loaded;

    static const IndexNowEndpoints &builtIn();

    // The built-in endpoints with the "indexnow" member of an engines.json applied (an undefined
    // member changes nothing). On any fault the built-in endpoints come back whole and error says
    // what is wrong, in the words the engines.json messages use; `source` names the file.
    static Loaded withOverrides(const QJsonValue &member, const QString &source);
    // The same applied over `base` (the endpoints of an engines.json read before), entry by
    // entry; on a fault the built-in endpoints come back, as above.
    static Loaded withOverrides(const QJsonValue &member, const QString &source,
                                const IndexNowEndpoints &base);

    // An http or https address with a host name or address, an optional port (1 to 65535) and a
    // path, and nothing else: no user name, no query, no fragment, no stray character anywhere.
    static bool isValidEndpoint(const QString &address);

    // What tells one engine from another: scheme, host and port (the scheme's own filled in) and
    // the path without its final slashes, so ".../indexnow" and ".../indexnow/" are one engine
    // and a run posts to it once.
    static QString engineKey(const QUrl &endpoint);

    const QList<IndexNowEndpoint> &entries() const { return m_entries; }
    const IndexNowEndpoint *byId(const QString &id) const;

private:
    QList<IndexNowEndpoint> m_entries;
};

struct IndexNowEndpoints::Loaded
{
    IndexNowEndpoints endpoints;
    QString error; // empty when the file's corrections were taken
};
