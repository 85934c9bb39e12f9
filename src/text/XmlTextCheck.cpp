#include "text/XmlTextCheck.h"

#include <QCoreApplication>
#include <QStringList>

#include <utility>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("XmlTextCheck", text);
}

QString hex(quint32 value, int width)
{
    return QString::number(value, 16).toUpper().rightJustified(width, QLatin1Char('0'));
}

// "the byte 0xA5 is not UTF-8, ..." or "the bytes 0xE0 0x80 are not ...": for a message.
QString notUtf8(const quint8 *bytes, int count)
{
    QStringList shown;
    for (int i = 0; i < count; ++i)
        shown.append(QLatin1String("0x") + hex(bytes[i], 2));
    return (count == 1
                ? QCoreApplication::translate(
                    "XmlTextCheck", "the byte %1 is not UTF-8, the encoding a sitemap must have")
                : QCoreApplication::translate(
                    "XmlTextCheck", "the bytes %1 are not UTF-8, the encoding a sitemap must have"))
        .arg(shown.join(QLatin1Char(' ')));
}

// How many bytes a character starting with `lead` takes, and the range its second byte must
// be in (the Unicode standard's table of well-formed UTF-8, which leaves out overlong forms,
// surrogates and code points past U+10FFFF); 0 when `lead` cannot start a character.
struct Lead
{
    int length;
    quint8 low;
    quint8 high;
};

Lead leadOf(quint8 lead)
{
    if (lead >= 0xc2 && lead <= 0xdf)
        return { 2, 0x80, 0xbf };
    if (lead == 0xe0)
        return { 3, 0xa0, 0xbf };
    if ((lead >= 0xe1 && lead <= 0xec) || lead == 0xee || lead == 0xef)
        return { 3, 0x80, 0xbf };
    if (lead == 0xed)
        return { 3, 0x80, 0x9f };
    if (lead == 0xf0)
        return { 4, 0x90, 0xbf };
    if (lead >= 0xf1 && lead <= 0xf3)
        return { 4, 0x80, 0xbf };
    if (lead == 0xf4)
        return { 4, 0x80, 0x8f };
    return { 0, 0, 0 };
}

} // namespace

QByteArray XmlTextCheck::take(QByteArrayView piece)
{
    if (failed())
        return {};
    QByteArray out = std::exchange(m_brackets, {});
    if (m_held.isEmpty()) {
        out.append(piece.first(scan(piece, false)));
    } else {
        QByteArray bytes = std::exchange(m_held, {});
        bytes.append(piece);
        out.append(QByteArrayView(bytes).first(scan(bytes, false)));
    }
    if (failed())
        return out;
    // The XML reader misses "]]>" in text when it arrives split between two pieces, so one or
    // two "]" at the end wait for what follows them.
    qsizetype brackets = 0;
    while (brackets < 2 && brackets < out.size() && out[out.size() - 1 - brackets] == ']')
        ++brackets;
    if (brackets > 0) {
        m_brackets = out.right(brackets);
        out.chop(brackets);
    }
    return out;
}

QByteArray XmlTextCheck::finish()
{
    QByteArray rest = std::exchange(m_brackets, {});
    if (!failed() && !m_held.isEmpty()) {
        const QByteArray held = std::exchange(m_held, {});
        scan(held, true);
    }
    return rest;
}

qsizetype XmlTextCheck::scan(QByteArrayView bytes, bool final)
{
    const auto *data = reinterpret_cast<const quint8 *>(bytes.data());
    const qsizetype size = bytes.size();
    qsizetype at = 0;
    while (at < size) {
        const quint8 byte = data[at];
        if (byte >= 0x20 && byte < 0x80) {
            ++m_column;
            ++at;
            continue;
        }
        if (byte == '\n') {
            ++m_line;
            m_column = 1;
            ++at;
            continue;
        }
        if (byte == '\t' || byte == '\r') {
            ++m_column;
            ++at;
            continue;
        }
        if (byte < 0x20) {
            m_fault = tr("the control character U+%1, which XML does not allow").arg(hex(byte, 4));
            return at;
        }
        const Lead lead = leadOf(byte);
        if (lead.length == 0) {
            m_fault = notUtf8(data + at, 1);
            return at;
        }
        const qsizetype left = size - at;
        for (int i = 1; i < lead.length; ++i) {
            if (i >= left) {
                if (final) {
                    m_fault = tr("a character cut off at the end of the file");
                    return at;
                }
                m_held = QByteArray(bytes.data() + at, left);
                return at;
            }
            const quint8 next = data[at + i];
            const bool fits =
                i == 1 ? next >= lead.low && next <= lead.high : next >= 0x80 && next <= 0xbf;
            if (!fits) {
                // A byte that continues no character ends the sequence before it.
                const bool continues = next >= 0x80 && next <= 0xbf;
                m_fault = notUtf8(data + at, continues ? i + 1 : i);
                return at;
            }
        }
        // U+FFFE and U+FFFF are not characters XML allows.
        if (byte == 0xef && data[at + 1] == 0xbf && data[at + 2] >= 0xbe) {
            m_fault =
                tr("the character U+%1, which XML does not allow")
                    .arg(data[at + 2] == 0xbe ? QLatin1String("FFFE") : QLatin1String("FFFF"));
            return at;
        }
        ++m_column;
        at += lead.length;
    }
    return at;
}
