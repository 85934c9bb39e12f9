/*
 * Reads the answer to a URL Inspection call and puts its states into words. parse fills the plain
 * fields from the JSON, with the state words trimmed and in upper case. verdictWords,
 * otherCanonical and blocks derive their text from those fields at each call and change nothing,
 * so they depend on the spelling parse has settled.
 */
#include "GoogleInspection.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("GoogleInspection", text);
}

QString word(const QJsonObject &object, const char *name)
{
    // A member that is missing or is not a string gives an empty string, which matches none of the
    // states compared later.
    return object.value(QLatin1String(name)).toString().trimmed().toUpper();
}

} // namespace

GoogleInspection GoogleInspection::parse(const QString &url, const QByteArray &json, QString *error)
{
    GoogleInspection inspection;
    inspection.url = url;
    const QJsonDocument document = QJsonDocument::fromJson(json);
    const QJsonObject result =
        document.object().value(QLatin1String("inspectionResult")).toObject();
    // Broken JSON, an array at the top and a missing or empty inspectionResult all end here. The
    // caller has to look at error, since the returned value then holds the URL and nothing else;
    // error is written without a test, so it must not be null.
    if (!document.isObject() || result.isEmpty()) {
        *error = tr("Google's answer holds no inspection result");
        return inspection;
    }
    inspection.resultLink = result.value(QLatin1String("inspectionResultLink")).toString();
    const QJsonObject index = result.value(QLatin1String("indexStatusResult")).toObject();
    inspection.verdict = word(index, "verdict");
    // An absent verdict gets a word of its own, so the field is never empty after a successful
    // parse; verdictWords shows it as "Unknown".
    if (inspection.verdict.isEmpty())
        inspection.verdict = QStringLiteral("VERDICT_UNSPECIFIED");
    inspection.coverageState = index.value(QLatin1String("coverageState")).toString();
    // This format takes times with and without fractions of a second. An empty or unreadable time
    // gives an invalid QDateTime, which is left as it is; "2024-05-01T08:30:00+02:00" is kept as
    // 06:30 UTC.
    inspection.lastCrawlTime = QDateTime::fromString(
        index.value(QLatin1String("lastCrawlTime")).toString(), Qt::ISODateWithMs);
    if (inspection.lastCrawlTime.isValid())
        inspection.lastCrawlTime = inspection.lastCrawlTime.toUTC();
    inspection.googleCanonical = index.value(QLatin1String("googleCanonical")).toString();
    inspection.indexingState = word(index, "indexingState");
    inspection.robotsTxtState = word(index, "robotsTxtState");
    inspection.pageFetchState = word(index, "pageFetchState");
    return inspection;
}

QString GoogleInspection::verdictWords() const
{
    if (verdict == QLatin1String("PASS"))
        return tr("On Google");
    if (verdict == QLatin1String("NEUTRAL"))
        return tr("Not on Google");
    if (verdict == QLatin1String("FAIL"))
        return tr("Error");
    if (verdict == QLatin1String("PARTIAL"))
        return tr("Partly");
    return tr("Unknown");
}

QString GoogleInspection::otherCanonical() const
{
    if (googleCanonical.isEmpty())
        return {};
    const QUrl canonical(googleCanonical);
    const QUrl asked(url);
    return canonical.adjusted(QUrl::NormalizePathSegments)
            == asked.adjusted(QUrl::NormalizePathSegments)
        ? QString()
        : googleCanonical;
}

QStringList GoogleInspection::blocks() const
{
    QStringList words;
    // The indexing state holds one value, so at most one of these applies. The robots.txt and
    // fetch states are tested on their own, and one page can therefore collect several phrases.
    if (indexingState == QLatin1String("BLOCKED_BY_META_TAG"))
        words.append(tr("a noindex meta tag keeps it off Google"));
    else if (indexingState == QLatin1String("BLOCKED_BY_HTTP_HEADER"))
        words.append(tr("a noindex X-Robots-Tag header keeps it off Google"));
    else if (indexingState == QLatin1String("BLOCKED_BY_ROBOTS_TXT"))
        words.append(tr("robots.txt keeps it from being indexed"));
    if (robotsTxtState == QLatin1String("DISALLOWED"))
        words.append(tr("robots.txt blocks Google"));

    // QT_TRANSLATE_NOOP only marks the phrases for the translation tools; the lookup happens in
    // tr() below. Its context has to stay "GoogleInspection", the one tr() uses, or the
    // translations are not found.
    static const struct
    {
        const char *state;
        const char *words;
    } fetchWords[] = {
        { "SOFT_404",
          QT_TRANSLATE_NOOP("GoogleInspection", "the page looks like an error page (soft 404)") },
        { "BLOCKED_ROBOTS_TXT",
          QT_TRANSLATE_NOOP("GoogleInspection", "robots.txt blocked the fetch") },
        { "NOT_FOUND", QT_TRANSLATE_NOOP("GoogleInspection", "the page was not found (404)") },
        { "ACCESS_DENIED",
          QT_TRANSLATE_NOOP("GoogleInspection", "the server asked for a login (401)") },
        { "SERVER_ERROR", QT_TRANSLATE_NOOP("GoogleInspection", "the server failed (5xx)") },
        { "REDIRECT_ERROR", QT_TRANSLATE_NOOP("GoogleInspection", "a redirect went wrong") },
        { "ACCESS_FORBIDDEN",
          QT_TRANSLATE_NOOP("GoogleInspection", "the server forbade access (403)") },
        { "BLOCKED_4XX",
          QT_TRANSLATE_NOOP("GoogleInspection", "the server answered with another 4xx error") },
        { "INTERNAL_CRAWL_ERROR",
          QT_TRANSLATE_NOOP("GoogleInspection", "Google's crawler failed internally") },
        { "INVALID_URL", QT_TRANSLATE_NOOP("GoogleInspection", "the URL is not valid") },
    };
    // A state that is not in the table, such as SUCCESSFUL or an empty one, adds nothing.
    for (const auto &entry : fetchWords) {
        if (pageFetchState == QLatin1String(entry.state))
            words.append(tr(entry.words));
    }
    return words;
}
