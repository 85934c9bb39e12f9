#pragma once

#include "indexnow/AnnouncementDraft.h"
#include "indexnow/IndexNowEndpoints.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <memory>

class Announcement;
class KeyFileCheck;
class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class SitemapReader;
class SubmissionHistory;

// The "IndexNow" page: the site's key and its file, the URLs to announce (typed or read from the
// site's sitemaps), the engines to send them to, and the run. The work is done by the logic of
// indexnow/; the page holds the controls and words what happens.
class IndexNowPage : public QWidget
{
    Q_OBJECT

public:
    // `historyFile` is quorvel.sqlite; it is opened when first needed, and the page works
    // without it.
    IndexNowPage(const IndexNowEndpoints &endpoints, const QString &historyFile,
                 QWidget *parent = nullptr);
    ~IndexNowPage() override;

    // The scheme and address of "WebSite Data"; called on every change of them.
    void setSite(const QString &scheme, const QString &address);

    bool isBusy() const;
    // Ends whatever runs at once; nothing more is sent or reported.
    void abandon();

signals:
    // Text for the "Report" page, lines broken with CR LF.
    void reportReady(const QString &text);

private:
    void buildLayout();
    void setTabOrderOfPage();
    void updateActions();
    void setStatus(const QString &text);
    void reportHistoryProblem(const QString &text);
    SubmissionHistory *history();
    void rememberKey();
    QList<IndexNowEndpoint> tickedEndpoints() const;
    void endpointToggled(bool checked);

    void newKey();
    void saveKeyFile();
    void checkKeyFile();
    void keyCheckFinished();
    void readSitemap();
    void sitemapRead();
    void announce();
    void announcementFinished();
    void cancel();

    IndexNowEndpoints m_endpoints;
    QString m_historyFile;
    std::unique_ptr<SubmissionHistory> m_history;
    SiteOrigin m_site;
    QString m_restoredKeyHost; // the host whose kept key the box was last given
    // The lastmod of each URL a sitemap put in the box, by its line.
    QHash<QString, QDateTime> m_lastmods;
    QSet<QString> m_historyProblemsTold;
    QSet<QString> m_robotsNoteTold; // the origins whose robots.txt names no sitemap
    bool m_shareNoteShown = false;

    KeyFileCheck *m_keyCheck = nullptr;
    SitemapReader *m_reader = nullptr;
    Announcement *m_announcement = nullptr;

    QLineEdit *m_txtSite = nullptr;
    QLabel *m_lblSiteProblem = nullptr;
    QLineEdit *m_txtKey = nullptr;
    QPushButton *m_cmdNewKey = nullptr;
    QPushButton *m_cmdSaveKey = nullptr;
    QPushButton *m_cmdCheckKey = nullptr;
    QLabel *m_lblKeyCheck = nullptr;
    QLineEdit *m_txtSitemap = nullptr;
    QCheckBox *m_chkChangedSince = nullptr;
    QDateEdit *m_dtChangedSince = nullptr;
    QPushButton *m_cmdReadSitemap = nullptr;
    QPlainTextEdit *m_txtUrls = nullptr;
    QList<QCheckBox *> m_sendTo;
    QCheckBox *m_chkSendAgain = nullptr;
    QLabel *m_lblStatus = nullptr;
    QProgressBar *m_prgIndexNow = nullptr;
    QPushButton *m_cmdAnnounce = nullptr;
    QPushButton *m_cmdCancel = nullptr;
};
