/*
 * Fetches the address at which a site should publish its key and turns what came back into a
 * verdict with a sentence to show. start() builds the address with keyFileUrl() and gives the
 * request to m_fetch; when that transfer finishes, judge() weighs its outcome against the key kept
 * in m_key, the result is stored and finished() is emitted. judge() is static and works from its
 * arguments alone, so an outcome can be judged without starting a check.
 */
#include "KeyFileCheck.h"

#include "text/PlainLine.h"

namespace {

// Enough for http to https and a moved path on the same host; a site that needs more is
// misconfigured, and an engine fetching the key would likely give up too.
constexpr int kMaxRedirects = 3;

QString shown(const QUrl &url)
{
    return plainLine(url.toEncoded(), 300);
}

} // namespace

// Only scheme, host and port are taken over. An origin on port 8443 with the path /blog and the
// key abc123 gives /abc123.txt on port 8443. An origin without a port passes on -1, which leaves
// the scheme's default in force.
QUrl KeyFileCheck::keyFileUrl(const QUrl &origin, const QString &key)
{
    QUrl url;
    url.setScheme(origin.scheme());
    url.setHost(origin.host());
    url.setPort(origin.port());
    // The key is one path segment whatever it holds: a slash or a dot in it cannot move the
    // request to another path.
    url.setPath(QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(key))
                    + QLatin1String(".txt"),
                QUrl::TolerantMode);
    return url;
}

// Works in two stages: the switch settles the outcomes that need no look at the file, and what
// breaks out of it is judged by status first and body second. The addresses and the status are
// copied before any return, so a failed result carries them too.
KeyFileCheck::Result KeyFileCheck::judge(const HttpOutcome &fetch, const QString &key)
{
    Result result;
    result.keyFileUrl = fetch.requestedUrl;
    result.finalUrl = fetch.finalUrl;
    result.httpStatus = fetch.httpStatus;
    const QString where = shown(fetch.requestedUrl);
    // An empty key would match an empty file, which proves nothing about who controls the site.
    if (key.trimmed().isEmpty()) {
        result.verdict = Verdict::BadInput;
        result.message = tr("There is no key to check.");
        return result;
    }
    using Outcome = HttpOutcome::Kind;
    switch (fetch.kind) {
    case Outcome::Answered:
        break;
    case Outcome::RedirectedAway:
        result.verdict = Verdict::RedirectedAway;
        result.message = tr("The key file %1 redirects to another host (%2); it must be served by "
                            "%3 itself.")
                             .arg(where, shown(fetch.finalUrl), fetch.requestedUrl.host());
        return result;
    case Outcome::RedirectRefused:
        // A key file reached over https is trusted only from there: a plain copy could be
        // anybody's.
        if (fetch.requestedUrl.scheme() == QLatin1String("https") && fetch.finalUrl.isValid()) {
            // Two cases share this verdict: the scheme of the refused target decides whether the
            // message blames the loss of https or the change of host or port. A refusal on a plain
            // http request, or one without a valid target, counts as Unreachable below.
            result.verdict = Verdict::RedirectedAway;
            result.message = fetch.finalUrl.scheme() == QLatin1String("http")
                ? tr("The key file %1 redirects to %2; the key file must be served over https.")
                      .arg(where, shown(fetch.finalUrl))
                : tr("The key file %1 redirects to another host or port (%2); it must be served "
                     "by %3 itself over https.")
                      .arg(where, shown(fetch.finalUrl), fetch.requestedUrl.host());
            return result;
        }
        result.verdict = Verdict::Unreachable;
        result.message = tr("The key file %1 could not be read: %2.").arg(where, fetch.describe());
        return result;
    case Outcome::TooLarge:
        // Size only matters when the answer could have been the key file. A 404 with an error page
        // of 10,000 bytes breaks out and is reported as NotServed with its status, while a 200 of
        // that size is WrongContent. Status 0 means none was recorded, so the size is all there is
        // to report.
        if (fetch.httpStatus == 200 || fetch.httpStatus == 0) {
            result.verdict = Verdict::WrongContent;
            result.message = tr("The key file %1 is served but holds something else: more than "
                                "%2 bytes, where the key alone is expected.")
                                 .arg(where)
                                 .arg(kMaxBodyBytes);
            return result;
        }
        break;
    case Outcome::Cancelled:
        result.verdict = Verdict::Unreachable;
        result.message = tr("The check of %1 was cancelled.").arg(where);
        return result;
    case Outcome::BadAddress:
        result.verdict = Verdict::BadInput;
        result.message = tr("The site's address is not an http or https address.");
        return result;
    default:
        result.verdict = Verdict::Unreachable;
        result.message = tr("The key file %1 could not be read: %2.").arg(where, fetch.describe());
        return result;
    }

    if (fetch.httpStatus != 200) {
        result.verdict = Verdict::NotServed;
        result.message = tr("The key file %1 is not served: HTTP %2%3.")
                             .arg(where)
                             .arg(fetch.httpStatus)
                             .arg(fetch.reason.isEmpty()
                                      ? QString()
                                      // The server's words, one plain line whoever fetched them.
                                      : QLatin1Char(' ') + plainLine(fetch.reason, 100));
        return result;
    }
    // Trimming drops whitespace at both ends, so a file saved with a final line break still
    // matches. The comparison itself is of exact bytes, upper and lower case included.
    const QByteArray body = fetch.body.trimmed();
    const QByteArray expected = key.toUtf8();
    if (body == expected) {
        result.verdict = Verdict::Ok;
        result.message = tr("The key file %1 is served and holds the key.").arg(where);
        return result;
    }
    // Everything from here on is WrongContent; the branches only choose the message. A byte-order
    // mark is not whitespace, so it survives the trimming and can be named as the cause.
    result.verdict = Verdict::WrongContent;
    if (body.isEmpty()) {
        result.message = tr("The key file %1 is served but empty.").arg(where);
    } else if (body == "\xEF\xBB\xBF" + expected) {
        result.message = tr("The key file %1 holds the key after a byte-order mark; save it as "
                            "UTF-8 without one.")
                             .arg(where);
    } else {
        result.message = tr("The key file %1 is served but holds something else: \"%2\".")
                             .arg(where, plainLine(body, 60));
    }
    return result;
}

KeyFileCheck::KeyFileCheck(HttpClient *client, QObject *parent)
    : QObject(parent)
    , m_fetch(client)
{
    // The result is stored before finished() is emitted, so a receiver can read result() straight
    // from its slot.
    connect(&m_fetch, &HttpTransfer::finished, this, [this] {
        m_result = judge(m_fetch.outcome(), m_key);
        emit finished();
    });
}

void KeyFileCheck::start(const QUrl &origin, const QString &key)
{
    m_key = key;
    // Puts the verdict back to Checking, so an earlier result is not taken for this check's.
    m_result = Result();
    if (key.isEmpty()) {
        m_result.verdict = Verdict::BadInput;
        m_result.message = tr("There is no key to check.");
        // Queued, so that finished() comes after start() has returned, and a caller that connects
        // right after the call still hears it.
        QMetaObject::invokeMethod(this, &KeyFileCheck::finished, Qt::QueuedConnection);
        return;
    }
    m_result.keyFileUrl = keyFileUrl(origin, key);
    HttpRequest request;
    request.url = m_result.keyFileUrl;
    request.maxBodyBytes = kMaxBodyBytes;
    request.timeoutMs = m_timeoutMs;
    request.maxRedirects = kMaxRedirects;
    request.stayOnHost = true;
    m_fetch.start(request);
}
