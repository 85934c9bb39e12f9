#pragma once

#include "GoogleTransport.h"

#include <memory>

class HttpTransfer;

// The Google calls over the program's HTTP client (libcurl): its proxies, TLS rules and bounds
// hold here too. The answer's body is bounded by kMaxAnswerBytes, the whole call by kTimeoutMs,
// and no redirect is followed: the API does not redirect, and a bearer token must not travel
// anywhere else.
class GoogleHttpTransport final : public GoogleTransport
{
public:
    GoogleHttpTransport();
    ~GoogleHttpTransport() override;

    void send(const Request &request, Done done) override;
    void cancel() override;

private:
    std::unique_ptr<HttpTransfer> m_transfer;
    Done m_done;
};
