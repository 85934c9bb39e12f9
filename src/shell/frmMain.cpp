#include "frmMain.h"

#include "google/GooglePage.h"
#include "history/SubmissionHistory.h"
#include "history/frmHistory.h"
#include "history/frmHistoryDatabase.h"
#include "indexnow/AnnouncementDraft.h"
#include "indexnow/IndexNowPage.h"
#include "net/HiddenBrowser.h"
#include "net/PageLoadProcess.h"
#include "profiles/frmProfiles.h"
#include "selection/EngineSelection.h"
#include "selection/EngineSelectionPage.h"
#include "shell/DesktopShell.h"
#include "shell/Form2.h"
#include "shell/MessageBox.h"
#include "shell/ProgramIcon.h"
#include "startup/StartupFiles.h"
#include "submission/RunReportPage.h"
#include "submission/SiteDetailsPage.h"
#include "submission/SubmissionPage.h"
#include "submission/SubmissionRun.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QMenuBar>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The window keeps the size its users know; the pages are laid out to fit it.
constexpr QSize kWindowSize(542, 446);
constexpr int kToolbarHeight = 44;
// What the Engines page's grid has of the window's width, inside the page and the tab frame.
constexpr int kEngineGridWidth = kWindowSize.width() - 16;

} // namespace

frmMain::frmMain(ShellEnvironment environment, QWidget *parent)
    : QMainWindow(parent)
    , m_environment(std::move(environment))
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Quorvel"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);

    m_Web = new HiddenBrowser(this);
    m_Web->setObjectName(QStringLiteral("Web"));
    m_WebBrowser1 = new HiddenBrowser(this);
    m_WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));

    buildMenus();
    buildToolbar();

    m_SSTab1 = new QTabWidget;
    m_SSTab1->setObjectName(QStringLiteral("SSTab1"));
    m_SSTab1->setDocumentMode(false);
    // Places that the Engines, IndexNow and Google pages fill when they are first shown: a box
    // can be ticked only on its page, so nothing is chosen before the page is there.
    const auto addPlace = [this](const QString &caption) {
        auto *place = new QWidget;
        auto *layout = new QVBoxLayout(place);
        layout->setContentsMargins(0, 0, 0, 0);
        m_SSTab1->addTab(place, caption);
    };
    m_SSTab1->addTab(m_siteDetails = new SiteDetailsPage, tr("WebSite Data"));
    addPlace(tr("Engines"));
    m_SSTab1->addTab(m_submission = new SubmissionPage, tr("Submit"));
    m_SSTab1->addTab(m_report = new RunReportPage, tr("Report"));
    addPlace(tr("IndexNow"));
    addPlace(tr("Google"));
    connect(m_SSTab1, &QTabWidget::currentChanged, this, &frmMain::buildPageOf);
    // A page built later learns the site as it would have: the last address it was told.
    connect(m_siteDetails, &SiteDetailsPage::siteAddressChanged, this,
            [this](const QString &scheme, const QString &address) {
                m_siteTold.emplace(scheme, address);
            });
    // The history database chosen under File, unless QUORVEL_HISTORY names another.
    m_historyChoice = HistoryChoice(m_environment.settingsFile);
    QString historyProblem;
    // Asked once here only for its problem, told over the window; the pages ask when built.
    m_historyChoice.effective(historyFile(), &historyProblem);
    if (!historyProblem.isEmpty()) {
        QTimer::singleShot(0, this,
                           [this, historyProblem] { MessageBox::warn(this, historyProblem); });
    }
    setCentralWidget(m_SSTab1);

    m_run = new SubmissionRun(m_environment.catalogue, *m_Web, *m_environment.clock,
                              m_submission->queueModel(), *this, this);

    connect(m_siteDetails, &SiteDetailsPage::loadProfileRequested, this, &frmMain::showProfiles);
    connect(m_submission, &SubmissionPage::startRequested, this, &frmMain::startSubmitting);
    connect(m_submission, &SubmissionPage::cancelRequested, m_run, &SubmissionRun::cancel);
    connect(m_run, &SubmissionRun::runningChanged, m_submission, &SubmissionPage::setRunning);
    connect(m_run, &SubmissionRun::engineStarted, m_submission, &SubmissionPage::setPlaceInRun);

    setFixedSize(kWindowSize);
    if (const QScreen *where = screen())
        move(where->availableGeometry().center() - rect().center());

    loadWindow();
}

