#include "HttpTransfer.h"

#include "CurlLibrary.h"
#include "HttpClient.h"
#include "IpAddress.h"
#include "text/PlainLine.h"

#include <QCoreApplication>
#include <QLocale>

#include <openssl/x509_vfy.h>

#include <string>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("HttpTransfer", text);
}

// A status line is a few dozen bytes ("HTTP/1.1 200 OK"); a server still sending one after this
// much is not answering.
constexpr qsizetype kStatusLineBytes = 8 * 1024;

// Header lines in one answer; the usual server limit for a request's header fields.
constexpr int kHeaderLines = 100;

// Interim answers (100 Continue, 103 Early Hints) before the final one. A GET without a body has
// no use for even one; a few are tolerated, an endless stream is not.
constexpr int kInterimAnswers = 10;

// A reason phrase is outside text of any length; the outcome keeps its gist.
constexpr int kReasonChars = 80;

const QString kHttp = QStringLiteral("http");
const QString kHttps = QStringLiteral("https");

bool isWebScheme(const QString &scheme)
{
    return scheme == kHttp || scheme == kHttps;
}

// Reads "HTTP/1.1 200 OK" (or "HTTP/2 200" on a connection that speaks it). As browsers do, any
// HTTP/1 version, a missing reason and more than one space between the parts are taken; the
// reason is kept as it was sent, byte for byte.
bool parseStatusLine(const QByteArray &line, bool secure, int &status, QByteArray &reason)
{
    const auto isDigit = [](char c) {
        return c >= '0' && c <= '9';
    };
    const auto isBlank = [](char c) {
        return c == ' ' || c == '\t';
    };
    const qsizetype size = line.size();
    qsizetype at = 0;
    if (line.left(7).compare("HTTP/1.", Qt::CaseInsensitive) == 0) {
        at = 7;
        while (at < size && isDigit(line[at]))
            ++at;
        if (at == 7)
            return false;
    } else if (secure && (line.startsWith("HTTP/2") || line.startsWith("HTTP/3"))) {
        // curl writes the status line so when TLS agreed on that version; a plain connection
        // never asks for it.
        at = 6;
    } else {
        return false;
    }
    if (at == size || !isBlank(line[at]))
        return false;
    while (at < size && isBlank(line[at]))
        ++at;
    if (size - at < 3 || !isDigit(line[at]) || !isDigit(line[at + 1]) || !isDigit(line[at + 2]))
        return false;
    status = (line[at] - '0') * 100 + (line[at + 1] - '0') * 10 + (line[at + 2] - '0');
    at += 3;
    if (at < size && !isBlank(line[at]))
        return false;
    reason = at < size ? line.mid(at + 1) : QByteArray();
    return true;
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

QByteArray environment(const char *name)
{
    return qgetenv(name).trimmed();
}

// Whether `host` is in a no_proxy list, read as curl reads it: "*" is every host; an entry is a
// host name (which also covers the names under it, with or without a leading dot) or an address,
// with an optional /bits for a range.
bool isExempt(const QString &host, const QByteArray &list)
{
    if (list == "*")
        return true;
    const auto address = IpAddress::parse(host);
    for (QByteArray entry : list.split(',')) {
        entry = entry.trimmed();
        if (entry.isEmpty())
            continue;
        if (address) {
            const QString text = QString::fromLatin1(entry);
            if (text.contains(QLatin1Char('/'))) {
                const auto range = IpRange::parse(text);
                if (range && range->contains(*address))
                    return true;
            } else if (const auto named = IpAddress::parse(text);
                       named && address->isSame(*named)) {
                return true;
            }
            continue;
        }
        QString name = QString::fromLatin1(entry).toLower();
        if (name.startsWith(QLatin1Char('.')))
            name.remove(0, 1);
        if (name.endsWith(QLatin1Char('.')))
            name.chop(1);
        if (host == name || host.endsWith(QLatin1Char('.') + name))
            return true;
    }
    return false;
}

// The proxy curl takes for `url` from the environment, as "host:port"; empty when it goes
// direct. Used for words only: curl chooses by the same variables.
QString proxyFor(const QUrl &url)
{
    const QString host = url.host(QUrl::FullyEncoded).toLower();
    QByteArray exempt = environment("no_proxy");
    if (exempt.isEmpty())
        exempt = environment("NO_PROXY");
    if (isExempt(host, exempt))
        return {};
    QByteArray proxy;
    // curl reads only the lower-case http_proxy: a CGI script's environment holds HTTP_PROXY
    // from a request's "Proxy:" header, which a stranger chooses.
    if (url.scheme() == kHttp) {
        proxy = environment("http_proxy");
    } else {
        proxy = environment("https_proxy");
        if (proxy.isEmpty())
            proxy = environment("HTTPS_PROXY");
    }
    if (proxy.isEmpty())
        proxy = environment("all_proxy");
    if (proxy.isEmpty())
        proxy = environment("ALL_PROXY");
    if (proxy.isEmpty())
        return {};
    QUrl parsed = QUrl::fromEncoded(proxy.contains("://") ? proxy : "http://" + proxy);
    if (parsed.host().isEmpty())
        return plainLine(proxy, 100);
    const int defaultPort = parsed.scheme() == kHttps ? 443 : 1080;
    return QStringLiteral("%1:%2")
        .arg(parsed.host(QUrl::FullyEncoded))
        .arg(parsed.port(defaultPort));
}

// The one table of words for an exchange that ended without an answer to use.
QString failureWords(CURL *easy, CURLcode code, const QUrl &url, bool sawHead)
{
    const QString proxy = proxyFor(url);
    long connectCode = 0;
    curl().easyGetinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return tr("Host not found");
    case CURLE_COULDNT_RESOLVE_PROXY:
        return tr("The proxy %1 was not found").arg(proxy);
    case CURLE_COULDNT_CONNECT:
        if (connectCode != 0)
            return tr("The proxy %1 refused to connect to %2 (HTTP %3)")
                .arg(proxy, url.host(QUrl::FullyEncoded))
                .arg(connectCode);
        return proxy.isEmpty() ? tr("Connection refused")
                               : tr("The proxy %1 refused the connection").arg(proxy);
    case CURLE_OPERATION_TIMEDOUT:
        return tr("Connection timed out");
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        if (!proxy.isEmpty() && !sawHead && connectCode == 0 && code != CURLE_GOT_NOTHING)
            return tr("The proxy %1 closed the connection").arg(proxy);
        return tr("The server closed the connection");
    case CURLE_PARTIAL_FILE:
        return tr("The server closed the connection before the end of its answer");
    case CURLE_PEER_FAILED_VERIFICATION: {
        long verify = X509_V_OK;
        curl().easyGetinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verify);
        switch (verify) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return tr("Secure connection failed: the server's certificate has expired");
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return tr("Secure connection failed: the server's certificate is not valid yet");
        case X509_V_OK:
        case X509_V_ERR_UNSPECIFIED: // curl's own mark when the chain was good but the name not
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return tr("Secure connection failed: the server's certificate is for another name");
        default:
            return tr("Secure connection failed: the server's certificate is not signed by a "
                      "trusted authority");
        }
    }
    case CURLE_SSL_CONNECT_ERROR:
        return tr("Secure connection failed (the server does not speak TLS as expected)");
    case CURLE_SSL_CACERT_BADFILE:
        return tr("Secure connection failed: the certificate authorities could not be read");
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
        return tr("Not an HTTP answer");
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
        return tr("The server's answer is not valid HTTP");
    case CURLE_BAD_CONTENT_ENCODING:
        return tr("The answer's compression is damaged");
    case CURLE_OUT_OF_MEMORY:
        // curl holds one header line of at most 100 KiB; an endless one ends there.
        return sawHead
            ? tr("The headers are longer than %1 KiB").arg(HttpRequest::kHeadBytes / 1024)
            : tr("The status line is longer than %1 KiB").arg(kStatusLineBytes / 1024);
    default:
        return tr("Network error (%1)").arg(QString::fromLatin1(curl().easyStrerror(code)));
    }
}

} // namespace

