#include "HttpFetch.h"

#include <QCoreApplication>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

// The network stack reads ahead of us by at most this much, so a body that passes its limit is
// stopped before much more than the limit has been held in memory.
constexpr qint64 kReadBufferBytes = 256 * 1024;

QString tr(const char *text)
{
    return QCoreApplication::translate("HttpFetch", text);
}

bool isWebScheme(const QUrl &url)
{
    const QString scheme = url.scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QString formatSize(qint64 bytes)
{
    return QLocale::system().formattedDataSize(bytes, 0);
}

QString formatSeconds(int ms)
{
    if (ms < 1000)
        return tr("%1 ms").arg(ms);
    return tr("%1 s").arg(QLocale::system().toString(ms / 1000.0, 'g', 3));
}

} // namespace

QString networkErrorWords(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return tr("Connection refused");
    case QNetworkReply::HostNotFoundError:
        return tr("Host not found");
    case QNetworkReply::TimeoutError:
        return tr("Connection timed out");
    case QNetworkReply::RemoteHostClosedError:
        return tr("The server closed the connection");
    case QNetworkReply::SslHandshakeFailedError:
        return tr("Secure connection failed");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return tr("The network is down");
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return tr("The proxy failed");
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
        return tr("Not a web address");
    case QNetworkReply::ProtocolFailure:
        return tr("The server's answer is not valid HTTP");
    default:
        return QString();
    }
}

QString toPlainLine(QByteArrayView text, int maxChars)
{
    const QString decoded = QString::fromUtf8(text);
    QString line;
    line.reserve(qMin<qsizetype>(decoded.size(), maxChars + 1));
    bool lastWasSpace = true; // drops leading spaces
    for (qsizetype i = 0; i < decoded.size() && line.size() <= maxChars; ++i) {
        const QChar c = decoded.at(i);
        // Control and format characters (including the ones that turn text right to left) could
        // break a report's lines or make it read other than it is.
        const bool blank = c.isSpace() || c.category() == QChar::Other_Control
            || c.category() == QChar::Other_Format;
        if (blank) {
            if (!lastWasSpace)
                line.append(QLatin1Char(' '));
            lastWasSpace = true;
        } else {
            line.append(c);
            lastWasSpace = false;
        }
    }
    if (line.size() > maxChars) {
        line.truncate(maxChars);
        if (!line.isEmpty() && line.back().isHighSurrogate())
            line.chop(1);
        line = line.trimmed() + QChar(0x2026);
    }
    return line.trimmed();
}

QString HttpFetch::Result::describe() const
{
    if (outcome == Outcome::Answered)
        return reason.isEmpty() ? QStringLiteral("HTTP %1").arg(httpStatus)
                                : QStringLiteral("HTTP %1 %2").arg(httpStatus).arg(reason);
    return errorText;
}

HttpFetch::HttpFetch(QNetworkAccessManager *network, QObject *parent)
    : QObject(parent)
    , m_network(network ? network : new QNetworkAccessManager(this))
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        finish(Outcome::TimedOut, tr("No answer within %1").arg(formatSeconds(m_limits.timeoutMs)));
    });
}

HttpFetch::~HttpFetch()
{
    dropReply();
}

void HttpFetch::start(const QUrl &url, const Limits &limits)
{
    dropReply();
    m_limits = limits;
    m_result = Result();
    m_result.requestedUrl = url;
    m_result.finalUrl = url;
    const quint64 generation = ++m_generation;
    if (!url.isValid() || !isWebScheme(url) || url.host().isEmpty()) {
        // Reported from the event loop like every other outcome, so the caller may connect to
        // finished() after start().
        QMetaObject::invokeMethod(
            this,
            [this, generation] {
                if (generation == m_generation)
                    finish(Outcome::BadAddress, tr("Not an http or https address"));
            },
            Qt::QueuedConnection);
        return;
    }
    m_deadline.start(qMax(0, limits.timeoutMs));
    request(url);
}

void HttpFetch::abort()
{
    finish(Outcome::Cancelled, tr("Cancelled"));
}

