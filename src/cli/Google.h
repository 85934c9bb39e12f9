#pragma once

#include "Command.h"

#include <QCommandLineOption>

// "quorvel google submit|status|inspect": Google Search Console through a service account.
// submit hands the site's sitemaps to Google, status reads back what Google did with them, and
// inspect asks URL Inspection whether pages are on Google. The work is the window's own
// (GoogleRun); this turns options into a plan and results into lines.
class Google final : public Command
{
public:
    // The codes of this command beside the shared ones, in the scheme of "indexnow".
    enum GoogleExitCode {
        Refused = 3, // Google refused the account, the key or the property
        NothingFound = 4, // no sitemap or URL found at all
        TryLater = 75, // the day's quota, 429, 5xx after the retry, no connection (EX_TEMPFAIL)
    };

    Google();

protected:
    QString synopsis() const override;
    QString description() const override;
    QStringList examples() const override;
    QStringList exitCodes() const override;
    void addOptions(QCommandLineParser &parser) override;
    int execute(const QCommandLineParser &parser, CommandContext &context) override;

private:
    QCommandLineOption m_site;
    QCommandLineOption m_credentials;
    QCommandLineOption m_sitemap;
    QCommandLineOption m_urls;
    QCommandLineOption m_announcedSince;
    QCommandLineOption m_again;
    QCommandLineOption m_json;
};