frmMain::~frmMain()
{
    m_run->abandon();
    if (m_indexNow)
        m_indexNow->abandon();
    if (m_google)
        m_google->abandon();
}

EngineSelectionPage *frmMain::enginesPage()
{
    if (m_engines)
        return m_engines;
    m_engines = new EngineSelectionPage(m_environment.catalogue, kEngineGridWidth);
    m_selection = new EngineSelection(m_engines->selectedModel(), m_submission->queueModel(), this);
    m_engines->bind(*m_selection);
    m_SSTab1->widget(EnginesPage)->layout()->addWidget(m_engines);
    // Its place may be on show already; a widget added to a visible one is shown only when told.
    m_engines->show();
    return m_engines;
}

IndexNowPage *frmMain::indexNowPage()
{
    if (m_indexNow)
        return m_indexNow;
    m_indexNow = new IndexNowPage(m_environment.indexNowEndpoints, historyFile());
    m_indexNow->setHistoryLocation(m_historyChoice.effective(historyFile()));
    if (m_siteTold)
        m_indexNow->setSite(m_siteTold->first, m_siteTold->second);
    connect(m_siteDetails, &SiteDetailsPage::siteAddressChanged, m_indexNow,
            &IndexNowPage::setSite);
    connect(m_indexNow, &IndexNowPage::reportReady, this, &frmMain::appendReport);
    m_SSTab1->widget(IndexNowTab)->layout()->addWidget(m_indexNow);
    // Its place may be on show already; a widget added to a visible one is shown only when told.
    m_indexNow->show();
    return m_indexNow;
}

GooglePage *frmMain::googlePage()
{
    if (m_google)
        return m_google;
    m_google = new GooglePage(m_environment.googleApi, historyFile(), *m_environment.clock);
    m_google->setHistoryLocation(m_historyChoice.effective(historyFile()));
    if (m_siteTold)
        m_google->setSite(m_siteTold->first, m_siteTold->second);
    connect(m_siteDetails, &SiteDetailsPage::siteAddressChanged, m_google, &GooglePage::setSite);
    connect(m_google, &GooglePage::reportReady, this, &frmMain::appendReport);
    m_SSTab1->widget(GoogleTab)->layout()->addWidget(m_google);
    // Its place may be on show already; a widget added to a visible one is shown only when told.
    m_google->show();
    return m_google;
}

void frmMain::buildPageOf(int tab)
{
    if (tab == EnginesPage)
        enginesPage();
    else if (tab == IndexNowTab)
        indexNowPage();
    else if (tab == GoogleTab)
        googlePage();
}

void frmMain::buildMenus()
{
    QMenu *file = menuBar()->addMenu(tr("&File"));
    file->setObjectName(QStringLiteral("mnuMain"));
    QAction *profile = file->addAction(tr("Load Profile"));
    profile->setObjectName(QStringLiteral("mnuProfile"));
    connect(profile, &QAction::triggered, this, &frmMain::showProfiles);
    QAction *history = file->addAction(tr("&History..."));
    history->setObjectName(QStringLiteral("mnuHistory"));
    connect(history, &QAction::triggered, this, &frmMain::showHistory);
    QAction *database = file->addAction(tr("History &database..."));
    database->setObjectName(QStringLiteral("mnuHistoryDatabase"));
    connect(database, &QAction::triggered, this, &frmMain::showHistoryDatabase);
    file->addSeparator();
    QAction *exit = file->addAction(tr("E&xit"));
    exit->setObjectName(QStringLiteral("mnuExit"));
    connect(exit, &QAction::triggered, this, &QWidget::close);

    QMenu *help = menuBar()->addMenu(tr("&Help"));
    help->setObjectName(QStringLiteral("mnuAbout"));
    QAction *about = help->addAction(tr("About"));
    about->setObjectName(QStringLiteral("mnuA"));
    connect(about, &QAction::triggered, this, &frmMain::showAbout);
}

