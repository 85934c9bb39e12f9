#include "SingleLine.h"

namespace {

bool isControl(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control: // C0, DEL and C1: CR, LF, NEL, VT, FF, ESC ...
    case QChar::Separator_Line: // U+2028, which a text box shows as a line break
    case QChar::Separator_Paragraph: // U+2029, likewise
        return true;
    default:
        break;
    }
    // Marks, embeddings, overrides and isolates that reorder what follows them on the line.
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E)
        || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

QString singleLine(QStringView text)
{
    QString kept;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text[i];
        char32_t c = unit.unicode();
        const bool pair =
            unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        if (pair)
            c = QChar::surrogateToUcs4(unit, text[++i]);
        if (isControl(c) || (kept.isEmpty() && QChar::isSpace(c)))
            continue;
        kept.append(QStringView(text).sliced(pair ? i - 1 : i, pair ? 2 : 1));
        // Once more than the longest text is kept and it does not end in a space, the text is
        // cut whatever follows, so the rest of a long text is never looked at.
        if (kept.size() > kLongestOutsideText && !kept.back().isSpace())
            break;
    }
    kept = kept.trimmed();
    if (kept.size() <= kLongestOutsideText)
        return kept;
    // Cut without splitting a character made of two UTF-16 units.
    qsizetype cut = kLongestOutsideText - 1;
    if (kept.at(cut - 1).isHighSurrogate())
        --cut;
    return kept.left(cut).trimmed() + QChar(0x2026);
}
