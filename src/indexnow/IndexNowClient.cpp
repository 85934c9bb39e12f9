#include "IndexNowClient.h"

#include "HttpFetch.h"
#include "IndexNowKey.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("IndexNowClient", text);
}

// A reason phrase is outside text of any length; the report needs only its gist.
constexpr int kMaxReasonChars = 100;

// A post's own words where they differ from a fetch's: its time limit aborts the reply, and the
// peer is an engine.
QString describeError(QNetworkReply::NetworkError error, const QString &fallback)
{
    switch (error) {
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        return tr("No answer in time");
    case QNetworkReply::RemoteHostClosedError:
        return tr("The engine closed the connection");
    default:
        break;
    }
    const QString words = networkErrorWords(error);
    return words.isEmpty() ? IndexNowClient::plainLine(fallback).left(kMaxReasonChars) : words;
}

// The first `count` characters, never half of a surrogate pair.
QString leftWhole(const QString &text, qsizetype count)
{
    QString part = text.left(count);
    if (!part.isEmpty() && part.back().isHighSurrogate())
        part.chop(1);
    return part;
}

} // namespace

IndexNowPost::IndexNowPost(QNetworkReply *reply, std::chrono::milliseconds deadline,
                           QObject *parent)
    : QObject(parent)
    , m_reply(reply)
    , m_deadlineSpan(deadline)
{
    reply->setParent(this);
    connect(reply, &QNetworkReply::readyRead, this, &IndexNowPost::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &IndexNowPost::onFinished);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        IndexNowAnswer answer;
        answer.kind = IndexNowAnswer::Kind::Failed;
        answer.text =
            tr("Failed: no answer within %1 seconds.")
                .arg(std::chrono::duration_cast<std::chrono::seconds>(m_deadlineSpan).count());
        settle(answer);
    });
    m_deadline.start(deadline);
}

IndexNowPost::~IndexNowPost()
{
    if (m_reply && m_reply->isRunning()) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

void IndexNowPost::abort()
{
    if (!isPending())
        return;
    IndexNowAnswer answer;
    answer.kind = IndexNowAnswer::Kind::Cancelled;
    answer.text = tr("Cancelled before the engine answered.");
    settle(answer);
}

void IndexNowPost::onReadyRead()
{
    if (!m_reply || !isPending())
        return;
    const qsizetype room = IndexNowClient::kMaxAnswerBody - m_body.size();
    if (room > 0)
        m_body.append(m_reply->read(room));
    // Whatever comes after the part that is shown is of no use: the answer is complete enough.
    if (m_body.size() >= IndexNowClient::kMaxAnswerBody && m_reply->bytesAvailable() > 0)
        settleFromReply();
}

void IndexNowPost::onFinished()
{
    if (!isPending() || !m_reply)
        return;
    if (m_reply->bytesAvailable() > 0)
        onReadyRead();
    if (isPending())
        settleFromReply();
}

void IndexNowPost::settleFromReply()
{
    IndexNowAnswer answer;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        answer.kind = IndexNowAnswer::Kind::Answered;
        answer.status = status.toInt();
        const QString reason =
            m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        answer.text = IndexNowClient::answerText(answer.status, reason, m_body);
        answer.retryAfter = m_reply->rawHeader("Retry-After").left(kMaxReasonChars);
    } else {
        answer.kind = IndexNowAnswer::Kind::Failed;
        answer.text =
            tr("Failed: %1.").arg(describeError(m_reply->error(), m_reply->errorString()));
    }
    settle(answer);
}

void IndexNowPost::settle(IndexNowAnswer answer)
{
    if (!isPending())
        return;
    m_answer = std::move(answer);
    m_deadline.stop();
    if (m_reply && m_reply->isRunning()) {
        // The answer is settled; aborting only closes the connection, so its own finished
        // signal (which comes at once) finds nothing pending.
        m_reply->abort();
    }
    emit finished();
}

IndexNowClient::IndexNowClient(QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{ }

void IndexNowClient::setTimeouts(std::chrono::milliseconds transfer,
                                 std::chrono::milliseconds deadline)
{
    m_transferTimeout = transfer;
    m_deadline = deadline;
}

bool IndexNowClient::isOnHost(const QString &url, const QString &host)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty() || !parsed.userInfo().isEmpty())
        return false;
    const QString scheme = parsed.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    return parsed.host(QUrl::FullyEncoded).compare(host, Qt::CaseInsensitive) == 0;
}