void frmMain::buildToolbar()
{
    m_Toolbar1 = new QToolBar(this);
    m_Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    m_Toolbar1->setMovable(false);
    m_Toolbar1->setFloatable(false);
    m_Toolbar1->setFixedHeight(kToolbarHeight);
    m_Toolbar1->setIconSize(QSize(28, 28));
    m_Toolbar1->setContextMenuPolicy(Qt::PreventContextMenu);
    m_Toolbar1->toggleViewAction()->setEnabled(false);
    addToolBar(Qt::TopToolBarArea, m_Toolbar1);

    // Picture buttons without caption; the tooltip tells what a picture alone does not, and the
    // accessible name tells a screen reader.
    const auto add = [this](int index, const QString &icon, const QString &name, const QString &tip,
                            auto &&action) {
        QAction *button = m_Toolbar1->addAction(programIcon(icon), QString());
        button->setObjectName(QStringLiteral("Toolbar1Button%1").arg(index));
        button->setToolTip(tip);
        if (QWidget *widget = m_Toolbar1->widgetForAction(button)) {
            widget->setAccessibleName(name);
            widget->setToolTip(tip);
        }
        connect(button, &QAction::triggered, this, action);
    };
    add(1, QStringLiteral("profile"), tr("Load Profile"),
        tr("Load Profile: fill in or keep the site details of a profile"),
        [this] { showProfiles(); });
    add(2, QStringLiteral("sitedata"), tr("WebSite Data"),
        tr("WebSite Data: the site and its owner"),
        [this] { m_SSTab1->setCurrentIndex(WebSiteDataPage); });
    add(3, QStringLiteral("engines"), tr("Engines"), tr("Engines: choose where to submit"),
        [this] { m_SSTab1->setCurrentIndex(EnginesPage); });
    add(4, QStringLiteral("submit"), tr("Submit"), tr("Submit: the run and its progress"),
        [this] { m_SSTab1->setCurrentIndex(SubmitPage); });
    add(5, QStringLiteral("website"), tr("Web Site"), tr("Web Site: open the maker's web site"),
        [this] { openWebSite(); });
    add(6, QStringLiteral("about"), tr("About"), tr("About Quorvel"), [this] { showAbout(); });
}

void frmMain::loadWindow()
{
    m_SSTab1->setCurrentIndex(WebSiteDataPage);
    m_siteDetails->load(readCategories(m_environment.dataFolders));
    appendReport(readStartupReport(m_environment.dataFolders));
}

SiteDetails frmMain::takeSiteDetails() const
{
    return m_siteDetails->takeSiteDetails();
}

void frmMain::fillSiteDetails(const SiteDetails &details)
{
    m_siteDetails->fillSiteDetails(details);
}

void frmMain::clearSiteDetails()
{
    m_siteDetails->clearSiteDetails();
}

void frmMain::setEngineInHand(const QString &label)
{
    m_submission->setEngineInHand(label);
}

void frmMain::setProgress(float value)
{
    m_submission->setProgress(value);
}

void frmMain::appendReport(const QString &text)
{
    m_report->appendReport(text);
}

bool frmMain::isRunHeld() const
{
    return QApplication::activeModalWidget() != nullptr;
}

bool frmMain::isSubmitting() const
{
    return m_run->isRunning();
}

void frmMain::startSubmitting()
{
    const SiteDetails details = m_siteDetails->takeSiteDetails();
    switch (SubmissionRun::checkBeforeStart(details.url, details.email,
                                            m_submission->queueModel().rowCount())) {
    case SubmissionRun::StartCheck::WebSiteDataMissing:
        MessageBox::inform(this, tr("WebSite Data Missing!"));
        m_SSTab1->setCurrentIndex(WebSiteDataPage);
        return;
    case SubmissionRun::StartCheck::NoSelection:
        MessageBox::inform(this, tr("No selection has been made."));
        m_SSTab1->setCurrentIndex(EnginesPage);
        return;
    case SubmissionRun::StartCheck::Ready:
        m_run->start();
        return;
    }
}

