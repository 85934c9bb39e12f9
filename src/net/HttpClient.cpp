#include "HttpClient.h"

#include "CurlLibrary.h"
#include "HttpTransfer.h"

#include <QPointer>
#include <QSocketNotifier>

#ifndef QUORVEL_VERSION
#error "QUORVEL_VERSION must be defined by the build"
#endif

// curl's callbacks, with the exact types curl calls them with.
struct CurlGlue
{
    static int onSocket(CURL *, curl_socket_t socket, int what, void *client, void *)
    {
        static_cast<HttpClient *>(client)->watchSocket(socket, what);
        return 0;
    }

    static int onTimer(CURLM *, long timeoutMs, void *client)
    {
        auto *self = static_cast<HttpClient *>(client);
        // curl may not be called back from here: its work is done from the event loop.
        if (timeoutMs < 0)
            self->m_timer.stop();
        else
            self->m_timer.start(int(std::min<long>(timeoutMs, 24L * 3600 * 1000)));
        return 0;
    }
};

HttpClient::HttpClient(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
}

HttpClient::~HttpClient()
{
    const QSet<HttpTransfer *> transfers = m_transfers;
    for (HttpTransfer *transfer : transfers)
        transfer->dropHandle();
    for (const SocketWatch &watch : std::as_const(m_sockets)) {
        delete watch.read;
        delete watch.write;
    }
    m_sockets.clear();
    if (m_multi)
        curl().multiCleanup(m_multi);
}

QByteArray HttpClient::userAgent()
{
    return QByteArrayLiteral("Quorvel/" QUORVEL_VERSION);
}

// curl and OpenSSL are loaded and set up at the first request, not when the window is made: a
// client that is never used costs nothing, and the window's first paint does not wait for them.
bool HttpClient::ensureStarted()
{
    if (m_multi)
        return true;
    if (!curlFunctions())
        return false;
    m_multi = curl().multiInit();
    if (!m_multi)
        return false;
    curl().multiSetopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlGlue::onSocket);
    curl().multiSetopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl().multiSetopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlGlue::onTimer);
    curl().multiSetopt(m_multi, CURLMOPT_TIMERDATA, this);
    return true;
}

void HttpClient::add(HttpTransfer *transfer)
{
    m_transfers.insert(transfer);
    curl().multiAddHandle(m_multi, transfer->m_easy);
}

void HttpClient::remove(HttpTransfer *transfer)
{
    m_transfers.remove(transfer);
    curl().multiRemoveHandle(m_multi, transfer->m_easy);
}

// curl says which of its sockets to watch, and for what; one notifier per direction.
void HttpClient::watchSocket(qintptr socket, int what)
{
    SocketWatch &watch = m_sockets[socket];
    const auto retire = [](QSocketNotifier *&notifier) {
        if (!notifier)
            return;
        // It may be the very notifier whose signal brought curl here.
        notifier->setEnabled(false);
        notifier->deleteLater();
        notifier = nullptr;
    };
    if (what == CURL_POLL_REMOVE) {
        retire(watch.read);
        retire(watch.write);
        m_sockets.remove(socket);
        return;
    }
    const bool wantRead = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
    const bool wantWrite = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
    if (wantRead && !watch.read) {
        watch.read = new QSocketNotifier(socket, QSocketNotifier::Read, this);
        connect(watch.read, &QSocketNotifier::activated, this,
                [this, socket] { act(socket, CURL_CSELECT_IN); });
    } else if (!wantRead) {
        retire(watch.read);
    }
    if (wantWrite && !watch.write) {
        watch.write = new QSocketNotifier(socket, QSocketNotifier::Write, this);
        connect(watch.write, &QSocketNotifier::activated, this,
                [this, socket] { act(socket, CURL_CSELECT_OUT); });
    } else if (!wantWrite) {
        retire(watch.write);
    }
}

void HttpClient::act(qintptr socket, int events)
{
    int running = 0;
    curl().multiSocketAction(m_multi, curl_socket_t(socket), events, &running);
    takeDone();
}

// The exchanges curl has ended are told once curl is out of its own calls, so that what they do
// next (a redirect's next hop, a caller's next request) may use the multi handle again.
void HttpClient::takeDone()
{
    struct Done
    {
        QPointer<HttpTransfer> transfer;
        CURL *easy;
        CURLcode code;
    };
    QList<Done> done;
    int left = 0;
    while (CURLMsg *message = curl().multiInfoRead(m_multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        HttpTransfer *transfer = nullptr;
        curl().easyGetinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        if (transfer && m_transfers.contains(transfer))
            done.append({ transfer, message->easy_handle, message->data.result });
    }
    // One exchange's end may start or end another; each is told only about its own handle.
    for (const Done &end : std::as_const(done)) {
        if (end.transfer && end.transfer->m_easy == end.easy)
            end.transfer->onDone(end.code);
    }
}
