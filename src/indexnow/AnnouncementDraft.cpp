/*
 * Turns a typed site address and a list of URL lines with their dates into an AnnouncementPlan, or
 * into words on what is wrong with it. SiteOrigin reduces the address to scheme, host and port.
 * AnnouncementLines passes lines one by one through its cleaner and keeps a date for each URL
 * kept. finish() then joins URLs and dates in the plan and has Announcement::checkPlan judge it.
 * The report texts here tell which lines were left out and what the history skipped.
 */
#include "AnnouncementDraft.h"

#include "text/PlainLine.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

// With n at -1 a "%n" in the text stays as it is; a count of 0 or more fills it in and picks the
// plural form.
QString tr(const char *text, int n = -1)
{
    return QCoreApplication::translate("AnnouncementDraft", text, nullptr, n);
}

// A list of a million lines that are all of another site must not flood the report; the first
// ones show what went wrong, the count says how much.
constexpr qsizetype kMaxSkippedLinesListed = 100;
// Enough of a mistyped address to recognise it in a message.
constexpr int kMaxAddressCharsShown = 80;

int defaultPort(const QString &scheme)
{
    return scheme == QLatin1String("https") ? 443 : 80;
}

} // namespace

QString SiteOrigin::hostKey() const
{
    if (!isValid())
        return {};
    QString key = QUrl::toAce(origin.host()).toLower();
    if (origin.port() != -1)
        key += QLatin1Char(':') + QString::number(origin.port());
    return key;
}

SiteOrigin SiteOrigin::fromSiteDetails(const QString &scheme, const QString &address)
{
    SiteOrigin site;
    const QString typed = address.trimmed();
    if (typed.isEmpty()) {
        site.problem = tr("Type the site's address on the page \"WebSite Data\" first.");
        return site;
    }
    QString text = typed;
    if (!typed.contains(QLatin1String("://"))) {
        // The scheme is put straight before the address, so it must bring its own "://".
        const QString given = scheme.trimmed();
        text = (given.isEmpty() ? QStringLiteral("http://") : given) + typed;
    }
    const QString shown = plainLine(typed, kMaxAddressCharsShown);

    const QUrl url(text, QUrl::StrictMode);
    const QString urlScheme = url.scheme().toLower();
    if (url.isValid() && urlScheme != QLatin1String("http")
        && urlScheme != QLatin1String("https")) {
        site.problem = tr("The site's address must start with http:// or https://, not \"%1\".")
                           .arg(plainLine(url.scheme(), kMaxAddressCharsShown));
        return site;
    }
    // A host without an ASCII form is refused too, as hostKey() and the posts name the host in
    // that form.
    if (!url.isValid() || url.host().isEmpty() || QUrl::toAce(url.host()).isEmpty()) {
        site.problem = tr("\"%1\" is not the address of a web site. Type a host name such as "
                          "www.example.org on the page \"WebSite Data\".")
                           .arg(shown);
        return site;
    }
    // The address is not quoted here, since the message would then show the password.
    if (!url.userInfo().isEmpty()) {
        site.problem = tr("The site's address must not hold a user name or password.");
        return site;
    }

    site.origin.setScheme(urlScheme);
    site.origin.setHost(url.host());
    if (url.port() != -1 && url.port() != defaultPort(urlScheme))
        site.origin.setPort(url.port());
    return site;
}

QString PreparedAnnouncement::skippedReport() const
{
    if (cleaning.skipped.isEmpty())
        return {};
    const QLatin1String crlf("\r\n");
    QString text =
        tr("IndexNow: %n line(s) left out of the list:", int(cleaning.skipped.size())) + crlf;
    // With 250 lines skipped, the heading says 250, 100 are listed and the last line says 150
    // more.
    const qsizetype listed = qMin(cleaning.skipped.size(), kMaxSkippedLinesListed);
    for (qsizetype i = 0; i < listed; ++i) {
        const UrlCleanResult::Skipped &line = cleaning.skipped.at(i);
        text += tr("%1 (%2)").arg(line.text, UrlCleanResult::reasonText(line.reason)) + crlf;
    }
    if (cleaning.skipped.size() > listed)
        text += tr("... and %n more.", int(cleaning.skipped.size() - listed)) + crlf;
    return text + crlf;
}

PreparedAnnouncement PreparedAnnouncement::prepare(const AnnouncementDraft &draft,
                                                   const SkipSink &onSkipped)
{
    AnnouncementLines lines(draft.origin, onSkipped);
    for (const QString &line : draft.urlLines.split(QLatin1Char('\n')))
        lines.addLine(line, draft.lastmods.value(line.trimmed()));
    return lines.finish(draft);
}

AnnouncementLines::AnnouncementLines(const QUrl &origin, PreparedAnnouncement::SkipSink onSkipped)
    : m_cleaner(origin)
    , m_onSkipped(std::move(onSkipped))
{ }

void AnnouncementLines::add(const QString &text, const QDateTime &lastmod)
{
    if (!text.contains(QLatin1Char('\n'))) {
        addLine(text, lastmod);
        return;
    }
    // The draft's table holds the date under the whole text, trimmed; a piece of it finds the
    // date only when it is that text.
    const QString whole = text.trimmed();
    // "a\n" gives its date to "a", which is the whole text once trimmed; "a\nb" gives it to
    // neither piece.
    for (const QString &line : text.split(QLatin1Char('\n')))
        addLine(line, QStringView(line).trimmed() == whole ? lastmod : QDateTime());
}

