#pragma once

#include "EngineEntry.h"
#include "google/GoogleApi.h"
#include "indexnow/IndexNowEndpoints.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

// The fixed table of the 24 engines, in catalogue order. The built-in data is a JSON resource;
// an engines.json beside the program may replace labels, hosts and HotBot's fixed address so
// that users can keep the table current without a new build.
class EngineCatalogue
{
public:
    static constexpr int kEngineCount = 24;

    struct Loaded;

    // The catalogue compiled into the program, parsed once.
    static const EngineCatalogue &builtIn();

    // The built-in catalogue with the overrides of an engines.json applied. On any fault in the
    // file the built-in catalogue is returned whole and error says what is wrong and where;
    // `source` names the file in that message.
    static Loaded withOverrides(const QByteArray &json, const QString &source);
    // The same applied over `base`, what an engines.json read before made: a later file wins
    // entry by entry and member by member.
    static Loaded withOverrides(const QByteArray &json, const QString &source, const Loaded &base);

    // Reads `folder`/engines.json when it exists; without one the built-in catalogue is used.
    static Loaded loadFromFolder(const QString &folder);

    // Installed, "beside the program" is /usr/bin, where a user cannot write: the engines.json
    // beside the program is read first, then the user's own in `userFolder`, which wins entry by
    // entry. A fault in either gives the built-in catalogue and the error naming that file.
    static Loaded loadForUser(const QString &programFolder, const QString &userFolder);
    // $XDG_CONFIG_HOME/quorvel, by default ~/.config/quorvel.
    static QString userConfigFolder();

    const QList<EngineEntry> &entries() const { return m_entries; }

    // The entry whose label is exactly `label` (letter case counts), in catalogue order.
    const EngineEntry *FindByLabel(const QString &label) const;
    const EngineEntry *byCheckBox(int checkBox) const;

private:
    QList<EngineEntry> m_entries;
};

struct EngineCatalogue::Loaded
{
    EngineCatalogue catalogue;
    QString error; // empty when the catalogue was taken as asked
    // The file's "indexnow" member applied to the built-in IndexNow endpoints.
    IndexNowEndpoints indexNow = IndexNowEndpoints::builtIn();
    // The Search Console API's address: the built-in one, or the file's "google": {"api": ...}.
    QUrl googleApi { QString::fromLatin1(GoogleApi::kDefaultBase) };
};
