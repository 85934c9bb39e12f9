// The URL cleaner over any site and lines. Whatever it keeps is on the site, a kept URL
// cleaned again is kept as it is, and the shortcut for clean lines changes nothing.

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
    UrlCleaner longWay(origin);
    longWay.setShortcut(false);
    for (const QString &line : lines) {
        FUZZ_CHECK(cleaner.add(line) == longWay.add(line));
        FUZZ_CHECK(cleaner.duplicateOf() == longWay.duplicateOf());
    }
    const UrlCleanResult &result = cleaner.result();
    const UrlCleanResult &expected = longWay.result();
    FUZZ_CHECK(result.kept == expected.kept);
    FUZZ_CHECK(result.skipped.size() == expected.skipped.size());
    for (qsizetype i = 0; i < result.skipped.size(); ++i) {
        FUZZ_CHECK(result.skipped[i].text == expected.skipped[i].text);
        FUZZ_CHECK(result.skipped[i].reason == expected.skipped[i].reason);
    }
    FUZZ_CHECK(result.blankLines == expected.blankLines && result.duplicates == expected.duplicates
               && result.fragmentsDropped == expected.fragmentsDropped
               && result.hostsConverted == expected.hostsConverted
               && result.reencoded == expected.reencoded);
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
