#include "IndexNowClient.h"

#include "IndexNowKey.h"
#include "net/HttpClient.h"
#include "sitemaps/UrlCleaner.h"
#include "text/PlainLine.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <algorithm>

namespace {

// A reason phrase is outside text of any length; the report needs only its gist.
constexpr int kMaxReasonChars = 100;

// A host name QUrl takes as it is written: labels of lower-case letters, digits and inner
// hyphens, none in the "xn--" form (whose letters QUrl checks), and no number that QUrl would
// read as an IPv4 address in another form ("127.1", "0x7f.0.0.1"): a last label that starts
// with a digit is taken only in a plain dotted quad.
bool isPlainHostName(QStringView host)
{
    if (host.isEmpty() || host.size() > 253)
        return false;
    qsizetype labels = 0;
    bool numeric = true; // every label so far is a decimal number of 0 to 255, no leading zero
    for (const QStringView label : host.tokenize(u'.')) {
        ++labels;
        if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-'
            || (label.size() >= 4 && label[2] == u'-' && label[3] == u'-'))
            return false;
        bool digits = true;
        for (const QChar c : label) {
            const char16_t u = c.unicode();
            const bool digit = u >= u'0' && u <= u'9';
            if (!digit && !(u >= u'a' && u <= u'z') && u != u'-')
                return false;
            digits = digits && digit;
        }
        numeric = numeric && digits && label.size() <= 3 && (label.size() == 1 || label[0] != u'0')
            && label.toInt() <= 255;
    }
    const QStringView last = host.sliced(host.lastIndexOf(u'.') + 1);
    const bool lastStartsWithDigit = last.front().isDigit();
    return !lastStartsWithDigit || (numeric && labels == 4);
}

} // namespace

IndexNowPost::IndexNowPost(HttpClient *client, HttpRequest request,
                           std::chrono::milliseconds deadline, QObject *parent)
    : QObject(parent)
    , m_transfer(client)
    , m_deadlineSpan(deadline)
{
    connect(&m_transfer, &HttpTransfer::finished, this, &IndexNowPost::onFinished);
    request.timeoutMs = int(deadline.count());
    m_transfer.start(request);
}

IndexNowPost::~IndexNowPost() = default;

void IndexNowPost::abort()
{
    if (!isPending())
        return;
    m_transfer.abort();
}

void IndexNowPost::onFinished()
{
    const HttpOutcome &outcome = m_transfer.outcome();
    IndexNowAnswer answer;
    using Kind = HttpOutcome::Kind;
    switch (outcome.kind) {
    case Kind::Answered:
        answer.kind = IndexNowAnswer::Kind::Answered;
        answer.status = outcome.httpStatus;
        answer.text = IndexNowClient::answerText(
            answer.status, QString::fromUtf8(outcome.reasonBytes), outcome.body);
        answer.retryAfter = outcome.header("Retry-After").left(kMaxReasonChars);
        break;
    case Kind::Cancelled:
        answer.kind = IndexNowAnswer::Kind::Cancelled;
        answer.text = tr("Cancelled before the engine answered.");
        break;
    case Kind::TimedOut:
        answer.kind = IndexNowAnswer::Kind::Failed;
        answer.text =
            tr("Failed: no answer within %1 seconds.")
                .arg(std::chrono::duration_cast<std::chrono::seconds>(m_deadlineSpan).count());
        break;
    default:
        answer.kind = IndexNowAnswer::Kind::Failed;
        answer.text = tr("Failed: %1.").arg(outcome.errorText);
        break;
    }
    settle(std::move(answer));
}

void IndexNowPost::settle(IndexNowAnswer answer)
{
    if (!isPending())
        return;
    m_answer = std::move(answer);
    emit finished();
}

IndexNowClient::IndexNowClient(QObject *parent)
    : QObject(parent)
    , m_network(new HttpClient(this))
{ }

IndexNowClient::IndexNowClient(HttpClient *client, QObject *parent)
    : QObject(parent)
    , m_network(client)
{ }

void IndexNowClient::setTimeouts(std::chrono::milliseconds transfer,
                                 std::chrono::milliseconds deadline)
{
    m_transferTimeout = transfer;
    m_deadline = deadline;
}

