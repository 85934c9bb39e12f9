#pragma once

#include "google/GoogleRun.h"
#include "history/HistoryLocation.h"
#include "indexnow/AnnouncementDraft.h"

#include <QString>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>

class ElidedLabel;
class GoogleHttpTransport;
class GoogleSession;
class HistoryOpening;
class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class SubmissionHistory;
class TickClock;

// The "Google" page: the service account's key file, the site's property, its sitemaps (submit
// them, read their status) and the pages to ask URL Inspection about. The work is GoogleRun's,
// the same the command line does; the page holds the controls and shows the results.
class GooglePage : public QWidget
{
    Q_OBJECT

public:
    // `apiBase` is the Search Console API's address (engines.json may move it); `historyFile` is
    // quorvel.sqlite, opened when first needed.
    GooglePage(const QUrl &apiBase, const QString &historyFile, TickClock &clock,
               QWidget *parent = nullptr);
    ~GooglePage() override;

    // The scheme and address of "WebSite Data"; called on every change of them.
    void setSite(const QString &scheme, const QString &address);

    // The history used from the next action on (File > "History database..."); one in use by a
    // run is kept until the run ends.
    void setHistoryLocation(const HistoryLocation &location);
    const HistoryLocation &historyLocation() const { return m_historyLocation; }

    bool isBusy() const;
    // Ends whatever runs at once; nothing more is sent or shown.
    void abandon();

signals:
    // Text for the "Report" page, lines broken with CR LF.
    void reportReady(const QString &text);

private:
    void buildLayout();
    void updateActions();
    void setStatus(const QString &text);
    SubmissionHistory *history();
    void historyOpened();
    void startWhatWaited();
    void restoreKeyPath();
    void chooseKey();
    void fillAnnouncedPages();
    void start(GoogleRun::Action action);
    void runFinished();
    void cancel();
    void addSitemapRow(const GoogleSitemapStatus &status);
    void addPageRow(const GoogleInspection &inspection);

    QUrl m_apiBase;
    HistoryLocation m_historyLocation;
    TickClock &m_clock;
    std::unique_ptr<SubmissionHistory> m_history;
    HistoryOpening *m_historyOpening = nullptr;
    // A run waits here while the shared history's server is asked whether it answers.
    std::optional<GoogleRun::Action> m_startWhenOpen;
    bool m_historyChanged = false; // m_history is of another location, let go once no run uses it
    SiteOrigin m_site;
    QString m_restoredKeySite; // the site whose kept key path the box was last given
    QStringList m_report;

    std::unique_ptr<GoogleHttpTransport> m_transport;
    std::unique_ptr<GoogleSession> m_session;
    std::unique_ptr<GoogleRun> m_run;
    QString m_keyPathInUse;

    QLineEdit *m_txtGoogleKey = nullptr;
    QPushButton *m_cmdChooseKey = nullptr;
    ElidedLabel *m_lblAccount = nullptr;
    ElidedLabel *m_lblProperty = nullptr;
    QPushButton *m_cmdSubmitSitemaps = nullptr;
    QPushButton *m_cmdSitemapStatus = nullptr;
    QTableWidget *m_tblSitemaps = nullptr;
    QPlainTextEdit *m_txtPages = nullptr;
    QDateEdit *m_dtAnnouncedSince = nullptr;
    QPushButton *m_cmdCheckPages = nullptr;
    QCheckBox *m_chkCheckAgain = nullptr;
    QPushButton *m_cmdGoogleCancel = nullptr;
    QTableWidget *m_tblPages = nullptr;
    ElidedLabel *m_lblGoogleStatus = nullptr;
};
