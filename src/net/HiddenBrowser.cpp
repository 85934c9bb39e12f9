#include "HiddenBrowser.h"

#include <QCoreApplication>
#include <QTcpSocket>
#if QT_CONFIG(ssl)
#include <QSslSocket>
#endif

#include <utility>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("HiddenBrowser", text);
}

// The answer is read this much at a time, and the event loop runs between two pieces: a server
// that sends faster than the program parses cannot keep the thread, so the time limit, the
// other loads and the window still get their turn. It is also all the socket may hold unread,
// so memory stays flat whatever the server sends.
constexpr qint64 kBytesPerPiece = 16 * 1024;

// A status line is a few dozen bytes ("HTTP/1.1 200 OK"); a server still sending one after this
// much is not answering.
constexpr qsizetype kStatusLineBytes = 8 * 1024;

// Real answers' heads, cookies included, stay far below this; web servers refuse requests with
// larger heads for the same reason.
constexpr qsizetype kHeadBytes = 64 * 1024;

// Header lines in one answer; the usual server limit for a request's header fields.
constexpr int kHeaderLines = 100;

// Interim answers (100 Continue, 103 Early Hints) before the final one. A GET without a body has
// no use for even one; a few are tolerated, an endless stream is not.
constexpr int kInterimAnswers = 10;

// Redirects followed in one load, as browsers allow; a loop ends here.
constexpr int kRedirects = 20;

const QString kHttp = QStringLiteral("http");
const QString kHttps = QStringLiteral("https");

