/*
 * Plays the token endpoint and the API for one test account, all on a single port. Bytes gather
 * per socket in m_buffers until takeRequest() yields a whole request, which is logged in
 * m_requests and passed to answer(). That method tries robots.txt, the overrides and the token
 * route before it asks for a bearer token, which must be one that grant() put in m_tokens. The
 * site routes then consult m_sites through mayAct(). The URLs it reports contain the bound port,
 * so listen() has to come before base(), tokenUri() and sitePrefix().
 */
#include "GoogleStandIn.h"
#include "HttpRequestReader.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QUrlQuery>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>

namespace {

// The three deleters let std::unique_ptr free OpenSSL's objects on every return path, early ones
// included.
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

QByteArray bioBytes(BIO *bio)
{
    char *data = nullptr;
    // The pointer set here leads into the BIO's own memory; the QByteArray below copies it, so the
    // result outlives the BIO.
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, size);
}

QByteArray fromBase64Url(const QByteArray &text)
{
    return QByteArray::fromBase64(text,
                                  QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

const QByteArray kSitesPath = "/webmasters/v3/sites";
const QByteArray kInspectPath = "/v1/urlInspection/index:inspect";

} // namespace

TestServiceAccount TestServiceAccount::make()
{
    TestServiceAccount account;
    std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_RSA_gen(2048));
    if (!key)
        return account;
    std::unique_ptr<BIO, BioFree> privateBio(BIO_new(BIO_s_mem()));
    std::unique_ptr<BIO, BioFree> publicBio(BIO_new(BIO_s_mem()));
    // PKCS#8, as Google's key files hold it.
    if (PEM_write_bio_PKCS8PrivateKey(privateBio.get(), key.get(), nullptr, nullptr, 0, nullptr,
                                      nullptr)
            == 1
        && PEM_write_bio_PUBKEY(publicBio.get(), key.get()) == 1) {
        // Both keys are set together or not at all: if generating or writing one fails, the
        // account comes back with both PEM fields empty, and that is how a caller can tell.
        account.privateKeyPem = bioBytes(privateBio.get());
        account.publicKeyPem = bioBytes(publicBio.get());
    }
    return account;
}

// The token URI is a parameter because the port is known only once the server listens. grant()
// compares the assertion's `aud` with its own tokenUri(), so a key file meant to work has to carry
// that same URL.
QByteArray TestServiceAccount::keyFile(const QUrl &tokenUri) const
{
    const QJsonObject object {
        { QStringLiteral("type"), QStringLiteral("service_account") },
        { QStringLiteral("project_id"), projectId },
        { QStringLiteral("private_key_id"), QStringLiteral("0123456789abcdef") },
        { QStringLiteral("private_key"), QString::fromLatin1(privateKeyPem) },
        { QStringLiteral("client_email"), email },
        { QStringLiteral("client_id"), QStringLiteral("123456789012345678901") },
        { QStringLiteral("auth_uri"), QStringLiteral("https://accounts.google.com/o/oauth2/auth") },
        { QStringLiteral("token_uri"), tokenUri.toString() },
    };
    return QJsonDocument(object).toJson();
}

bool GoogleStandIn::verifyRs256(const QByteArray &jwt, const QByteArray &publicKeyPem)
{
    const QList<QByteArray> parts = jwt.split('.');
    if (parts.size() != 3)
        return false;
    // The signature covers the first two segments exactly as they were sent, still encoded and
    // with the dot between them, so they are joined again here rather than decoded.
    const QByteArray signingInput = parts[0] + '.' + parts[1];
    const QByteArray signature = fromBase64Url(parts[2]);
    // This BIO reads straight from publicKeyPem without a copy, so the array must stay unchanged
    // until the key is parsed.
    std::unique_ptr<BIO, BioFree> bio(
        BIO_new_mem_buf(publicKeyPem.constData(), int(publicKeyPem.size())));
    std::unique_ptr<EVP_PKEY, KeyFree> key(
        PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
    if (!key || !context
        || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        return false;
    // OpenSSL returns 1 for a match, 0 for a mismatch and possibly a negative value for other
    // errors, so the result is compared with 1 and not used as a truth value.
    return EVP_DigestVerify(context.get(),
                            reinterpret_cast<const unsigned char *>(signature.constData()),
                            size_t(signature.size()),
                            reinterpret_cast<const unsigned char *>(signingInput.constData()),
                            size_t(signingInput.size()))
        == 1;
}

GoogleStandIn::GoogleStandIn(const TestServiceAccount &account, QObject *parent)
    : QObject(parent)
    , m_account(account)
{
    connect(&m_server, &QTcpServer::newConnection, this, &GoogleStandIn::onNewConnection);
}

bool GoogleStandIn::listen()
{
    // With no port given, the system picks a free one, which lets several servers run side by
    // side.
    return m_server.listen(QHostAddress::LocalHost);
}

QUrl GoogleStandIn::base() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

QUrl GoogleStandIn::tokenUri() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/token").arg(m_server.serverPort()));
}

QString GoogleStandIn::sitePrefix() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort());
}

