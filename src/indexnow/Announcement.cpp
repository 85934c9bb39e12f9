#include "Announcement.h"

#include "IndexNowKey.h"

#include <QCoreApplication>
#include <QHashFunctions>
#include <QSet>
#include <QTimer>
#include <QUuid>

#include <vector>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("Announcement", text);
}

QString urlCount(qsizetype count)
{
    return count == 1 ? tr("1 URL") : tr("%1 URLs").arg(count);
}

bool isHttp(const QUrl &url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

// The same address written with or without its scheme's own port is the same place.
QUrl withoutDefaultPort(QUrl url)
{
    if ((url.scheme() == QLatin1String("http") && url.port() == 80)
        || (url.scheme() == QLatin1String("https") && url.port() == 443)) {
        url.setPort(-1);
    }
    return url;
}

// `urls` with each URL once, at its first place. A plan holds up to millions of URLs, most
// often with no duplicate at all: the table holds four bytes a slot over the list itself rather
// than a set of copies, and a list without duplicates is handed back shared, not copied.
AnnouncedUrlList withoutDuplicates(const AnnouncedUrlList &urls)
{
    if (urls.size() < 2 || urls.isKnownDistinct())
        return urls;
    // At most half the slots are taken, so a search ends soon at a free one. The hash has the
    // process's random seed, as QHash's does: a list cannot be made to collide on purpose.
    size_t slotCount = 1024;
    while (slotCount < size_t(urls.size()) * 2)
        slotCount *= 2;
    std::vector<quint32> table(slotCount); // a place in `urls` plus one; 0: free
    const size_t mask = slotCount - 1;
    const size_t seed = QHashSeed::globalSeed();
    AnnouncedUrlList unique;
    bool copying = false;
    for (qsizetype place = 0; place < urls.size(); ++place) {
        const QByteArrayView url = urls.urlUtf8(place);
        size_t i = qHash(url, seed) & mask;
        bool seen = false;
        for (; table[i] != 0; i = (i + 1) & mask) {
            if (urls.urlUtf8(table[i] - 1) == url) {
                seen = true;
                break;
            }
        }
        if (seen) {
            if (!copying) {
                // The first duplicate: what came before it is taken as it is.
                unique = urls.mid(0, place);
                copying = true;
            }
            continue;
        }
        table[i] = quint32(place + 1);
        if (copying)
            unique.append(url, urls.lastmodMs(place));
    }
    return copying ? unique : urls;
}

} // namespace

Announcement::Announcement(SubmissionHistory *history, QObject *parent)
    : QObject(parent)
    , m_history(history)
    , m_clock([] { return QDateTime::currentDateTimeUtc(); })
    , m_waiter([](std::chrono::milliseconds wait, QObject *context, std::function<void()> then) {
        QTimer::singleShot(wait, context, std::move(then));
    })
{ }

Announcement::~Announcement()
{
    // The post must not report to a run that is being torn down.
    if (m_post) {
        m_post->disconnect(this);
        delete m_post;
    }
}

bool Announcement::isOrigin(const QUrl &origin)
{
    return origin.isValid() && isHttp(origin) && !origin.host().isEmpty()
        && origin.userInfo().isEmpty() && (origin.path().isEmpty() || origin.path() == u"/")
        && !origin.hasQuery() && !origin.hasFragment();
}

QString Announcement::checkPlan(const AnnouncementPlan &plan)
{
    const QUrl &origin = plan.origin;
    if (!isOrigin(origin))
        return tr("The site must be an http or https address of a host, such as "
                  "https://www.example.org.");
    if (!IndexNowKey::isValid(plan.key))
        return tr("The key must be 8 to 128 characters of a-z, A-Z, 0-9 and '-'.");
    const QString host = origin.host(QUrl::FullyEncoded);
    const IndexNowClient::HostCheck onHost(host);
    if (!plan.keyLocation.isEmpty() && !onHost(plan.keyLocation)) {
        return tr("The key file's address must be an http or https address on %1.").arg(host);
    }
    if (plan.endpoints.isEmpty())
        return tr("Choose at least one engine to send to.");
    for (const IndexNowEndpoint &endpoint : plan.endpoints) {
        if (!endpoint.endpoint.isValid() || !isHttp(endpoint.endpoint))
            return tr("The endpoint of %1 is not an http or https address.").arg(endpoint.label);
    }
    if (plan.urls.isEmpty())
        return tr("There are no URLs to announce.");
    for (qsizetype i = 0; i < plan.urls.size(); ++i) {
        if (!onHost(plan.urls.urlUtf8(i)))
            return tr("%1 is not an http or https address on %2.").arg(plan.urls.url(i), host);
    }
    return {};
}

