#include "PlainLine.h"

namespace {

enum class Kind { Kept, Space, Break, Control };

Kind kindOf(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control: // C0, DEL and C1; the white-space ones break the line
        return QChar::isSpace(c) ? Kind::Break : Kind::Control;
    case QChar::Separator_Line: // U+2028, which a text box shows as a line break
    case QChar::Separator_Paragraph: // U+2029, likewise
        return Kind::Break;
    case QChar::Separator_Space:
        return Kind::Space;
    case QChar::Other_Format:
        // The joiners shape letters and emoji; the other format characters are invisible or,
        // like the marks, embeddings, overrides and isolates of bidirectional text, change how
        // the rest of the line reads.
        return c == 0x200C || c == 0x200D ? Kind::Kept : Kind::Control;
    default:
        return Kind::Kept;
    }
}

bool becomesSpace(Kind kind, PlainControls controls)
{
    switch (kind) {
    case Kind::Kept:
        return false;
    case Kind::Space:
        return true;
    case Kind::Break:
        return controls != PlainControls::Removed;
    case Kind::Control:
        return controls == PlainControls::Spaced;
    }
    return false;
}

} // namespace

QString plainLine(QStringView text, qsizetype maxChars, PlainControls controls, QStringView cutMark)
{
    maxChars = qMax<qsizetype>(maxChars, 0);
    QString line;
    line.reserve(qMin(text.size(), maxChars + 2));
    bool spacePending = false;
    // One character more than fits is enough to know that the line is cut, so the rest of a long
    // text is never looked at.
    for (qsizetype i = 0; i < text.size() && line.size() <= maxChars; ++i) {
        const QChar unit = text[i];
        char32_t c = unit.unicode();
        qsizetype units = 1;
        if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(unit, text[i + 1]);
            units = 2;
        } else if (unit.isSurrogate()) {
            c = QChar::ReplacementCharacter; // half a pair is no character
        }
        const Kind kind = kindOf(c);
        if (kind != Kind::Kept) {
            // A space is written only once a kept character follows it: runs fold into one, and
            // the line neither starts nor ends with one.
            spacePending = spacePending || (becomesSpace(kind, controls) && !line.isEmpty());
        } else {
            if (spacePending)
                line.append(QLatin1Char(' '));
            spacePending = false;
            if (units == 2)
                line.append(text.sliced(i, 2));
            else
                line.append(QChar(char16_t(c)));
        }
        i += units - 1;
    }
    if (line.size() <= maxChars)
        return line;
    qsizetype keep = qMax<qsizetype>(maxChars - cutMark.size(), 0);
    if (keep > 0 && line.at(keep - 1).isHighSurrogate())
        --keep;
    line.truncate(keep);
    while (!line.isEmpty() && line.back() == QLatin1Char(' '))
        line.chop(1);
    line.append(cutMark);
    return line;
}

QString plainLine(QByteArrayView utf8, qsizetype maxChars, PlainControls controls,
                  QStringView cutMark)
{
    return plainLine(QStringView(QString::fromUtf8(utf8)), maxChars, controls, cutMark);
}