// Entries are appended without a check for duplicates. If a property is added twice, mayAct() goes
// by the first entry, while the site list shows both.
void GoogleStandIn::addSite(const QString &siteUrl, const QString &permissionLevel)
{
    m_sites.append(QJsonObject { { QStringLiteral("siteUrl"), siteUrl },
                                 { QStringLiteral("permissionLevel"), permissionLevel } });
}

QList<GoogleStandIn::Request> GoogleStandIn::requestsTo(const QByteArray &pathPrefix) const
{
    QList<Request> found;
    for (const Request &request : m_requests) {
        // A plain prefix match on the raw target: "/webmasters/v3/sites" finds the site list and
        // also every sitemaps call below it. The result keeps the order of arrival.
        if (request.target.startsWith(pathPrefix))
            found.append(request);
    }
    return found;
}

void GoogleStandIn::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // The buffer is keyed by the socket's address, which a later socket may get again, so
            // the entry has to go along with the socket.
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void GoogleStandIn::onReadyRead(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    // One read can bring part of a request or several at once. Whole ones are taken off the front
    // in turn, and a partial one stays in the buffer for the next readyRead.
    while (std::optional<ReadRequest> read = takeRequest(buffer)) {
        const Request request { read->method, read->target, read->headers, read->body };
        // Logged before it is answered, so requests that end in an error or an override show up in
        // requests() too.
        m_requests.append(request);
        answer(socket, request);
    }
}

void GoogleStandIn::send(QTcpSocket *socket, const QByteArray &status, const QByteArray &body,
                         const QByteArray &type)
{
    // Content-Length is taken from the body's size in bytes. Each response announces the close
    // that follows, so a client needs a new connection for its next request.
    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: "
                  + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    // Closes only after the bytes queued above have been written, so the answer isn't cut short.
    socket->disconnectFromHost();
}

// Builds only the JSON body. The HTTP status line goes to send() separately, so a caller has to
// keep `code` and that line in agreement.
QByteArray GoogleStandIn::apiError(int code, const QString &message, const QString &status,
                                   const QString &reason)
{
    QJsonObject error { { QStringLiteral("code"), code },
                        { QStringLiteral("message"), message },
                        { QStringLiteral("status"), status } };
    // The `errors` list appears only when a reason is given: the 403 answers have it, the 401 and
    // 404 ones don't.
    if (!reason.isEmpty()) {
        error.insert(
            QStringLiteral("errors"),
            QJsonArray { QJsonObject { { QStringLiteral("message"), message },
                                       { QStringLiteral("domain"), QStringLiteral("global") },
                                       { QStringLiteral("reason"), reason } } });
    }
    return QJsonDocument(QJsonObject { { QStringLiteral("error"), error } }).toJson();
}

// The first entry whose siteUrl equals `property` exactly decides, so a missing trailing slash
// already means no access. Owners and full users may do everything. A restricted user may read but
// not change: listing sitemaps passes, submitting one gets a 403. Any other level, or an unlisted
// property, is refused.
bool GoogleStandIn::mayAct(const QString &property, bool forChange) const
{
    for (const QJsonValue &value : m_sites) {
        const QJsonObject site = value.toObject();
        if (site.value(QLatin1String("siteUrl")).toString() != property)
            continue;
        const QString level = site.value(QLatin1String("permissionLevel")).toString();
        if (level == QLatin1String("siteOwner") || level == QLatin1String("siteFullUser"))
            return true;
        return !forChange && level == QLatin1String("siteRestrictedUser");
    }
    return false;
}

