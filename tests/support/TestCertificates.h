#pragma once

#include <QByteArray>
#include <QStringList>

#include <memory>

// A certificate authority made when a test runs, with OpenSSL, and the server certificates it
// signs: nothing secret is kept in the tree, and nothing expires under the tests.
class TestAuthority
{
public:
    struct Issued
    {
        QByteArray certificatePem;
        QByteArray keyPem;
    };

    TestAuthority();
    ~TestAuthority();

    bool isValid() const;
    // The authority's own certificate, to hand to a client that should trust it.
    QByteArray certificatePem() const;

    // A server certificate for `names` (host names and IP addresses), valid from `fromDays` to
    // `toDays` days from now (negative for the past).
    Issued issue(const QStringList &names, int fromDays = -1, int toDays = 30) const;

private:
    struct Keys;
    std::unique_ptr<Keys> m_keys;
};