void HttpFetch::request(const QUrl &url)
{
    m_result.finalUrl = url;
    m_result.httpStatus = 0;
    m_result.reason.clear();
    m_isRedirect = false;
    m_redirectTarget.clear();
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // Asking for the body as it is keeps the size limit on the bytes that really arrive: the
    // network stack would otherwise unpack a compressed answer before the limit saw it.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Quorvel"));
    QNetworkReply *reply = m_network->get(request);
    reply->setReadBufferSize(kReadBufferBytes);
    m_reply = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, &HttpFetch::onMetaData);
    connect(reply, &QNetworkReply::readyRead, this, &HttpFetch::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &HttpFetch::onReplyFinished);
}

void HttpFetch::onMetaData()
{
    if (!m_reply)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray location = m_reply->rawHeader("Location");
    m_isRedirect = isRedirect(status) && !location.isEmpty();
    if (m_isRedirect) {
        m_redirectTarget = m_reply->url().resolved(QUrl::fromEncoded(location));
        return;
    }
    // Known before the body comes, so a sink can tell an error page from the file it wants.
    m_result.httpStatus = status;
    m_result.reason = toPlainLine(
        m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray(), 80);
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > m_limits.maxBodyBytes) {
        finish(Outcome::TooLarge, tr("Larger than %1").arg(formatSize(m_limits.maxBodyBytes)));
    }
}

void HttpFetch::onReadyRead()
{
    if (!m_reply)
        return;
    if (m_isRedirect) {
        // The body of a redirect is not wanted; it still may not grow without bound.
        m_reply->skip(m_reply->bytesAvailable());
        return;
    }
    const QByteArray data = m_reply->readAll();
    m_result.bodyBytes += data.size();
    if (m_result.bodyBytes > m_limits.maxBodyBytes) {
        if (!m_sink) {
            const qint64 room = m_limits.maxBodyBytes - m_result.body.size();
            m_result.body.append(data.left(room));
        }
        finish(Outcome::TooLarge, tr("Larger than %1").arg(formatSize(m_limits.maxBodyBytes)));
        return;
    }
    if (!m_sink) {
        m_result.body.append(data);
        return;
    }
    if (!m_sink(data))
        finish(Outcome::StoppedByReader, tr("Stopped"));
}

void HttpFetch::onReplyFinished()
{
    if (!m_reply)
        return;
    if (m_isRedirect) {
        const QUrl target = m_redirectTarget;
        if (!target.isValid() || !isWebScheme(target)) {
            m_result.finalUrl = target;
            finish(Outcome::RedirectRefused,
                   tr("Redirected to %1, which is not an http or https address")
                       .arg(toPlainLine(target.toEncoded())));
            return;
        }
        if (m_limits.stayOnHost
            && target.host().compare(m_reply->url().host(), Qt::CaseInsensitive) != 0) {
            m_result.finalUrl = target;
            finish(Outcome::RedirectedAway,
                   tr("Redirected to another host: %1").arg(toPlainLine(target.toEncoded())));
            return;
        }
        if (m_result.redirects >= m_limits.maxRedirects) {
            finish(Outcome::TooManyRedirects,
                   tr("More than %1 redirects").arg(m_limits.maxRedirects));
            return;
        }
        ++m_result.redirects;
        dropReply();
        request(target);
        return;
    }
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        const QString words = networkErrorWords(m_reply->error());
        finish(Outcome::NetworkError, words.isEmpty() ? tr("Network error") : words);
        return;
    }
    onReadyRead(); // whatever came with the end of the answer
    if (m_result.outcome != Outcome::Running)
        return;
    m_result.httpStatus = status.toInt();
    m_result.reason = toPlainLine(
        m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray(), 80);
    finish(Outcome::Answered);
}

void HttpFetch::finish(Outcome outcome, const QString &errorText)
{
    if (m_result.outcome != Outcome::Running)
        return;
    m_result.outcome = outcome;
    m_result.errorText = errorText;
    m_deadline.stop();
    dropReply();
    emit finished();
}

void HttpFetch::dropReply()
{
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->disconnect(this);
    // An answer with an error status already counts as failed inside Qt, which warns when it is
    // failed a second time; deleting it ends the transfer just the same.
    if (reply->isRunning() && reply->error() == QNetworkReply::NoError)
        reply->abort();
    reply->deleteLater();
}