// The status starts as 400, so every early return below reports a failure with its own error body;
// only the end of the method turns it into 200. The checks run from the outer form to the inner
// claims, so an assertion with several errors is answered for the first one found.
QByteArray GoogleStandIn::grant(const Request &request, QByteArray *status)
{
    *status = "400 Bad Request";
    const auto tokenError = [](const char *error, const char *description) {
        return QJsonDocument(QJsonObject { { QStringLiteral("error"), QLatin1String(error) },
                                           { QStringLiteral("error_description"),
                                             QLatin1String(description) } })
            .toJson();
    };
    // Compared as a whole, so a content type with a charset parameter added is refused as well.
    if (request.headers.value("content-type") != "application/x-www-form-urlencoded")
        return tokenError("invalid_request", "Bad Request");
    const QUrlQuery form(QString::fromLatin1(request.body));
    // Full decoding matters here, because a client may send the colons of the grant type as %3A.
    if (form.queryItemValue(QStringLiteral("grant_type"), QUrl::FullyDecoded)
        != QLatin1String("urn:ietf:params:oauth:grant-type:jwt-bearer"))
        return tokenError("unsupported_grant_type", "Invalid grant_type: ");
    const QByteArray jwt =
        form.queryItemValue(QStringLiteral("assertion"), QUrl::FullyDecoded).toLatin1();
    // Recorded before any check of its content, so secretsSeen() holds refused assertions too.
    m_secrets.append(jwt);
    const QList<QByteArray> parts = jwt.split('.');
    if (parts.size() != 3)
        return tokenError("invalid_grant", "Invalid JWT: Token must be a short-lived token.");
    // Segments that aren't valid JSON turn into empty objects. A broken header then fails the
    // `alg` test below and counts as a bad signature; broken claims read as zero times and fail
    // the lifetime test.
    const QJsonObject header = QJsonDocument::fromJson(fromBase64Url(parts[0])).object();
    const QJsonObject claims = QJsonDocument::fromJson(fromBase64Url(parts[1])).object();
    if (header.value(QLatin1String("alg")).toString() != QLatin1String("RS256")
        || header.value(QLatin1String("typ")).toString() != QLatin1String("JWT")
        || !verifyRs256(jwt, m_account.publicKeyPem)) {
        ++m_badSignatures;
        return tokenError("invalid_grant", "Invalid JWT Signature.");
    }
    // m_skew moves the server's idea of now. At -600, an assertion stamped with the true time
    // seems to come from ten minutes ahead and is refused.
    const qint64 now = QDateTime::currentSecsSinceEpoch() + m_skew;
    const qint64 iat = claims.value(QLatin1String("iat")).toInteger();
    const qint64 exp = claims.value(QLatin1String("exp")).toInteger();
    // The lifetime must be exactly 3600 seconds, and iat may lie up to 300 seconds ahead. With now
    // at 10000, an iat of 10300 passes and 10301 fails; at the other end 6400 passes, since its
    // exp is 10000, and 6399 fails.
    if (exp - iat != 3600 || iat > now + 300 || exp < now) {
        return tokenError("invalid_grant",
                          "Invalid JWT: Token must be a short-lived token (60 minutes) and in a "
                          "reasonable timeframe. Check your iat and exp values in the JWT claim.");
    }
    if (claims.value(QLatin1String("iss")).toString() != m_account.email
        || claims.value(QLatin1String("aud")).toString() != tokenUri().toString())
        return tokenError("invalid_grant", "Invalid grant: account not found");
    if (claims.value(QLatin1String("scope")).toString()
        != QLatin1String("https://www.googleapis.com/auth/webmasters"))
        return tokenError("invalid_scope", "Invalid OAuth scope or ID token audience provided.");

    ++m_grants;
    // The running count keeps two tokens apart even when they are made in the same millisecond.
    const QByteArray token = "ya29.stand-in-" + QByteArray::number(m_grants) + "-"
        + QByteArray::number(QDateTime::currentMSecsSinceEpoch());
    // answer() accepts whatever is in this list. The expires_in sent below is only reported to the
    // client and doesn't end a token here.
    m_tokens.append(token);
    m_secrets.append(token);
    *status = "200 OK";
    return QJsonDocument(
               QJsonObject { { QStringLiteral("access_token"), QString::fromLatin1(token) },
                             { QStringLiteral("expires_in"), m_expiresIn },
                             { QStringLiteral("token_type"), QStringLiteral("Bearer") } })
        .toJson();
}

