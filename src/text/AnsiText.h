#pragma once

#include <QByteArray>
#include <QString>

// Text files of this program come from Windows machines (Windows-1252, the ANSI code page of
// Western systems) as well as from Linux ones (UTF-8). These helpers read and write both,
// whatever the locale of the machine the program runs on.

// True when `bytes` is well-formed UTF-8.
bool isValidUtf8(const QByteArray &bytes);

// UTF-8 when the bytes are valid UTF-8, Windows-1252 otherwise.
QString decodeUtf8OrAnsi(const QByteArray &bytes);

QString decodeAnsi(const QByteArray &bytes);

// The text in Windows-1252; `representable` (when given) tells whether every character had a
// byte of its own there.
QByteArray encodeAnsi(const QString &text, bool *representable = nullptr);
