/*
 * Makes the signed token that a service account presents to get an access token. assertion encodes
 * the header and the claims, loads the private key from its PEM text and signs the joined text
 * with RSA and SHA-256. The OpenSSL calls go through the table from cryptoFunctions(), which is
 * tested for null before the first object is made. On failure an empty array is returned and error
 * is set.
 */
#include "GoogleJwt.h"

#include "ServiceAccountKey.h"
#include "google/CryptoLibrary.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("GoogleJwt", text);
}

// The deleters use the table without a null test: unique_ptr calls them for non-null pointers
// only, and such a pointer can only have come from a loaded table.
struct BioFree
{
    void operator()(BIO *bio) const { cryptoFunctions()->bioFree(bio); }
};
struct KeyFree
{
    void operator()(EVP_PKEY *key) const { cryptoFunctions()->pkeyFree(key); }
};
struct DigestFree
{
    void operator()(EVP_MD_CTX *context) const { cryptoFunctions()->mdContextFree(context); }
};

} // namespace

namespace GoogleJwt {

QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray claims(const ServiceAccountKey &key, const QString &scope, qint64 issuedAt)
{
    // QJsonObject keeps its keys sorted, so the text starts with "aud" whatever the order here.
    // With issuedAt 1700000000, exp becomes 1700003600.
    const QJsonObject object {
        { QStringLiteral("iss"), key.clientEmail },
        { QStringLiteral("scope"), scope },
        { QStringLiteral("aud"), key.tokenUri.toString(QUrl::FullyEncoded) },
        { QStringLiteral("iat"), issuedAt },
        { QStringLiteral("exp"), issuedAt + kLifetimeSeconds },
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray assertion(const ServiceAccountKey &key, const QString &scope, qint64 issuedAt,
                     QString *error)
{
    // The signature covers the encoded text, dot included, so these same bytes must be sent;
    // encoding the claims anew could give other bytes.
    const QByteArray signingInput =
        base64Url(R"({"alg":"RS256","typ":"JWT"})") + '.' + base64Url(claims(key, scope, issuedAt));

    const CryptoFunctions *crypto = cryptoFunctions();
    if (!crypto) {
        *error = tr("OpenSSL's libcrypto (libssl3) could not be loaded to sign the sign-in "
                    "request.");
        return {};
    }
    // The memory BIO reads the PEM bytes in place and does not copy them, so the key's array has
    // to stay unchanged while bio exists.
    std::unique_ptr<BIO, BioFree> bio(
        crypto->bioNewMemBuf(key.privateKeyPem.constData(), int(key.privateKeyPem.size())));
    // No pass phrase callback: a service account key is never encrypted, and OpenSSL must not
    // ask on the terminal.
    std::unique_ptr<EVP_PKEY, KeyFree> privateKey(
        bio ? crypto->pemReadBioPrivateKey(
            bio.get(), nullptr, [](char *, int, int, void *) { return 0; }, nullptr)
            : nullptr);
    // An elliptic-curve key in PEM form would load without complaint, but RS256 needs RSA, so the
    // type is tested as well.
    if (!privateKey || crypto->pkeyGetBaseId(privateKey.get()) != EVP_PKEY_RSA) {
        *error = tr("the private_key of the service account key is not an RSA key in PEM form; "
                    "download a new JSON key in Google Cloud.");
        return {};
    }
    std::unique_ptr<EVP_MD_CTX, DigestFree> context(crypto->mdContextNew());
    size_t length = 0;
    // With a null output buffer digestSign does not sign yet; it only writes the greatest possible
    // signature size to length.
    if (!context
        || crypto->digestSignInit(context.get(), nullptr, crypto->sha256(), nullptr,
                                  privateKey.get())
            != 1
        || crypto->digestSign(context.get(), nullptr, &length,
                              reinterpret_cast<const unsigned char *>(signingInput.constData()),
                              size_t(signingInput.size()))
            != 1) {
        *error = tr("the service account key could not sign the sign-in request.");
        return {};
    }
    // The buffer starts uninitialized because the second call fills it. A 2048-bit key needs 256
    // bytes, which become 342 characters in base64url.
    QByteArray signature(qsizetype(length), Qt::Uninitialized);
    if (crypto->digestSign(context.get(), reinterpret_cast<unsigned char *>(signature.data()),
                           &length,
                           reinterpret_cast<const unsigned char *>(signingInput.constData()),
                           size_t(signingInput.size()))
        != 1) {
        *error = tr("the service account key could not sign the sign-in request.");
        return {};
    }
    // The second call sets length to the bytes really written, which may be fewer than the first
    // one announced.
    signature.resize(qsizetype(length));
    return signingInput + '.' + base64Url(signature);
}

} // namespace GoogleJwt
