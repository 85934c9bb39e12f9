/*
 * Carries out one action against Search Console, from finding the property to the final outcome.
 * start() lists the account's properties, and once one is chosen afterProperty() branches into
 * submitting sitemaps, reading their status or inspecting pages. Submitting and inspecting work
 * through m_queue one item at a time, each answer's handler starting the next. m_someRejected
 * remembers that an item failed while the run went on, and turns the final outcome into Rejected.
 * A run that ends does so through stop(), which emits finished().
 */
#include "GoogleRun.h"

#include "GoogleApi.h"
#include "GoogleSession.h"
#include "history/SubmissionHistory.h"
#include "net/HttpTransfer.h"
#include "sitemaps/SitemapReader.h"
#include "text/PlainLine.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// robots.txt answers at once or not at all; a site that hangs does not hold the run.
constexpr int kRobotsTimeoutMs = 30'000;

} // namespace

GoogleRun::GoogleRun(GoogleSession &session, const QUrl &apiBase, SubmissionHistory *history,
                     TickClock &clock, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_apiBase(apiBase)
    , m_history(history)
    , m_clock(clock)
    , m_now([] { return QDateTime::currentDateTimeUtc(); })
    , m_quota(clock)
{
    // The pause between inspections ends by entering inspectNext() again, which then repeats all
    // its checks.
    m_pause.setSingleShot(true);
    connect(&m_pause, &QTimer::timeout, this, &GoogleRun::inspectNext);
}

GoogleRun::~GoogleRun() = default;

void GoogleRun::start(const Plan &plan)
{
    // What an earlier run left is cleared here. m_quota is not, so inspections already sent still
    // count towards the limit per minute.
    m_plan = plan;
    m_result = {};
    m_started = true;
    m_someRejected = false;
    m_queue.clear();
    const QString refused = GoogleApi::checkAddress(m_apiBase, tr("The API address"));
    if (!refused.isEmpty()) {
        // Queued, so that finished() comes after start() has returned. If cancel() gets in
        // between, stop() ignores this second outcome.
        QMetaObject::invokeMethod(
            this, [this, refused] { stop(Outcome::BadInput, refused); }, Qt::QueuedConnection);
        return;
    }
    listSites();
}

void GoogleRun::cancel()
{
    if (!isRunning())
        return;
    // Everything that could still call back is silenced before the outcome is set: the session's
    // call, the pause and the robots.txt transfer.
    m_session.cancel();
    m_pause.stop();
    if (m_robots)
        m_robots->abort();
    // The URL being asked about is still in the queue, so it counts as left over: with five URLs
    // queued and the second in flight, leftOver is 4.
    m_result.leftOver = m_plan.action == Action::Inspect ? int(m_queue.size()) : 0;
    stop(Outcome::Cancelled, tr("Cancelled."));
}

void GoogleRun::stop(Outcome outcome, const QString &message)
{
    // The first outcome stands. Later calls change nothing, so finished() is emitted once for a
    // run.
    if (m_result.outcome != Outcome::Running)
        return;
    // The result is filled in before the signal, because slots on finished() may read it straight
    // away.
    m_result.outcome = outcome;
    m_result.message = message;
    emit finished();
}

void GoogleRun::stopWith(const GoogleFailure &failure)
{
    switch (failure.kind) {
    case GoogleFailure::Kind::Refused:
        stop(Outcome::Refused, failure.text);
        break;
    case GoogleFailure::Kind::Later:
        stop(Outcome::Later, failure.text);
        break;
    case GoogleFailure::Kind::BadInput:
        stop(Outcome::BadInput, failure.text);
        break;
    case GoogleFailure::Kind::Rejected:
    // Callers test isFailure() before coming here, so None is listed only to complete the switch
    // and ends like Rejected.
    case GoogleFailure::Kind::None:
        stop(Outcome::Rejected, failure.text);
        break;
    }
}

void GoogleRun::listSites()
{
    emit progress(tr("Signing in as %1").arg(m_session.key().clientEmail));
    m_session.call(
        "GET", GoogleApi::sitesUrl(m_apiBase), {}, [this](const GoogleSession::Answer &answer) {
            if (answer.failure.isFailure()) {
                stopWith(answer.failure);
                return;
            }
            QString error;
            const QList<GoogleSiteEntry> sites = GoogleProperty::parseSites(answer.body, &error);
            if (!error.isEmpty()) {
                stop(Outcome::Rejected, tr("Google's answer was not understood: %1.").arg(error));
                return;
            }
            // Only submitting needs the right to change a property; for reading status and
            // inspecting, a restricted user is enough.
            const GooglePropertyChoice choice =
                GoogleProperty::choose(m_plan.site, sites, m_plan.action == Action::Submit);
            const QString account = m_session.key().clientEmail;
            const QString prefix = GoogleProperty::urlPrefixOf(m_plan.site);
            for (const GoogleSiteEntry &site : sites)
                m_result.propertiesSeen.append(plainLine(site.siteUrl));
            if (choice.kind == GooglePropertyChoice::Kind::None) {
                // The properties the account does see go into the message, so that a mistyped site
                // or the wrong key file can be recognised.
                const QString seen = m_result.propertiesSeen.isEmpty()
                    ? tr("It sees no property at all.")
                    : tr("It sees: %1.").arg(m_result.propertiesSeen.join(QLatin1String(", ")));
                stop(Outcome::Refused,
                     GoogleFailure::addUserAdvice(account, prefix) + QLatin1Char(' ') + seen);
                return;
            }
            // Set before the check for Restricted, so that a refused run also names the property
            // in its result.
            m_result.property = choice.property.siteUrl;
            m_session.setProperty(m_result.property);
            if (choice.kind == GooglePropertyChoice::Kind::Restricted) {
                // A siteRestrictedUser gets here only when submitting, since the other actions
                // accept that level. An unverified user is turned away for every action.
                stop(Outcome::Refused,
                     choice.property.permissionLevel == QLatin1String("siteUnverifiedUser")
                         ? tr("%1 is not verified for %2 and may do nothing there. %3")
                               .arg(account, m_result.property,
                                    GoogleFailure::addUserAdvice(account, m_result.property))
                         : tr("%1 is only a restricted user of %2; submitting sitemaps "
                              "needs a Full user or an Owner. %3")
                               .arg(account, m_result.property,
                                    GoogleFailure::addUserAdvice(account, m_result.property)));
                return;
            }
            emit propertyChosen(m_result.property);
            afterProperty();
        });
}

void GoogleRun::afterProperty()
{
    switch (m_plan.action) {
    case Action::Submit:
        findSitemaps();
        break;
    case Action::Status:
        readStatus();
        break;
    case Action::Inspect: {
        // One moment serves the whole list, so the age of earlier inspections and the quota day
        // are judged by the same time.
        const QDateTime now = m_now();
        for (const QString &text : std::as_const(m_plan.urls)) {
            // StrictMode makes a malformed address invalid instead of repairing it, so it is
            // reported below and Google is not asked about a page other than the one given.
            const QUrl url(text, QUrl::StrictMode);
            if (!urlInProperty(url)) {
                m_someRejected = true;
                emit itemFailed(text, tr("not a page of %1").arg(m_result.property));
                continue;
            }
            // Without a history nothing is known of earlier inspections, so every URL that belongs
            // to the property is queued, as with `again`.
            if (!m_plan.again && m_history) {
                const QDateTime last = m_history->lastInspection(m_result.property, text);
                // With the 24 hours named in the message below, a URL checked 23 hours ago is
                // skipped and counted as recent, and one checked 25 hours ago is queued again.
                if (last.isValid()
                    && last.secsTo(now) < std::chrono::seconds(kInspectAgainAfter).count()) {
                    ++m_result.recent;
                    continue;
                }
            }
            // A URL given twice is asked about once, so that it does not use up two inspections of
            // the quota.
            if (!m_queue.contains(text))
                m_queue.append(text);
        }
        m_quotaDay = InspectionQuota::quotaDay(now);
        // Without a history the count starts at 0 and covers this run's calls alone.
        m_usedToday = m_history ? m_history->inspectionsUsed(m_result.property, m_quotaDay) : 0;
        m_result.leftToday = InspectionQuota::leftToday(m_usedToday);
        if (m_queue.isEmpty()) {
            // An empty queue has three endings: Done when the URLs were merely checked recently,
            // Rejected when at least one was not a page of the property, and NothingFound when no
            // URL was given.
            if (m_result.recent > 0 && !m_someRejected) {
                stop(Outcome::Done,
                     tr("Every URL was checked in the last 24 hours; \"Check again\" (--again) "
                        "asks Google once more."));
            } else {
                stop(m_someRejected ? Outcome::Rejected : Outcome::NothingFound,
                     tr("No page of %1 to check.").arg(m_result.property));
            }
            return;
        }
        inspectNext();
        break;
    }
    }
}

bool GoogleRun::urlInProperty(const QUrl &url) const
{
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return false;
    const QString &property = m_result.property;
    if (property.startsWith(QLatin1String("sc-domain:"))) {
        const QString domain = property.mid(10).toLower();
        const QString host = url.host().toLower();
        return host == domain || host.endsWith(QLatin1Char('.') + domain);
    }
    return url.toString(QUrl::FullyEncoded).startsWith(property, Qt::CaseInsensitive)
        || (url.toString(QUrl::FullyEncoded) + QLatin1Char('/'))
               .compare(property, Qt::CaseInsensitive)
        == 0;
}

void GoogleRun::findSitemaps()
{
    const QString host = m_plan.site.host().toLower();
    // A sitemap the user named and Google may not take is a refused one; one that robots.txt
    // names on another host is only told.
    const auto take = [this, host](const QUrl &url, bool named) {
        // The host must be the site's own, without regard to case, but http and https are both
        // accepted whichever of them the site uses.
        if (url.isValid() && url.host().toLower() == host
            && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))) {
            const QString text = url.toString(QUrl::FullyEncoded);
            if (!m_queue.contains(text))
                m_queue.append(text);
        } else {
            m_someRejected = m_someRejected || named;
            emit itemFailed(url.toString(),
                            tr("not on %1; Google takes only the site's own sitemaps").arg(host));
        }
    };
    if (!m_plan.sitemaps.isEmpty()) {
        for (const QString &given : std::as_const(m_plan.sitemaps))
            take(m_plan.site.resolved(QUrl(given)), true);
        if (m_queue.isEmpty()) {
            stop(Outcome::NothingFound, tr("No sitemap of %1 to submit.").arg(host));
            return;
        }
        submitNext();
        return;
    }
    QUrl robots = m_plan.site;
    robots.setPath(QStringLiteral("/robots.txt"));
    emit progress(tr("Reading %1").arg(robots.toString()));
    m_robots = std::make_unique<HttpTransfer>();
    connect(m_robots.get(), &HttpTransfer::finished, this, [this, robots, take] {
        // After an abort, cancel() sets the outcome itself; going on here would queue sitemaps for
        // a run that is over.
        if (m_robots->outcome().kind == HttpOutcome::Kind::Cancelled)
            return;
        const HttpOutcome &fetched = m_robots->outcome();
        if (fetched.isAnswered() && fetched.httpStatus == 200) {
            for (const QUrl &url : sitemapLines(fetched.body, robots))
                take(url, false);
        }
        // This covers a robots.txt that could not be read, one that names no sitemap and one that
        // names only sitemaps on other hosts. The usual /sitemap.xml is then submitted without
        // checking that it exists.
        if (m_queue.isEmpty()) {
            QUrl fallback = m_plan.site;
            fallback.setPath(QStringLiteral("/sitemap.xml"));
            take(fallback, false);
        }
        // The transfer is still emitting its signal, so it must not be destroyed here. release()
        // also empties m_robots, and a later cancel() has no transfer to abort.
        m_robots.release()->deleteLater();
        if (m_queue.isEmpty()) {
            stop(Outcome::NothingFound, tr("No sitemap of %1 to submit.").arg(m_plan.site.host()));
            return;
        }
        submitNext();
    });
    HttpRequest request;
    request.url = robots;
    request.maxBodyBytes = kMaxRobotsBytes;
    request.timeoutMs = kRobotsTimeoutMs;
    request.stayOnHost = true;
    m_robots->start(request);
}

