/*
 * Compresses a whole byte array in a single deflate call and returns an empty array on failure.
 */
#pragma once

#include <QByteArray>

#include <zlib.h>

// `data` packed as one gzip member, for fixtures that a sitemap reader has to unpack.
inline QByteArray gzip(const QByteArray &data, int level = Z_DEFAULT_COMPRESSION)
{
    z_stream stream {};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer.
    if (deflateInit2(&stream, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // Sized to zlib's upper bound, so one Z_FINISH call can complete the stream.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int status = deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return status == Z_STREAM_END ? out : QByteArray();
}