bool isFollowedRedirect(int status)
{
    // 305 is taken as a plain redirect, as browsers do; the proxy it names is never used.
    return status == 301 || status == 302 || status == 303 || status == 305 || status == 307
        || status == 308;
}

// curl's callbacks, with the exact types curl calls them with.
struct CurlGlue
{
    static size_t onHeader(char *data, size_t size, size_t count, void *transfer)
    {
        return static_cast<HttpTransfer *>(transfer)->takeHeader(data, size * count);
    }

    static size_t onBody(char *data, size_t size, size_t count, void *transfer)
    {
        return static_cast<HttpTransfer *>(transfer)->takeBody(data, size * count);
    }
};

HttpTransfer::HttpTransfer(HttpClient *client, QObject *parent)
    : QObject(parent)
    , m_client(client ? client : new HttpClient(this))
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        finish(HttpOutcome::Kind::TimedOut,
               tr("No answer within %1").arg(formatSeconds(m_request.timeoutMs)));
    });
}

HttpTransfer::~HttpTransfer()
{
    dropHandle();
}

void HttpTransfer::start(const HttpRequest &request)
{
    dropHandle();
    m_deadline.stop();
    m_request = request;
    m_outcome = HttpOutcome();
    m_outcome.requestedUrl = request.url;
    m_outcome.finalUrl = request.url;
    m_interimAnswers = 0;
    m_stop = HttpOutcome::Kind::Running;
    m_stopText.clear();
    const quint64 generation = ++m_generation;
    const QUrl &url = request.url;
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || !isWebScheme(scheme) || url.host().isEmpty() || !m_client) {
        // Reported from the event loop like every other outcome, so the caller may connect to
        // finished() after start().
        QMetaObject::invokeMethod(
            this,
            [this, generation] {
                if (generation == m_generation)
                    finish(HttpOutcome::Kind::BadAddress, tr("Not a web address"));
            },
            Qt::QueuedConnection);
        return;
    }
    m_startedSecure = scheme == kHttps;
    m_deadline.start(std::max(0, request.timeoutMs));
    if (!open(url))
        finish(HttpOutcome::Kind::NetworkError, tr("The network library could not start"));
}