QList<EndpointPosts> Announcement::preview(const AnnouncementPlan &plan,
                                           QList<EndpointSkips> *skipsOut)
{
    QList<EndpointPosts> runs;
    if (skipsOut)
        skipsOut->clear();
    // A URL that comes twice is posted once.
    const AnnouncedUrlList unique = withoutDuplicates(plan.urls);
    const int duplicates = static_cast<int>(plan.urls.size() - unique.size());

    const bool useHistory = m_history && m_history->isOpen();
    if (m_history && !m_history->isOpen())
        noteHistoryProblem();
    const QDateTime now = m_clock();
    QSet<QString> endpointsTaken;
    for (const IndexNowEndpoint &endpoint : plan.endpoints) {
        // Two names for one engine (or its address with and without a final "/") would post
        // every URL to it twice.
        const QString address = endpoint.endpoint.toString(QUrl::FullyEncoded);
        const QString engine = IndexNowEndpoints::engineKey(endpoint.endpoint);
        if (endpointsTaken.contains(engine))
            continue;
        endpointsTaken.insert(engine);

        EndpointPosts run { endpoint, unique };
        EndpointSkips skips { endpoint.label, 0, 0, duplicates };
        if (useHistory) {
            SubmissionHistory::Filtered filtered =
                m_history->filter(address, unique, now, plan.sendAgain);
            if (!filtered.error.isEmpty())
                noteHistoryProblem();
            run.urls = std::move(filtered.toSend);
            skips.unchanged = filtered.unchanged;
            skips.recent = filtered.recent;
        }
        runs.append(run);
        if (skipsOut)
            skipsOut->append(skips);
    }

    return runs;
}

bool Announcement::start(const AnnouncementPlan &plan, QString *error)
{
    if (m_running) {
        if (error)
            *error = tr("An announcement is under way.");
        return false;
    }
    const QString problem = checkPlan(plan);
    if (!problem.isEmpty()) {
        if (error)
            *error = problem;
        return false;
    }

    m_plan = plan;
    m_host = plan.origin.host(QUrl::FullyEncoded);
    m_keyLocation.clear();
    if (!plan.keyLocation.isEmpty()) {
        const QUrl given = withoutDefaultPort(QUrl(plan.keyLocation, QUrl::StrictMode));
        if (given != withoutDefaultPort(IndexNowKey::keyFileUrl(plan.origin, plan.key)))
            m_keyLocation = plan.keyLocation;
    }
    m_runs.clear();
    m_results.clear();
    m_skips.clear();
    m_historyProblems.clear();
    m_runIndex = 0;
    m_batchStart = 0;
    m_retried = false;
    m_cancelled = false;
    m_historyFailed = false;
    m_posting.clear();
    m_claimed = false;
    m_runId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_done = 0;
    m_total = 0;

    m_runs = preview(plan, &m_skips);
    for (const EndpointPosts &run : std::as_const(m_runs))
        m_total += run.urls.size();

    m_running = true;
    // The first post goes out from the event loop, so whoever started the run has returned and
    // sees every signal of it.
    QMetaObject::invokeMethod(this, &Announcement::postCurrent, Qt::QueuedConnection);
    return true;
}

void Announcement::cancel()
{
    if (!m_running)
        return;
    m_cancelled = true;
    ++m_waitToken;
    if (m_post) {
        // Its finished signal comes at once and ends the run.
        m_post->abort();
        return;
    }
    if (m_retried && m_runIndex < m_runs.size()) {
        // Waiting to try the batch in hand again: it is given up.
        IndexNowAnswer given;
        given.kind = IndexNowAnswer::Kind::Cancelled;
        given.text = tr("Cancelled before it was tried again.");
        finishBatch(given);
    }
    finish();
}

QList<AnnouncedUrl> Announcement::currentBatch() const
{
    return m_runs.at(m_runIndex).urls.toList(m_batchStart, IndexNowClient::kMaxUrlsPerPost);
}

// A shared history that fails stops the run (true); an SQLite one is told and the run goes on
// without it, as it does without any history.
bool Announcement::historyFailedHere()
{
    if (m_history->isServer()) {
        m_historyFailed = true;
        return true;
    }
    noteHistoryProblem();
    return false;
}

