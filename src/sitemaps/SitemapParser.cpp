#include "SitemapParser.h"

#include "text/PlainLine.h"

#include <QCoreApplication>
#include <QLocale>

#include <utility>

#include <zlib.h>

namespace {

constexpr qint64 kMsPerDay = 24LL * 60 * 60 * 1000;
constexpr qint64 kJulianDayOf1970 = 2440588;
// Gzip is unpacked in pieces of this size, so the XML reader sees the file a little at a time.
constexpr uInt kInflateChunk = 256 * 1024;
// A <lastmod> is about 30 characters; a longer one is not a date and is not kept whole.
constexpr int kMaxDateChars = 64;

QString tr(const char *text)
{
    return QCoreApplication::translate("SitemapParser", text);
}

QString count(qsizetype n)
{
    return QLocale::system().toString(qint64(n));
}

// "1 entry", "2 entries".
QString entryCount(qsizetype n)
{
    return n == 1 ? tr("1 entry") : tr("%1 entries").arg(count(n));
}

// The number in `n` digits at `pos`, or -1.
int digits(QStringView text, qsizetype pos, int n)
{
    if (pos + n > text.size())
        return -1;
    int value = 0;
    for (int i = 0; i < n; ++i) {
        const char16_t c = text[pos + i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// What a scan function returns when the construct in hand goes on past the bytes it has, and
// when it is something the scanner leaves to the XML reader.
constexpr qsizetype kNeedMore = -1;
constexpr qsizetype kUnsupported = -2;
// A construct the scanner waits for the end of, at most: sitemaps hold short ones. A longer one
// (a huge comment, a tag of many attributes) is left to the XML reader rather than copied again
// with every piece that does not end it.
constexpr qsizetype kMaxScanHeld = 64 * 1024;
// Attributes of one tag the scanner reads; a tag with more is left to the XML reader.
constexpr int kMaxScannedAttributes = 16;

constexpr bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

constexpr bool isNameStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

constexpr bool isNameChar(char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// An ASCII name at data[i], with at most one prefix ("xhtml:link"): the place after it, and in
// *colon the place of its colon or -1. A name in other letters is left to the XML reader.
qsizetype readName(const char *data, qsizetype size, qsizetype i, qsizetype *colon)
{
    *colon = -1;
    if (i >= size)
        return kNeedMore;
    if (!isNameStart(data[i]))
        return kUnsupported;
    for (++i;; ++i) {
        if (i >= size)
            return kNeedMore;
        if (isNameChar(data[i]))
            continue;
        if (data[i] != ':' || *colon >= 0)
            return i;
        *colon = i;
        if (i + 1 >= size)
            return kNeedMore;
        if (!isNameStart(data[i + 1]))
            return kUnsupported;
    }
}

// One of XML's five named entities at data[i] ("&amp;"): its character in *c and the place
// after it. A character reference (&#233;) is left to the XML reader.
qsizetype readEntity(const char *data, qsizetype size, qsizetype i, char *c)
{
    static constexpr struct
    {
        QByteArrayView name;
        char c;
    } kEntities[] = {
        { "amp;", '&' }, { "lt;", '<' }, { "gt;", '>' }, { "quot;", '"' }, { "apos;", '\'' }
    };
    const QByteArrayView rest(data + i + 1, size - i - 1);
    for (const auto &entity : kEntities) {
        if (rest.startsWith(entity.name)) {
            *c = entity.c;
            return i + 1 + entity.name.size();
        }
        if (entity.name.startsWith(rest))
            return kNeedMore;
    }
    return kUnsupported;
}

// `data` begins `word`: its size; the start of it: kNeedMore; else kUnsupported.
qsizetype literal(const char *data, qsizetype size, QByteArrayView word)
{
    const QByteArrayView given(data, size);
    if (given.startsWith(word))
        return word.size();
    return word.startsWith(given) ? kNeedMore : kUnsupported;
}

// What follows "<?xml" up to "?>": version 1.0, then UTF-8 and standalone, each optional, as
// generators write it. Any other declaration is left to the XML reader.
bool isPlainDeclaration(QByteArrayView text)
{
    static constexpr QByteArrayView kNames[] = { "version", "encoding", "standalone" };
    qsizetype i = 0;
    const auto skipSpaces = [&] {
        while (i < text.size() && isSpace(text[i]))
            ++i;
    };
    int next = 0; // the first pseudo-attribute that may still come
    for (;;) {
        const qsizetype before = i;
        skipSpaces();
        if (i == text.size())
            return next > 0;
        if (i == before)
            return false;
        int which = -1;
        for (int k = next; k < 3 && which < 0; ++k) {
            if (text.sliced(i).startsWith(kNames[k]))
                which = k;
            if (next == 0)
                break; // the version comes first
        }
        if (which < 0)
            return false;
        i += kNames[which].size();
        next = which + 1;
        skipSpaces();
        if (i == text.size() || text[i] != '=')
            return false;
        ++i;
        skipSpaces();
        if (i == text.size() || (text[i] != '"' && text[i] != '\''))
            return false;
        const qsizetype close = text.indexOf(text[i], i + 1);
        if (close < 0)
            return false;
        const QByteArrayView value = text.sliced(i + 1, close - i - 1);
        i = close + 1;
        if ((which == 0 && value != "1.0")
            || (which == 1 && value.compare("utf-8", Qt::CaseInsensitive) != 0)
            || (which == 2 && value != "yes" && value != "no"))
            return false;
    }
}

qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

} // namespace

QDateTime SitemapEntry::lastModified() const
{
    if (!hasLastModified())
        return {};
    return QDateTime::fromMSecsSinceEpoch(lastModifiedMs, Qt::OffsetFromUTC, offsetMinutes * 60);
}

QDate SitemapEntry::lastModifiedDate() const
{
    if (!hasLastModified())
        return {};
    const qint64 local = lastModifiedMs + qint64(offsetMinutes) * 60 * 1000;
    return QDate::fromJulianDay(floorDiv(local, kMsPerDay) + kJulianDayOf1970);
}

SitemapEntry SitemapEntries::at(qsizetype i) const
{
    SitemapEntry entry;
    entry.loc = m_locs.at(i);
    entry.lastModifiedMs = m_dates.at(i).ms;
    entry.offsetMinutes = m_dates.at(i).offsetMinutes;
    return entry;
}

void SitemapEntries::append(QByteArrayView locUtf8, qint64 lastModifiedMs, qint16 offsetMinutes)
{
    m_locs.append(locUtf8);
    m_dates.append({ lastModifiedMs, offsetMinutes });
}

void SitemapEntries::truncate(qsizetype count)
{
    if (count >= size())
        return;
    m_locs = m_locs.mid(0, count);
    m_dates.resize(count);
}

QList<SitemapEntry> SitemapEntries::toList() const
{
    QList<SitemapEntry> list;
    list.reserve(size());
    for (const SitemapEntry &entry : *this)
        list.append(entry);
    return list;
}

bool parseW3cDateTime(QStringView text, qint64 *utcMs, int *offsetMinutes)
{
    text = text.trimmed();
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    if (year < 0 || month < 0 || day < 0 || text[4] != u'-' || text[7] != u'-'
        || !QDate::isValid(year, month, day))
        return false;
    const qint64 days = QDate(year, month, day).toJulianDay() - kJulianDayOf1970;
    if (text.size() == 10) {
        *utcMs = days * kMsPerDay;
        *offsetMinutes = 0;
        return true;
    }
    if (text[10] != u'T')
        return false;
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    if (hour < 0 || minute < 0 || text[13] != u':' || hour > 23 || minute > 59)
        return false;
    qsizetype pos = 16;
    int second = 0;
    int ms = 0;
    if (pos < text.size() && text[pos] == u':') {
        second = digits(text, pos + 1, 2);
        if (second < 0 || second > 59)
            return false;
        pos += 3;
        if (pos < text.size() && text[pos] == u'.') {
            ++pos;
            const qsizetype first = pos;
            int scale = 100;
            while (pos < text.size() && text[pos].isDigit() && text[pos].unicode() < 128) {
                ms += scale * (text[pos].unicode() - u'0');
                scale /= 10;
                ++pos;
            }
            if (pos == first)
                return false;
        }
    }
    if (pos >= text.size())
        return false; // a time needs its zone
    int offset = 0;
    if (text[pos] == u'Z') {
        ++pos;
    } else if (text[pos] == u'+' || text[pos] == u'-') {
        const int zoneHours = digits(text, pos + 1, 2);
        const int zoneMinutes = digits(text, pos + 4, 2);
        if (zoneHours < 0 || zoneMinutes < 0 || text[pos + 3] != u':' || zoneHours > 23
            || zoneMinutes > 59)
            return false;
        offset = (zoneHours * 60 + zoneMinutes) * (text[pos] == u'-' ? -1 : 1);
        pos += 6;
    } else {
        return false;
    }
    if (pos != text.size())
        return false;
    *utcMs = days * kMsPerDay + ((hour * 60 + minute) * 60 + second) * 1000LL + ms
        - offset * 60 * 1000LL;
    *offsetMinutes = offset;
    return true;
}

struct SitemapParser::Inflater
{
    z_stream stream {};
    bool ready = false;
    // A gzip member ended; whether another follows is told by the next two bytes, whenever
    // they arrive (a read may end exactly at a member's end).
    bool memberEnded = false;
    bool ended = false; // the last gzip member ended; anything after it is padding
    QByteArray out = QByteArray(kInflateChunk, Qt::Uninitialized);

    Inflater() { ready = inflateInit2(&stream, 16 + MAX_WBITS) == Z_OK; }
    ~Inflater()
    {
        if (ready)
            inflateEnd(&stream);
    }
};

SitemapParser::SitemapParser(const QString &name)
    : m_name(name)
{
    m_xml.setNamespaceProcessing(true);
}

SitemapParser::~SitemapParser() = default;

bool SitemapParser::feed(QByteArrayView data)
{
    append(data);
    while (step()) { }
    return !m_stopped && !m_finished;
}

void SitemapParser::append(QByteArrayView data)
{
    if (m_stopped || m_finished || data.isEmpty())
        return;
    // What was read is dropped before the buffer grows, so it holds what is still to read;
    // while the scanner reads, all of it is kept for the XML reader to start over from.
    if (!m_scanning && m_pendingPos > 0 && m_pendingPos * 2 >= m_pending.size()) {
        m_pending.remove(0, m_pendingPos);
        m_pendingPos = 0;
    }
    m_pending.append(data);
}

void SitemapParser::dropPending()
{
    if (m_scanning)
        return;
    m_pending = QByteArray();
    m_pendingPos = 0;
}

bool SitemapParser::startReading()
{
    // Gzip is told by its first two bytes, whatever the file is called: a server may unpack a
    // .gz on the way, or serve a packed file under a plain name.
    m_started = true;
    m_gzip = m_pending.size() - m_pendingPos >= 2 && quint8(m_pending[m_pendingPos]) == 0x1f
        && quint8(m_pending[m_pendingPos + 1]) == 0x8b;
    if (m_gzip) {
        m_inflater = std::make_unique<Inflater>();
        if (!m_inflater->ready) {
            stop(tr("%1: the gzip reader could not start.").arg(m_name));
            return false;
        }
    }
    return true;
}

bool SitemapParser::step(qint64 budget)
{
    const bool more = stepOnce(budget);
    if (!m_rewindWanted)
        return more;
    // The XML reader takes the file over from its start, at the next step.
    rewind();
    return true;
}

bool SitemapParser::stepOnce(qint64 budget)
{
    if (m_stopped || m_finished)
        return false;
    if (!m_started && (m_pending.size() - m_pendingPos < 2 || !startReading()))
        return false;
    qint64 left = budget;
    if (m_gzip) {
        left = stepGzip(budget);
    } else {
        const qsizetype size = qMin<qint64>(m_pending.size() - m_pendingPos, budget);
        if (size > 0) {
            const qsizetype at = m_pendingPos;
            m_pendingPos += size;
            left -= size;
            feedXml(m_pending.constData() + at, size);
        }
    }
    if (m_stopped || (m_gzip && m_inflater->ended)) {
        dropPending();
        return false;
    }
    if (m_pendingPos == m_pending.size()) {
        if (!m_scanning) {
            m_pending.resize(0);
            m_pendingPos = 0;
        }
        return false;
    }
    return left <= 0;
}

// Unpacks and reads up to `budget` bytes; returns what is left of the budget.
qint64 SitemapParser::stepGzip(qint64 budget)
{
    Inflater &z = *m_inflater;
    while (budget > 0 && !m_stopped && !z.ended) {
        const qsizetype available = m_pending.size() - m_pendingPos;
        const auto *in = reinterpret_cast<const quint8 *>(m_pending.constData() + m_pendingPos);
        if (z.memberEnded) {
            // Several gzip members in a row make one file; anything else after the end is
            // padding and ignored.
            if (available == 0 || (available == 1 && in[0] == 0x1f))
                return budget; // the next bytes tell
            if (in[0] != 0x1f || in[1] != 0x8b) {
                z.ended = true;
                return budget;
            }
            inflateReset(&z.stream);
            z.memberEnded = false;
        }
        if (available == 0)
            return budget;
        const uInt inSize = uInt(qMin<qsizetype>(available, std::numeric_limits<uInt>::max()));
        z.stream.next_in = const_cast<Bytef *>(in);
        z.stream.avail_in = inSize;
        z.stream.next_out = reinterpret_cast<Bytef *>(z.out.data());
        z.stream.avail_out = uInt(qMin<qint64>(kInflateChunk, budget));
        const uInt outSize = z.stream.avail_out;
        const int status = inflate(&z.stream, Z_NO_FLUSH);
        const qsizetype consumed = inSize - z.stream.avail_in;
        const qsizetype produced = outSize - z.stream.avail_out;
        m_pendingPos += consumed;
        budget -= produced;
        if (produced > 0 && !feedXml(z.out.constData(), produced))
            return budget;
        if (status == Z_STREAM_END) {
            z.memberEnded = true;
            continue;
        }
        if (status != Z_OK && status != Z_BUF_ERROR) {
            stop(tr("%1: the gzip data is damaged; the %2 entries before the damage are kept.")
                     .arg(m_name, count(m_entries.size())));
            return budget;
        }
        if (consumed == 0 && produced == 0)
            return budget; // zlib needs more input than there is
    }
    return budget;
}

void SitemapParser::finish()
{
    finishOnce();
    if (m_rewindWanted) {
        rewind();
        finishOnce();
    }
}

void SitemapParser::finishOnce()
{
    if (m_stopped || m_finished)
        return;
    while (step()) { }
    if (m_stopped)
        return;
    if (!m_started) {
        // One byte is too little for gzip; it is read as XML.
        m_started = true;
        if (m_pending.size() > m_pendingPos
            && !feedXml(m_pending.constData() + m_pendingPos, m_pending.size() - m_pendingPos))
            return;
    }
    dropPending();
    m_finished = true;
    const QByteArray rest = m_text.finish();
    if (!rest.isEmpty()) {
        if (m_scanning) {
            scanBytes(rest);
        } else {
            m_xml.addData(rest);
            readTokens();
        }
        if (m_stopped)
            return;
    }
    if (m_text.failed()) {
        badXmlAt(m_text.line(), m_text.column(), m_text.fault());
        return;
    }
    if (m_gzip && m_inflater->memberEnded)
        m_inflater->ended = true; // what is left is one byte of padding
    if (m_gzip && !m_inflater->ended) {
        stop(tr("%1: the gzip data ends early; the %2 entries before the end are kept.")
                 .arg(m_name, count(m_entries.size())));
        return;
    }
    if (m_kind == Kind::Unknown && m_unpackedBytes == 0) {
        stop(tr("%1: the file is empty.").arg(m_name));
        return;
    }
    if (m_depth > 0 || m_kind == Kind::Unknown || !m_scanHeld.isEmpty()) {
        xmlError(tr("the file ends before the sitemap does"));
        return;
    }
    if (m_scanning) {
        // Read to its end without a fault: nothing is left for the XML reader to do.
        m_scanning = false;
        dropPending();
    }
}

void SitemapParser::rewind()
{
    m_rewindWanted = false;
    m_scanning = false;
    m_xml.clear();
    m_xml.setNamespaceProcessing(true);
    m_text = XmlTextCheck();
    m_inflater.reset();
    m_pendingPos = 0;
    m_started = false;
    m_gzip = false;
    m_stopped = false;
    m_finished = false;
    m_kind = Kind::Unknown;
    m_depth = 0;
    m_rootClosed = false;
    m_inEntry = false;
    m_field = Field::None;
    m_loc.clear();
    m_lastmod.clear();
    m_entries = {};
    m_unpackedBytes = 0;
    m_skippedEntries = 0;
    m_unreadableDates = 0;
    m_problem.clear();
    m_scanHeld = QByteArray();
    m_openNames = QByteArray();
    m_openStarts.clear();
    m_defaultNamespace = QByteArray();
    m_prefixes.clear();
    m_locBytes = QByteArray();
    m_lastmodBytes = QByteArray();
}

bool SitemapParser::feedXml(const char *data, qsizetype size)
{
    m_unpackedBytes += size;
    if (m_unpackedBytes > kMaxUnpackedBytes) {
        stop(tr("%1: larger than %2 unpacked, so reading stopped there; the %3 entries before "
                "are kept.")
                 .arg(m_name, QLocale::system().formattedDataSize(kMaxUnpackedBytes, 0),
                      count(m_entries.size())));
        return false;
    }
    const QByteArray checked = m_text.take(QByteArrayView(data, size));
    if (!checked.isEmpty()) {
        if (m_scanning) {
            scanBytes(checked);
        } else {
            m_xml.addData(checked);
            readTokens();
        }
    }
    if (!m_stopped && m_text.failed())
        badXmlAt(m_text.line(), m_text.column(), m_text.fault());
    return !m_stopped;
}

void SitemapParser::scanBytes(QByteArrayView bytes)
{
    QByteArray joined;
    if (!m_scanHeld.isEmpty()) {
        joined = std::exchange(m_scanHeld, {});
        joined.append(bytes);
        bytes = joined;
    }
    const char *data = bytes.data();
    const qsizetype size = bytes.size();
    for (qsizetype pos = 0; pos < size && !m_stopped;) {
        const qsizetype used = scanConstruct(data + pos, size - pos);
        if (used == kNeedMore && size - pos <= kMaxScanHeld) {
            m_scanHeld = QByteArray(data + pos, size - pos);
            return;
        }
        if (used < 0) {
            m_stopped = true;
            m_rewindWanted = true;
            return;
        }
        m_scanAtStart = false;
        pos += used;
    }
}

qsizetype SitemapParser::scanConstruct(const char *data, qsizetype size)
{
    if (data[0] != '<')
        return scanText(data, size);
    if (size < 2)
        return kNeedMore;
    switch (data[1]) {
    case '/':
        return scanEndTag(data, size);
    case '!': {
        if (size < 3)
            return kNeedMore;
        if (data[2] == '-') {
            const qsizetype open = literal(data, size, "<!--");
            if (open < 0)
                return open;
            // A comment ends at the first "--", which must be followed by ">".
            const qsizetype dashes = QByteArrayView(data, size).indexOf("--", open);
            if (dashes < 0 || dashes + 2 >= size)
                return kNeedMore;
            return data[dashes + 2] == '>' ? dashes + 3 : kUnsupported;
        }
        const qsizetype open = literal(data, size, "<![CDATA[");
        if (open < 0)
            return open;
        if (m_openStarts.empty())
            return kUnsupported;
        const qsizetype end = QByteArrayView(data, size).indexOf("]]>", open);
        if (end < 0)
            return kNeedMore;
        return scannedText(QByteArrayView(data + open, end - open)) ? end + 3 : kUnsupported;
    }
    case '?': {
        qsizetype colon = -1;
        const qsizetype end = readName(data, size, 2, &colon);
        if (end < 0)
            return end;
        if (colon >= 0)
            return kUnsupported;
        const QByteArrayView target(data + 2, end - 2);
        const bool declaration = target.compare("xml", Qt::CaseInsensitive) == 0;
        if (declaration && (!m_scanAtStart || target != "xml"))
            return kUnsupported;
        const qsizetype close = QByteArrayView(data, size).indexOf("?>", end);
        if (close < 0)
            return kNeedMore;
        if (close != end && !isSpace(data[end]))
            return kUnsupported;
        if (declaration && !isPlainDeclaration(QByteArrayView(data + end, close - end)))
            return kUnsupported;
        return close + 2;
    }
    default:
        return scanStartTag(data, size);
    }
}

qsizetype SitemapParser::scanStartTag(const char *data, qsizetype size)
{
    qsizetype colon = -1;
    const qsizetype nameEnd = readName(data, size, 1, &colon);
    if (nameEnd < 0)
        return nameEnd;
    if (m_scanRootEnded)
        return kUnsupported;
    struct Attribute
    {
        QByteArrayView name;
        qsizetype colon; // in `name`, or -1
        QByteArrayView value; // as written
    };
    Attribute attributes[kMaxScannedAttributes];
    int count = 0;
    qsizetype i = nameEnd;
    bool empty = false;
    for (;;) {
        const qsizetype spaces = i;
        while (i < size && isSpace(data[i]))
            ++i;
        if (i >= size)
            return kNeedMore;
        if (data[i] == '>') {
            ++i;
            break;
        }
        if (data[i] == '/') {
            if (i + 1 >= size)
                return kNeedMore;
            if (data[i + 1] != '>')
                return kUnsupported;
            empty = true;
            i += 2;
            break;
        }
        if (i == spaces || count == kMaxScannedAttributes)
            return kUnsupported;
        qsizetype attributeColon = -1;
        const qsizetype attributeEnd = readName(data, size, i, &attributeColon);
        if (attributeEnd < 0)
            return attributeEnd;
        Attribute &attribute = attributes[count++];
        attribute.name = QByteArrayView(data + i, attributeEnd - i);
        attribute.colon = attributeColon < 0 ? -1 : attributeColon - i;
        i = attributeEnd;
        while (i < size && isSpace(data[i]))
            ++i;
        if (i >= size)
            return kNeedMore;
        if (data[i] != '=')
            return kUnsupported;
        ++i;
        while (i < size && isSpace(data[i]))
            ++i;
        if (i >= size)
            return kNeedMore;
        const char quote = data[i];
        if (quote != '"' && quote != '\'')
            return kUnsupported;
        const qsizetype close = QByteArrayView(data, size).indexOf(quote, i + 1);
        if (close < 0)
            return kNeedMore;
        attribute.value = QByteArrayView(data + i + 1, close - i - 1);
        i = close + 1;
    }

    // The tag is whole. Namespaces are declared on the root alone, as sitemaps do; the XML
    // reader is left the rest, and whatever it would find fault with.
    const bool root = m_openStarts.empty();
    for (int k = 0; k < count; ++k) {
        const Attribute &attribute = attributes[k];
        const QByteArrayView value = attribute.value;
        for (qsizetype j = 0; j < value.size(); ++j) {
            char c = 0;
            if (value[j] == '<')
                return kUnsupported;
            if (value[j] == '&') {
                const qsizetype after = readEntity(value.data(), value.size(), j, &c);
                if (after < 0)
                    return kUnsupported;
                j = after - 1;
            }
        }
        for (int l = 0; l < k; ++l) {
            const Attribute &other = attributes[l];
            if (other.name == attribute.name)
                return kUnsupported;
            // Two prefixes may stand for one namespace, which makes the same name twice.
            if (attribute.colon >= 0 && other.colon >= 0
                && attribute.name.sliced(attribute.colon) == other.name.sliced(other.colon))
                return kUnsupported;
        }
        const bool declares = attribute.name == "xmlns"
            || (attribute.colon == 5 && attribute.name.startsWith("xmlns"));
        if (!declares)
            continue;
        if (!root)
            return kUnsupported;
        // A namespace is compared as written; one the XML reader would normalise is its own.
        for (const char c : value) {
            if (c == '&' || isSpace(c))
                return kUnsupported;
        }
        if (attribute.colon < 0) {
            m_defaultNamespace = value.toByteArray();
            continue;
        }
        const QByteArrayView prefix = attribute.name.sliced(6);
        // "xml" and "xmlns" are bound by XML itself, and names starting so are reserved.
        if (value.isEmpty()
            || (prefix.size() >= 3 && prefix.first(3).compare("xml", Qt::CaseInsensitive) == 0))
            return kUnsupported;
        m_prefixes.emplace_back(prefix.toByteArray(), value.toByteArray());
    }
    const auto namespaceOf = [this](QByteArrayView prefix) -> const QByteArray * {
        for (const auto &[declared, uri] : m_prefixes) {
            if (declared == prefix)
                return &uri;
        }
        return nullptr;
    };
    for (int k = 0; k < count; ++k) {
        const Attribute &attribute = attributes[k];
        if (attribute.colon >= 0 && !attribute.name.startsWith("xmlns:")
            && !namespaceOf(attribute.name.first(attribute.colon)))
            return kUnsupported;
    }
    const QByteArray *uri = &m_defaultNamespace;
    if (colon >= 0) {
        uri = namespaceOf(QByteArrayView(data + 1, colon - 1));
        if (!uri)
            return kUnsupported;
    }
    const qsizetype localStart = colon < 0 ? 1 : colon + 1;
    m_openStarts.push_back(int(m_openNames.size()));
    m_openNames.append(data + 1, nameEnd - 1);
    if (!openElement(QByteArrayView(*uri) == QByteArrayView(kNamespace),
                     QLatin1StringView(data + localStart, nameEnd - localStart)))
        return kUnsupported;
    if (empty) {
        closeElement();
        m_openNames.truncate(m_openStarts.back());
        m_openStarts.pop_back();
        m_scanRootEnded = m_openStarts.empty();
    }
    return i;
}

qsizetype SitemapParser::scanEndTag(const char *data, qsizetype size)
{
    qsizetype colon = -1;
    const qsizetype nameEnd = readName(data, size, 2, &colon);
    if (nameEnd < 0)
        return nameEnd;
    qsizetype i = nameEnd;
    while (i < size && isSpace(data[i]))
        ++i;
    if (i >= size)
        return kNeedMore;
    if (data[i] != '>' || m_openStarts.empty())
        return kUnsupported;
    const int top = m_openStarts.back();
    if (QByteArrayView(m_openNames).sliced(top) != QByteArrayView(data + 2, nameEnd - 2))
        return kUnsupported;
    closeElement();
    m_openNames.truncate(top);
    m_openStarts.pop_back();
    m_scanRootEnded = m_openStarts.empty();
    return i + 1;
}

qsizetype SitemapParser::scanText(const char *data, qsizetype size)
{
    if (m_openStarts.empty()) {
        // Outside the root element only white space comes between the constructs.
        qsizetype i = 0;
        while (i < size && isSpace(data[i]))
            ++i;
        return i < size && data[i] != '<' ? kUnsupported : i;
    }
    qsizetype from = 0;
    qsizetype i = 0;
    // The text up to `i` is read; the construct at `i` needs more bytes.
    const auto readSoFar = [&] {
        if (!scannedText(QByteArrayView(data + from, i - from)))
            return kUnsupported;
        return i > 0 ? i : kNeedMore;
    };
    while (i < size) {
        const char c = data[i];
        if (c == '<')
            break;
        if (c == '&') {
            char decoded = 0;
            const qsizetype after = readEntity(data, size, i, &decoded);
            if (after == kUnsupported)
                return kUnsupported;
            if (after == kNeedMore)
                return readSoFar();
            if (!scannedText(QByteArrayView(data + from, i - from))
                || !scannedText(QByteArrayView(&decoded, 1)))
                return kUnsupported;
            i = from = after;
            continue;
        }
        if (c == ']') {
            // "]]>" may not stand in text.
            if (i + 1 < size && data[i + 1] != ']') {
                ++i;
                continue;
            }
            if (i + 2 >= size)
                return readSoFar();
            if (data[i + 2] == '>')
                return kUnsupported;
        }
        ++i;
    }
    return scannedText(QByteArrayView(data + from, i - from)) ? i : kUnsupported;
}

bool SitemapParser::scannedText(QByteArrayView text)
{
    if (text.isEmpty() || m_field == Field::None)
        return true;
    const bool loc = m_field == Field::Loc;
    QByteArray &field = loc ? m_locBytes : m_lastmodBytes;
    // Past its limit the XML reader keeps a field's text by the pieces it was read in, and it
    // turns a carriage return into a line feed: both are left to it.
    if (field.size() + text.size() > (loc ? kMaxLocChars : kMaxDateChars) || text.contains('\r'))
        return false;
    field.append(text);
    return true;
}

void SitemapParser::readTokens()
{
    const QLatin1StringView ns(kNamespace);
    while (!m_stopped && !m_xml.atEnd()) {
        switch (m_xml.readNext()) {
        case QXmlStreamReader::DTD:
            xmlError(tr("a DTD is not accepted in a sitemap"));
            return;
        case QXmlStreamReader::StartElement:
            if (!openElement(m_xml.namespaceUri() == ns, m_xml.name())) {
                if (m_depth > kMaxDepth) {
                    stop(tr("%1: nested too deeply (more than %2 levels) at line %3, so reading "
                            "stopped there; what came before is kept (%4).")
                             .arg(m_name)
                             .arg(kMaxDepth)
                             .arg(m_xml.lineNumber())
                             .arg(entryCount(m_entries.size())));
                } else {
                    stop(tr("%1: not a sitemap: it starts with <%2> in the namespace \"%3\", where "
                            "<urlset> or <sitemapindex> in \"%4\" is expected.")
                             .arg(m_name, plainLine(m_xml.name(), 60),
                                  plainLine(m_xml.namespaceUri(), 100), ns));
                }
                return;
            }
            break;
        case QXmlStreamReader::EndElement:
            closeElement();
            break;
        case QXmlStreamReader::Characters:
            // Text past a limit is of no use; not keeping it keeps one huge element from
            // filling memory.
            if (m_field == Field::Loc && m_loc.size() <= kMaxLocChars)
                m_loc.append(m_xml.text());
            else if (m_field == Field::LastMod && m_lastmod.size() <= kMaxDateChars)
                m_lastmod.append(m_xml.text());
            break;
        default:
            break;
        }
    }
    if (!m_stopped && m_xml.hasError()
        && m_xml.error() != QXmlStreamReader::PrematureEndOfDocumentError) {
        // Past the root's end the XML reader words the same fault one way or another depending
        // on how much of the rest it had in hand; the fault is that there is more.
        xmlError(m_rootClosed ? tr("content after the end of the sitemap")
                              : plainLine(m_xml.errorString()));
    }
}

template<typename Name> bool SitemapParser::openElement(bool inNamespace, Name name)
{
    ++m_depth;
    if (m_depth > kMaxDepth)
        return false;
    if (m_depth == 1) {
        if (inNamespace && name == QLatin1StringView("urlset"))
            m_kind = Kind::UrlSet;
        else if (inNamespace && name == QLatin1StringView("sitemapindex"))
            m_kind = Kind::Index;
        else
            return false;
    } else if (m_depth == 2) {
        const QLatin1StringView entry(m_kind == Kind::UrlSet ? "url" : "sitemap");
        m_inEntry = name == entry && inNamespace;
        m_loc.resize(0);
        m_lastmod.resize(0);
        m_locBytes.resize(0);
        m_lastmodBytes.resize(0);
    } else if (m_depth == 3 && m_inEntry && inNamespace) {
        if (name == QLatin1StringView("loc"))
            m_field = Field::Loc;
        else if (name == QLatin1StringView("lastmod"))
            m_field = Field::LastMod;
    }
    return true;
}

void SitemapParser::closeElement()
{
    if (m_depth == 1)
        m_rootClosed = true;
    if (m_depth == 3) {
        m_field = Field::None;
    } else if (m_depth == 2 && m_inEntry) {
        if (!m_scanning) {
            endEntry(QStringView(m_loc), QStringView(m_lastmod));
        } else {
            // A date is a few ASCII characters: widened in place, not allocated.
            char16_t wide[kMaxDateChars];
            const qsizetype size = m_lastmodBytes.size(); // at most kMaxDateChars
            bool ascii = true;
            for (qsizetype i = 0; i < size; ++i) {
                ascii = ascii && quint8(m_lastmodBytes[i]) < 0x80;
                wide[i] = char16_t(quint8(m_lastmodBytes[i]));
            }
            const QString decoded = ascii ? QString() : QString::fromUtf8(m_lastmodBytes);
            endEntry(QByteArrayView(m_locBytes),
                     ascii ? QStringView(wide, size) : QStringView(decoded));
        }
    }
    --m_depth;
}

void SitemapParser::endEntry(QStringView text, QStringView lastmod)
{
    m_inEntry = false;
    const QStringView loc = text.trimmed();
    if (loc.isEmpty() || loc.size() > kMaxLocChars) {
        ++m_skippedEntries;
        return;
    }
    addEntry(QByteArrayView(loc.toUtf8()), lastmod);
}

void SitemapParser::endEntry(QByteArrayView utf8, QStringView lastmod)
{
    if (!std::all_of(utf8.begin(), utf8.end(), [](char c) { return uchar(c) < 0x80; })) {
        endEntry(QStringView(utf8Text(utf8)), lastmod);
        return;
    }
    // An address in ASCII, as nearly all are, is taken as it is: its blanks are ASCII's, and its
    // bytes are its characters.
    m_inEntry = false;
    const QByteArrayView loc = utf8.trimmed();
    if (loc.isEmpty() || loc.size() > kMaxLocChars) {
        ++m_skippedEntries;
        return;
    }
    addEntry(loc, lastmod);
}

void SitemapParser::addEntry(QByteArrayView locUtf8, QStringView lastmod)
{
    if (m_entries.size() >= kMaxEntries) {
        stop(tr("%1: more than %2 entries, so reading stopped there; the first %2 are kept.")
                 .arg(m_name, count(kMaxEntries)));
        return;
    }
    qint64 ms = SitemapEntry::kNoDate;
    int offset = 0;
    if (!lastmod.isEmpty() && !parseW3cDateTime(lastmod, &ms, &offset)) {
        ms = SitemapEntry::kNoDate;
        offset = 0;
        ++m_unreadableDates;
    }
    m_entries.append(locUtf8, ms, qint16(offset));
}

void SitemapParser::stop(const QString &problem)
{
    m_stopped = true;
    if (m_scanning) {
        // The XML reader reads the file again and words the stop itself, with its own line and
        // column where it gives them.
        m_rewindWanted = true;
        return;
    }
    m_problem = problem;
}

void SitemapParser::xmlError(const QString &text)
{
    badXmlAt(m_xml.lineNumber(), m_xml.columnNumber(), text);
}

void SitemapParser::badXmlAt(qint64 line, qint64 column, const QString &text)
{
    // The reader's own words end in a full stop; inside the brackets it would make ".);".
    QString what = text;
    while (what.endsWith(QLatin1Char('.')))
        what.chop(1);
    stop(tr("%1: bad XML at line %2, column %3 (%4); the %5 entries before it are kept.")
             .arg(m_name)
             .arg(line)
             .arg(column)
             .arg(what, count(m_entries.size())));
}
