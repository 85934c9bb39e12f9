#pragma once

#include "Command.h"

#include <QCommandLineOption>

#include "indexnow/Announcement.h"

class SkippedLines;

// "quorvel indexnow": tells the IndexNow engines which pages of a site changed. The URLs come from
// the command line, a file or standard input, or the site's sitemaps; they are cleaned, checked
// against the history the window keeps too, and posted in batches by the same run the window
// uses. The key file is checked on the site before anything is posted.
class IndexNow final : public Command
{
public:
    // The codes of this command beside the shared ones.
    enum IndexNowExitCode {
        KeyCheckFailed = 3, // the site does not serve the key file as it must
        NoUrlFound = 4, // the sources held no URL at all: usually a broken set-up
        // EX_TEMPFAIL of sysexits.h: an engine was busy after its retry, or did not answer;
        // nothing was rejected, so the same run later may well succeed.
        TryAgainLater = 75,
    };

    // The code for a run's posts: Failure when any was rejected, else TryAgainLater when any
    // met a temporary failure, else Success.
    static int exitCodeOf(const QList<BatchResult> &results);

    IndexNow();

protected:
    QString synopsis() const override;
    QString description() const override;
    QStringList examples() const override;
    QStringList exitCodes() const override;
    void addOptions(QCommandLineParser &parser) override;
    int execute(const QCommandLineParser &parser, CommandContext &context) override;

private:
    // Says which lines were left out and that none is left; returns BadUsage, or NoUrlFound when
    // no line was left out either: the sources were empty.
    int noUrls(CommandContext &context, const SkippedLines &skipped, const QString &host) const;
    // Tells on standard error (and as a JSON object with --json) that nothing is new, which is
    // a success: a deploy that changed nothing must not fail.
    int nothingNew(CommandContext &context, bool json, const QString &sentence) const;

    QCommandLineOption m_site;
    QCommandLineOption m_key;
    QCommandLineOption m_newKey;
    QCommandLineOption m_checkKey;
    QCommandLineOption m_sitemap;
    QCommandLineOption m_urls;
    QCommandLineOption m_since;
    QCommandLineOption m_endpoint;
    QCommandLineOption m_again;
    QCommandLineOption m_dryRun;
    QCommandLineOption m_json;
};
