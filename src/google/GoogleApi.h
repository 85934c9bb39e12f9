#pragma once

#include <QString>
#include <QUrl>

// The addresses of the Search Console API, built from its base address. Every property and
// every sitemap address is one path segment, percent-encoded whole ("https://www.example.org/"
// becomes "https%3A%2F%2Fwww.example.org%2F"), as the API's own clients send them.
namespace GoogleApi {

// Where the API answers, unless engines.json says otherwise ("google": {"api": ...}).
inline constexpr auto kDefaultBase = "https://searchconsole.googleapis.com";
// The one scope the work needs: reading and changing what a property holds.
inline constexpr auto kScope = "https://www.googleapis.com/auth/webmasters";

// Empty when `address` may be used for `what` (token_uri, the API): https, or http on a loopback
// address (127.0.0.0/8, ::1) so that a local stand-in can take the place of Google. Otherwise
// the reason, in words, before any connection is made.
QString checkAddress(const QUrl &address, const QString &what);

// One path segment: every character but A-Z a-z 0-9 - . _ ~ percent-encoded.
QByteArray pathSegment(const QString &text);

// GET: the properties the account may see.
QUrl sitesUrl(const QUrl &base);
// GET: the sitemaps of a property.
QUrl sitemapsUrl(const QUrl &base, const QString &property);
// PUT: submit one sitemap to a property.
QUrl sitemapUrl(const QUrl &base, const QString &property, const QString &feedPath);
// POST: URL Inspection.
QUrl inspectUrl(const QUrl &base);

} // namespace GoogleApi
