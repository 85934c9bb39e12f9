#pragma once

#include <QByteArrayView>
#include <QString>

// Outside text (a reason phrase, the start of a body, a name from a file) made safe to show on
// one line: decoded as UTF-8 with bad bytes replaced, every control character and line break
// turned into a space, runs of spaces folded, and cut to `maxChars` with an ellipsis.
QString toPlainLine(QByteArrayView text, int maxChars = 200);
