#pragma once

#include "history/HistoryLocation.h"
#include "sitemaps/AnnouncedUrl.h"
#include "sitemaps/AnnouncedUrlList.h"

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>

#include <chrono>

// What was sent to which IndexNow engine, kept in an SQLite database (quorvel.sqlite beside
// profiles.txt) or in a PostgreSQL database that several machines share, so that a run leaves
// out what an engine already has. Nothing else depends on an SQLite history: one that cannot be
// opened or written is reported and the announcement goes on without it. Where it can be read but
// not written (a read-only folder or file), it is opened for reading: what was received before is
// still left out, and nothing new is recorded. A shared history was asked for to keep several
// machines from sending twice, so the commands do not go on without it (see failure()).
//
// Both kinds hold the same tables and take the same steps up from one version to the next;
// SQLite keeps the version in PRAGMA user_version, PostgreSQL, which has none, in the table
// quorvel_schema.
class SubmissionHistory
{
public:
    static constexpr int kSchemaVersion = 3;
    // A URL an engine received without a lastmod is sent again after this long.
    static constexpr std::chrono::hours kResendAfter { 24 };
    // A claim is the run's while it posts; a run that died (killed, its machine gone) keeps it
    // this long, after which another run may take it. An IndexNow post and its one retry take
    // about two minutes at most, so a live run never loses its claims to this.
    static constexpr std::chrono::minutes kClaimExpiry { 10 };

    // Why the history could not be opened, as far as a command's exit code cares.
    enum class Failure {
        None,
        Unreachable, // no server answered, or it takes no connections now: try again later
        Refused, // the server refused the login, or the tables it needs may not be made
        Other, // a file that cannot be opened, read or written, a foreign or newer database
    };

    // What a server said when asked whether it takes connections, before any login.
    enum class ServerAnswer {
        NotAsked,
        Answers,
        TakesNoConnections, // it may be starting or stopping
        NoAnswer,
        NotAnAddress, // nothing libpq can connect to
    };
    // Asks the server of `location` whether it answers. Takes up to the connect timeout (10 s)
    // when nothing answers, so the window asks on a thread of its own (see HistoryOpening);
    // safe on any thread. NotAsked when libpq is not installed.
    static ServerAnswer askServer(const HistoryLocation &location);

    // How long an SQLite history waits for another copy of the program that is writing it, for
    // histories opened from now on; 2 s unless set. A batch takes well under that, but a busy
    // machine can stretch it, and a command that gives up goes on without the history (or
    // stops, at a claim), so the command line waits longer; the window, which stands still
    // meanwhile, does not.
    static void setBusyWait(std::chrono::milliseconds wait);

    // quorvel.sqlite in the folder of `profilesFile`.
    static QString filePathBeside(const QString &profilesFile);

    // Opens (or creates) the database at `filePath` and brings its tables up to this version.
    explicit SubmissionHistory(const QString &filePath);
    // Likewise for a file or a server. A server is asked whether it answers first, unless
    // `answer` says what it answered just now.
    explicit SubmissionHistory(const HistoryLocation &location,
                               ServerAnswer answer = ServerAnswer::NotAsked);
    ~SubmissionHistory();
    SubmissionHistory(const SubmissionHistory &) = delete;
    SubmissionHistory &operator=(const SubmissionHistory &) = delete;

    bool isOpen() const { return m_open; }
    // Open for reading only; recordBatch() and setKeyForHost() fail saying why.
    bool isReadOnly() const { return m_open && !m_readOnlyCause.isEmpty(); }
    // The last problem, in words for the user; empty when there was none.
    const QString &error() const { return m_error; }
    // The file of an SQLite history; empty for a server.
    const QString &filePath() const { return m_location.filePath; }
    const HistoryLocation &location() const { return m_location; }
    bool isServer() const { return m_location.kind == HistoryLocation::Kind::PostgreSql; }
    Failure failure() const { return m_failure; }
    // The connection to the server broke after it was opened: nothing more can be read or
    // written through this object.
    bool isConnectionLost() const;
    // The open connection, for whole-history work such as an export or an import.
    QSqlDatabase database() const { return m_db; }

