#include "Utf8List.h"

#include <QAnyStringView>
#include <QStringDecoder>

#include <cstring>

QString utf8Text(QByteArrayView utf8)
{
    if (!utf8.startsWith("\xef\xbb\xbf"))
        return QString::fromUtf8(utf8);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(utf8);
}

Utf8List Utf8List::fromStringList(const QStringList &texts)
{
    Utf8List list;
    list.m_ends.reserve(texts.size());
    for (const QString &text : texts)
        list.append(QStringView(text));
    return list;
}

bool Utf8List::equals(qsizetype i, QStringView text) const
{
    return QAnyStringView::equal(QUtf8StringView(utf8(i)), text);
}

char *Utf8List::grow(qsizetype bytes)
{
    // Grown through reserve(), which has the C library move the block (for a large one, by
    // mapping its pages elsewhere): an insert would copy it into a new block first, and for a
    // moment hold the old one and the new one, twice the site's URLs.
    const qsizetype start = m_bytes.size();
    if (start + bytes > m_bytes.capacity())
        m_bytes.reserve(qMax(start + bytes, m_bytes.capacity() * 2));
    m_bytes.resize(start + bytes);
    return m_bytes.data() + start;
}

void Utf8List::append(QByteArrayView utf8)
{
    if (!utf8.isEmpty())
        std::memcpy(grow(utf8.size()), utf8.data(), size_t(utf8.size()));
    m_ends.append(m_bytes.size());
}

void Utf8List::append(QStringView text)
{
    // Addresses are ASCII nearly always: those are copied a byte a character, without the
    // encoder's temporary.
    const char16_t *in = text.utf16();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (in[i] >= 0x80) {
            append(QByteArrayView(text.toUtf8()));
            return;
        }
    }
    char *out = grow(text.size());
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = char(in[i]);
    m_ends.append(m_bytes.size());
}

void Utf8List::reserve(qsizetype count, qsizetype bytes)
{
    m_ends.reserve(m_ends.size() + count);
    m_bytes.reserve(m_bytes.size() + bytes);
}

void Utf8List::clear()
{
    m_bytes.clear();
    m_ends.clear();
}

Utf8List Utf8List::mid(qsizetype pos, qsizetype length) const
{
    Utf8List part;
    pos = qBound<qsizetype>(0, pos, size());
    const qsizetype end = length < 0 ? size() : pos + qMin(length, size() - pos);
    if (pos == 0 && end == size())
        return *this;
    if (pos == end)
        return part;
    const qint64 startByte = pos == 0 ? 0 : m_ends.at(pos - 1);
    part.m_bytes = m_bytes.mid(startByte, m_ends.at(end - 1) - startByte);
    part.m_ends.reserve(end - pos);
    for (qsizetype i = pos; i < end; ++i)
        part.m_ends.append(m_ends.at(i) - startByte);
    return part;
}

QStringList Utf8List::toStringList() const
{
    QStringList texts;
    texts.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        texts.append(at(i));
    return texts;
}

bool Utf8List::operator==(const Utf8List &other) const
{
    return m_ends == other.m_ends && m_bytes == other.m_bytes;
}

bool operator==(const Utf8List &list, const QStringList &texts)
{
    if (list.size() != texts.size())
        return false;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (!list.equals(i, texts.at(i)))
            return false;
    }
    return true;
}
