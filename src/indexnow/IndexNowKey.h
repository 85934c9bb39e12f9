#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// The key that proves to an IndexNow engine that the sender controls the site: a text file named
// after the key, served from the site's root, that holds the key alone.
class IndexNowKey
{
public:
    static constexpr int kMinLength = 8;
    static constexpr int kMaxLength = 128;

    // 8 to 128 characters of a-z, A-Z, 0-9 and '-', nothing else.
    static bool isValid(const QString &key);

    // 32 lower-case hex digits (128 bits) from the system's random source.
    static QString generate();

    // Where the engines look for the key by default: `<scheme>://<host>[:port]/<key>.txt` of the
    // site's origin. Empty for an origin without an http(s) scheme and a host, or an invalid key.
    static QUrl keyFileUrl(const QUrl &origin, const QString &key);

    // The file's whole content: the key in UTF-8, no byte-order mark, no line end.
    static QByteArray keyFileBytes(const QString &key);

    struct Saved
    {
        bool ok = false;
        QString filePath; // the file written, when ok
        QString error; // what went wrong, in words for the user
    };

    // Writes `<key>.txt` into `folder`, replacing a file of that name whole or not at all. An
    // invalid key writes nothing: the file name is built from a checked key only, so no text can
    // lead the file anywhere but into `folder`.
    static Saved saveKeyFile(const QString &folder, const QString &key);
};
