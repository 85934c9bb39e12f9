#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// A Google service account's JSON key file, as Google Cloud hands it out. Only what the sign-in
// needs is kept; the private key lives in memory and is never shown, logged or written.
struct ServiceAccountKey
{
    // A key file is about 2.3 KiB; this leaves room for any field Google may add, while a file
    // that is something else entirely (a log, an image) is not read whole.
    static constexpr qint64 kMaxFileBytes = 64 * 1024;

    QString clientEmail; // "announcer@project.iam.gserviceaccount.com"
    QByteArray privateKeyPem; // PKCS#8 PEM, "-----BEGIN PRIVATE KEY-----..."
    QUrl tokenUri; // "https://oauth2.googleapis.com/token"
    QString projectId; // named in the advice when the API is not enabled

    struct Loaded;

    // Reads the key file at `path` once (a regular file, at most kMaxFileBytes).
    static Loaded readFile(const QString &path);
    // Parses the bytes of a key file; `source` names it in the error.
    static Loaded parse(const QByteArray &json, const QString &source);
};

struct ServiceAccountKey::Loaded
{
    ServiceAccountKey key;
    QString error; // empty when the key is whole
};