void GoogleRun::submitNext()
{
    if (m_queue.isEmpty()) {
        // With three sitemaps of which the second is rejected, the run ends as Rejected although
        // m_result.submitted is 2.
        stop(m_someRejected ? Outcome::Rejected : Outcome::Done, QString());
        return;
    }
    const QString sitemap = m_queue.takeFirst();
    emit progress(tr("Submitting %1").arg(sitemap));
    m_session.call("PUT", GoogleApi::sitemapUrl(m_apiBase, m_result.property, sitemap), {},
                   [this, sitemap](const GoogleSession::Answer &answer) {
                       if (answer.failure.isFailure()) {
                           // A Rejected answer costs only this sitemap, and the run goes on with
                           // the next. Any other kind of failure ends the run, and the rest of the
                           // queue is not sent.
                           if (answer.failure.kind != GoogleFailure::Kind::Rejected) {
                               stopWith(answer.failure);
                               return;
                           }
                           m_someRejected = true;
                           emit itemFailed(sitemap, answer.failure.text);
                       } else {
                           ++m_result.submitted;
                           emit sitemapSubmitted(sitemap);
                       }
                       submitNext();
                   });
}

void GoogleRun::readStatus()
{
    emit progress(tr("Reading the sitemaps of %1").arg(m_result.property));
    m_session.call(
        "GET", GoogleApi::sitemapsUrl(m_apiBase, m_result.property), {},
        [this](const GoogleSession::Answer &answer) {
            if (answer.failure.isFailure()) {
                stopWith(answer.failure);
                return;
            }
            QString error;
            const QList<GoogleSitemapStatus> list =
                GoogleSitemapStatus::parseList(answer.body, &error);
            if (!error.isEmpty()) {
                stop(Outcome::Rejected, tr("Google's answer was not understood: %1.").arg(error));
                return;
            }
            // Emitted before the test for an empty list, so that a listener also learns that there
            // are no sitemaps.
            emit sitemapsListed(list);
            if (list.isEmpty()) {
                stop(Outcome::NothingFound,
                     tr("Google knows no sitemap of %1; submit one first.").arg(m_result.property));
                return;
            }
            stop(Outcome::Done, QString());
        });
}