void frmMain::showProfiles()
{
    frmProfiles dialog(
        m_environment.profileFile, [this] { return takeSiteDetails(); },
        [this](const SiteDetails &details) { fillSiteDetails(details); }, this);
    dialog.exec();
}

void frmMain::showHistory()
{
    // One window at a time; asked again, it comes to the front.
    if (m_history) {
        m_history->raise();
        m_history->activateWindow();
        return;
    }
    QHash<QString, QString> labels;
    for (const IndexNowEndpoint &endpoint : m_environment.indexNowEndpoints.entries())
        labels.insert(endpoint.endpoint.toString(QUrl::FullyEncoded), endpoint.label);
    const SiteDetails details = m_siteDetails->takeSiteDetails();
    const SiteOrigin site = SiteOrigin::fromSiteDetails(details.scheme, details.url);
    m_history =
        new frmHistory(m_historyChoice.effective(historyFile()), labels,
                       site.isValid() ? site.origin.host(QUrl::FullyEncoded) : QString(), this);
    m_history->setAttribute(Qt::WA_DeleteOnClose);
    m_history->show();
}

QString frmMain::historyFile() const
{
    // quorvel.sqlite lies beside profiles.txt; without a profile file there is none.
    return m_environment.profileFile.isEmpty()
        ? QString()
        : SubmissionHistory::filePathBeside(m_environment.profileFile);
}

void frmMain::showHistoryDatabase()
{
    frmHistoryDatabase dialog(m_historyChoice, historyFile(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // A page not built yet takes the choice when it is.
    const HistoryLocation history = m_historyChoice.effective(historyFile());
    if (m_indexNow)
        m_indexNow->setHistoryLocation(history);
    if (m_google)
        m_google->setHistoryLocation(history);
    // An open History window shows the history it was opened on; the next one shows this.
    if (m_history)
        m_history->close();
}

void frmMain::showAbout()
{
    Form2::showAbout(m_environment.maker);
}

void frmMain::openWebSite()
{
    if (!m_environment.maker.webSite.isEmpty())
        DesktopShell::open(QUrl(m_environment.maker.webSite));
}

bool frmMain::event(QEvent *event)
{
    // The maker's page is loaded by a short-lived process of the program's own (see
    // PageLoadProcess), so that the window keeps no HTTP libraries mapped for it; only when that
    // process cannot be started does the window load it itself. Either is begun once the first
    // frame is drawn, which the user should not wait for: starting a process, or loading libcurl
    // and setting up OpenSSL (some 5 ms). Shown is not enough: a display asks for the first
    // frame only after it has mapped the window, and a request started when the window was
    // shown kept that frame waiting. The window's widgets are drawn and the frame handed to the
    // display before the event loop turns again.
    if (event->type() == QEvent::Paint && !std::exchange(m_paintedOnce, true)
        && !m_environment.productPage.isEmpty()) {
        QTimer::singleShot(0, this, [this] {
            if (!PageLoadProcess::start(m_environment.pageLoadProgram, m_environment.productPage))
                m_WebBrowser1->navigateAndForget(m_environment.productPage);
        });
    }
    return QMainWindow::event(event);
}

void frmMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (std::exchange(m_shownOnce, true))
        return;
    // Told once, over the window, so the user sees which program speaks.
    if (!m_environment.catalogueError.isEmpty()) {
        QTimer::singleShot(0, this, [this] {
            MessageBox::warn(this,
                             tr("The engine settings could not be used, so the built-in "
                                "ones are in force.\n\n%1")
                                 .arg(m_environment.catalogueError));
        });
    }
}

// Closing is never refused; with a site address typed in, the user is offered to keep it first.
void frmMain::closeEvent(QCloseEvent *event)
{
    if (!m_siteDetails->takeSiteDetails().url.isEmpty()
        && MessageBox::ask(this, tr("Would you like to save the profile?"), tr("Save Profile?"))
            == MessageBox::Yes) {
        showProfiles();
    }
    // A run still pausing ends here: nothing more is sent, reported or removed.
    m_run->abandon();
    if (m_indexNow)
        m_indexNow->abandon();
    event->accept();
}
