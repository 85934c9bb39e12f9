#pragma once

#include "Command.h"

#include <QCommandLineOption>

struct UrlCleanResult;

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
        NothingToSend = 4, // every URL was left out: the engines have them already
    };

    IndexNow();

protected:
    QString synopsis() const override;
    QString description() const override;
    QStringList examples() const override;
    QStringList exitCodes() const override;
    void addOptions(QCommandLineParser &parser) override;
    int execute(const QCommandLineParser &parser, CommandContext &context) override;

private:
    // Says which lines were left out and that none is left; returns BadUsage.
    int noUrls(CommandContext &context, const UrlCleanResult &cleaned, const QString &host) const;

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
