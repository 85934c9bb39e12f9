#pragma once

#include "sitemaps/AnnouncedUrl.h"

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>

#include <chrono>

// What was sent to which IndexNow engine, kept in an SQLite database (quorvel.sqlite beside
// profiles.txt), so that a run leaves out what an engine already has. Nothing else depends on
// it: a database that cannot be opened or written is reported and the announcement goes on
// without it. Where it can be read but not written (a read-only folder or file), it is opened
// for reading: what was received before is still left out, and nothing new is recorded.
class SubmissionHistory
{
public:
    static constexpr int kSchemaVersion = 2;
    // A URL an engine received without a lastmod is sent again after this long.
    static constexpr std::chrono::hours kResendAfter { 24 };

    // quorvel.sqlite in the folder of `profilesFile`.
    static QString filePathBeside(const QString &profilesFile);

    // Opens (or creates) the database at `filePath` and brings its tables up to this version.
    explicit SubmissionHistory(const QString &filePath);
    ~SubmissionHistory();
    SubmissionHistory(const SubmissionHistory &) = delete;
    SubmissionHistory &operator=(const SubmissionHistory &) = delete;

    bool isOpen() const { return m_open; }
    // Open for reading only; recordBatch() and setKeyForHost() fail saying why.
    bool isReadOnly() const { return m_open && !m_readOnlyCause.isEmpty(); }
    // The last problem, in words for the user; empty when there was none.
    const QString &error() const { return m_error; }
    const QString &filePath() const { return m_filePath; }
    // The open connection, for whole-history work such as an export or an import.
    QSqlDatabase database() const { return m_db; }

    // The key last used for `host`, empty when none is kept.
    QString keyForHost(const QString &host);
    bool setKeyForHost(const QString &host, const QString &key, const QDateTime &now);

    struct Filtered
    {
        QList<AnnouncedUrl> toSend; // in the order given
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
    Filtered filter(const QString &endpoint, const QList<AnnouncedUrl> &urls, const QDateTime &now,
                    bool sendAgain);

    // Records one post: every URL with the engine's answer, in one transaction.
    bool recordBatch(const QString &endpoint, const QString &host, const QList<AnnouncedUrl> &urls,
                     int status, const QDateTime &sentAt);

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
    bool fail(const QString &what, const QString &detail);
    bool failWrite(const QSqlError &error);
    QString cause(const QSqlError &error) const;
    QString writeProblem() const;

    QString m_filePath;
    QString m_connectionName;
    QSqlDatabase m_db;
    bool m_open = false;
    QString m_readOnlyCause; // why it was opened for reading only; empty when it was not
    QString m_error;
};
