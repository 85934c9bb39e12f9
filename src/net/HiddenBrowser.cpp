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

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

Navigation::Navigation(QNetworkReply *reply, QObject *parent)
    : QObject(parent)
    , m_reply(reply)
{
    reply->setParent(this);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] { takeStatus(false); });
    connect(reply, &QNetworkReply::readyRead, this, [this] {
        if (m_reply)
            m_reply->readAll();
    });
    connect(reply, &QNetworkReply::finished, this, &Navigation::onFinished);
}

Navigation::~Navigation()
{
    if (m_reply && m_reply->isRunning())
        m_reply->abort();
}

void Navigation::abort()
{
    if (!isPending())
        return;
    m_outcome.kind = NavigationOutcome::Kind::Cancelled;
    if (m_reply && m_reply->isRunning())
        m_reply->abort();
}

// The status of the final answer is known as soon as its headers are in; the body may take
// longer and does not matter.
void Navigation::takeStatus(bool loadFinished)
{
    if (!isPending() || !m_reply)
        return;
    // A redirect is followed and the answer comes from where it leads; one that was not followed
    // is the answer once the load has finished.
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || (isRedirect(status.toInt()) && !loadFinished))
        return;
    m_outcome.kind = NavigationOutcome::Kind::Answered;
    m_outcome.httpStatus = status.toInt();
    m_outcome.reason =
        m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().trimmed();
}

void Navigation::onFinished()
{
    takeStatus(true);
    if (isPending() && m_reply) {
        // No HTTP answer at all.
        m_outcome.kind = NavigationOutcome::Kind::Failed;
        m_outcome.errorText = describeError(m_reply->error(), m_reply->errorString());
    }
    emit finished();
}

HiddenBrowser::HiddenBrowser(QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{ }

Navigation *HiddenBrowser::navigate(const QString &address)
{
    const QUrl url = QUrl::fromEncoded(address.toUtf8(), QUrl::StrictMode);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    // An invalid address still yields a reply, which fails at once with ProtocolUnknownError.
    return new Navigation(m_network->get(request), this);
}

void HiddenBrowser::navigateAndForget(const QString &address)
{
    Navigation *navigation = navigate(address);
    connect(navigation, &Navigation::finished, navigation, &QObject::deleteLater);
}
