// The URL cleaner over any site and lines. Whatever it keeps is on the site, a kept URL
// cleaned again is kept as it is, and neither the shortcut for clean lines nor handing the lines
// over as UTF-8 changes anything.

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
    // The lines as a sitemap hands them over, UTF-8: the same answers.
    UrlCleaner fromBytes(origin);
    for (const QString &line : lines) {
        const bool kept = longWay.add(line);
        FUZZ_CHECK(cleaner.add(line) == kept);
        FUZZ_CHECK(cleaner.duplicateOf() == longWay.duplicateOf());
        FUZZ_CHECK(fromBytes.add(QByteArrayView(line.toUtf8())) == kept);
        FUZZ_CHECK(fromBytes.duplicateOf() == longWay.duplicateOf());
    }
    const UrlCleanResult &result = cleaner.result();
    const UrlCleanResult &expected = longWay.result();
    for (const UrlCleanResult *other : { &result, &fromBytes.result() }) {
        FUZZ_CHECK(other->kept == expected.kept);
        FUZZ_CHECK(other->skipped.size() == expected.skipped.size());
        for (qsizetype i = 0; i < other->skipped.size(); ++i) {
            FUZZ_CHECK(other->skipped[i].text == expected.skipped[i].text);
            FUZZ_CHECK(other->skipped[i].reason == expected.skipped[i].reason);
        }
        FUZZ_CHECK(other->blankLines == expected.blankLines
                   && other->duplicates == expected.duplicates
                   && other->fragmentsDropped == expected.fragmentsDropped
                   && other->hostsConverted == expected.hostsConverted
                   && other->reencoded == expected.reencoded);
    }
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
