#pragma once

#include "history/HistoryChoice.h"
#include "shell/ShellEnvironment.h"
#include "submission/SiteDetails.h"
#include "submission/SubmissionHost.h"

#include <QMainWindow>
#include <QPointer>

#include <optional>
#include <utility>

class EngineSelection;
class EngineSelectionPage;
class frmHistory;
class HiddenBrowser;
class GooglePage;
class IndexNowPage;
class QTabWidget;
class QToolBar;
class RunReportPage;
class SiteDetailsPage;
class SubmissionPage;
class SubmissionRun;

// The program's main window: the site details, the engines, the submission and the report, each
// on a page of its own, with the menus and the toolbar that lead to them. The window puts the
// pages together and wires them to the run, the profiles and the About box.
class frmMain : public QMainWindow, public SubmissionHost
{
    Q_OBJECT

public:
    enum Page {
        WebSiteDataPage = 0,
        EnginesPage = 1,
        SubmitPage = 2,
        ReportPage = 3,
        IndexNowTab = 4,
        GoogleTab = 5
    };

    explicit frmMain(ShellEnvironment environment, QWidget *parent = nullptr);
    ~frmMain() override;

    // SubmissionHost
    SiteDetails takeSiteDetails() const override;
    void setEngineInHand(const QString &label) override;
    void setProgress(float value) override;
    void appendReport(const QString &text) override;
    bool isRunHeld() const override;

    // Sets the stored members of a profile (all but scheme, category and phone); the others keep
    // what they show.
    void fillSiteDetails(const SiteDetails &details);
    // "Clear fields": empties every text box of the site details; scheme and category stay.
    void clearSiteDetails();

    const ShellEnvironment &environment() const { return m_environment; }
    bool isSubmitting() const;

    // The Engines, IndexNow and Google pages are built when they are first shown, not with the
    // window: the first page needs none of them. These build them now if they are not yet.
    EngineSelectionPage *enginesPage();
    IndexNowPage *indexNowPage();
    GooglePage *googlePage();

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenus();
    void buildToolbar();
    void loadWindow();

    void startSubmitting();
    void showProfiles();
    void showHistory();
    void showHistoryDatabase();
    // quorvel.sqlite beside profiles.txt; empty without a profile file.
    QString historyFile() const;
    void showAbout();
    void openWebSite();
    // The page behind a tab that was not built yet.
    void buildPageOf(int tab);

    ShellEnvironment m_environment;

    QTabWidget *m_SSTab1 = nullptr;
    QToolBar *m_Toolbar1 = nullptr;
    SiteDetailsPage *m_siteDetails = nullptr;
    EngineSelectionPage *m_engines = nullptr;
    SubmissionPage *m_submission = nullptr;
    RunReportPage *m_report = nullptr;
    IndexNowPage *m_indexNow = nullptr;
    GooglePage *m_google = nullptr;

    EngineSelection *m_selection = nullptr;
    HiddenBrowser *m_Web = nullptr;
    HiddenBrowser *m_WebBrowser1 = nullptr;
    SubmissionRun *m_run = nullptr;
    QPointer<frmHistory> m_history;
    std::optional<std::pair<QString, QString>> m_siteTold; // scheme and address
    HistoryChoice m_historyChoice { QString() };
    bool m_shownOnce = false;
    bool m_paintedOnce = false;
};