void HttpTransfer::abort()
{
    if (m_generation == 0)
        return;
    finish(HttpOutcome::Kind::Cancelled, tr("Cancelled"));
}

// One hop: a handle of its own, so nothing of the previous answer is carried over.
bool HttpTransfer::open(const QUrl &url)
{
    m_url = url;
    m_outcome.finalUrl = url;
    m_outcome.httpStatus = 0;
    m_outcome.reason.clear();
    m_outcome.reasonBytes.clear();
    m_outcome.headers.clear();
    m_redirectPending = false;
    m_inHead = false;
    m_sawHead = false;
    m_prelude.clear();
    m_curlError[0] = '\0';

    if (!m_client->ensureStarted())
        return false;
    CURL *easy = curl().easyInit();
    if (!easy)
        return false;
    m_easy = easy;
    // The address as QUrl encodes it, and not normalised again: an engine's address is sent
    // exactly as it was built, dot segments and all.
    const QByteArray address = url.toEncoded(QUrl::RemoveFragment);
    curl().easySetopt(easy, CURLOPT_URL, address.constData());
    curl().easySetopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl().easySetopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl().easySetopt(easy, CURLOPT_FOLLOWLOCATION, 0L); // followed here, hop by hop
    // curl must never raise a signal in a program with a window, nor print anything.
    curl().easySetopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl().easySetopt(easy, CURLOPT_VERBOSE, 0L);
    curl().easySetopt(easy, CURLOPT_ERRORBUFFER, m_curlError);
    curl().easySetopt(easy, CURLOPT_PRIVATE, this);
    curl().easySetopt(easy, CURLOPT_USERAGENT, HttpClient::userAgent().constData());
    curl().easySetopt(easy, CURLOPT_HEADERFUNCTION, &CurlGlue::onHeader);
    curl().easySetopt(easy, CURLOPT_HEADERDATA, this);
    curl().easySetopt(easy, CURLOPT_WRITEFUNCTION, &CurlGlue::onBody);
    curl().easySetopt(easy, CURLOPT_WRITEDATA, this);
    // A server that sends no status line is not refused by curl but handed over as it is, so
    // that the checks below word it the same way whatever it sent.
    curl().easySetopt(easy, CURLOPT_HTTP09_ALLOWED, 1L);
    // A proxy's answer to CONNECT is not the site's answer.
    curl().easySetopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl().easySetopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl().easySetopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_client->authorityFile().isEmpty())
        curl().easySetopt(easy, CURLOPT_CAINFO,
                          m_client->authorityFile().toLocal8Bit().constData());
    if (m_request.idleTimeoutMs > 0) {
        curl().easySetopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl().easySetopt(easy, CURLOPT_LOW_SPEED_TIME,
                          long((m_request.idleTimeoutMs + 999) / 1000));
    }
    if (m_request.acceptCompressed)
        curl().easySetopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    if (m_request.bodyUse == HttpRequest::BodyUse::HangUpAtStatus)
        curl().easySetopt(easy, CURLOPT_FORBID_REUSE, 1L);

    curl_slist *headers = nullptr;
    for (const QByteArray &line : std::as_const(m_request.headers))
        headers = curl().slistAppend(headers, line.constData());
    switch (m_request.method) {
    case HttpRequest::Method::Get:
        curl().easySetopt(easy, CURLOPT_HTTPGET, 1L);
        break;
    case HttpRequest::Method::Put:
        curl().easySetopt(easy, CURLOPT_CUSTOMREQUEST, "PUT");
        [[fallthrough]];
    case HttpRequest::Method::Post:
        curl().easySetopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_request.body.size()));
        curl().easySetopt(easy, CURLOPT_COPYPOSTFIELDS, m_request.body.constData());
        // The body goes at once; waiting for "100 Continue" only slows a small post.
        headers = curl().slistAppend(headers, "Expect:");
        break;
    case HttpRequest::Method::Delete:
        curl().easySetopt(easy, CURLOPT_CUSTOMREQUEST, "DELETE");
        break;
    }
    m_headerList = headers;
    curl().easySetopt(easy, CURLOPT_HTTPHEADER, headers);
    m_client->add(this);
    return true;
}

