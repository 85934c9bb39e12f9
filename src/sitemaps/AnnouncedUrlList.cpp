/*
 * Keeps a list of URLs and their times as two parallel containers, where index i in one belongs to
 * index i in the other. Every way of adding or cutting therefore changes both. A flag that no URL
 * repeats travels beside them: distinct() sets it, mid() passes it on and append() clears it.
 */
#include "AnnouncedUrlList.h"

AnnouncedUrlList::AnnouncedUrlList(std::initializer_list<AnnouncedUrl> urls)
{
    m_lastmods.reserve(qsizetype(urls.size()));
    for (const AnnouncedUrl &url : urls)
        append(url);
}

AnnouncedUrlList::AnnouncedUrlList(const QList<AnnouncedUrl> &urls)
{
    m_lastmods.reserve(urls.size());
    for (const AnnouncedUrl &url : urls)
        append(url);
}

AnnouncedUrlList::AnnouncedUrlList(const Utf8List &urls, const QList<qint64> &lastmodsMs)
    : m_urls(urls)
    , m_lastmods(lastmodsMs)
{
    // A caller out of step would have every later URL take another's date: better none.
    Q_ASSERT(m_lastmods.size() == m_urls.size());
    // Q_ASSERT does nothing in release builds, so the mismatch is handled here too: 3 URLs with 2
    // times become 3 URLs with kNoDate each.
    if (m_lastmods.size() != m_urls.size())
        m_lastmods = QList<qint64>(m_urls.size(), kNoDate);
}

AnnouncedUrlList AnnouncedUrlList::distinct(const Utf8List &urls, const QList<qint64> &lastmodsMs)
{
    AnnouncedUrlList list(urls, lastmodsMs);
    // Taken on the caller's word; nothing here looks for duplicates.
    list.m_distinct = true;
    return list;
}

QDateTime AnnouncedUrlList::lastmod(qsizetype i) const
{
    return dateOf(m_lastmods.at(i));
}

void AnnouncedUrlList::append(const AnnouncedUrl &url)
{
    // Cleared even for a new URL, since no search is made.
    m_distinct = false;
    m_urls.append(QStringView(url.url));
    m_lastmods.append(msOf(url.lastmod));
}

void AnnouncedUrlList::append(QByteArrayView utf8, qint64 lastmodMs)
{
    m_distinct = false;
    m_urls.append(utf8);
    m_lastmods.append(lastmodMs);
}

void AnnouncedUrlList::reserve(qsizetype count, qsizetype bytes)
{
    m_urls.reserve(count, bytes);
    m_lastmods.reserve(m_lastmods.size() + count);
}

AnnouncedUrlList AnnouncedUrlList::mid(qsizetype pos, qsizetype length) const
{
    AnnouncedUrlList part;
    part.m_urls = m_urls.mid(pos, length);
    // The length comes from the URLs actually cut, which keeps one time per URL.
    part.m_lastmods = m_lastmods.mid(qBound<qsizetype>(0, pos, size()), part.m_urls.size());
    part.m_distinct = m_distinct; // a piece of a list without duplicates has none either
    return part;
}

QList<AnnouncedUrl> AnnouncedUrlList::toList(qsizetype pos, qsizetype length) const
{
    pos = qBound<qsizetype>(0, pos, size());
    // Comparing with what remains avoids overflow in pos + length: of 10 URLs, pos 8 and length 5
    // give end 10.
    const qsizetype end = length < 0 ? size() : pos + qMin(length, size() - pos);
    QList<AnnouncedUrl> urls;
    urls.reserve(end - pos);
    for (qsizetype i = pos; i < end; ++i)
        urls.append(at(i));
    return urls;
}

bool AnnouncedUrlList::operator==(const AnnouncedUrlList &other) const
{
    // m_distinct is left out: it is knowledge about the content, not content.
    return m_lastmods == other.m_lastmods && m_urls == other.m_urls;
}

bool operator==(const AnnouncedUrlList &list, const QList<AnnouncedUrl> &urls)
{
    if (list.size() != urls.size())
        return false;
    for (qsizetype i = 0; i < urls.size(); ++i) {
        // Times compare as instants, so equal moments in different zones match, as do two invalid
        // dates.
        if (list.lastmodMs(i) != AnnouncedUrlList::msOf(urls.at(i).lastmod)
            || !list.urls().equals(i, urls.at(i).url))
            return false;
    }
    return true;
}
