#pragma once

#include "text/IndexIterator.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// The text `utf8` holds, every character of it. QString::fromUtf8 drops a byte order mark at the
// start, which in a line of outside text is one of its characters: a sitemap's <loc> that starts
// with one is no address, and must not turn into one on its way through a list of UTF-8.
QString utf8Text(QByteArrayView utf8);

// A list of texts kept as UTF-8, one after the other in one block, with the end of each in a
// table beside it. A million URLs of a large site cost their bytes and eight bytes each here,
// where a QStringList costs each one's UTF-16 twice over plus an allocation of its own. Copies
// share the block until one of them changes, as Qt's own containers do; at() makes a QString of
// the one text asked for.
class Utf8List
{
public:
    Utf8List() = default;
    // No constructor from a list of strings: a braced list of them stays a QStringList.
    static Utf8List fromStringList(const QStringList &texts);

    qsizetype size() const { return m_ends.size(); }
    bool isEmpty() const { return m_ends.isEmpty(); }
    // All the texts' bytes together.
    qsizetype byteCount() const { return m_bytes.size(); }

    // The text at `i` (0 <= i < size()) as it is kept.
    QByteArrayView utf8(qsizetype i) const
    {
        const qint64 start = i == 0 ? 0 : m_ends.at(i - 1);
        return QByteArrayView(m_bytes.constData() + start, m_ends.at(i) - start);
    }
    QString at(qsizetype i) const { return utf8Text(utf8(i)); }
    // The text at `i`, or an empty one when there is no such place.
    QString value(qsizetype i) const { return i >= 0 && i < size() ? at(i) : QString(); }
    QString first() const { return at(0); }
    QString last() const { return at(size() - 1); }
    // Whether the text at `i` is `text`, without making a QString of it.
    bool equals(qsizetype i, QStringView text) const;

    void append(QByteArrayView utf8);
    void append(QStringView text);
    // Room for `count` more texts of `bytes` bytes in all.
    void reserve(qsizetype count, qsizetype bytes);
    void clear();

    // The texts from `pos` on, at most `length` of them (all of them when -1).
    Utf8List mid(qsizetype pos, qsizetype length = -1) const;
    QStringList toStringList() const;

    bool operator==(const Utf8List &other) const;
    bool operator!=(const Utf8List &other) const { return !(*this == other); }
    friend bool operator==(const Utf8List &list, const QStringList &texts);
    friend bool operator==(const QStringList &texts, const Utf8List &list) { return list == texts; }

    // Walks the texts as QStrings, made one at a time.
    using const_iterator = IndexIterator<Utf8List, QString>;
    const_iterator begin() const { return { this, 0 }; }
    const_iterator end() const { return { this, size() }; }

private:
    // Makes room for `bytes` more at the end of the block and returns where they go.
    char *grow(qsizetype bytes);

    QByteArray m_bytes;
    // Where each text ends in m_bytes; 64 bits, as the texts of millions of long addresses may
    // together pass 4 GiB.
    QList<qint64> m_ends;
};