IndexNowClient::Body IndexNowClient::buildBody(const QString &host, const QString &key,
                                               const QString &keyLocation, const QStringList &urls)
{
    Body body;
    if (!IndexNowKey::isValid(key)) {
        body.error = tr("The key must be 8 to 128 characters of a-z, A-Z, 0-9 and '-'.");
        return body;
    }
    if (urls.isEmpty() || urls.size() > kMaxUrlsPerPost) {
        body.error = tr("A post holds 1 to %1 URLs.").arg(kMaxUrlsPerPost);
        return body;
    }
    for (const QString &url : urls) {
        if (!isOnHost(url, host)) {
            body.error = tr("%1 is not an http or https address on %2.").arg(url, host);
            return body;
        }
    }
    QJsonObject object;
    object.insert(QLatin1String("host"), host);
    object.insert(QLatin1String("key"), key);
    if (!keyLocation.isEmpty())
        object.insert(QLatin1String("keyLocation"), keyLocation);
    object.insert(QLatin1String("urlList"), QJsonArray::fromStringList(urls));
    body.json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return body;
}

QString IndexNowClient::plainLine(const QString &text)
{
    QString line;
    line.reserve(text.size());
    bool lastWasSpace = true; // drops leading spaces too
    for (const QChar c : text) {
        if (c.isSpace()) {
            if (!lastWasSpace)
                line += QLatin1Char(' ');
            lastWasSpace = true;
            continue;
        }
        // Control characters and format characters (bidi overrides and the like) could make the
        // line show something other than what it holds.
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            continue;
        line += c;
        lastWasSpace = false;
    }
    if (line.endsWith(QLatin1Char(' ')))
        line.chop(1);
    return line;
}

QString IndexNowClient::answerText(int status, const QString &reason, const QByteArray &body)
{
    switch (status) {
    case 200:
        return tr("Received.");
    case 202:
        return tr("Received; the engine has not checked the key yet.");
    case 400:
        return tr("Rejected: bad request.");
    case 403: {
        const QString text = tr("Rejected: the key is not valid (the key file is missing or does "
                                "not hold the key).");
        const QString said =
            leftWhole(plainLine(QString::fromUtf8(body)), kShownBodyChars).trimmed();
        // The engine's own words follow the program's behind a separator, so a reader sees
        // where the one ends and the other begins.
        return said.isEmpty() ? text : text + tr(" The engine said: ") + said;
    }
    case 422:
        return tr("Rejected: the URLs do not belong to the host, or the key does not fit.");
    case 429:
        return tr("Too many requests: try again later.");
    default: {
        const QString words = leftWhole(plainLine(reason), kMaxReasonChars);
        return words.isEmpty() ? tr("Failed: HTTP %1.").arg(status)
                               : tr("Failed: HTTP %1 %2.").arg(status).arg(words);
    }
    }
}

std::chrono::milliseconds IndexNowClient::retryWait(const QByteArray &retryAfter,
                                                    const QDateTime &now)
{
    const QByteArray value = retryAfter.trimmed();
    if (value.isEmpty())
        return kDefaultRetryWait;
    qint64 wait = 0;
    const bool digitsOnly =
        std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digitsOnly) {
        bool ok = false;
        wait = value.toLongLong(&ok);
        if (!ok) // more digits than a number holds: far longer than the most we wait anyway
            wait = kMaxRetryWait.count();
    } else {
        // An HTTP date: "Sun, 06 Nov 1994 08:49:37 GMT", in English whatever the user's
        // language. One in the past means now.
        QDateTime when = QLocale::c().toDateTime(QString::fromLatin1(value),
                                                 QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
        when.setTimeSpec(Qt::UTC);
        if (!when.isValid())
            return kDefaultRetryWait;
        wait = std::max<qint64>(0, now.secsTo(when));
    }
    return std::chrono::seconds(std::min<qint64>(wait, kMaxRetryWait.count()));
}

IndexNowPost *IndexNowClient::post(const QUrl &endpoint, const QByteArray &body)
{
    QNetworkRequest request(endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/json; charset=utf-8"));
    // A redirect would send the URLs and the key to an address nobody chose; it is reported as
    // the answer instead.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(static_cast<int>(m_transferTimeout.count()));
    return new IndexNowPost(m_network->post(request, body), m_deadline, this);
}