    // The key last used for `host`, empty when none is kept.
    QString keyForHost(const QString &host);
    bool setKeyForHost(const QString &host, const QString &key, const QDateTime &now);

    struct Filtered
    {
        AnnouncedUrlList toSend; // in the order given; shares the list given when all are sent
        // Left out: received before and its lastmod is not newer than that send.
        int unchanged = 0;
        // Left out: received less than kResendAfter ago, and without a lastmod to tell a change.
        int recent = 0;
        QString error; // the history could not be read: everything is sent
    };

    // Leaves out what `endpoint` already received (answered 200 or 202): a URL is sent again
    // only when its lastmod is newer than the last send (or than the lastmod it had then), or
    // when it has no lastmod and the last send is more than kResendAfter before `now`.
    // `sendAgain` sends everything.
    Filtered filter(const QString &endpoint, const AnnouncedUrlList &urls, const QDateTime &now,
                    bool sendAgain);

    // Records one post: every URL with the engine's answer, in one transaction.
    bool recordBatch(const QString &endpoint, const QString &host, const QList<AnnouncedUrl> &urls,
                     int status, const QDateTime &sentAt);

    // Claims `urls` for `endpoint` on behalf of the run `runId`, in one transaction, so that no
    // other run (another process, another machine) posts them at the same time. A URL another
    // run claimed less than kClaimExpiry before `now` is left out and counted in *elsewhere.
    // False (error() set) when nothing could be claimed; *claimed is then empty.
    bool claim(const QString &endpoint, const QList<AnnouncedUrl> &urls, const QString &runId,
               const QDateTime &now, QList<AnnouncedUrl> *claimed, int *elsewhere);
    // After the answer to a post of claimed URLs: records the post when the engine answered it
    // (`status` > 0) and gives up the run's claims on `urls`, in one transaction, so that a
    // claim becomes the record or nothing at all.
    bool settleClaims(const QString &endpoint, const QString &host, const QList<AnnouncedUrl> &urls,
                      const QString &runId, int status, const QDateTime &sentAt);

    // The path of the Google service account key file last used for `site` (never the key).
    QString googleKeyPath(const QString &site);
    bool setGoogleKeyPath(const QString &site, const QString &path, const QDateTime &now);

    // One URL Inspection result of a property.
    struct InspectionRecord
    {
        QString url;
        QString verdict; // PASS, NEUTRAL, FAIL, ...
        QString coverage; // Google's words
        QDateTime lastCrawl; // invalid: never crawled
        QString canonical;
        QDateTime inspectedAt;
    };
    // When `url` was last inspected for `property`; invalid when never.
    QDateTime lastInspection(const QString &property, const QString &url);
    bool recordInspection(const QString &property, const InspectionRecord &record);
    // URL Inspection calls counted for `property` on the quota `day`, and one more.
    int inspectionsUsed(const QString &property, const QDate &day);
    bool countInspection(const QString &property, const QDate &day);

    // The URLs of `host` an IndexNow engine received at or after `since`, oldest first.
    QStringList announcedSince(const QString &host, const QDateTime &since);

private:
    bool open();
    bool openSqlite();
    bool openServer();
    bool migrateServer();
    bool fail(const QString &what, const QString &detail);
    bool failWrite(const QSqlError &error);
    QString cause(const QSqlError &error) const;
    QString writeProblem() const;

    bool writeRecords(QSqlQuery &query, const QString &endpoint, const QString &host,
                      const QList<AnnouncedUrl> &urls, int status, qint64 at);
    bool beginWrite(QSqlError *error);

    HistoryLocation m_location;
    ServerAnswer m_serverAnswer = ServerAnswer::NotAsked;
    QString m_connectionName;
    QSqlDatabase m_db;
    bool m_open = false;
    QString m_readOnlyCause; // why it was opened for reading only; empty when it was not
    QString m_error;
    Failure m_failure = Failure::None;
};
