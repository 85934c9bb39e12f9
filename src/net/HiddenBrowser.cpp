#include "HiddenBrowser.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("HiddenBrowser", text);
}

// Nothing reads an answer's body, but the network library reads ahead of its reader; this much
// is all it may take in before the load is stopped, however much the server sends.
constexpr qint64 kReadAheadBytes = 16 * 1024;

QString describeError(QNetworkReply::NetworkError error, const QString &fallback)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return tr("Connection refused");
    case QNetworkReply::HostNotFoundError:
        return tr("Host not found");
    case QNetworkReply::TimeoutError:
        return tr("Connection timed out");
    case QNetworkReply::RemoteHostClosedError:
        return tr("The engine closed the connection");
    case QNetworkReply::SslHandshakeFailedError:
        return tr("Secure connection failed");
    case QNetworkReply::TooManyRedirectsError:
        return tr("Too many redirects");
    case QNetworkReply::InsecureRedirectError:
        return tr("Redirected from https to http");
    case QNetworkReply::ProtocolUnknownError:
        return tr("Not a web address");
    default:
        return fallback;
    }
}

} // namespace

bool isFollowedRedirect(int httpStatus)
{
    switch (httpStatus) {
    case 301:
    case 302:
    case 303:
    case 305:
    case 307:
    case 308:
        return true;
    default:
        return false;
    }
}

Navigation::Navigation(QNetworkReply *reply, std::chrono::milliseconds limit, QObject *parent)
    : QObject(parent)
    , m_reply(reply)
{
    reply->setParent(this);
    reply->setReadBufferSize(kReadAheadBytes);
    connect(reply, &QNetworkReply::metaDataChanged, this, &Navigation::onMetaData);
    connect(reply, &QNetworkReply::finished, this, &Navigation::onFinished);
    m_timeLimit.setSingleShot(true);
    connect(&m_timeLimit, &QTimer::timeout, this, &Navigation::onTimeLimit);
    m_timeLimit.start(limit);
}

Navigation::~Navigation()
{
    if (m_reply && m_reply->isRunning()) {
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
    }
}

void Navigation::abort()
{
    if (!isPending())
        return;
    m_outcome.kind = NavigationOutcome::Kind::Cancelled;
    stopLoading();
}

void Navigation::stopLoading()
{
    m_timeLimit.stop();
    if (m_reply && m_reply->isRunning())
        m_reply->abort();
}

// The headers of an answer are in. A redirect is followed and the answer comes from where it
// leads (or the load fails); any other status is the final answer, and the rest of the load
// would only bring a body that nobody reads.
void Navigation::onMetaData()
{
    if (!isPending() || !m_reply)
        return;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || isFollowedRedirect(status.toInt()))
        return;
    m_outcome.kind = NavigationOutcome::Kind::Answered;
    m_outcome.httpStatus = status.toInt();
    m_outcome.reason = m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    // Stopped from the event loop rather than inside the library's own signal.
    QMetaObject::invokeMethod(this, &Navigation::stopLoading, Qt::QueuedConnection);
}

void Navigation::onFinished()
{
    m_timeLimit.stop();
    if (isPending() && m_reply) {
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (m_reply->error() == QNetworkReply::NoError && status.isValid()) {
            // A redirect the library did not follow, and that is the answer.
            m_outcome.kind = NavigationOutcome::Kind::Answered;
            m_outcome.httpStatus = status.toInt();
            m_outcome.reason =
                m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        } else {
            m_outcome.kind = NavigationOutcome::Kind::Failed;
            m_outcome.errorText = describeFailure();
        }
    }
    emit finished();
}

void Navigation::onTimeLimit()
{
    if (!isPending())
        return;
    m_outcome.kind = NavigationOutcome::Kind::TimedOut;
    stopLoading();
}

// A load that failed on a redirect says which: the library words all of them alike.
QString Navigation::describeFailure() const
{
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && isFollowedRedirect(status.toInt())
        && m_reply->error() == QNetworkReply::ProtocolUnknownError) {
        const QString answer =
            QStringLiteral("HTTP %1 %2")
                .arg(status.toInt())
                .arg(m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString())
                .trimmed();
        const QByteArray location = m_reply->rawHeader("Location").trimmed();
        if (location.isEmpty())
            return tr("%1 without a Location").arg(answer);
        const QUrl target = QUrl::fromEncoded(location);
        if (!target.isValid())
            return tr("%1 to an address that is not valid").arg(answer);
        if (!target.scheme().isEmpty())
            return tr("Redirect to %1: refused").arg(target.scheme());
    }
    return describeError(m_reply->error(), m_reply->errorString());
}

HiddenBrowser::HiddenBrowser(QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{ }

HiddenBrowser::~HiddenBrowser()
{
    // A reply ended after its manager would reach into the manager that is gone.
    qDeleteAll(findChildren<Navigation *>(Qt::FindDirectChildrenOnly));
}

Navigation *HiddenBrowser::navigate(const QString &address, std::chrono::milliseconds limit)
{
    const QUrl url = QUrl::fromEncoded(address.toUtf8(), QUrl::StrictMode);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    // An invalid address still yields a reply, which fails at once with ProtocolUnknownError.
    return new Navigation(m_network->get(request), std::min(limit, kLongestLoad), this);
}

void HiddenBrowser::navigateAndForget(const QString &address, std::chrono::milliseconds limit)
{
    Navigation *navigation = navigate(address, limit);
    connect(navigation, &Navigation::finished, navigation, &QObject::deleteLater);
}
