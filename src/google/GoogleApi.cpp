/*
 * Builds the request addresses of the Search Console API and decides which addresses a request may
 * go to. The URL functions join fixed text and escaped segments into one path, and withPath
 * appends that to the caller's base address. checkAddress stands apart from them: it returns an
 * empty string for an address that may be used, else a translated reason.
 */
#include "GoogleApi.h"

#include "net/IpAddress.h"

#include <QCoreApplication>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("GoogleApi", text);
}

QUrl withPath(const QUrl &base, const QByteArray &encodedPath)
{
    QByteArray path = base.path(QUrl::FullyEncoded).toUtf8();
    while (path.endsWith('/'))
        path.chop(1);
    QUrl url = base;
    // The path is percent-encoded already. StrictMode keeps "%2F" as it is, where the default mode
    // would turn it into "%252F".
    url.setPath(QString::fromLatin1(path + encodedPath), QUrl::StrictMode);
    return url;
}

} // namespace

namespace GoogleApi {

QString checkAddress(const QUrl &address, const QString &what)
{
    if (!address.isValid() || address.host().isEmpty())
        return tr("%1 is not an address: \"%2\".")
            .arg(what, address.toString(QUrl::RemoveUserInfo).left(200));
    if (!address.userInfo().isEmpty())
        return tr("%1 must not hold a user name or password.").arg(what);
    const QString scheme = address.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return {};
    const auto host = IpAddress::parse(address.host());
    if (scheme == QLatin1String("http") && host && host->isLoopback())
        return {};
    return tr("%1 must be an https address (http only on this computer's loopback address), not "
              "%2; nothing was sent there.")
        .arg(what, address.toString(QUrl::RemoveUserInfo).left(200));
}

QByteArray pathSegment(const QString &text)
{
    return QUrl::toPercentEncoding(text);
}

QUrl sitesUrl(const QUrl &base)
{
    return withPath(base, "/webmasters/v3/sites");
}

QUrl sitemapsUrl(const QUrl &base, const QString &property)
{
    return withPath(base, "/webmasters/v3/sites/" + pathSegment(property) + "/sitemaps");
}

QUrl sitemapUrl(const QUrl &base, const QString &property, const QString &feedPath)
{
    return withPath(base,
                    "/webmasters/v3/sites/" + pathSegment(property) + "/sitemaps/"
                        + pathSegment(feedPath));
}

QUrl inspectUrl(const QUrl &base)
{
    return withPath(base, "/v1/urlInspection/index:inspect");
}

} // namespace GoogleApi
