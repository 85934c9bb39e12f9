#pragma once

#include "Announcement.h"
#include "IndexNowEndpoints.h"
#include "sitemaps/UrlCleaner.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

// The site an announcement is for, taken from the scheme and the address the user typed for the
// classic engines: "https://" and "www.example.org/start.html" give https://www.example.org.
struct SiteOrigin
{
    QUrl origin; // scheme, host and port alone; empty when the address does not give one
    QString problem; // why not, in words for the user; empty when the origin is valid

    bool isValid() const { return problem.isEmpty(); }
    // The host the key is kept under: ASCII, lower case, with the port when it is not the
    // scheme's own.
    QString hostKey() const;

    // `address` may carry its own scheme ("https://www.example.org"), which then wins over
    // `scheme`; a path, query or fragment after the host is ignored.
    static SiteOrigin fromSiteDetails(const QString &scheme, const QString &address);
};

// What the IndexNow page holds when the user presses "Announce".
struct AnnouncementDraft
{
    QUrl origin;
    QString key;
    QString urlLines; // the "URLs to announce" box, one URL per line
    // The lastmod a sitemap gave a URL, by the line the sitemap put in the box.
    QHash<QString, QDateTime> lastmods;
    QList<IndexNowEndpoint> endpoints; // the ticked ones, in page order
    bool sendAgain = false;
};

// A draft turned into a run's plan: the lines cleaned, what cleaning did, and what stands in the
// way of sending.
struct PreparedAnnouncement
{
    AnnouncementPlan plan;
    UrlCleanResult cleaning;
    QString problem; // empty when the plan can be sent

    bool isReady() const { return problem.isEmpty(); }
    // The report's lines for the skipped lines, one each with its reason; empty when none.
    QString skippedReport() const;

    // A line the cleaner skips is handed to `onSkipped` as it is found, when one is given, and
    // cleaning.skipped then stays empty: a caller cleaning millions of lines counts them instead
    // of keeping them all.
    using SkipSink = std::function<void(const UrlCleanResult::Skipped &)>;
    static PreparedAnnouncement prepare(const AnnouncementDraft &draft,
                                        const SkipSink &onSkipped = {});
};

// The lines of an announcement taken as they come and cleaned at once, with the same outcome as
// PreparedAnnouncement::prepare() over a draft holding the same lines in the same order: a
// command reading a million sitemap URLs then holds the cleaned addresses, not every line as
// given beside them as well.
class AnnouncementLines
{
public:
    explicit AnnouncementLines(const QUrl &origin, PreparedAnnouncement::SkipSink onSkipped = {});

    // `text` as a line of the box: several lines when it holds line breaks. A valid `lastmod`
    // is the date a sitemap gave the line; as in the draft's table, a later line of the same text
    // with a date of its own replaces it.
    void add(const QString &text, const QDateTime &lastmod = {});
    // One line of the box (no line break in it) and the date for its text.
    void addLine(const QString &line, const QDateTime &lastmod);
    // The same as add() for a text kept as UTF-8, as a sitemap's address is, with its lastmod in
    // milliseconds since 1970 UTC (AnnouncedUrlList::kNoDate for none): a line of ASCII that is
    // already clean is kept from its bytes without becoming a QString.
    void add(QByteArrayView text, qint64 lastmodMs);

    // The plan for the draft's site, key and endpoints, with the lines added here (the draft's
    // own lines are not read). The lines are handed over.
    PreparedAnnouncement finish(const AnnouncementDraft &draft);

private:
    // The answer of the cleaner for the line in hand, `given` being the line trimmed.
    template<typename View>
    void took(bool kept, View given, qint64 lastmodMs);

    UrlCleaner m_cleaner;
    PreparedAnnouncement::SkipSink m_onSkipped;
    // The lastmod of each of the cleaner's kept URLs, in step with them (kNoDate for none): the
    // plan takes the cleaner's list and these, without a copy of the URLs.
    QList<qint64> m_lastmods;
    // The line each kept URL came from, trimmed, where that is not the URL itself: a later line
    // of the same text brings its date to that URL.
    QHash<qsizetype, QString> m_givenAs;
};

// "History left out 3 URLs for api.indexnow.org: 2 received before and not changed since, 1
// received less than 24 hours ago." one sentence per endpoint that had any left out; empty when
// the history left nothing out.
QString historySkipSummary(const QList<EndpointSkips> &skips);
