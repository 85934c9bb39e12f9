#pragma once

#include "text/IndexIterator.h"
#include "text/Utf8List.h"
#include "text/XmlTextCheck.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QXmlStreamReader>

#include <limits>
#include <memory>
#include <utility>
#include <vector>

// One <url> of a sitemap or one <sitemap> of a sitemap index. The time is kept as a number so
// that a million entries stay small.
struct SitemapEntry
{
    static constexpr qint64 kNoDate = std::numeric_limits<qint64>::min();

    QString loc;
    qint64 lastModifiedMs = kNoDate; // the <lastmod> instant, milliseconds since 1970 UTC
    qint16 offsetMinutes = 0; // the zone <lastmod> was written in

    bool hasLastModified() const { return lastModifiedMs != kNoDate; }
    // The instant in the zone the sitemap wrote it in; invalid without <lastmod>.
    QDateTime lastModified() const;
    // The calendar date as the sitemap wrote it (2024-05-01T23:30-05:00 is May 1st).
    QDate lastModifiedDate() const;
};

// A sitemap's entries, packed: the addresses as UTF-8 one after another in one block, the
// dates beside them. A full sitemap's 50,000 addresses cost some 4 MB here, where a list of
// SitemapEntry gives each a QString of its own, some 10 MB; and a command cleaning them takes
// the UTF-8 as it is. at() makes one SitemapEntry, so a range-for walks it as a list of them.
// Copies share the data until one of them changes.
class SitemapEntries
{
public:
    qsizetype size() const { return m_locs.size(); }
    bool isEmpty() const { return m_locs.isEmpty(); }

    SitemapEntry at(qsizetype i) const;
    SitemapEntry last() const { return at(size() - 1); }
    QByteArrayView locUtf8(qsizetype i) const { return m_locs.utf8(i); }
    qint64 lastModifiedMs(qsizetype i) const { return m_dates.at(i).ms; }

    void append(QByteArrayView locUtf8, qint64 lastModifiedMs, qint16 offsetMinutes);
    // Keeps the entries whose dates `keep` takes, in their order. `keep` is called once for each
    // entry, in order, with a SitemapEntry that holds the dates and not the address, which it
    // then need not make.
    template<typename Keep>
    void keepByDate(Keep keep);
    // Keeps the first `count` entries.
    void truncate(qsizetype count);
    QList<SitemapEntry> toList() const;

    using const_iterator = IndexIterator<SitemapEntries, SitemapEntry>;
    const_iterator begin() const { return { this, 0 }; }
    const_iterator end() const { return { this, size() }; }

private:
    struct Date
    {
        qint64 ms = SitemapEntry::kNoDate;
        qint16 offsetMinutes = 0;
    };
    Utf8List m_locs;
    QList<Date> m_dates;
};

template<typename Keep>
void SitemapEntries::keepByDate(Keep keep)
{
    const auto takes = [&](qsizetype i) {
        SitemapEntry dated;
        dated.lastModifiedMs = m_dates.at(i).ms;
        dated.offsetMinutes = m_dates.at(i).offsetMinutes;
        return keep(std::as_const(dated));
    };
    qsizetype first = 0; // the first entry left out
    while (first < size() && takes(first))
        ++first;
    if (first == size())
        return;
    SitemapEntries left;
    left.m_locs.reserve(size(), m_locs.byteCount());
    left.m_dates.reserve(size());
    for (qsizetype i = 0; i < size(); ++i) {
        if (i < first || (i > first && takes(i))) {
            left.m_locs.append(m_locs.utf8(i));
            left.m_dates.append(m_dates.at(i));
        }
    }
    *this = std::move(left);
}

// Reads a W3C datetime as sitemaps use it: a date (2024-05-01), or a date with a time and a
// zone (2024-05-01T10:30Z, 2024-05-01T10:30:15+02:00, 2024-05-01T10:30:15.25-05:00).
bool parseW3cDateTime(QStringView text, qint64 *utcMs, int *offsetMinutes);

// Reads one sitemap file (a <urlset> or a <sitemapindex> in the sitemaps.org namespace) as it
// arrives, plain or gzip, piece by piece. It stops at the first of: the end of the data, 50,000
// entries, 50 MB unpacked, elements nested deeper than 16 levels, or an error; what was read
// before a stop is kept and the stop is described, with line and column for bad XML. A DTD is
// refused, so no entity from outside the document is ever expanded.
//
// A few kilobytes of gzip can unpack into 50 MB, so a caller on an event loop hands the pieces
// over with append() and reads them with step(), a bounded slice at a time, letting the loop
// run (a Cancel, a Ctrl-C) between slices. feed() does both at once.
class SitemapParser
{
public:
    enum class Kind { Unknown, UrlSet, Index };

    static constexpr const char *kNamespace = "http://www.sitemaps.org/schemas/sitemap/0.9";
    // The protocol's limits for one file; past them a file is not a sitemap any more, and the
    // unpacked limit is also what stops a gzip bomb.
    static constexpr int kMaxEntries = 50'000;
    static constexpr qint64 kMaxUnpackedBytes = 50LL * 1024 * 1024;
    // The protocol caps an address at 2,048 characters; a longer <loc> is skipped.
    static constexpr int kMaxLocChars = 2048;
    // A sitemap needs three levels (<urlset>, <url>, <loc>) and its extensions a few more; a
    // deeper file is no sitemap, and reading it on would only grow the reader's element stack.
    static constexpr int kMaxDepth = 16;
    // Unpacked bytes read by one step(): a few milliseconds of XML reading.
    static constexpr qint64 kSliceBytes = 256 * 1024;

