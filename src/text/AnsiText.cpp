/*
 * Converts between QString and bytes, trying strict UTF-8 first where the encoding is unknown.
 */
#include "AnsiText.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace {

constexpr const char *kAnsi = "windows-1252";

} // namespace

bool isValidUtf8(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end an error instead of keeping it for a next
    // call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() is lazy: building the QString runs the conversion, so hasError() can only be asked
    // afterwards.
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

QString decodeUtf8OrAnsi(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? decodeAnsi(bytes) : text;
}

QString decodeAnsi(const QByteArray &bytes)
{
    QStringDecoder ansi(kAnsi);
    Q_ASSERT(ansi.isValid());
    return ansi.decode(bytes);
}

QByteArray encodeAnsi(const QString &text, bool *representable)
{
    QStringEncoder ansi(kAnsi, QStringEncoder::Flag::Stateless);
    Q_ASSERT(ansi.isValid());
    const QByteArray bytes = ansi.encode(text);
    if (representable)
        *representable = !ansi.hasError();
    return bytes;
}
