#include "PlainLine.h"

QString toPlainLine(QByteArrayView text, int maxChars)
{
    const QString decoded = QString::fromUtf8(text);
    QString line;
    line.reserve(qMin<qsizetype>(decoded.size(), maxChars + 1));
    bool lastWasSpace = true; // drops leading spaces
    for (qsizetype i = 0; i < decoded.size() && line.size() <= maxChars; ++i) {
        const QChar c = decoded.at(i);
        // Control and format characters (including the ones that turn text right to left) could
        // break a report's lines or make it read other than it is.
        const bool blank = c.isSpace() || c.category() == QChar::Other_Control
            || c.category() == QChar::Other_Format;
        if (blank) {
            if (!lastWasSpace)
                line.append(QLatin1Char(' '));
            lastWasSpace = true;
        } else {
            line.append(c);
            lastWasSpace = false;
        }
    }
    if (line.size() > maxChars) {
        line.truncate(maxChars);
        if (!line.isEmpty() && line.back().isHighSurrogate())
            line.chop(1);
        line = line.trimmed() + QChar(0x2026);
    }
    return line.trimmed();
}
