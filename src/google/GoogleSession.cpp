/*
 * Makes authorised API calls for a service account. A call first has its address checked, then
 * goes out with the access token in hand, or after a signed assertion has been traded for a new
 * one, and its outcome reaches the caller's callback as an Answer. One retry timer, one token and
 * one transport serve the whole session, so calls have to follow one another rather than overlap.
 * Callbacks remember the value m_generation had when they were made and do nothing once cancel()
 * has moved it on.
 */
#include "GoogleSession.h"

#include "GoogleApi.h"
#include "GoogleJwt.h"
#include "net/TickClock.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

GoogleSession::GoogleSession(ServiceAccountKey key, GoogleTransport &transport, TickClock &clock,
                             QObject *parent)
    : QObject(parent)
    , m_key(std::move(key))
    , m_transport(transport)
    , m_clock(clock)
    , m_now([] { return QDateTime::currentDateTimeUtc(); })
{
    // A repeating timer would send the retried call again after every further pause.
    m_retry.setSingleShot(true);
}

GoogleSession::~GoogleSession()
{
    // The transport's pending callback refers to this object, so it is dropped before the members
    // go. The transport is held by reference and must outlive the session.
    cancel();
    // The secrets leave no copy behind in freed memory.
    m_token.fill('\0');
    m_key.privateKeyPem.fill('\0');
}

bool GoogleSession::tokenValid() const
{
    return !m_token.isEmpty()
        && qint64(ticksBetween(m_tokenTick, m_clock.tickCount())) < m_tokenLifeMs;
}

void GoogleSession::cancel()
{
    // Dropping the transport's call is not enough: failures queued on the event loop cannot be
    // taken back, but they find a different number here and stay silent.
    ++m_generation;
    m_retry.stop();
    // The connection holds a copy of the cancelled call, its callback included.
    m_retry.disconnect();
    m_transport.cancel();
}

void GoogleSession::fetchToken(std::function<void(const GoogleFailure &)> then)
{
    QString error;
    const QByteArray assertion = GoogleJwt::assertion(m_key, QLatin1String(GoogleApi::kScope),
                                                      m_now().toSecsSinceEpoch(), &error);
    // The failure is queued rather than reported here, so that the caller's callback does not run
    // before call() has returned.
    if (assertion.isEmpty()) {
        const quint64 generation = m_generation;
        QMetaObject::invokeMethod(
            this,
            [this, generation, then, error] {
                if (generation == m_generation)
                    then({ GoogleFailure::Kind::BadInput, error });
            },
            Qt::QueuedConnection);
        return;
    }
    ++m_tokenRequests;
    GoogleTransport::Request request;
    request.method = "POST";
    request.url = m_key.tokenUri;
    request.headers = { { "Content-Type", "application/x-www-form-urlencoded" } };
    // The assertion's base64url alphabet needs no escaping in a form.
    request.body = "grant_type="
        + QUrl::toPercentEncoding(QStringLiteral("urn:ietf:params:oauth:grant-type:jwt-bearer"))
        + "&assertion=" + assertion;
    const quint64 generation = m_generation;
    // Taken before sending, so the time the sign-in takes counts against the token's life and its
    // end is not put too late.
    const quint32 askedAt = m_clock.tickCount();
    m_transport.send(
        request, [this, generation, askedAt, then](const GoogleTransport::Response &response) {
            if (generation != m_generation)
                return;
            if (!response.answered) {
                then(GoogleFailure::noAnswer(tr("The sign-in at %1").arg(m_key.tokenUri.host()),
                                             response.error));
                return;
            }
            // Sign-in has no second try: a 503 here ends the call just as a 400 does.
            if (response.status != 200) {
                then(GoogleFailure::fromToken(response.status, response.body, m_key.clientEmail));
                return;
            }
            const QJsonObject object = QJsonDocument::fromJson(response.body).object();
            const QString token = object.value(QLatin1String("access_token")).toString();
            // A missing or non-integer lifetime counts as one hour.
            const qint64 expiresIn = object.value(QLatin1String("expires_in")).toInteger(3600);
            if (token.isEmpty()) {
                then({ GoogleFailure::Kind::Rejected,
                       tr("Google's sign-in answered without an access token.") });
                return;
            }
            m_token = token.toLatin1();
            m_tokenTick = askedAt;
            // With 3600 seconds the token is reused for (3600 - 60) * 1000 = 3,540,000 ms. With 60
            // or less the life is 0: the waiting call still uses the token, but the next one signs
            // in again.
            m_tokenLifeMs = std::max<qint64>(0, expiresIn - kTokenMarginSeconds) * 1000;
            then({});
        });
}

void GoogleSession::call(const QByteArray &method, const QUrl &url, const QByteArray &body,
                         Done done)
{
    // A non-empty text is the reason for refusal. Checking first means that no sign-in is spent on
    // an address that cannot be used.
    const QString refused = GoogleApi::checkAddress(url, tr("The API address"));
    if (!refused.isEmpty()) {
        const quint64 generation = m_generation;
        QMetaObject::invokeMethod(
            this,
            [this, generation, done, refused] {
                if (generation == m_generation)
                    done({ 0, {}, { GoogleFailure::Kind::BadInput, refused } });
            },
            Qt::QueuedConnection);
        return;
    }
    if (tokenValid()) {
        send(method, url, body, std::move(done), false);
        return;
    }
    // If the sign-in fails, no outdated token stays behind.
    m_token.clear();
    fetchToken([this, method, url, body, done](const GoogleFailure &failure) {
        if (failure.isFailure())
            done({ 0, {}, failure });
        else
            send(method, url, body, done, false);
    });
}

void GoogleSession::send(const QByteArray &method, const QUrl &url, const QByteArray &body,
                         Done done, bool retried)
{
    GoogleTransport::Request request;
    request.method = method;
    request.url = url;
    request.headers = { { "Authorization", "Bearer " + m_token } };
    if (!body.isEmpty())
        request.headers.append(
            qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    request.body = body;
    const quint64 generation = m_generation;
    // The request's parts are captured by copy because the retry needs them after this function
    // has returned.
    m_transport.send(request, [=, this](const GoogleTransport::Response &response) {
        if (generation != m_generation)
            return;
        if (!response.answered) {
            done({ 0,
                   {},
                   GoogleFailure::noAnswer(tr("The call to %1").arg(url.host()), response.error) });
            return;
        }
        // A first 503 waits kRetryDelayMs and sends the same request with `retried` set; a second
        // one skips this branch and is reported as a failure below.
        if (response.status >= 500 && !retried) {
            // The connection of an earlier retry outlives its timeout; left in place, it would
            // send that old call again along with this one.
            m_retry.disconnect();
            connect(&m_retry, &QTimer::timeout, this,
                    [=, this] { send(method, url, body, done, true); });
            m_retry.start(kRetryDelayMs);
            return;
        }
        // The current call still fails with the 401.
        if (response.status == 401)
            m_token.clear(); // a later call signs in again
        if (response.status < 200 || response.status > 299) {
            done({ response.status,
                   {},
                   GoogleFailure::fromApi(response.status, response.body, m_key.clientEmail,
                                          m_property, m_key.projectId) });
            return;
        }
        done({ response.status, response.body, {} });
    });
}
