// The sitemap parser over any bytes, plain or gzip, fed whole and in random pieces read in
// random slices, and read by the XML reader alone. Where the network splits a file must never
// change what is read of it, nor must the scanner.

#include "FuzzCheck.h"
#include "sitemaps/SitemapParser.h"

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <QString>

#include <cstddef>
#include <cstdint>

#include <zlib.h>

namespace {

QByteArray gzipMember(QByteArrayView data)
{
    z_stream stream {};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8,
                     Z_DEFAULT_STRATEGY)
        != Z_OK)
        return {};
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

struct Outcome
{
    SitemapParser::Kind kind;
    QStringList locs;
    QList<qint64> dates;
    QString problem;
    int skipped;
    int unreadableDates;

    bool operator==(const Outcome &) const = default;
};

// The XML reader tells where it noticed a fault, which can be a few characters on depending on
// how much of the file it had in hand; what was read before the fault, and what the fault is,
// must not depend on it. The place is left out of the comparison.
QString withoutPlace(const QString &problem)
{
    static const QRegularExpression place(QStringLiteral("at line \\d+, column \\d+"));
    return QString(problem).replace(place, QStringLiteral("at line L, column C"));
}

Outcome outcomeOf(const SitemapParser &parser)
{
    Outcome outcome {
        parser.kind(),           {}, {}, withoutPlace(parser.problem()), parser.skippedEntries(),
        parser.unreadableDates()
    };
    for (const SitemapEntry &entry : parser.entries()) {
        outcome.locs.append(entry.loc);
        outcome.dates.append(entry.lastModifiedMs);
    }
    FUZZ_CHECK(parser.entries().size() <= SitemapParser::kMaxEntries);
    FUZZ_CHECK(parser.unpackedBytes()
               <= SitemapParser::kMaxUnpackedBytes + SitemapParser::kSliceBytes);
    for (const QString &loc : outcome.locs)
        FUZZ_CHECK(!loc.isEmpty() && loc.size() <= SitemapParser::kMaxLocChars);
    return outcome;
}

} // namespace

// The first byte picks the packing and the slice size, the second seeds the piece sizes; the
// rest is the file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t mode = data[0];
    std::uint32_t seed = data[1] + 1u;
    const QByteArrayView payload(reinterpret_cast<const char *>(data) + 2, qsizetype(size - 2));
    QByteArray file;
    if ((mode & 3) == 1) {
        file = gzipMember(payload);
    } else if ((mode & 3) == 3) {
        const qsizetype half = payload.size() / 2;
        file = gzipMember(payload.first(half)) + gzipMember(payload.sliced(half));
    } else {
        file = payload.toByteArray(); // raw: may be gzip of the fuzzer's own making
    }

    SitemapParser whole(QStringLiteral("sitemap.xml"));
    whole.feed(file);
    whole.finish();
    const Outcome expected = outcomeOf(whole);
    if (expected.problem.isEmpty())
        FUZZ_CHECK(expected.kind != SitemapParser::Kind::Unknown);

    // The scanner that stands in for the XML reader reads every file as the XML reader does.
    SitemapParser reader(QStringLiteral("sitemap.xml"));
    reader.setShortcut(false);
    reader.feed(file);
    reader.finish();
    FUZZ_CHECK(outcomeOf(reader) == expected);

    SitemapParser pieces(QStringLiteral("sitemap.xml"));
    const qint64 budget = 1 + qint64(mode >> 2) * 4099;
    for (qsizetype at = 0; at < file.size();) {
        seed = seed * 1103515245u + 12345u;
        const qsizetype piece = qMin<qsizetype>(file.size() - at, 1 + (seed >> 16) % 64);
        pieces.append(QByteArrayView(file).sliced(at, piece));
        at += piece;
        // Now and then the next piece comes before the last one was read.
        if ((seed >> 8) % 4 != 0) {
            while (pieces.step(budget)) { }
        }
    }
    pieces.finish();
    FUZZ_CHECK(outcomeOf(pieces) == expected);
    return 0;
}