    // `name` is how messages refer to the file (its address).
    explicit SitemapParser(const QString &name);
    ~SitemapParser();
    SitemapParser(const SitemapParser &) = delete;
    SitemapParser &operator=(const SitemapParser &) = delete;

    // Takes the next piece of the file and reads all of it. Returns false once the parser has
    // stopped.
    bool feed(QByteArrayView data);
    // Keeps the next piece of the file for step() to read.
    void append(QByteArrayView data);
    // Reads what append() kept, until about `budget` unpacked bytes went to the XML reader.
    // Returns true when it stopped for the budget and more can be read now; false when it
    // waits for more of the file, or has stopped.
    bool step(qint64 budget = kSliceBytes);
    // The file is complete: reads what is left and reports a file that ends in the middle.
    void finish();

    Kind kind() const { return m_kind; }
    const SitemapEntries &entries() const { return m_entries; }
    SitemapEntries takeEntries() { return std::exchange(m_entries, {}); }

    bool isStopped() const { return m_stopped; }
    // Empty when the whole file was read; else why reading stopped, as a plain sentence.
    const QString &problem() const { return m_problem; }
    bool isGzip() const { return m_gzip; }
    qint64 unpackedBytes() const { return m_unpackedBytes; }
    // Entries left out: no <loc>, or a <loc> past kMaxLocChars.
    int skippedEntries() const { return m_skippedEntries; }
    // <lastmod> values that are not W3C datetimes; their entries count as having none.
    int unreadableDates() const { return m_unreadableDates; }

    // Sitemaps as generators write them (elements, attributes, text with the five named
    // entities, comments, processing instructions, CDATA) are read by a scanner of the bytes
    // that stands in for the XML reader and knows nothing else: at anything outside that (a
    // DTD, a character reference, a namespace declared below the root, any fault or stop), the
    // file is read again from its start by the XML reader, which then has the last word. Off,
    // the XML reader reads every file. The results are the same either way; tests compare the
    // two. Set before the first append().
    void setShortcut(bool on) { m_scanning = on; }

private:
    struct Inflater;
    bool startReading();
    bool stepOnce(qint64 budget);
    void finishOnce();
    void rewind();
    // The scanner: each scan function returns the bytes it read (at least one), or
    // kNeedMore or kUnsupported (SitemapParser.cpp).
    void scanBytes(QByteArrayView bytes);
    qsizetype scanConstruct(const char *data, qsizetype size);
    qsizetype scanStartTag(const char *data, qsizetype size);
    qsizetype scanEndTag(const char *data, qsizetype size);
    qsizetype scanText(const char *data, qsizetype size);
    bool scannedText(QByteArrayView text);
    // What the XML reader's tokens and the scanner's both lead to. False from openElement when
    // the element stops reading: the caller words why.
    template<typename Name> bool openElement(bool inNamespace, Name name);
    void closeElement();
    // The end of an entry: its <loc> as the XML reader gave it, or as the scanner's UTF-8.
    void endEntry(QStringView text, QStringView lastmod);
    void endEntry(QByteArrayView utf8, QStringView lastmod);
    void addEntry(QByteArrayView locUtf8, QStringView lastmod);
    qint64 stepGzip(qint64 budget);
    void dropPending();
    bool feedXml(const char *data, qsizetype size);
    void readTokens();
    void stop(const QString &problem);
    void xmlError(const QString &what);
    void badXmlAt(qint64 line, qint64 column, const QString &what);

    QString m_name;
    QXmlStreamReader m_xml;
    XmlTextCheck m_text; // every byte the XML reader gets has passed it
    std::unique_ptr<Inflater> m_inflater;
    // Bytes appended and not read yet, from m_pendingPos on. Bounded by what a caller downloads
    // of one file.
    QByteArray m_pending;
    qsizetype m_pendingPos = 0;
    bool m_started = false;
    bool m_gzip = false;
    bool m_stopped = false;
    bool m_finished = false;
    Kind m_kind = Kind::Unknown;
    int m_depth = 0;
    bool m_rootClosed = false; // the root element has ended: the sitemap is whole
    bool m_inEntry = false;
    enum class Field { None, Loc, LastMod } m_field = Field::None;
    QString m_loc;
    QString m_lastmod;
    SitemapEntries m_entries;
    qint64 m_unpackedBytes = 0;
    int m_skippedEntries = 0;
    int m_unreadableDates = 0;
    QString m_problem;

    // The scanner's state. While it reads, every byte appended is kept (a gzip file packed, a
    // plain one as it came, both bounded by what a caller downloads of one file), so that the
    // XML reader can take the file over from its start.
    bool m_scanning = true;
    bool m_rewindWanted = false; // a stop the XML reader is to confirm, in its own words
    QByteArray m_scanHeld; // the start of a construct whose end has not arrived yet
    bool m_scanAtStart = true; // nothing read yet: the XML declaration may come
    bool m_scanRootEnded = false;
    QByteArray m_openNames; // the names of the open elements, one after the other
    std::vector<int> m_openStarts; // where each starts in m_openNames
    QByteArray m_defaultNamespace; // as the root element declared them
    std::vector<std::pair<QByteArray, QByteArray>> m_prefixes;
    QByteArray m_locBytes; // UTF-8, entities replaced
    QByteArray m_lastmodBytes;
};