// Reads "HTTP/1.1 200 OK". As browsers do, any HTTP/1 version, a missing reason and more than
// one space between the parts are taken; the reason is kept as it was sent, byte for byte.
bool parseStatusLine(const QByteArray &line, int &status, QByteArray &reason)
{
    const auto isDigit = [](char c) {
        return c >= '0' && c <= '9';
    };
    const auto isBlank = [](char c) {
        return c == ' ' || c == '\t';
    };
    const qsizetype size = line.size();
    if (line.left(7).compare("HTTP/1.", Qt::CaseInsensitive) != 0)
        return false;
    qsizetype at = 7;
    while (at < size && isDigit(line[at]))
        ++at;
    if (at == 7 || at == size || !isBlank(line[at]))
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

QString describeSocketError(const QTcpSocket &socket)
{
    switch (socket.error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return tr("Connection refused");
    case QAbstractSocket::HostNotFoundError:
        return tr("Host not found");
    case QAbstractSocket::SocketTimeoutError:
        return tr("Connection timed out");
    case QAbstractSocket::RemoteHostClosedError:
        return tr("The engine closed the connection");
    case QAbstractSocket::SslHandshakeFailedError:
        return tr("Secure connection failed (%1)").arg(socket.errorString());
    default:
        return socket.errorString();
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

Navigation::Navigation(const QUrl &url, std::chrono::milliseconds limit, QObject *parent)
    : QObject(parent)
{
    m_timeLimit.setSingleShot(true);
    connect(&m_timeLimit, &QTimer::timeout, this, &Navigation::onTimeLimit);
    m_timeLimit.start(limit);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != kHttp && scheme != kHttps) || url.host().isEmpty()) {
        fail(tr("Not a web address"));
        return;
    }
    open(url);
}

Navigation::~Navigation()
{
    if (m_socket) {
        // Also drops a host name lookup still under way, whose answer would come to nobody.
        disconnect(m_socket, nullptr, this, nullptr);
        m_socket->abort();
    }
}

void Navigation::abort()
{
    if (isPending())
        end(NavigationOutcome::Kind::Cancelled);
}

// Opens a connection of its own for `url`: every request says "Connection: close", so none is
// kept for later, and what one answer left unread can never be taken for the next.
void Navigation::open(const QUrl &url)
{
    m_url = url;
    m_reading = Reading::StatusLine;
    m_line.clear();
    m_headBytes = 0;

    QTcpSocket *socket = nullptr;
    if (url.scheme().toLower() == kHttps) {
#if QT_CONFIG(ssl)
        if (!QSslSocket::supportsSsl()) {
            fail(tr("No secure connection is possible: no TLS library was found"));
            return;
        }
        auto *secure = new QSslSocket(this);
        // The default configuration checks the engine's certificate and name against the
        // system's authorities; an error there ends the load.
        connect(secure, &QSslSocket::encrypted, this, &Navigation::sendRequest);
        socket = secure;
#else
        fail(tr("No secure connection is possible: this build has no TLS support"));
        return;
#endif
    } else {
        socket = new QTcpSocket(this);
        connect(socket, &QTcpSocket::connected, this, &Navigation::sendRequest);
    }
    socket->setReadBufferSize(kBytesPerPiece);
    connect(socket, &QTcpSocket::readyRead, this, &Navigation::onReadyRead);
    connect(socket, &QTcpSocket::errorOccurred, this, &Navigation::onSocketError);
    m_socket = socket;
    // The host name is looked up without blocking; the connection follows from the event loop.
#if QT_CONFIG(ssl)
    if (auto *secure = qobject_cast<QSslSocket *>(socket)) {
        secure->connectToHostEncrypted(url.host(), quint16(url.port(443)));
        return;
    }
#endif
    socket->connectToHost(url.host(), quint16(url.port(80)));
}

void Navigation::sendRequest()
{
    if (!m_socket)
        return;
    QByteArray target =
        m_url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/'))
        target.prepend('/');
    const QByteArray host =
        m_url.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toUtf8();
    m_socket->write("GET " + target + " HTTP/1.1\r\nHost: " + host
                    + "\r\nUser-Agent: Mozilla/5.0 (compatible; Quorvel)\r\nAccept: */*\r\n"
                      "Connection: close\r\n\r\n");
}

void Navigation::onReadyRead()
{
    if (!m_pieceQueued)
        readPiece();
}

// Takes one piece of what has come, and leaves the rest for a later turn of the event loop.
void Navigation::readPiece()
{
    m_pieceQueued = false;
    if (!isPending() || !m_socket)
        return;
    takeBytes(m_socket->read(kBytesPerPiece));
    if (isPending() && m_socket && m_socket->bytesAvailable() > 0 && !m_pieceQueued) {
        m_pieceQueued = true;
        QTimer::singleShot(0, this, &Navigation::readPiece);
    }
}

// Lines end at a line feed, with or without the carriage return before it, as browsers take
// them; a lone carriage return is part of its line.
void Navigation::takeBytes(const QByteArray &bytes)
{
    qsizetype from = 0;
    while (from < bytes.size()) {
        const qsizetype feed = bytes.indexOf('\n', from);
        const qsizetype to = feed < 0 ? bytes.size() : feed;
        m_line.append(bytes.constData() + from, to - from);
        if (m_reading == Reading::StatusLine && m_headBytes + m_line.size() > kStatusLineBytes) {
            fail(tr("The status line is longer than %1 KiB").arg(kStatusLineBytes / 1024));
            return;
        }
        if (m_reading == Reading::Headers && m_headBytes + m_line.size() > kHeadBytes) {
            fail(tr("The headers are longer than %1 KiB").arg(kHeadBytes / 1024));
            return;
        }
        if (feed < 0)
            return;
        from = feed + 1;
        if (!takeLine(std::exchange(m_line, {})))
            return;
    }
}

// False once the connection in hand has nothing more to give: the load ended or moved on.
bool Navigation::takeLine(QByteArray line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    m_headBytes += line.size() + 1;
    return m_reading == Reading::StatusLine ? takeStatusLine(line) : takeHeaderLine(line);
}

bool Navigation::takeStatusLine(const QByteArray &line)
{
    // Empty lines before the status line are skipped, as browsers do (a server may send one
    // after an interim answer); they count against the status line's limit.
    if (line.isEmpty())
        return true;
    if (!parseStatusLine(line, m_status, m_reason)) {
        fail(tr("Not an HTTP answer"));
        return false;
    }
    m_reading = Reading::Headers;
    m_headBytes = 0;
    m_headerLines = 0;
    m_location.clear();
    m_hasLocation = false;
    return true;
}

bool Navigation::takeHeaderLine(const QByteArray &line)
{
    if (line.isEmpty())
        return endOfHead();
    if (++m_headerLines > kHeaderLines) {
        fail(tr("More than %1 header lines").arg(kHeaderLines));
        return false;
    }
    // Only Location is used. A line without a colon, or one that continues the line before
    // (it starts with a blank), is passed over as browsers do.
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0 || line.front() == ' ' || line.front() == '\t')
        return true;
    if (!m_hasLocation
        && line.left(colon).trimmed().compare("Location", Qt::CaseInsensitive) == 0) {
        m_location = line.mid(colon + 1).trimmed();
        m_hasLocation = true;
    }
    return true;
}

