#pragma once

#include <QString>
#include <QStringView>

// Text from an engine's answer or from a file shows in the report as one line of its own: a
// longer text would push the report's own lines out of sight, and one that could break the line
// could write lines that seem to be the report's.
inline constexpr qsizetype kLongestOutsideText = 100;

// `text` without control characters (C0, DEL, C1, the Unicode line and paragraph separators and
// the bidirectional controls, which could make the rest of the line read otherwise), trimmed and
// cut to kLongestOutsideText characters; a text that was cut ends with "…".
QString singleLine(QStringView text);