// The order of the routes is part of the behaviour. robots.txt comes before the overrides, so no
// override can replace its GET answer; the overrides come before the token route and the bearer
// check, so they can replace those answers too.
void GoogleStandIn::answer(QTcpSocket *socket, const Request &request)
{
    // This still includes any query string, so the routes compared with == match only a target
    // without one.
    const QByteArray path = request.target;
    if (request.method == "GET" && path == "/robots.txt") {
        // Null means that no robots.txt was set and gives a 404; an empty but non-null one is
        // served as an empty file with 200.
        if (m_robots.isNull())
            send(socket, "404 Not Found", "not here", "text/plain");
        else
            send(socket, "200 OK", m_robots, "text/plain");
        return;
    }
    // The first match in the order of adding is used up by this call. Two overrides with the same
    // prefix thus answer two calls in turn, and the third gets the normal answer.
    for (qsizetype i = 0; i < m_overrides.size(); ++i) {
        if (path.startsWith(m_overrides[i].pathPrefix)) {
            const Override override = m_overrides.takeAt(i);
            send(socket, override.status, override.body);
            return;
        }
    }
    if (request.method == "POST" && path == "/token") {
        QByteArray status;
        const QByteArray body = grant(request, &status);
        send(socket, status, body);
        return;
    }

    const QByteArray authorization = request.headers.value("authorization");
    // 7 is the length of "Bearer " with its space, so mid(7) leaves the bare token. The header is
    // looked up in lower case because takeRequest() stores names that way.
    if (!authorization.startsWith("Bearer ") || !m_tokens.contains(authorization.mid(7))) {
        send(socket, "401 Unauthorized",
             apiError(401,
                      QStringLiteral("Request had invalid authentication credentials. Expected "
                                     "OAuth 2 access token, login cookie or other valid "
                                     "authentication credential."),
                      QStringLiteral("UNAUTHENTICATED")));
        return;
    }

    const auto noPermission = [&](const QString &property) {
        send(socket, "403 Forbidden",
             apiError(
                 403,
                 QStringLiteral("User does not have sufficient permission for site '%1'. "
                                "See also: https://support.google.com/webmasters/answer/2451999.")
                     .arg(property),
                 QStringLiteral("PERMISSION_DENIED"), QStringLiteral("forbidden")));
    };

    // Lists every entry, whatever its permission level; mayAct() matters only for calls on a
    // single property.
    if (request.method == "GET" && path == kSitesPath) {
        send(socket, "200 OK",
             QJsonDocument(QJsonObject { { QStringLiteral("siteEntry"), m_sites } }).toJson());
        return;
    }
    if (path.startsWith(kSitesPath + '/')) {
        // /webmasters/v3/sites/{siteUrl}/sitemaps[/{feedpath}]: each one segment, encoded.
        const QList<QByteArray> segments = path.mid(kSitesPath.size() + 1).split('/');
        const QString property = QUrl::fromPercentEncoding(segments.value(0));
        if (segments.value(1) != "sitemaps" || segments.size() > 3) {
            send(socket, "404 Not Found",
                 apiError(404, QStringLiteral("Not Found"), QStringLiteral("NOT_FOUND")));
            return;
        }
        // Two segments mean the list and three mean one feed. Other pairings of method and count,
        // such as a GET for a single feed, fall through to the 404 at the end.
        if (request.method == "GET" && segments.size() == 2) {
            if (!mayAct(property, false))
                return noPermission(property);
            send(socket, "200 OK", m_sitemapsAnswer);
            return;
        }
        if (request.method == "PUT" && segments.size() == 3) {
            if (!mayAct(property, true))
                return noPermission(property);
            // Kept in order and with repeats, so a test can notice a sitemap that was submitted
            // twice.
            m_submitted.append({ property, QUrl::fromPercentEncoding(segments.value(2)) });
            send(socket, "204 No Content", {});
            return;
        }
    }
    if (request.method == "POST" && path == kInspectPath) {
        // A body that isn't a JSON object leaves both fields empty, and mayAct() then refuses the
        // call unless an entry has an empty siteUrl.
        const QJsonObject asked = QJsonDocument::fromJson(request.body).object();
        const QString url = asked.value(QLatin1String("inspectionUrl")).toString();
        const QString property = asked.value(QLatin1String("siteUrl")).toString();
        if (!mayAct(property, false))
            return noPermission(property);
        QJsonObject result = m_inspections.value(url);
        // An empty object passed to setInspection() counts as none, so that URL gets the default
        // result as well.
        if (result.isEmpty()) {
            result = {
                { QStringLiteral("verdict"), QStringLiteral("NEUTRAL") },
                { QStringLiteral("coverageState"), QStringLiteral("URL is unknown to Google") },
                { QStringLiteral("robotsTxtState"),
                  QStringLiteral("ROBOTS_TXT_STATE_UNSPECIFIED") },
                { QStringLiteral("indexingState"), QStringLiteral("INDEXING_STATE_UNSPECIFIED") },
                { QStringLiteral("pageFetchState"), QStringLiteral("PAGE_FETCH_STATE_UNSPECIFIED") }
            };
        }
        const QJsonObject inspectionResult {
            { QStringLiteral("inspectionResultLink"),
              QStringLiteral("https://search.google.com/search-console/inspect?resource_id=%1&id=1")
                  .arg(QString::fromLatin1(QUrl::toPercentEncoding(property))) },
            { QStringLiteral("indexStatusResult"), result },
        };
        send(socket, "200 OK",
             QJsonDocument(QJsonObject { { QStringLiteral("inspectionResult"), inspectionResult } })
                 .toJson());
        return;
    }
    // Reached only with an accepted token; an unknown path without one has already got the 401.
    send(socket, "404 Not Found",
         apiError(404, QStringLiteral("Not Found"), QStringLiteral("NOT_FOUND")));
}
