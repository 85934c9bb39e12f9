#pragma once

#include "GoogleTransport.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QTimer>

class QNetworkReply;

// The Google calls over Qt's network access: the answer's body is bounded by kMaxAnswerBytes, the
// whole call by kTimeoutMs, and no redirect is followed (the API does not redirect, and a bearer
// token must not travel anywhere else).
class GoogleQtTransport final : public GoogleTransport
{
public:
    GoogleQtTransport();
    ~GoogleQtTransport() override;

    void send(const Request &request, Done done) override;
    void cancel() override;

private:
    void finish(Response response);

    QNetworkAccessManager m_network;
    QPointer<QNetworkReply> m_reply;
    QTimer m_deadline;
    QByteArray m_body;
    Done m_done;
};