bool IndexNowClient::isOnHost(const QString &url, const QString &host)
{
    return HostCheck(host)(url);
}

bool IndexNowClient::isOnHost(QByteArrayView url, const QString &host)
{
    return HostCheck(host)(url);
}

IndexNowClient::HostCheck::HostCheck(const QString &host)
    : m_host(host)
{
    if (isPlainHostName(host))
        m_hostBytes = host.toLatin1();
}

qsizetype IndexNowClient::HostCheck::plainPrefix(QByteArrayView url) const
{
    if (m_hostBytes.isEmpty())
        return -1;
    qsizetype at = 0;
    if (url.startsWith("https://"))
        at = 8;
    else if (url.startsWith("http://"))
        at = 7;
    else
        return -1;
    if (url.size() - at <= m_hostBytes.size() || url.sliced(at).first(m_hostBytes.size()) != m_hostBytes)
        return -1;
    at += m_hostBytes.size();
    if (url[at] != ':')
        return at;
    // A port as QUrl writes it back: 1 to 65535 in decimal, no leading zero. Any other form is
    // left to QUrl.
    const qsizetype first = at + 1;
    qsizetype end = first;
    int port = 0;
    while (end < url.size() && end - first < 5 && url[end] >= '0' && url[end] <= '9')
        port = port * 10 + (url[end++] - '0');
    if (end == first || url[first] == '0' || port > 65535)
        return -1;
    return end;
}

bool IndexNowClient::HostCheck::operator()(QByteArrayView url) const
{
    // A plain host name is ASCII: its characters are its bytes.
    if (const qsizetype at = plainPrefix(url);
        at >= 0 && at < url.size() && url[at] == '/' && isPlainUrlText(url.sliced(at)))
        return true;
    return byParsing(utf8Text(url));
}

bool IndexNowClient::HostCheck::operator()(const QString &url) const
{
    // Only a URL of plain characters can take the shortcut, and those are their own Latin-1.
    if (!m_hostBytes.isEmpty() && url.size() <= 4096 && isPlainUrlText(QStringView(url))) {
        const QByteArray bytes = url.toLatin1();
        if (const qsizetype at = plainPrefix(bytes); at >= 0 && at < bytes.size() && bytes[at] == '/')
            return true;
    }
    return byParsing(url);
}

bool IndexNowClient::HostCheck::byParsing(const QString &url) const
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty() || !parsed.userInfo().isEmpty())
        return false;
    const QString scheme = parsed.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    return parsed.host(QUrl::FullyEncoded).compare(m_host, Qt::CaseInsensitive) == 0;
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
    const HostCheck onHost(host);
    for (const QString &url : urls) {
        if (!onHost(url)) {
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
        // Line breaks in the engine's words read as spaces; the text is cut without a mark, as
        // the engine's words end the line.
        const QString said = plainLine(body, kShownBodyChars, PlainControls::BreaksSpaced, {});
        // The engine's own words follow the program's behind a separator, so a reader sees
        // where the one ends and the other begins.
        return said.isEmpty() ? text : text + tr(" The engine said: ") + said;
    }
    case 422:
        return tr("Rejected: the URLs do not belong to the host, or the key does not fit.");
    case 429:
        return tr("Too many requests: try again later.");
    default: {
        const QString words = plainLine(reason, kMaxReasonChars, PlainControls::BreaksSpaced, {});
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
    HttpRequest request;
    request.method = HttpRequest::Method::Post;
    request.url = endpoint;
    request.headers = { QByteArrayLiteral("Content-Type: application/json; charset=utf-8") };
    request.body = body;
    // A redirect would send the URLs and the key to an address nobody chose; it is reported as
    // the answer instead.
    request.maxRedirects = 0;
    request.idleTimeoutMs = int(m_transferTimeout.count());
    // The answer's status decides; only a 403's body is shown, and only its start.
    request.bodyUse = HttpRequest::BodyUse::KeepStart;
    request.maxBodyBytes = kMaxAnswerBody;
    request.bodyWanted = [](int status) {
        return status == 403;
    };
    return new IndexNowPost(m_network, request, m_deadline, this);
}