// Claims the URLs of the batch in hand and leaves out those another run is sending or has sent
// since the run looked at the history. False when the run must stop.
bool Announcement::claimBatch()
{
    const QList<AnnouncedUrl> batch = currentBatch();
    m_posting = batch;
    m_claimed = false;
    // A history that can only be read keeps no claims; it still left out what was received.
    if (!m_history || !m_history->isOpen() || m_history->isReadOnly())
        return true;
    const QString endpoint = m_runs.at(m_runIndex).endpoint.endpoint.toString(QUrl::FullyEncoded);
    const QDateTime now = m_clock();
    QList<AnnouncedUrl> claimed;
    int elsewhere = 0;
    if (!m_history->claim(endpoint, batch, m_runId, now, &claimed, &elsewhere)) {
        // Of either kind: a history that worked until now and cannot take a claim is most
        // likely held by another run writing to it, which may be about to send these very URLs.
        // Posting them unclaimed could send them twice; a later run sends them once.
        m_historyFailed = true;
        return false;
    }
    m_claimed = true;
    // Another run that posted some of them since this one looked let go of its claims only as it
    // recorded them, so what it sent shows now that they are this run's.
    SubmissionHistory::Filtered filtered =
        m_history->filter(endpoint, claimed, now, m_plan.sendAgain);
    if (!filtered.error.isEmpty() && historyFailedHere())
        return false;
    if (filtered.toSend.size() < claimed.size()) {
        QSet<QString> kept;
        kept.reserve(filtered.toSend.size());
        for (qsizetype i = 0; i < filtered.toSend.size(); ++i)
            kept.insert(filtered.toSend.url(i));
        QList<AnnouncedUrl> received;
        for (const AnnouncedUrl &url : std::as_const(claimed)) {
            if (!kept.contains(url.url))
                received.append(url);
        }
        if (!m_history->settleClaims(endpoint, m_host, received, m_runId, 0, now)
            && historyFailedHere())
            return false;
    }
    EndpointSkips &skips = m_skips[m_runIndex];
    skips.elsewhere += elsewhere;
    skips.unchanged += filtered.unchanged;
    skips.recent += filtered.recent;
    // What another run sends is no longer this run's to send.
    m_total -= batch.size() - filtered.toSend.size();
    m_posting = filtered.toSend.toList();
    return true;
}

void Announcement::postCurrent()
{
    if (!m_running || m_cancelled)
        return;
    for (;;) {
        if (m_historyFailed) {
            finish();
            return;
        }
        while (m_runIndex < m_runs.size() && m_batchStart >= m_runs.at(m_runIndex).urls.size()) {
            ++m_runIndex;
            m_batchStart = 0;
        }
        if (m_runIndex >= m_runs.size()) {
            finish();
            return;
        }
        // A retry posts what the first try claimed.
        if (m_retried)
            break;
        if (!claimBatch())
            continue; // the history failed: the run ends above
        if (!m_posting.isEmpty())
            break;
        // Another run is sending all of them.
        m_batchStart += IndexNowClient::kMaxUrlsPerPost;
    }

    const EndpointPosts &run = m_runs.at(m_runIndex);
    QStringList urls;
    urls.reserve(m_posting.size());
    for (const AnnouncedUrl &url : std::as_const(m_posting))
        urls.append(url.url);
    const IndexNowClient::Body body =
        IndexNowClient::buildBody(m_host, m_plan.key, m_keyLocation, urls);
    emit progress(m_done, m_total, run.endpoint.label);
    if (!body.error.isEmpty()) {
        IndexNowAnswer refused;
        refused.kind = IndexNowAnswer::Kind::Failed;
        refused.text = tr("Failed: %1").arg(body.error);
        // The same body would be refused again: nothing for a later try to mend.
        m_bodyRefused = true;
        finishBatch(refused);
        m_bodyRefused = false;
        advance();
        return;
    }
    m_post = m_client.post(run.endpoint.endpoint, body.json);
    connect(m_post, &IndexNowPost::finished, this, &Announcement::onPostFinished);
}

void Announcement::onPostFinished()
{
    IndexNowPost *post = m_post;
    if (!post)
        return;
    m_post = nullptr;
    const IndexNowAnswer answer = post->answer();
    post->deleteLater();

    if (answer.kind == IndexNowAnswer::Kind::Cancelled || m_cancelled) {
        finishBatch(answer);
        finish();
        return;
    }
    if (answer.isRetryable() && !m_retried) {
        m_retried = true;
        const std::chrono::milliseconds wait =
            IndexNowClient::retryWait(answer.retryAfter, m_clock());
        const quint64 token = ++m_waitToken;
        emit retryWaiting(m_runs.at(m_runIndex).endpoint.label, qint64(wait.count()));
        m_waiter(wait, this, [this, token] {
            if (token == m_waitToken)
                postCurrent();
        });
        return;
    }
    finishBatch(answer);
    advance();
}

