#pragma once

#include "AnnouncedUrl.h"
#include "text/IndexIterator.h"
#include "text/Utf8List.h"

#include <QList>

#include <initializer_list>
#include <limits>

// The URLs of an announcement with their lastmod, kept small: the addresses as UTF-8 in one
// block (Utf8List), the times as milliseconds. A site of a million URLs is held in some 80 MB
// rather than the 250 MB a list of AnnouncedUrl takes, from the cleaner through the plan and the
// history's check; at() makes one AnnouncedUrl, and a post takes its 10,000 with toList().
// Copies share the data until one of them changes.
class AnnouncedUrlList
{
public:
    static constexpr qint64 kNoDate = std::numeric_limits<qint64>::min();

    AnnouncedUrlList() = default;
    AnnouncedUrlList(std::initializer_list<AnnouncedUrl> urls);
    // A few URLs in a list, as a caller builds them by hand.
    AnnouncedUrlList(const QList<AnnouncedUrl> &urls); // NOLINT: converts on purpose
    // The cleaner's URLs and a time for each (kNoDate for none), shared, not copied.
    AnnouncedUrlList(const Utf8List &urls, const QList<qint64> &lastmodsMs);
    // The same for URLs the caller knows to be each there once, as the cleaner keeps them: a
    // run then need not look for duplicates among a million of them again.
    static AnnouncedUrlList distinct(const Utf8List &urls, const QList<qint64> &lastmodsMs);

    qsizetype size() const { return m_urls.size(); }
    // Known to hold no URL twice; false says nothing either way.
    bool isKnownDistinct() const { return m_distinct; }
    bool isEmpty() const { return m_urls.isEmpty(); }

    AnnouncedUrl at(qsizetype i) const { return { url(i), lastmod(i) }; }
    AnnouncedUrl first() const { return at(0); }
    AnnouncedUrl last() const { return at(size() - 1); }
    QString url(qsizetype i) const { return m_urls.at(i); }
    QByteArrayView urlUtf8(qsizetype i) const { return m_urls.utf8(i); }
    const Utf8List &urls() const { return m_urls; }
    qint64 lastmodMs(qsizetype i) const { return m_lastmods.at(i); }
    // Invalid when unknown; else in UTC.
    QDateTime lastmod(qsizetype i) const;

    void append(const AnnouncedUrl &url);
    void append(QByteArrayView utf8, qint64 lastmodMs);
    void reserve(qsizetype count, qsizetype bytes);
    void setLastmod(qsizetype i, const QDateTime &lastmod) { m_lastmods[i] = msOf(lastmod); }

    // The URLs from `pos` on, at most `length` of them (all when -1).
    AnnouncedUrlList mid(qsizetype pos, qsizetype length = -1) const;
    QList<AnnouncedUrl> toList(qsizetype pos = 0, qsizetype length = -1) const;

    bool operator==(const AnnouncedUrlList &other) const;
    bool operator!=(const AnnouncedUrlList &other) const { return !(*this == other); }
    friend bool operator==(const AnnouncedUrlList &list, const QList<AnnouncedUrl> &urls);
    friend bool operator==(const QList<AnnouncedUrl> &urls, const AnnouncedUrlList &list)
    {
        return list == urls;
    }

    static qint64 msOf(const QDateTime &time)
    {
        return time.isValid() ? time.toMSecsSinceEpoch() : kNoDate;
    }
    static QDateTime dateOf(qint64 ms)
    {
        return ms == kNoDate ? QDateTime() : QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    }

    // Walks the URLs, an AnnouncedUrl made for each in turn.
    using const_iterator = IndexIterator<AnnouncedUrlList, AnnouncedUrl>;
    const_iterator begin() const { return { this, 0 }; }
    const_iterator end() const { return { this, size() }; }

private:
    Utf8List m_urls;
    QList<qint64> m_lastmods; // in step with m_urls
    bool m_distinct = false; // see isKnownDistinct(); a URL added may be one already there
};
