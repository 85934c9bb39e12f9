// The Sitemap: lines of any robots.txt.

#include "FuzzCheck.h"
#include "sitemaps/SitemapReader.h"

#include <QByteArray>
#include <QUrl>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray robots(reinterpret_cast<const char *>(data), qsizetype(size));
    const QUrl base(QStringLiteral("https://www.example.org/robots.txt"));
    const QList<QUrl> found = sitemapLines(robots, base);
    // At most one address a line, and only from a line that says "sitemap".
    FUZZ_CHECK(found.size() <= robots.count('\n') + 1);
    FUZZ_CHECK(found.size() <= robots.toLower().count("sitemap"));
    // Every address is absolute: a relative one was taken relative to robots.txt.
    for (const QUrl &url : found)
        FUZZ_CHECK(!url.isValid() || !url.scheme().isEmpty());
    return 0;
}