void Announcement::finishBatch(const IndexNowAnswer &answer)
{
    const EndpointPosts &run = m_runs.at(m_runIndex);
    const QList<AnnouncedUrl> batch = m_posting;
    BatchResult result;
    result.endpointLabel = run.endpoint.label;
    result.endpoint = run.endpoint.endpoint;
    result.urlCount = static_cast<int>(batch.size());
    result.status = answer.kind == IndexNowAnswer::Kind::Answered ? answer.status : 0;
    result.answerText = answer.text;
    result.received = answer.isReceived();
    result.temporary =
        answer.isRetryable() || (answer.kind == IndexNowAnswer::Kind::Failed && !m_bodyRefused);
    result.urls = batch;

    // Every post the engine answered is kept with its answer; only 200 and 202 leave URLs out
    // of later runs. Claims of a post without an answer are given up, for a later run to send.
    const bool answered = answer.kind == IndexNowAnswer::Kind::Answered;
    if (m_history && m_history->isOpen() && (answered || m_claimed)) {
        const QString endpoint = run.endpoint.endpoint.toString(QUrl::FullyEncoded);
        const bool kept = m_claimed
            ? m_history->settleClaims(endpoint, m_host, batch, m_runId,
                                      answered ? answer.status : 0, m_clock())
            : m_history->recordBatch(endpoint, m_host, batch, answer.status, m_clock());
        if (!kept)
            historyFailedHere();
    }
    m_claimed = false;
    m_results.append(result);
    m_done += result.urlCount;
    emit batchFinished(result);
    emit progress(m_done, m_total, run.endpoint.label);
}

void Announcement::advance()
{
    m_batchStart += IndexNowClient::kMaxUrlsPerPost;
    m_retried = false;
    postCurrent();
}

void Announcement::finish()
{
    if (!m_running)
        return;
    m_running = false;
    ++m_waitToken;
    emit finished();
}

void Announcement::noteHistoryProblem()
{
    const QString text = m_history ? m_history->error() : QString();
    if (text.isEmpty() || m_historyProblems.contains(text))
        return;
    m_historyProblems.append(text);
    emit historyProblem(text);
}

QString ReportHeading::line(const QString &endpointLabel) const
{
    QString address;
    for (const IndexNowEndpoint &endpoint : endpoints) {
        if (endpoint.label == endpointLabel) {
            address = endpoint.endpoint.toString(QUrl::FullyEncoded);
            break;
        }
    }
    return tr("%1, %2 to %3")
        .arg(time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
             origin.toString(QUrl::FullyEncoded), address);
}

QString Announcement::reportText(const QList<BatchResult> &results,
                                 const QList<EndpointSkips> &skips, const ReportHeading &heading)
{
    QStringList labels;
    for (const EndpointSkips &skip : skips) {
        if (!labels.contains(skip.endpointLabel))
            labels.append(skip.endpointLabel);
    }
    for (const BatchResult &result : results) {
        if (!labels.contains(result.endpointLabel))
            labels.append(result.endpointLabel);
    }

    const QLatin1String crlf("\r\n");
    QString text;
    for (const QString &label : std::as_const(labels)) {
        if (heading.time.isValid())
            text += heading.line(label) + crlf;
        text += tr("IndexNow %1:").arg(label) + crlf;
        for (const BatchResult &result : results) {
            if (result.endpointLabel == label)
                text += tr("%1: %2").arg(urlCount(result.urlCount), result.answerText) + crlf;
        }
        for (const EndpointSkips &skip : skips) {
            if (skip.endpointLabel != label)
                continue;
            if (skip.unchanged > 0) {
                text += tr("%1 left out: received before, and not changed since.")
                            .arg(urlCount(skip.unchanged))
                    + crlf;
            }
            if (skip.recent > 0) {
                text +=
                    tr("%1 left out: received less than 24 hours ago.").arg(urlCount(skip.recent))
                    + crlf;
            }
            if (skip.duplicates > 0) {
                text += tr("%1 left out: listed twice.").arg(urlCount(skip.duplicates)) + crlf;
            }
            if (skip.elsewhere > 0) {
                text += tr("%1 left out: being sent by another run.").arg(urlCount(skip.elsewhere))
                    + crlf;
            }
        }
        text += crlf;
    }
    return text;
}
