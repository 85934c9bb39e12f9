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
    // What was read is dropped before the buffer grows, so it holds what is still to read.
    if (m_pendingPos > 0 && m_pendingPos * 2 >= m_pending.size()) {
        m_pending.remove(0, m_pendingPos);
        m_pendingPos = 0;
    }
    m_pending.append(data);
}

void SitemapParser::dropPending()
{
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
        m_pending.resize(0);
        m_pendingPos = 0;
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
        m_xml.addData(rest);
        readTokens();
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
    if (m_depth > 0 || m_kind == Kind::Unknown) {
        xmlError(tr("the file ends before the sitemap does"));
        return;
    }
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
        m_xml.addData(checked);
        readTokens();
    }
    if (!m_stopped && m_text.failed())
        badXmlAt(m_text.line(), m_text.column(), m_text.fault());
    return !m_stopped;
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
            ++m_depth;
            if (m_depth > kMaxDepth) {
                stop(tr("%1: nested too deeply (more than %2 levels) at line %3, so reading "
                        "stopped there; what came before is kept (%4).")
                         .arg(m_name)
                         .arg(kMaxDepth)
                         .arg(m_xml.lineNumber())
                         .arg(entryCount(m_entries.size())));
                return;
            }
            if (m_depth == 1) {
                const bool inNamespace = m_xml.namespaceUri() == ns;
                if (inNamespace && m_xml.name() == QLatin1StringView("urlset")) {
                    m_kind = Kind::UrlSet;
                } else if (inNamespace && m_xml.name() == QLatin1StringView("sitemapindex")) {
                    m_kind = Kind::Index;
                } else {
                    stop(tr("%1: not a sitemap: it starts with <%2> in the namespace \"%3\", where "
                            "<urlset> or <sitemapindex> in \"%4\" is expected.")
                             .arg(m_name, toPlainLine(m_xml.name().toUtf8(), 60),
                                  toPlainLine(m_xml.namespaceUri().toUtf8(), 100), ns));
                    return;
                }
            } else if (m_depth == 2) {
                const QLatin1StringView entry(m_kind == Kind::UrlSet ? "url" : "sitemap");
                m_inEntry = m_xml.name() == entry && m_xml.namespaceUri() == ns;
                m_loc.resize(0);
                m_lastmod.resize(0);
            } else if (m_depth == 3 && m_inEntry && m_xml.namespaceUri() == ns) {
                if (m_xml.name() == QLatin1StringView("loc"))
                    m_field = Field::Loc;
                else if (m_xml.name() == QLatin1StringView("lastmod"))
                    m_field = Field::LastMod;
            }
            break;
        case QXmlStreamReader::EndElement:
            if (m_depth == 3)
                m_field = Field::None;
            else if (m_depth == 2 && m_inEntry)
                endEntry();
            --m_depth;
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
        && m_xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
        xmlError(toPlainLine(m_xml.errorString().toUtf8()));
}

void SitemapParser::endEntry()
{
    m_inEntry = false;
    const QStringView loc = QStringView(m_loc).trimmed();
    if (loc.isEmpty() || loc.size() > kMaxLocChars) {
        ++m_skippedEntries;
        return;
    }
    if (m_entries.size() >= kMaxEntries) {
        stop(tr("%1: more than %2 entries, so reading stopped there; the first %2 are kept.")
                 .arg(m_name, count(kMaxEntries)));
        return;
    }
    SitemapEntry entry;
    entry.loc = loc.toString();
    if (!m_lastmod.isEmpty()) {
        int offset = 0;
        if (parseW3cDateTime(m_lastmod, &entry.lastModifiedMs, &offset))
            entry.offsetMinutes = qint16(offset);
        else
            ++m_unreadableDates;
    }
    m_entries.append(std::move(entry));
}

void SitemapParser::stop(const QString &problem)
{
    m_stopped = true;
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
