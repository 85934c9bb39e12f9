#pragma once

#include <QByteArray>
#include <QString>

// A call to Google that did not do what was asked, in words a user can act on, and what kind of
// failure it is (the command line's exit code follows the kind).
struct GoogleFailure
{
    enum class Kind {
        None,
        Rejected, // Google refused this one call (a URL outside the property, a bad sitemap)
        Refused, // Google refused the account, the key or the property: nothing will work
        Later, // quota, Google's own trouble or the network: try again later
        BadInput, // the key file or an address cannot be used; nothing was sent
    };

    Kind kind = Kind::None;
    QString text;

    bool isFailure() const { return kind != Kind::None; }

    // The token endpoint's answer {"error": ..., "error_description": ...} with `status`.
    static GoogleFailure fromToken(int status, const QByteArray &body, const QString &account);

    // The API's error answer {"error": {"code", "message", "status", "details"}} with `status`.
    // `property` is the property acted for (may be empty before one is chosen), `projectId` the
    // key's Google Cloud project.
    static GoogleFailure fromApi(int status, const QByteArray &body, const QString &account,
                                 const QString &property, const QString &projectId);

    // No HTTP answer at all: refused, unknown host, timed out. `what` says which call.
    static GoogleFailure noAnswer(const QString &what, const QString &why);

    // The advice for an account that may not act for a property.
    static QString addUserAdvice(const QString &account, const QString &property);
};
