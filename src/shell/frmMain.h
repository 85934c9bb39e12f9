#pragma once

#include "shell/ShellEnvironment.h"
#include "submission/SiteDetails.h"
#include "submission/SubmissionHost.h"

#include <QMainWindow>

#include <array>

class ClickList;
class HiddenBrowser;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QToolBar;
class SubmissionRun;

// The program's main window: the site details, the engines, the submission and the report, each
// on a page of its own. The controls are the only copy of the site details and the queue.
class frmMain : public QMainWindow, public SubmissionHost
{
    Q_OBJECT

public:
    enum Page { WebSiteDataPage = 0, EnginesPage = 1, SubmitPage = 2, ReportPage = 3 };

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

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QWidget *buildSiteDetailsPage();
    QWidget *buildEnginesPage();
    QWidget *buildSubmitPage();
    QWidget *buildReportPage();
    void buildMenus();
    void buildToolbar();
    void setTabOrderOfSiteDetails();
    void loadWindow();

    void startSubmitting();
    void ToggleEngineSelection(const QString &label, bool ticked);
    void showProfiles();
    void showAbout();
    void openWebSite();

    ShellEnvironment m_environment;

    QTabWidget *m_SSTab1 = nullptr;
    QToolBar *m_Toolbar1 = nullptr;

    QComboBox *m_CoUrl = nullptr;
    QLineEdit *m_txtURL = nullptr;
    QLineEdit *m_txtTitle = nullptr;
    QPlainTextEdit *m_txtDes = nullptr;
    QComboBox *m_CoCategory = nullptr;
    std::array<QLineEdit *, SiteDetails::kKeywordCount> m_keywords {};
    QLineEdit *m_txtName = nullptr;
    QLineEdit *m_txtCompany = nullptr;
    QLineEdit *m_txtCity = nullptr;
    QLineEdit *m_txtCountry = nullptr;
    QLineEdit *m_txtMail = nullptr;
    QLineEdit *m_txtAddress = nullptr;
    QLineEdit *m_txtProvince = nullptr;
    QLineEdit *m_txtPostal = nullptr;
    QLineEdit *m_txtPhone = nullptr;
    QPushButton *m_Command3 = nullptr;
    QPushButton *m_Command2 = nullptr;

    std::array<QCheckBox *, 24> m_checks {};
    ClickList *m_SelectedEngines = nullptr;

    QLabel *m_lblengine = nullptr;
    QProgressBar *m_Prg = nullptr;
    ClickList *m_ToSubmit = nullptr;
    QPushButton *m_Command1 = nullptr;
    QPushButton *m_cmdcancel = nullptr;

    QPlainTextEdit *m_Rtf = nullptr;

    HiddenBrowser *m_Web = nullptr;
    HiddenBrowser *m_WebBrowser1 = nullptr;
    SubmissionRun *m_run = nullptr;
    bool m_shownOnce = false;
};