size_t HttpTransfer::takeHeader(const char *data, size_t size)
{
    if (m_stop != HttpOutcome::Kind::Running || m_redirectPending)
        return 0;
    QByteArray line(data, qsizetype(size));
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    if (!m_inHead) {
        m_sawHead = true;
        // Empty lines before a status line are passed over, as browsers do.
        if (line.isEmpty())
            return size;
        if (line.size() > kStatusLineBytes)
            return stopWith(
                HttpOutcome::Kind::NetworkError,
                tr("The status line is longer than %1 KiB").arg(kStatusLineBytes / 1024));
        if (!takeStatusLine(line))
            return stopWith(HttpOutcome::Kind::NetworkError, tr("Not an HTTP answer"));
        return size;
    }
    if (line.isEmpty())
        return endOfHead() ? size : 0;
    m_headBytes += line.size() + 1;
    if (m_headBytes > m_request.maxHeadBytes)
        return stopWith(
            HttpOutcome::Kind::NetworkError,
            tr("The headers are longer than %1 KiB").arg(m_request.maxHeadBytes / 1024));
    if (++m_headerLines > kHeaderLines)
        return stopWith(HttpOutcome::Kind::NetworkError,
                        tr("More than %1 header lines").arg(kHeaderLines));
    // A line without a colon, or one that continues the line before (it starts with a blank), is
    // passed over as browsers do.
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0 || line.front() == ' ' || line.front() == '\t')
        return size;
    const QByteArray name = line.left(colon).trimmed();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (!m_hasLocation && name.compare("Location", Qt::CaseInsensitive) == 0) {
        m_location = value;
        m_hasLocation = true;
    }
    m_fields.append({ name, value });
    return size;
}

bool HttpTransfer::takeStatusLine(const QByteArray &line)
{
    if (!parseStatusLine(line, m_url.scheme() == kHttps, m_status, m_reason))
        return false;
    m_inHead = true;
    m_headBytes = 0;
    m_headerLines = 0;
    m_location.clear();
    m_hasLocation = false;
    m_fields.clear();
    return true;
}

