/*
 * Sends one HTTP call at a time and reports its end through the Done callback. send() starts the
 * reply and the deadline; an answer, too large a body, a network error and the timeout all meet in
 * finish(), which clears the call's state and then calls back. cancel() clears the call without
 * calling back.
 */
#include "GoogleQtTransport.h"

#include "indexnow/HttpFetch.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("GoogleQtTransport", text);
}

} // namespace

GoogleQtTransport::GoogleQtTransport()
{
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_deadline.setSingleShot(true);
    QObject::connect(&m_deadline, &QTimer::timeout, &m_network, [this] {
        Response response;
        response.error = tr("no answer within %1 s").arg(kTimeoutMs / 1000);
        finish(response);
    });
}

GoogleQtTransport::~GoogleQtTransport()
{
    cancel();
}

void GoogleQtTransport::send(const Request &request, Done done)
{
    // A call still under way is dropped, and its callback is never run.
    cancel();
    m_done = std::move(done);
    m_body.clear();
    QNetworkRequest networkRequest(request.url);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::ManualRedirectPolicy);
    for (const auto &header : request.headers)
        networkRequest.setRawHeader(header.first, header.second);
    networkRequest.setHeader(QNetworkRequest::ContentLengthHeader, request.body.size());
    QNetworkReply *reply =
        m_network.sendCustomRequest(networkRequest, request.method, request.body);
    m_reply = reply;
    // Arriving data does not restart the timer, so a slow but steady answer is cut off too.
    m_deadline.start(kTimeoutMs);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, reply] {
        if (reply != m_reply)
            return;
        // One byte more than the limit is asked for: an answer of exactly kMaxAnswerBytes passes,
        // and the extra byte shows that one is too long.
        m_body += reply->read(kMaxAnswerBytes + 1 - m_body.size());
        if (m_body.size() > kMaxAnswerBytes) {
            Response response;
            response.error = tr("the answer is larger than %1 MiB").arg(kMaxAnswerBytes >> 20);
            finish(response);
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
        if (reply != m_reply)
            return;
        m_body += reply->read(kMaxAnswerBytes + 1 - m_body.size());
        Response response;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A valid status means the server answered, so a 404 is passed on with its body, not as a
        // network error.
        if (status.isValid() && m_body.size() <= kMaxAnswerBytes) {
            response.answered = true;
            response.status = status.toInt();
            response.body = m_body;
        } else if (m_body.size() > kMaxAnswerBytes) {
            response.error = tr("the answer is larger than %1 MiB").arg(kMaxAnswerBytes >> 20);
        } else {
            response.error = networkErrorWords(reply->error());
            if (response.error.isEmpty())
                response.error = toPlainLine(reply->errorString().toUtf8());
        }
        finish(response);
    });
}

void GoogleQtTransport::finish(Response response)
{
    m_deadline.stop();
    if (m_reply) {
        QNetworkReply *reply = m_reply;
        // abort() emits finished() at once, so the reply is let go and disconnected first;
        // otherwise its handler could enter finish() again.
        m_reply = nullptr;
        reply->disconnect();
        reply->abort();
        reply->deleteLater();
    }
    m_body.clear();
    // The callback may call send(), which sets m_done and m_reply anew, so the old call is cleared
    // before it runs.
    Done done = std::move(m_done);
    m_done = nullptr;
    if (done)
        done(response);
}

void GoogleQtTransport::cancel()
{
    m_done = nullptr;
    m_deadline.stop();
    if (m_reply) {
        QNetworkReply *reply = m_reply;
        m_reply = nullptr;
        reply->disconnect();
        reply->abort();
        reply->deleteLater();
    }
}
