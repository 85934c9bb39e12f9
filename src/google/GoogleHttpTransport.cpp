/*
 * Carries one request at a time through HttpTransfer and hands the result to the caller's
 * callback. send drops what is still running, stores the new callback and starts the transfer;
 * when that finishes, the outcome becomes a Response with either a status and body or an error
 * text.
 */
#include "GoogleHttpTransport.h"

#include "net/HttpTransfer.h"

#include <QObject>

GoogleHttpTransport::GoogleHttpTransport()
    : m_transfer(std::make_unique<HttpTransfer>())
{
    QObject::connect(m_transfer.get(), &HttpTransfer::finished, m_transfer.get(), [this] {
        const HttpOutcome &outcome = m_transfer->outcome();
        if (outcome.kind == HttpOutcome::Kind::Cancelled)
            return;
        Response response;
        if (outcome.isAnswered()) {
            response.answered = true;
            response.status = outcome.httpStatus;
            response.body = outcome.body;
        } else {
            response.error = outcome.errorText;
        }
        // The member is emptied before the call, because the callback may itself call send, which
        // stores its successor in m_done.
        Done done = std::move(m_done);
        m_done = nullptr;
        if (done)
            done(response);
    });
}

GoogleHttpTransport::~GoogleHttpTransport()
{
    cancel();
}

void GoogleHttpTransport::send(const Request &request, Done done)
{
    cancel();
    m_done = std::move(done);
    HttpRequest http;
    if (request.method == "POST")
        http.method = HttpRequest::Method::Post;
    else if (request.method == "PUT")
        http.method = HttpRequest::Method::Put;
    else
        http.method = HttpRequest::Method::Get;
    http.url = request.url;
    for (const auto &header : request.headers)
        http.headers.append(header.first + ": " + header.second);
    http.body = request.body;
    http.timeoutMs = kTimeoutMs;
    http.maxBodyBytes = kMaxAnswerBytes;
    http.maxRedirects = 0;
    http.bodyUse = HttpRequest::BodyUse::Keep;
    m_transfer->start(http);
}

void GoogleHttpTransport::cancel()
{
    // Cleared before the abort, so that a finished signal raised by it finds no callback to run.
    m_done = nullptr;
    if (m_transfer && m_transfer->isRunning())
        m_transfer->abort();
}
