#pragma once

#include <QByteArray>
#include <QString>

struct ServiceAccountKey;

// The signed assertion of OAuth 2.0's service-account flow: a JWT with the header
// {"alg":"RS256","typ":"JWT"} and the claims iss, scope, aud, iat and exp, signed with the
// account's private key through OpenSSL's EVP interface. A fresh one is made for every token
// request; it is a secret as long as it is valid and is never shown or written.
namespace GoogleJwt {

// How long an assertion is valid: Google accepts at most one hour.
inline constexpr qint64 kLifetimeSeconds = 3600;

// base64url without padding, as JWTs use it.
QByteArray base64Url(const QByteArray &bytes);

// The claims, as compact JSON, for `issuedAt` (seconds since the epoch, UTC).
QByteArray claims(const ServiceAccountKey &key, const QString &scope, qint64 issuedAt);

// header.claims.signature; empty with `error` set when the private key cannot be read or used.
QByteArray assertion(const ServiceAccountKey &key, const QString &scope, qint64 issuedAt,
                     QString *error);

} // namespace GoogleJwt
