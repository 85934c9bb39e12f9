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

constexpr char16_t codeOf(QChar c)
{
    return c.unicode();
}

// A byte is taken unsigned: one of a UTF-8 sequence is then no plain character.
constexpr char16_t codeOf(char c)
{
    return uchar(c);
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
    if (m_originValid && isPlainHost(m_host)) {
        m_prefixBytes = prefix.toEncoded();
        m_prefix = QString::fromLatin1(m_prefixBytes);
    }
}

template<typename View>
bool UrlCleaner::isCleanAfterPrefix(View text) const
{
    // The path starts with the prefix's "/"; a segment of "." or ".." would be one a reader
    // resolves, so it is left to the long way.
    const qsizetype pathStart = m_prefix.size() - 1;
    bool inQuery = false;
    for (qsizetype i = pathStart; i < text.size(); ++i) {
        const char16_t c = codeOf(text[i]);
        if (!isPlainUrlCharacter(c))
            return false;
        if (c == u'?') {
            inQuery = true;
        } else if (c == u'.' && !inQuery && codeOf(text[i - 1]) == u'/') {
            const qsizetype dots = (i + 1 < text.size() && codeOf(text[i + 1]) == u'.') ? 2 : 1;
            const qsizetype after = i + dots;
            if (after == text.size() || codeOf(text[after]) == u'/' || codeOf(text[after]) == u'?')
                return false;
        }
    }
    return true;
}

bool UrlCleaner::isAlreadyClean(QStringView line) const
{
    const QStringView text = line.trimmed();
    return !m_prefix.isEmpty() && text.startsWith(m_prefix) && isCleanAfterPrefix(text);
}

bool UrlCleaner::isAlreadyClean(QByteArrayView line) const
{
    // Trimming ASCII blanks is trimming all of them here: a line that starts or ends with another
    // blank (U+00A0, U+2028) starts otherwise than the prefix, or ends in bytes that are no
    // plain characters.
    const QByteArrayView text = line.trimmed();
    return !m_prefixBytes.isEmpty() && text.startsWith(m_prefixBytes)
        && isCleanAfterPrefix(text);
}

void UrlCleaner::add(const QStringList &lines)
{
    for (const QString &line : lines)
        add(line);
}

bool UrlCleaner::add(QByteArrayView line)
{
    if (m_shortcut && isAlreadyClean(line)) {
        m_duplicateOf = -1;
        return keep(line.trimmed());
    }
    return add(utf8Text(line));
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
        // Kept as written, nothing to count but a duplicate.
        return keep(text);
    }
    const auto skip = [this, text](UrlCleanResult::SkipReason reason) {
        m_result.skipped.append({ plainLine(text, 300), reason });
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
        m_result.skipped.append({ plainLine(url.toEncoded(QUrl::RemovePassword), 300),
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

bool UrlCleaner::keep(QStringView cleaned)
{
    // A kept URL is ASCII (cleaning percent-encodes the rest), so this is a byte a character.
    m_utf8.resize(cleaned.size());
    char *out = m_utf8.data();
    for (qsizetype i = 0; i < cleaned.size(); ++i) {
        const char16_t c = cleaned[i].unicode();
        if (c >= 0x80) {
            m_utf8 = cleaned.toUtf8();
            break;
        }
        out[i] = char(c);
    }
    return keep(QByteArrayView(m_utf8));
}

bool UrlCleaner::keep(QByteArrayView bytes)
{
    // At most half the slots are taken, so a search ends soon at a free one.
    const qsizetype count = m_result.kept.size();
    if ((count + 1) * 2 > qsizetype(m_slots.size()))
        growSlots();
    const quint32 hash = hashOf(bytes);
    const quint32 tag = hash & ~m_placeMask;
    quint32 i = hash & m_placeMask;
    for (; m_slots[i] != 0; i = (i + 1) & m_placeMask) {
        const quint32 slot = m_slots[i];
        const qsizetype place = qsizetype(slot & m_placeMask) - 1;
        if ((slot & ~m_placeMask) == tag && m_result.kept.utf8(place) == bytes) {
            ++m_result.duplicates;
            m_duplicateOf = place;
            return false;
        }
    }
    m_result.kept.append(bytes);
    m_slots[i] = tag | quint32(count + 1);
    return true;
}

// The hash has the process's random seed, as QHash's does: a sitemap cannot be made to collide
// on purpose.
quint32 UrlCleaner::hashOf(QByteArrayView url) const
{
    const size_t full = qHash(url, QHashSeed::globalSeed());
    return quint32(full ^ (full >> 32));
}

void UrlCleaner::growSlots()
{
    // A slot keeps only some bits of its hash, so the kept URLs are hashed again, in their order,
    // which reads the list from its start to its end. Half of 2^31 places is more URLs than the
    // caps of a reading let through by far.
    const size_t size = std::max<size_t>(1024, m_slots.size() * 2);
    Q_ASSERT(size <= (size_t(1) << 31));
    m_slots = {};
    m_slots.resize(size);
    m_placeMask = quint32(size - 1);
    const Utf8List &kept = m_result.kept;
    for (qsizetype place = 0; place < kept.size(); ++place) {
        const quint32 hash = hashOf(kept.utf8(place));
        quint32 i = hash & m_placeMask;
        while (m_slots[i] != 0)
            i = (i + 1) & m_placeMask;
        m_slots[i] = (hash & ~m_placeMask) | quint32(place + 1);
    }
}

UrlCleanResult UrlCleaner::takeResult()
{
    m_slots = {};
    m_placeMask = 0;
    m_duplicateOf = -1;
    return std::exchange(m_result, {});
}

bool isPlainUrlText(QStringView text)
{
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return isPlainUrlCharacter(c.unicode()); });
}

bool isPlainUrlText(QByteArrayView text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return isPlainUrlCharacter(codeOf(c)); });
}

UrlCleanResult cleanUrls(const QStringList &lines, const QUrl &origin)
{
    UrlCleaner cleaner(origin);
    cleaner.add(lines);
    return cleaner.takeResult();
}

UrlCleanResult cleanUrls(const Utf8List &lines, const QUrl &origin)
{
    UrlCleaner cleaner(origin);
    for (const QString &line : lines)
        cleaner.add(line);
    return cleaner.takeResult();
}
