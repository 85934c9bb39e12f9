#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

// What a control character of outside text becomes on the line. Line breaks, tabs and the other
// white-space controls (CR, LF, NEL, VT, FF, U+2028, U+2029) are told apart from the rest (NUL,
// ESC, DEL, C1) and from the bidirectional controls, which could make the rest of the line read
// otherwise.
enum class PlainControls {
    // Everything goes: "Not Found\rgoogle.com" reads "Not Foundgoogle.com", as an engine's
    // answer has always been shown in the report.
    Removed,
    // Line breaks and tabs become a space, the other controls go.
    BreaksSpaced,
    // Every control character becomes a space.
    Spaced,
};

// The longest line shown when the caller does not say.
inline constexpr qsizetype kPlainLineChars = 200;

// Outside text (an answer's reason phrase or body, an address, a name from a file) made safe to
// show on one line of a report, a label or a terminal: control characters removed or made spaces
// as `controls` says, format characters other than the joiners that shape letters and emoji
// (U+200C, U+200D) treated as controls, runs of spaces folded into one, trimmed. A line longer
// than `maxChars` is cut so that with `cutMark` after it it is `maxChars` long, never inside a
// character of two UTF-16 units. Only as much of `text` is read as the line can show.
QString plainLine(QStringView text, qsizetype maxChars = kPlainLineChars,
                  PlainControls controls = PlainControls::Spaced, QStringView cutMark = u"\u2026");

// The same for bytes of UTF-8; bytes that are not UTF-8 show as U+FFFD.
QString plainLine(QByteArrayView utf8, qsizetype maxChars = kPlainLineChars,
                  PlainControls controls = PlainControls::Spaced, QStringView cutMark = u"\u2026");
