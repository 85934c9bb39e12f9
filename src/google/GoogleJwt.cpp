#include "GoogleJwt.h"

#include "ServiceAccountKey.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("GoogleJwt", text);
}

struct BioFree
{
    void operator()(BIO *bio) const { BIO_free(bio); }
};
struct KeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct DigestFree
{
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

} // namespace

namespace GoogleJwt {

QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray claims(const ServiceAccountKey &key, const QString &scope, qint64 issuedAt)
{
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
    const QByteArray signingInput =
        base64Url(R"({"alg":"RS256","typ":"JWT"})") + '.' + base64Url(claims(key, scope, issuedAt));

    std::unique_ptr<BIO, BioFree> bio(
        BIO_new_mem_buf(key.privateKeyPem.constData(), int(key.privateKeyPem.size())));
    // No pass phrase callback: a service account key is never encrypted, and OpenSSL must not
    // ask on the terminal.
    std::unique_ptr<EVP_PKEY, KeyFree> privateKey(
        bio ? PEM_read_bio_PrivateKey(
            bio.get(), nullptr, [](char *, int, int, void *) { return 0; }, nullptr)
            : nullptr);
    if (!privateKey || EVP_PKEY_get_base_id(privateKey.get()) != EVP_PKEY_RSA) {
        *error = tr("the private_key of the service account key is not an RSA key in PEM form; "
                    "download a new JSON key in Google Cloud.");
        return {};
    }
    std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
    size_t length = 0;
    if (!context
        || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, privateKey.get()) != 1
        || EVP_DigestSign(context.get(), nullptr, &length,
                          reinterpret_cast<const unsigned char *>(signingInput.constData()),
                          size_t(signingInput.size()))
            != 1) {
        *error = tr("the service account key could not sign the sign-in request.");
        return {};
    }
    QByteArray signature(qsizetype(length), Qt::Uninitialized);
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(signature.data()), &length,
                       reinterpret_cast<const unsigned char *>(signingInput.constData()),
                       size_t(signingInput.size()))
        != 1) {
        *error = tr("the service account key could not sign the sign-in request.");
        return {};
    }
    signature.resize(qsizetype(length));
    return signingInput + '.' + base64Url(signature);
}

} // namespace GoogleJwt