// The head of an answer is in. An interim answer is passed over, a redirect followed on a new
// handle; any other status is the final answer, known before its body.
bool HttpTransfer::endOfHead()
{
    m_inHead = false;
    if (m_status >= 100 && m_status <= 199) {
        if (++m_interimAnswers > kInterimAnswers) {
            stopWith(HttpOutcome::Kind::NetworkError,
                     tr("More than %1 interim answers (1xx)").arg(kInterimAnswers));
            return false;
        }
        return true;
    }
    m_outcome.httpStatus = m_status;
    m_outcome.reasonBytes = m_reason;
    m_outcome.reason = plainLine(m_reason, kReasonChars);
    m_outcome.headers = m_fields;
    if (m_request.maxRedirects > 0 && isFollowedRedirect(m_status)) {
        // Its body is not wanted: the next hop starts once curl lets go of this one.
        m_redirectPending = true;
        return false;
    }
    if (m_request.bodyUse == HttpRequest::BodyUse::HangUpAtStatus
        || (m_request.bodyWanted && !m_request.bodyWanted(m_status))) {
        stopWith(HttpOutcome::Kind::Answered);
        return false;
    }
    if (m_request.bodyUse != HttpRequest::BodyUse::KeepStart) {
        bool known = false;
        const qint64 length = m_outcome.header("Content-Length").toLongLong(&known);
        // A declared length over the limit is refused before its body comes (curl undoes gzip
        // later, so only an unpacked answer is judged by it).
        if (known && length > m_request.maxBodyBytes
            && m_outcome.header("Content-Encoding").isEmpty()) {
            stopWith(HttpOutcome::Kind::TooLarge,
                     tr("Larger than %1").arg(formatSize(m_request.maxBodyBytes)));
            return false;
        }
    }
    return true;
}

size_t HttpTransfer::takeBody(const char *data, size_t size)
{
    if (m_stop != HttpOutcome::Kind::Running || m_redirectPending)
        return 0;
    if (!m_sawHead) {
        // No status line came: what the server sent is looked at as the start of an answer.
        // Empty lines may come first (they count against the status line's limit); anything
        // else is not HTTP.
        m_prelude.append(data, qsizetype(size));
        qsizetype at = 0;
        while (at < m_prelude.size() && (m_prelude[at] == '\r' || m_prelude[at] == '\n'))
            ++at;
        if (at < m_prelude.size())
            return stopWith(HttpOutcome::Kind::NetworkError, tr("Not an HTTP answer"));
        if (m_prelude.size() > kStatusLineBytes)
            return stopWith(
                HttpOutcome::Kind::NetworkError,
                tr("The status line is longer than %1 KiB").arg(kStatusLineBytes / 1024));
        return size;
    }
    const QByteArrayView piece(data, qsizetype(size));
    m_outcome.bodyBytes += piece.size();
    const bool over = m_outcome.bodyBytes > m_request.maxBodyBytes;
    switch (m_request.bodyUse) {
    case HttpRequest::BodyUse::Keep:
        if (over) {
            m_outcome.body.append(piece.first(
                std::min(piece.size(), m_request.maxBodyBytes - m_outcome.body.size())));
            return stopWith(HttpOutcome::Kind::TooLarge,
                            tr("Larger than %1").arg(formatSize(m_request.maxBodyBytes)));
        }
        m_outcome.body.append(piece);
        return size;
    case HttpRequest::BodyUse::KeepStart:
        m_outcome.body.append(
            piece.first(std::min(piece.size(), m_request.maxBodyBytes - m_outcome.body.size())));
        // What comes after the part that is kept is of no use: the answer is complete enough.
        return over ? stopWith(HttpOutcome::Kind::Answered) : size;
    case HttpRequest::BodyUse::Sink:
        if (over)
            return stopWith(HttpOutcome::Kind::TooLarge,
                            tr("Larger than %1").arg(formatSize(m_request.maxBodyBytes)));
        if (m_request.sink && !m_request.sink(piece))
            return stopWith(HttpOutcome::Kind::StoppedByReader, tr("Stopped"));
        return size;
    case HttpRequest::BodyUse::HangUpAtStatus:
        return stopWith(HttpOutcome::Kind::Answered);
    }
    return 0;
}

size_t HttpTransfer::stopWith(HttpOutcome::Kind kind, const QString &errorText)
{
    if (m_stop == HttpOutcome::Kind::Running) {
        m_stop = kind;
        m_stopText = errorText;
    }
    return 0; // fewer bytes taken than given: curl ends the transfer
}

