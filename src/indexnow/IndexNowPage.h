#pragma once

#include "history/HistoryLocation.h"
#include "indexnow/AnnouncementDraft.h"
#include "indexnow/IndexNowEndpoints.h"
#include "indexnow/PassedKeyChecks.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>

class Announcement;
class ElidedLabel;
class HistoryOpening;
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

    // The history used from the next action on (File > "History database..."); one in use by a
    // run is kept until the run ends. An empty file path: no history.
    void setHistoryLocation(const HistoryLocation &location);
    const HistoryLocation &historyLocation() const { return m_historyLocation; }

    // Reading sitemaps, checking the key before an announcement, or announcing.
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
    // The history, opened (again, when it could not be opened before) for an action of the
    // user: a history that was busy a moment ago is used as soon as it is free.
    SubmissionHistory *history();
    // The history for looking up a host's key while the user types: opened the first time, but
    // not tried again on every key press, as a busy history makes each try wait.
    SubmissionHistory *historyForLookup();
    // A history file or server is given at all.
    bool hasHistory() const;
    void followSite(const QString &host);
    void setKeyText(const QString &key);
    void rememberKey();
    QList<IndexNowEndpoint> tickedEndpoints() const;
    void endpointToggled(bool checked);

    void newKey();
    void saveKeyFile();
    void checkKeyFile();
    void startKeyCheck();
    void keyCheckFinished();
    void readSitemap();
    void sitemapRead();
    void announce();
    void goOnAnnouncing(const PreparedAnnouncement &prepared);
    void historyOpened();
    void announceWhatWaited();
    void startAnnouncement(const PreparedAnnouncement &prepared);
    void announcementFinished();
    void cancel();

    IndexNowEndpoints m_endpoints;
    HistoryLocation m_historyLocation;
    std::unique_ptr<SubmissionHistory> m_history;
    bool m_historyChanged = false; // m_history is of another location, let go once no run uses it
    bool m_historyTried = false;
    // One new try of a history that failed per action of the user: a busy history makes each
    // try wait a moment, and one action may use the history more than once.
    bool m_historyRetryAllowed = false;
    SiteOrigin m_site;
    QString m_shownHost; // the host of the site the page shows
    // The host the key in the box belongs to: the one it was made, saved, checked, announced or
    // typed for. Empty: a key of no host yet, which the next site takes over.
    QString m_keyHost;
    QHash<QString, QString> m_keysByHost; // the keys used this session, should the history fail
    bool m_settingKey = false;
    PassedKeyChecks m_passedChecks;
    enum class CheckFor { Nothing, User, Announcement };
    CheckFor m_checkFor = CheckFor::Nothing;
    QUrl m_checkOrigin; // what the check under way is for: the site may change meanwhile
    QString m_checkKey;
    std::optional<PreparedAnnouncement> m_waitingForCheck;
    QUrl m_runOrigin;
    QString m_runStatus; // what the status line said as the run started
    qint64 m_received = 0; // URLs received in the run under way
    // The URLs a sitemap reading has handed over so far; they replace the list once it ends.
    QStringList m_readLines;
    QHash<QString, QDateTime> m_readLastmods;
    // The lastmod of each URL a sitemap put in the box, by its line.
    QHash<QString, QDateTime> m_lastmods;
    QSet<QString> m_historyProblemsTold;
    QSet<QString> m_robotsNoteTold; // the origins whose robots.txt names no sitemap
    bool m_shareNoteShown = false;

    KeyFileCheck *m_keyCheck = nullptr;
    SitemapReader *m_reader = nullptr;
    HistoryOpening *m_historyOpening = nullptr;
    // An announcement waits here while the shared history's server is asked whether it
    // answers: it must not post what another machine may be sending.
    std::optional<PreparedAnnouncement> m_waitingForHistory;
    Announcement *m_announcement = nullptr;

    QLineEdit *m_txtSite = nullptr;
    QLabel *m_lblSiteProblem = nullptr;
    QLineEdit *m_txtKey = nullptr;
    QPushButton *m_cmdNewKey = nullptr;
    QPushButton *m_cmdSaveKey = nullptr;
    QPushButton *m_cmdCheckKey = nullptr;
    ElidedLabel *m_lblKeyCheck = nullptr;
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