void GoogleRun::inspectNext()
{
    // The answer handler comes here right after emitting signals, and a slot may have called
    // cancel(). Without this check the next URL would be sent for a run that has ended.
    if (m_result.outcome != Outcome::Running)
        return;
    if (m_queue.isEmpty()) {
        stop(m_someRejected ? Outcome::Rejected : Outcome::Done, QString());
        return;
    }
    // The daily limit is tested before the one per minute, so that a run does not wait for a turn
    // it could not use.
    if (m_usedToday >= InspectionQuota::kPerDay) {
        m_result.leftOver = int(m_queue.size());
        m_result.leftToday = 0;
        stop(Outcome::Later,
             tr("Google allows %1 inspections a day for %2 and today's are used; %3 URLs are "
                "left for tomorrow.")
                 .arg(InspectionQuota::kPerDay)
                 .arg(m_result.property)
                 .arg(m_result.leftOver));
        return;
    }
    const quint32 wait = m_quota.waitMs();
    if (wait > 0) {
        // Rounded up to whole seconds: 1500 ms is shown as 2 s, and 1 ms as 1 s rather than 0.
        emit progress(tr("Waiting %1 s: Google allows %2 inspections a minute")
                          .arg((wait + 999) / 1000)
                          .arg(InspectionQuota::kPerMinute));
        m_pause.start(int(wait));
        return;
    }
    // The URL stays at the front of the queue until its answer is handled, so leftOver includes it
    // if the call is cancelled or ends the run.
    const QString url = m_queue.first();
    emit progress(tr("Checking %1").arg(url));
    const QByteArray body =
        QJsonDocument(QJsonObject { { QStringLiteral("inspectionUrl"), url },
                                    { QStringLiteral("siteUrl"), m_result.property } })
            .toJson(QJsonDocument::Compact);
    // Noted when the call goes out, not when it is answered, so a call that fails takes up its
    // place in the minute as well.
    m_quota.sent();
    m_session.call(
        "POST", GoogleApi::inspectUrl(m_apiBase), body,
        [this, url](const GoogleSession::Answer &answer) {
            // Every answered call counts against the quota, a refused one too.
            if (answer.status != 0) {
                ++m_usedToday;
                // A count that cannot be stored is reported, but the run goes on; m_usedToday
                // still keeps the daily limit within this run.
                if (m_history && !m_history->countInspection(m_result.property, m_quotaDay))
                    emit historyProblem(m_history->error());
            }
            m_result.leftToday = InspectionQuota::leftToday(m_usedToday);
            if (answer.failure.isFailure()) {
                if (answer.failure.kind != GoogleFailure::Kind::Rejected) {
                    // Set before stopWith(), which emits finished(). The URL that failed is still
                    // queued and is counted with the rest.
                    m_result.leftOver = int(m_queue.size());
                    stopWith(answer.failure);
                    if (m_result.outcome == Outcome::Later && m_result.leftOver > 0) {
                        m_result.message += QLatin1Char(' ')
                            + tr("%1 URLs are left for later.").arg(m_result.leftOver);
                    }
                    return;
                }
                // Google rejected this URL alone, so it is taken off before inspectNext(); left at
                // the front, it would be sent again and again.
                m_queue.removeFirst();
                m_someRejected = true;
                emit itemFailed(url, answer.failure.text);
                inspectNext();
                return;
            }
            // Taken off before parsing, so an answer that cannot be understood is reported once
            // and the URL is not asked about again.
            m_queue.removeFirst();
            QString error;
            const GoogleInspection inspection = GoogleInspection::parse(url, answer.body, &error);
            if (!error.isEmpty()) {
                m_someRejected = true;
                emit itemFailed(url, error);
            } else {
                ++m_result.inspected;
                // Failing to record does not lose the inspection: the problem is reported and the
                // result is still shown. Without the record, a later run does not see this URL as
                // recently checked.
                if (m_history
                    && !m_history->recordInspection(
                        m_result.property,
                        { url, inspection.verdict, inspection.coverageState,
                          inspection.lastCrawlTime, inspection.googleCanonical, m_now() })) {
                    emit historyProblem(m_history->error());
                }
                emit pageInspected(inspection);
            }
            inspectNext();
        });
}