// The head of an answer is in. An interim answer is passed over, a redirect followed on a new
// connection; any other status is the final answer, and the connection is closed unread.
bool Navigation::endOfHead()
{
    if (m_status >= 100 && m_status <= 199) {
        if (++m_interimAnswers > kInterimAnswers) {
            fail(tr("More than %1 interim answers (1xx)").arg(kInterimAnswers));
            return false;
        }
        m_reading = Reading::StatusLine;
        m_headBytes = 0;
        return true;
    }
    if (!isFollowedRedirect(m_status)) {
        m_outcome.httpStatus = m_status;
        m_outcome.reason = QString::fromLatin1(m_reason);
        end(NavigationOutcome::Kind::Answered);
        return false;
    }

    const QString answer =
        QStringLiteral("HTTP %1 %2").arg(m_status).arg(QString::fromLatin1(m_reason)).trimmed();
    if (m_location.isEmpty()) {
        fail(tr("%1 without a Location").arg(answer));
        return false;
    }
    const QUrl target = m_url.resolved(QUrl::fromEncoded(m_location, QUrl::TolerantMode));
    const QString scheme = target.scheme().toLower();
    if (!target.isValid() || scheme.isEmpty()) {
        fail(tr("%1 to an address that is not valid").arg(answer));
        return false;
    }
    if (scheme != kHttp && scheme != kHttps) {
        fail(tr("Redirect to %1: refused").arg(target.scheme()));
        return false;
    }
    if (target.host().isEmpty()) {
        fail(tr("%1 to an address that is not valid").arg(answer));
        return false;
    }
    if (scheme == kHttp && m_url.scheme().toLower() == kHttps) {
        fail(tr("Redirected from https to http"));
        return false;
    }
    if (++m_redirects > kRedirects) {
        fail(tr("Too many redirects"));
        return false;
    }
    closeConnection();
    open(target);
    return false;
}

void Navigation::onSocketError()
{
    if (!isPending() || !m_socket)
        return;
    // A server that answers and hangs up at once: the end of its answer may still wait in the
    // socket's buffer, which holds at most one piece.
    QTcpSocket *socket = m_socket;
    if (socket->error() == QAbstractSocket::RemoteHostClosedError) {
        while (isPending() && m_socket == socket && socket->bytesAvailable() > 0)
            takeBytes(socket->read(kBytesPerPiece));
        if (!isPending() || m_socket != socket)
            return;
    }
    fail(describeSocketError(*socket));
}

void Navigation::onTimeLimit()
{
    if (isPending())
        end(NavigationOutcome::Kind::TimedOut);
}

void Navigation::fail(const QString &text)
{
    m_outcome.errorText = text;
    end(NavigationOutcome::Kind::Failed);
}

void Navigation::end(NavigationOutcome::Kind kind)
{
    m_outcome.kind = kind;
    m_timeLimit.stop();
    closeConnection();
    // From the event loop, so that a receiver may delete this navigation, and one that failed
    // as it was made is still heard by whoever connects right after.
    QTimer::singleShot(0, this, &Navigation::finished);
}

void Navigation::closeConnection()
{
    QTcpSocket *socket = std::exchange(m_socket, nullptr);
    if (!socket)
        return;
    disconnect(socket, nullptr, this, nullptr);
    socket->abort();
    // Not deleted here: this may run inside one of the socket's own signals.
    socket->deleteLater();
}

HiddenBrowser::HiddenBrowser(QObject *parent)
    : QObject(parent)
{ }

HiddenBrowser::~HiddenBrowser()
{
    // The loads end while the browser is still whole.
    qDeleteAll(findChildren<Navigation *>(Qt::FindDirectChildrenOnly));
}

Navigation *HiddenBrowser::navigate(const QString &address, std::chrono::milliseconds limit)
{
    const QUrl url = QUrl::fromEncoded(address.toUtf8(), QUrl::StrictMode);
    return new Navigation(url, std::min(limit, kLongestLoad), this);
}

void HiddenBrowser::navigateAndForget(const QString &address, std::chrono::milliseconds limit)
{
    Navigation *navigation = navigate(address, limit);
    connect(navigation, &Navigation::finished, navigation, &QObject::deleteLater);
}
