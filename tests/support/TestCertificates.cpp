/*
 * Builds a self-signed authority in memory with OpenSSL and lets it sign server certificates,
 * handing both out as PEM. The constructor makes the authority's key and certificate once; issue()
 * makes a new key for each certificate and signs with the authority's key. Failure shows as
 * isValid() being false or as empty PEM. Certificates are put together in a fixed order:
 * makeCertificate() fills the basic fields, the caller adds issuer and extensions, and the
 * signature comes last because it covers all of them.
 */
#include "TestCertificates.h"

#include <QHostAddress>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

Key makeKey()
{
    // P-256: fast to make, and every TLS library takes it.
    return Key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
}

// The object is passed as void * so that one body serves certificates and keys; lambdas without
// captures convert to the function pointer. A failed write gives an empty array.
QByteArray toPem(int (*write)(BIO *, void *), void *object)
{
    BIO *bio = BIO_new(BIO_s_mem());
    QByteArray pem;
    if (write(bio, object) == 1) {
        char *data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        // The bytes belong to the BIO, so they are copied before it is freed.
        pem = QByteArray(data, size);
    }
    BIO_free(bio);
    return pem;
}

QByteArray certificateToPem(X509 *certificate)
{
    return toPem([](BIO *bio, void *x) { return PEM_write_bio_X509(bio, static_cast<X509 *>(x)); },
                 certificate);
}

QByteArray keyToPem(EVP_PKEY *key)
{
    return toPem(
        [](BIO *bio, void *k) {
            // No cipher and no passphrase: the key is written unencrypted, so a server can load it
            // without a prompt.
            return PEM_write_bio_PrivateKey(bio, static_cast<EVP_PKEY *>(k), nullptr, nullptr, 0,
                                            nullptr, nullptr);
        },
        key);
}

void addExtension(X509 *certificate, X509 *issuer, int nid, const char *value)
{
    // The context gives OpenSSL both certificates, because values such as "hash" and
    // "keyid:always" are computed from their keys.
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    if (X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value)) {
        // X509_add_ext() adds a copy, so the extension is still ours to free.
        X509_add_ext(certificate, extension, -1);
        X509_EXTENSION_free(extension);
    }
}

Certificate makeCertificate(EVP_PKEY *key, const char *commonName, long serial, int fromDays,
                            int toDays)
{
    Certificate certificate(X509_new(), &X509_free);
    // The field counts from zero: 2 means X.509 version 3, the one that allows extensions.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
    // Days become seconds from now: -1 gives -86400, a start one day ago.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), long(fromDays) * 24 * 3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), long(toDays) * 24 * 3600);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME *name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(commonName), -1, -1, 0);
    return certificate;
}

} // namespace

struct TestAuthority::Keys
{
    Key key { nullptr, &EVP_PKEY_free };
    Certificate certificate { nullptr, &X509_free };
};

TestAuthority::TestAuthority()
    : m_keys(std::make_unique<Keys>())
{
    m_keys->key = makeKey();
    if (!m_keys->key)
        return;
    m_keys->certificate = makeCertificate(m_keys->key.get(), "Quorvel test authority", 1, -1, 30);
    X509 *certificate = m_keys->certificate.get();
    // Issuer and subject are the same name, which makes this a root that signs itself.
    X509_set_issuer_name(certificate, X509_get_subject_name(certificate));
    addExtension(certificate, certificate, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(certificate, certificate, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(certificate, certificate, NID_subject_key_identifier, "hash");
    // An unsigned certificate is thrown away, which is what makes isValid() false.
    if (X509_sign(certificate, m_keys->key.get(), EVP_sha256()) == 0)
        m_keys->certificate.reset();
}

// Defined here because unique_ptr needs the complete Keys to delete it, and the header only
// declares that type.
TestAuthority::~TestAuthority() = default;

bool TestAuthority::isValid() const
{
    return m_keys->key && m_keys->certificate;
}

QByteArray TestAuthority::certificatePem() const
{
    return isValid() ? certificateToPem(m_keys->certificate.get()) : QByteArray();
}

TestAuthority::Issued TestAuthority::issue(const QStringList &names, int fromDays, int toDays) const
{
    // Shared by all authorities in the process, so serials do not repeat: the first issued is 101,
    // while an authority's own certificate has 1.
    static long serial = 100;
    Issued issued;
    if (!isValid())
        return issued;
    Key key = makeKey();
    Certificate certificate =
        makeCertificate(key.get(), qPrintable(names.value(0)), ++serial, fromDays, toDays);
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(m_keys->certificate.get()));
    QStringList alternatives;
    for (const QString &name : names)
        alternatives.append(
            (QHostAddress(name).isNull() ? QStringLiteral("DNS:") : QStringLiteral("IP:")) + name);
    addExtension(certificate.get(), m_keys->certificate.get(), NID_subject_alt_name,
                 qPrintable(alternatives.join(QLatin1Char(','))));
    addExtension(certificate.get(), m_keys->certificate.get(), NID_basic_constraints, "CA:FALSE");
    addExtension(certificate.get(), m_keys->certificate.get(), NID_ext_key_usage, "serverAuth");
    // The value is taken from the authority's subject key identifier, so the constructor has to
    // have added that extension.
    addExtension(certificate.get(), m_keys->certificate.get(), NID_authority_key_identifier,
                 "keyid:always");
    if (X509_sign(certificate.get(), m_keys->key.get(), EVP_sha256()) == 0)
        return issued;
    issued.certificatePem = certificateToPem(certificate.get());
    issued.keyPem = keyToPem(key.get());
    return issued;
}