void HttpTransfer::onDone(int curlCode)
{
    const auto code = CURLcode(curlCode);
    if (m_stop != HttpOutcome::Kind::Running) {
        finish(m_stop, m_stopText);
        return;
    }
    if (m_redirectPending) {
        dropHandle();
        followRedirect();
        return;
    }
    if (code == CURLE_OK) {
        if (!m_sawHead)
            finish(HttpOutcome::Kind::NetworkError, tr("Not an HTTP answer"));
        else
            finish(HttpOutcome::Kind::Answered);
        return;
    }
    if (m_inHead && m_request.bodyUse == HttpRequest::BodyUse::HangUpAtStatus && m_status >= 200
        && !isFollowedRedirect(m_status)) {
        // A header line curl would not take (one without a colon, say) comes after a final
        // status; a browser passes such a line over, and only the status is wanted here.
        m_outcome.httpStatus = m_status;
        m_outcome.reasonBytes = m_reason;
        m_outcome.reason = plainLine(m_reason, kReasonChars);
        finish(HttpOutcome::Kind::Answered);
        return;
    }
    finish(HttpOutcome::Kind::NetworkError, failureWords(m_easy, code, m_url, m_sawHead));
}

void HttpTransfer::followRedirect()
{
    using Kind = HttpOutcome::Kind;
    const QString answer =
        QStringLiteral("HTTP %1 %2").arg(m_status).arg(QString::fromLatin1(m_reason)).trimmed();
    if (!m_hasLocation || m_location.isEmpty()) {
        finish(Kind::RedirectRefused, tr("%1 without a Location").arg(plainLine(answer, 100)));
        return;
    }
    const QUrl target = m_url.resolved(QUrl::fromEncoded(m_location, QUrl::TolerantMode));
    const QString scheme = target.scheme().toLower();
    if (!target.isValid() || scheme.isEmpty()) {
        finish(Kind::RedirectRefused,
               tr("%1 to an address that is not valid").arg(plainLine(answer, 100)));
        return;
    }
    const QString shownTarget = plainLine(target.toEncoded(), 200);
    if (!isWebScheme(scheme)) {
        m_outcome.finalUrl = target;
        finish(Kind::RedirectRefused,
               tr("Redirect to %1: refused").arg(plainLine(target.scheme(), 20)));
        return;
    }
    if (target.host().isEmpty()) {
        finish(Kind::RedirectRefused,
               tr("%1 to an address that is not valid").arg(plainLine(answer, 100)));
        return;
    }
    // What started on https stays there: a plain copy, or another port that may be another
    // program, could be anybody's.
    if (m_startedSecure) {
        if (scheme != kHttps) {
            m_outcome.finalUrl = target;
            finish(Kind::RedirectRefused,
                   tr("Redirected from https to %1, which is not secure").arg(shownTarget));
            return;
        }
        if (target.host().compare(m_url.host(), Qt::CaseInsensitive) != 0
            || target.port(443) != m_url.port(443)) {
            m_outcome.finalUrl = target;
            finish(Kind::RedirectRefused,
                   tr("Redirected from https to another host or port: %1").arg(shownTarget));
            return;
        }
    }
    if (m_request.stayOnHost && target.host().compare(m_url.host(), Qt::CaseInsensitive) != 0) {
        m_outcome.finalUrl = target;
        finish(Kind::RedirectedAway, tr("Redirected to another host: %1").arg(shownTarget));
        return;
    }
    if (m_outcome.redirects >= m_request.maxRedirects) {
        finish(Kind::TooManyRedirects, tr("Too many redirects"));
        return;
    }
    ++m_outcome.redirects;
    // As browsers do: 303 always, and 301 or 302 after a post, go on with a GET.
    if (m_status == 303
        || ((m_status == 301 || m_status == 302)
            && m_request.method == HttpRequest::Method::Post)) {
        m_request.method = HttpRequest::Method::Get;
        m_request.body.clear();
    }
    if (!open(target))
        finish(Kind::NetworkError, tr("The network library could not start"));
}

void HttpTransfer::finish(HttpOutcome::Kind kind, const QString &errorText)
{
    if (m_outcome.kind != HttpOutcome::Kind::Running)
        return;
    m_outcome.kind = kind;
    m_outcome.errorText = errorText;
    m_deadline.stop();
    dropHandle();
    emit finished();
}

void HttpTransfer::dropHandle()
{
    if (!m_easy)
        return;
    if (m_client)
        m_client->remove(this);
    curl().easyCleanup(m_easy);
    m_easy = nullptr;
    curl().slistFreeAll(static_cast<curl_slist *>(m_headerList));
    m_headerList = nullptr;
}