void AnnouncementLines::addLine(const QString &line, const QDateTime &lastmod)
{
    took(m_cleaner.add(line), QStringView(line).trimmed(), AnnouncedUrlList::msOf(lastmod));
}

// Plain ASCII lines are cleaned as bytes, without a QString for each; other text, or text of
// several lines, takes the slower way through the overload above.
void AnnouncementLines::add(QByteArrayView text, qint64 lastmodMs)
{
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return uchar(c) < 0x80; });
    if (!ascii || text.contains('\n')) {
        add(utf8Text(text), AnnouncedUrlList::dateOf(lastmodMs));
        return;
    }
    // ASCII blanks are all the blanks an ASCII line can have.
    took(m_cleaner.add(text), text.trimmed(), lastmodMs);
}

namespace {

bool sameText(const Utf8List &list, qsizetype i, QStringView text)
{
    return list.equals(i, text);
}

bool sameText(const Utf8List &list, qsizetype i, QByteArrayView ascii)
{
    return list.utf8(i) == ascii;
}

QString textOf(QStringView text)
{
    return text.toString();
}

QString textOf(QByteArrayView ascii)
{
    return QString::fromLatin1(ascii);
}

} // namespace

// Keeps m_lastmods in step with the cleaner's kept list: entry i is the date of URL i. The cleaner
// must have just handled `given`, as its last kept URL and duplicateOf() are read here.
template<typename View>
void AnnouncementLines::took(bool kept, View given, qint64 lastmodMs)
{
    const Utf8List &keptUrls = m_cleaner.result().kept;
    if (kept) {
        // Only a text that differs from its cleaned URL is stored. This must come before the
        // append: for the third URL kept, m_lastmods.size() is still 2, which is its place.
        if (!sameText(keptUrls, keptUrls.size() - 1, given))
            m_givenAs.insert(m_lastmods.size(), textOf(given));
        m_lastmods.append(lastmodMs);
        return;
    }
    if (const qsizetype place = m_cleaner.duplicateOf(); place >= 0) {
        // The same text again with a date: the table's entry for the text is replaced, and the
        // URL that text was kept as takes it.
        if (lastmodMs == AnnouncedUrlList::kNoDate)
            return;
        const auto found = m_givenAs.constFind(place);
        // No entry in m_givenAs means the URL was kept exactly as given, so the kept URL itself is
        // compared. Another spelling of the same URL does not change the date.
        if (found == m_givenAs.constEnd() ? sameText(keptUrls, place, given)
                                          : textOf(given) == *found)
            m_lastmods[place] = lastmodMs;
        return;
    }
    // Without a sink the skipped lines stay with the cleaner until finish() takes its result.
    if (m_onSkipped) {
        for (const UrlCleanResult::Skipped &skipped : m_cleaner.takeSkipped())
            m_onSkipped(skipped);
    }
}

// Reads only the origin, key, endpoints and sendAgain of `draft`; the URLs are those already
// added. The origin must be the one given to the constructor, or checkPlan refuses URLs of another
// host. Both the cleaner's result and the dates are moved out, so this is called once, after the
// last line.
PreparedAnnouncement AnnouncementLines::finish(const AnnouncementDraft &draft)
{
    PreparedAnnouncement prepared;
    AnnouncementPlan &plan = prepared.plan;
    plan.origin = draft.origin;
    plan.key = draft.key.trimmed();
    plan.endpoints = draft.endpoints;
    plan.sendAgain = draft.sendAgain;
    m_givenAs.clear();
    prepared.cleaning = m_cleaner.takeResult();
    plan.urls = AnnouncedUrlList::distinct(prepared.cleaning.kept, std::exchange(m_lastmods, {}));

    // Comes before checkPlan, which would only say that there are no URLs, or name a problem of
    // the key or the endpoints first.
    if (plan.urls.isEmpty() && !prepared.cleaning.skipped.isEmpty()) {
        prepared.problem = tr("None of the lines is a URL of %1; the report lists them with the "
                              "reason.")
                               .arg(draft.origin.toString());
        return prepared;
    }
    prepared.problem = Announcement::checkPlan(plan);
    return prepared;
}

// Counts only what the history left out, not duplicates or URLs claimed by another run. With 3
// unchanged and 2 recent, an endpoint's sentence says 5 and then gives both reasons; an endpoint
// with neither gets no sentence.
QString historySkipSummary(const QList<EndpointSkips> &skips)
{
    QStringList sentences;
    for (const EndpointSkips &skip : skips) {
        const int total = skip.unchanged + skip.recent;
        if (total == 0)
            continue;
        QStringList why;
        if (skip.unchanged > 0)
            why.append(tr("%n received before and not changed since", skip.unchanged));
        if (skip.recent > 0)
            why.append(tr("%n received less than 24 hours ago", skip.recent));
        sentences.append(tr("History left out %n URL(s) for %1: %2.", total)
                             .arg(skip.endpointLabel, why.join(QLatin1String(", "))));
    }
    return sentences.join(QLatin1Char(' '));
}
