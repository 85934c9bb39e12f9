#include "UrlCleaner.h"

#include "text/PlainLine.h"

#include <QCoreApplication>
#include <QHashFunctions>

#include <algorithm>

namespace {

QString tr(const char *text, int n = -1)
{
    return QCoreApplication::translate("UrlCleaner", text, nullptr, n);
}

bool isWebScheme(const QString &scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

int defaultPort(const QString &scheme)
{
    return scheme == QLatin1String("https") ? 443 : 80;
}

constexpr bool isPlainUrlCharacter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
        || c == u'-' || c == u'.' || c == u'_' || c == u'~' || c == u'!' || c == u'$' || c == u'&'
        || c == u'\'' || c == u'(' || c == u')' || c == u'*' || c == u'+' || c == u',' || c == u';'
        || c == u'=' || c == u':' || c == u'@' || c == u'/' || c == u'?';
}

// A host that is written the same in every form: no international characters, no IPv6
// brackets, nothing Qt would rewrite.
bool isPlainHost(const QString &host)
{
    for (const QChar c : host) {
        const char16_t u = c.unicode();
        if (!((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'.' || u == u'-'))
            return false;
    }
    return !host.isEmpty();
}

} // namespace

QString UrlCleanResult::reasonText(SkipReason reason)
{
    switch (reason) {
    case SkipReason::NoScheme:
        return tr("no http:// or https:// in front");
    case SkipReason::OtherScheme:
        return tr("another scheme than the site's");
    case SkipReason::OtherHost:
        return tr("another host than the site's");
    case SkipReason::OtherPort:
        return tr("another port than the site's");
    case SkipReason::HasUserInfo:
        return tr("holds a user name or password");
    case SkipReason::Invalid:
        return tr("not a valid address");
    }
    return {};
}

QString UrlCleanResult::summary() const
{
    QStringList parts;
    parts.append(tr("%n URL(s) kept", int(kept.size())));
    if (duplicates > 0)
        parts.append(tr("%n duplicate(s) removed", duplicates));
    if (fragmentsDropped > 0)
        parts.append(tr("%n fragment(s) dropped", fragmentsDropped));
    if (hostsConverted > 0)
        parts.append(tr("%n host name(s) written in ASCII", hostsConverted));
    if (reencoded > 0)
        parts.append(tr("%n URL(s) rewritten in standard encoding", reencoded));
    if (!skipped.isEmpty())
        parts.append(tr("%n skipped", int(skipped.size())));
    return parts.join(QLatin1String("; ")) + QLatin1Char('.');
}

UrlCleaner::UrlCleaner(const QUrl &origin)
{
    m_scheme = origin.scheme().toLower();
    m_host = QUrl::toAce(origin.host()).toLower();
    m_port = origin.port(defaultPort(m_scheme));
    m_originValid = isWebScheme(m_scheme) && !m_host.isEmpty();
    QUrl prefix;
    prefix.setScheme(m_scheme);
    prefix.setHost(m_host);
    if (m_port != defaultPort(m_scheme))
        prefix.setPort(m_port);
    prefix.setPath(QStringLiteral("/"));
    // Without a plain host the shortcut is never taken: every line is taken apart.
    if (m_originValid && isPlainHost(m_host))
        m_prefix = QString::fromLatin1(prefix.toEncoded());
}

bool UrlCleaner::isAlreadyClean(QStringView line) const
{
    const QStringView text = line.trimmed();
    if (m_prefix.isEmpty() || !text.startsWith(m_prefix))
        return false;
    // The path starts with the prefix's "/"; a segment of "." or ".." would be one a reader
    // resolves, so it is left to the long way.
    const qsizetype pathStart = m_prefix.size() - 1;
    bool inQuery = false;
    for (qsizetype i = pathStart; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (!isPlainUrlCharacter(c))
            return false;
        if (c == u'?') {
            inQuery = true;
        } else if (c == u'.' && !inQuery && text[i - 1] == u'/') {
            const qsizetype dots = (i + 1 < text.size() && text[i + 1] == u'.') ? 2 : 1;
            const qsizetype after = i + dots;
            if (after == text.size() || text[after] == u'/' || text[after] == u'?')
                return false;
        }
    }
    return true;
}

void UrlCleaner::add(const QStringList &lines)
{
    for (const QString &line : lines)
        add(line);
}

bool UrlCleaner::add(const QString &line)
{
    m_duplicateOf = -1;
    const QStringView text = QStringView(line).trimmed();
    if (text.isEmpty()) {
        ++m_result.blankLines;
        return false;
    }
    if (m_shortcut && isAlreadyClean(text)) {
        // Kept as written, nothing to count but a duplicate; the line's own text is shared
        // when it needed no trimming.
        return keep(text.size() == line.size() ? line : text.toString());
    }
    const auto skip = [this, text](UrlCleanResult::SkipReason reason) {
        m_result.skipped.append({ toPlainLine(text.toUtf8(), 300), reason });
        return false;
    };
    QUrl url(text.toString(), QUrl::TolerantMode);
    if (!url.isValid())
        return skip(UrlCleanResult::SkipReason::Invalid);
    const QString scheme = url.scheme();
    // "www.example.org:8080/page" reads as the scheme "www.example.org"; it lacks one.
    if (scheme.isEmpty() || (!isWebScheme(scheme) && scheme.contains(QLatin1Char('.'))))
        return skip(UrlCleanResult::SkipReason::NoScheme);
    if (!m_originValid || scheme != m_scheme)
        return skip(UrlCleanResult::SkipReason::OtherScheme);
    if (!url.userInfo().isEmpty()) {
        // The line goes into a report; its password does not.
        m_result.skipped.append({ toPlainLine(url.toEncoded(QUrl::RemovePassword), 300),
                                  UrlCleanResult::SkipReason::HasUserInfo });
        return false;
    }
    const QString host = url.host();
    const QString ace = QUrl::toAce(host).toLower();
    if (ace.isEmpty())
        return skip(UrlCleanResult::SkipReason::Invalid);
    if (ace != m_host)
        return skip(UrlCleanResult::SkipReason::OtherHost);
    if (url.port(defaultPort(scheme)) != m_port)
        return skip(UrlCleanResult::SkipReason::OtherPort);

    // Qt shows a host under some top-level domains in Unicode even when the line wrote it in
    // ASCII (xn--), so the line itself tells whether the host was written otherwise.
    const bool hostConverted = !text.contains(ace, Qt::CaseInsensitive);
    if (hostConverted)
        ++m_result.hostsConverted;
    qsizetype end = text.size();
    if (url.hasFragment()) {
        ++m_result.fragmentsDropped;
        url.setFragment(QString());
        end = text.indexOf(QLatin1Char('#'));
    }
    // Equal addresses are written alike: no port when it is the scheme's own, "/" for an
    // empty path.
    if (url.port() == defaultPort(scheme))
        url.setPort(-1);
    if (url.path().isEmpty())
        url.setPath(QStringLiteral("/"));
    const QString cleaned = QString::fromLatin1(url.toEncoded());
    if (!hostConverted && cleaned != text.left(end))
        ++m_result.reencoded;
    return keep(cleaned);
}

bool UrlCleaner::keep(const QString &cleaned)
{
    // At most half the slots are taken, so a search ends soon at a free one. The hash has the
    // process's random seed, as QHash's does: a sitemap cannot be made to collide on purpose.
    if ((m_result.kept.size() + 1) * 2 > qsizetype(m_slots.size())) {
        std::vector<Slot> grown(std::max<size_t>(1024, m_slots.size() * 2));
        const size_t mask = grown.size() - 1;
        for (const Slot &slot : m_slots) {
            if (slot.place == 0)
                continue;
            size_t i = slot.hash & mask;
            while (grown[i].place != 0)
                i = (i + 1) & mask;
            grown[i] = slot;
        }
        m_slots = std::move(grown);
    }
    const size_t full = qHash(QStringView(cleaned), QHashSeed::globalSeed());
    const auto hash = quint32(full ^ (full >> 32));
    const size_t mask = m_slots.size() - 1;
    size_t i = hash & mask;
    for (; m_slots[i].place != 0; i = (i + 1) & mask) {
        const Slot &slot = m_slots[i];
        if (slot.hash == hash && m_result.kept.at(slot.place - 1) == cleaned) {
            ++m_result.duplicates;
            m_duplicateOf = slot.place - 1;
            return false;
        }
    }
    m_result.kept.append(cleaned);
    m_slots[i] = { quint32(m_result.kept.size()), hash };
    return true;
}

UrlCleanResult UrlCleaner::takeResult()
{
    m_slots = {};
    m_duplicateOf = -1;
    return std::exchange(m_result, {});
}

bool isPlainUrlText(QStringView text)
{
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return isPlainUrlCharacter(c.unicode()); });
}

UrlCleanResult cleanUrls(const QStringList &lines, const QUrl &origin)
{
    UrlCleaner cleaner(origin);
    cleaner.add(lines);
    return cleaner.takeResult();
}
