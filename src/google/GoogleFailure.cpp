/*
 * Turns a failed answer into a kind of failure and a translated sentence for the user. fromToken
 * and fromApi work alike: they read what they can from the JSON body, then test status and error
 * words in a fixed order, and the first match returns. A body that is not JSON gives empty objects
 * and strings, so the status alone still leads to a result. Text from Google's body passes through
 * plain() before it is shown.
 */
#include "GoogleFailure.h"

#include "GoogleApi.h"
#include "text/PlainLine.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("GoogleFailure", text);
}

// Google's own words, shown as one plain line: they come from the network.
QString plain(const QString &text)
{
    return plainLine(text, 300);
}

bool mentions(const QString &text, const char *words)
{
    return text.contains(QLatin1String(words), Qt::CaseInsensitive);
}

} // namespace

QString GoogleFailure::addUserAdvice(const QString &account, const QString &property)
{
    return tr("%1 may not act for %2: in Search Console open the property, Settings, Users and "
              "permissions, and add it as a Full user.")
        .arg(account, property);
}

GoogleFailure GoogleFailure::fromToken(int status, const QByteArray &body, const QString &account)
{
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    const QString error = object.value(QLatin1String("error")).toString();
    const QString description = plain(object.value(QLatin1String("error_description")).toString());
    // Tested before the body's error word, so that a passing fault on Google's side is reported as
    // Later and not as a bad key or account.
    if (status == 429 || status >= 500) {
        return {
            Kind::Later,
            tr("Google's sign-in is busy or failing (HTTP %1); try again later.").arg(status)
        };
    }
    if (error == QLatin1String("invalid_grant")) {
        // The signature case comes before the clock words, so a description that names the
        // signature is put down to the key whatever else it says.
        if (mentions(description, "Invalid JWT Signature")) {
            return { Kind::Refused,
                     tr("Google refused the service account's key: Invalid JWT Signature. The key "
                        "may have been deleted or replaced.") };
        }
        // Google words a clock that is off as a token that is not short-lived or not in a
        // reasonable timeframe.
        if (mentions(description, "timeframe") || mentions(description, "short-lived")
            || mentions(description, "iat") || mentions(description, "exp")) {
            // The words above are looked for anywhere in the description and in any case, so "exp"
            // is also found in "expired".
            return { Kind::Refused,
                     tr("Google refused the sign-in of %1 because this computer's clock is off "
                        "(%2). Set the clock right, for instance through NTP, and try again.")
                         .arg(account, description) };
        }
        // The remaining invalid_grant answers end here. With no description the error word itself,
        // "invalid_grant", takes its place in the sentence.
        return { Kind::Refused,
                 tr("Google refused the sign-in of %1: %2. The account or its key may have "
                    "been deleted or disabled.")
                     .arg(account, description.isEmpty() ? error : description) };
    }
    // Status 400 or 401 is enough on its own. With an empty body and status 400 the text reads
    // "(HTTP 400): no reason given".
    if (error == QLatin1String("invalid_client") || error == QLatin1String("unauthorized_client")
        || error == QLatin1String("invalid_scope") || status == 400 || status == 401) {
        return { Kind::Refused,
                 tr("Google refused the sign-in of %1 (%2): %3")
                     .arg(account, error.isEmpty() ? tr("HTTP %1").arg(status) : plain(error),
                          description.isEmpty() ? tr("no reason given") : description) };
    }
    // What is left, such as a 403 or 404 with an unlisted error word, counts against this one call
    // only. Account and description are filled in by one arg() call, so a "%3" inside the account
    // is not taken for a placeholder.
    return { Kind::Rejected,
             tr("Google's sign-in answered HTTP %1 for %2: %3")
                 .arg(status)
                 .arg(account, description.isEmpty() ? tr("no reason given") : description) };
}

GoogleFailure GoogleFailure::fromApi(int status, const QByteArray &body, const QString &account,
                                     const QString &property, const QString &projectId)
{
    const QJsonObject error =
        QJsonDocument::fromJson(body).object().value(QLatin1String("error")).toObject();
    const QString message = plain(error.value(QLatin1String("message")).toString());
    // The reason words may stand in either of two lists, "details" or "errors", and both are
    // gathered into one. An entry without a reason adds an empty string, which equals none of the
    // words looked for below.
    QStringList reasons;
    for (const QJsonValue &detail : error.value(QLatin1String("details")).toArray())
        reasons.append(detail.toObject().value(QLatin1String("reason")).toString());
    for (const QJsonValue &item : error.value(QLatin1String("errors")).toArray())
        reasons.append(item.toObject().value(QLatin1String("reason")).toString());
    // Status 404 with the message "Not found" becomes "HTTP 404: Not found". The message is filled
    // in last, so a percent sign in it cannot disturb the status.
    const QString said =
        message.isEmpty() ? tr("HTTP %1").arg(status) : tr("HTTP %1: %2").arg(status).arg(message);

    if (status == 401) {
        return { Kind::Refused,
                 tr("Google did not accept the sign-in of %1 (%2).").arg(account, said) };
    }
    // A 403 has several causes with different remedies: the API is not enabled, the token lacks
    // the scope, or the account has no right to the property. The first two are recognised by a
    // reason word or, failing that, by a phrase in the message; whatever remains gets the advice
    // on adding the user.
    if (status == 403) {
        if (reasons.contains(QLatin1String("SERVICE_DISABLED"))
            || reasons.contains(QLatin1String("accessNotConfigured"))
            || mentions(message, "has not been used in project")
            || mentions(message, "is disabled")) {
            return { Kind::Refused,
                     tr("The Google Search Console API is not enabled in the Google Cloud project "
                        "%1: in Google Cloud open APIs & Services, Library, find \"Google Search "
                        "Console API\" and choose Enable; then wait a few minutes.")
                         .arg(projectId.isEmpty() ? tr("of the key") : projectId) };
        }
        if (reasons.contains(QLatin1String("ACCESS_TOKEN_SCOPE_INSUFFICIENT"))
            || reasons.contains(QLatin1String("insufficientPermissions"))
            || mentions(message, "insufficient authentication scopes")) {
            return { Kind::Refused,
                     tr("The sign-in of %1 lacks the scope %2 (%3).")
                         .arg(account, QLatin1String(GoogleApi::kScope), said) };
        }
        return { Kind::Refused,
                 addUserAdvice(account, property.isEmpty() ? tr("the property") : property) };
    }
    if (status == 429) {
        // The quota is put down to the property when one is known, and to the account before that.
        return { Kind::Later,
                 tr("Google's quota for %1 is used up for now (%2); try again later.")
                     .arg(property.isEmpty() ? account : property, said) };
    }
    if (status >= 500) {
        return { Kind::Later,
                 tr("Google is failing for the moment (%1); try again later.").arg(said) };
    }
    // Other statuses, such as 400 or 404, speak against this call alone, so later calls may still
    // succeed.
    return { Kind::Rejected, tr("Google refused the call (%1).").arg(said) };
}

GoogleFailure GoogleFailure::noAnswer(const QString &what, const QString &why)
{
    return { Kind::Later, tr("%1 got no answer: %2; try again later.").arg(what, why) };
}
