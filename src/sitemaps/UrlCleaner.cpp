#include "UrlCleaner.h"

#include "text/PlainLine.h"

#include <QCoreApplication>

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
    m_prefix = QString::fromLatin1(prefix.toEncoded());
}

void UrlCleaner::add(const QStringList &lines)
{
    for (const QString &line : lines)
        add(line);
}

bool UrlCleaner::add(const QString &line)
{
    const QStringView text = QStringView(line).trimmed();
    if (text.isEmpty()) {
        ++m_result.blankLines;
        return false;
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
    if (m_seen.contains(cleaned)) {
        ++m_result.duplicates;
        return false;
    }
    m_seen.insert(cleaned);
    m_result.kept.append(cleaned);
    return true;
}

UrlCleanResult UrlCleaner::takeResult()
{
    m_seen.clear();
    return std::exchange(m_result, {});
}

UrlCleanResult cleanUrls(const QStringList &lines, const QUrl &origin)
{
    UrlCleaner cleaner(origin);
    cleaner.add(lines);
    return cleaner.takeResult();
}
