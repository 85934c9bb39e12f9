/*
 * Loads web addresses with plain GET requests and keeps just the status and reason of an answer,
 * or why there was none. HiddenBrowser::navigate() creates a Navigation as its child, whose
 * constructor starts the transfer; onTransferFinished() translates the transfer's outcome, and
 * end() records it and schedules finished(). A load is settled once its kind is no longer Pending,
 * which abort() and onTransferFinished() check first.
 */
#include "HiddenBrowser.h"

#include "HttpClient.h"

#include <QTimer>

Navigation::Navigation(HttpClient *client, const QUrl &url, std::chrono::milliseconds limit,
                       QObject *parent)
    : QObject(parent)
    , m_transfer(client)
{
    connect(&m_transfer, &HttpTransfer::finished, this, &Navigation::onTransferFinished);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty()) {
        m_outcome.errorText = tr("Not a web address");
        end(NavigationOutcome::Kind::Failed);
        return;
    }
    HttpRequest request;
    request.url = url;
    // Every load has a connection of its own, closed once the status is in.
    request.headers = { QByteArrayLiteral("Connection: close") };
    request.timeoutMs = int(limit.count());
    request.bodyUse = HttpRequest::BodyUse::HangUpAtStatus;
    m_transfer.start(request);
}

Navigation::~Navigation() = default;

void Navigation::abort()
{
    if (!isPending())
        return;
    m_transfer.abort();
    // If aborting the transfer has already reported back through onTransferFinished(), the load is
    // settled and must not end twice.
    if (isPending())
        end(NavigationOutcome::Kind::Cancelled);
}

void Navigation::onTransferFinished()
{
    // A transfer that reports after abort() has settled the load is ignored, so finished() is not
    // scheduled again.
    if (!isPending())
        return;
    const HttpOutcome &outcome = m_transfer.outcome();
    using Kind = HttpOutcome::Kind;
    switch (outcome.kind) {
    case Kind::Answered:
        m_outcome.httpStatus = outcome.httpStatus;
        m_outcome.reason = QString::fromLatin1(outcome.reasonBytes);
        end(NavigationOutcome::Kind::Answered);
        return;
    case Kind::TimedOut:
        end(NavigationOutcome::Kind::TimedOut);
        return;
    case Kind::Cancelled:
        end(NavigationOutcome::Kind::Cancelled);
        return;
    default:
        m_outcome.errorText = outcome.errorText;
        end(NavigationOutcome::Kind::Failed);
        return;
    }
}

void Navigation::end(NavigationOutcome::Kind kind)
{
    m_outcome.kind = kind;
    // From the event loop, so that a receiver may delete this navigation, and one that failed
    // as it was made is still heard by whoever connects right after.
    QTimer::singleShot(0, this, &Navigation::finished);
}

HiddenBrowser::HiddenBrowser(QObject *parent)
    : QObject(parent)
    , m_client(new HttpClient(this))
{ }

HiddenBrowser::HiddenBrowser(HttpClient *client, QObject *parent)
    : QObject(parent)
    , m_client(client)
{ }

// A client of the browser's own is a child too, and without this it could be deleted before the
// navigations that use it.
HiddenBrowser::~HiddenBrowser()
{
    // The loads end while the browser and its client are still whole.
    qDeleteAll(findChildren<Navigation *>(Qt::FindDirectChildrenOnly));
}

Navigation *HiddenBrowser::navigate(const QString &address, std::chrono::milliseconds limit)
{
    // Strict parsing makes a malformed address an invalid URL, which the Navigation then reports
    // as Failed.
    const QUrl url = QUrl::fromEncoded(address.toUtf8(), QUrl::StrictMode);
    // A limit of 60000 ms is cut to 30000, while 5000 stays as it is.
    return new Navigation(m_client, url, std::min(limit, kLongestLoad), this);
}

void HiddenBrowser::navigateAndForget(const QString &address, std::chrono::milliseconds limit)
{
    Navigation *navigation = navigate(address, limit);
    connect(navigation, &Navigation::finished, navigation, &QObject::deleteLater);
}
