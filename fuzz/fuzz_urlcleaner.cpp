// The URL cleaner over any site and lines. Whatever it keeps is on the site, and a kept URL
// cleaned again is kept as it is.

#include "FuzzCheck.h"
#include "sitemaps/UrlCleaner.h"

#include <QString>
#include <QUrl>

#include <cstddef>
#include <cstdint>

namespace {

int defaultPort(const QString &scheme)
{
    return scheme == QLatin1String("https") ? 443 : 80;
}

} // namespace

// The first line is the site, the others the lines to clean.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    QStringList lines = text.split(QLatin1Char('\n'));
    const QUrl origin(lines.takeFirst().trimmed(), QUrl::TolerantMode);
    UrlCleaner cleaner(origin);
    for (const QString &line : lines)
        cleaner.add(line);
    const UrlCleanResult &result = cleaner.result();
    FUZZ_CHECK(result.kept.size() + result.skipped.size() + result.blankLines + result.duplicates
               == lines.size());
    if (!cleaner.isOriginValid())
        FUZZ_CHECK(result.kept.isEmpty());

    const QString scheme = origin.scheme().toLower();
    const QString host = QUrl::toAce(origin.host()).toLower();
    const int port = origin.port(defaultPort(scheme));
    for (const QString &kept : result.kept) {
        const QUrl url(kept, QUrl::StrictMode);
        FUZZ_CHECK(url.isValid());
        FUZZ_CHECK(url.scheme() == scheme);
        FUZZ_CHECK(QUrl::toAce(url.host()).toLower() == host);
        FUZZ_CHECK(url.port(defaultPort(scheme)) == port);
        FUZZ_CHECK(url.userInfo().isEmpty() && !url.hasFragment());
        // Clean already: a second cleaning keeps it, unchanged.
        UrlCleaner again(origin);
        FUZZ_CHECK(again.add(kept));
        FUZZ_CHECK(again.result().kept.value(0) == kept);
        FUZZ_CHECK(again.result().reencoded == 0 && again.result().hostsConverted == 0);
    }
    return 0;
}
