/*
 * Shows the Google page of the window and drives one GoogleRun at a time from it. A button leads
 * to start, which gets the history, reads the key file, builds transport, session and run, and
 * connects the run's signals to the tables, the labels and the report; runFinished closes it. The
 * history is opened on demand, and a start that must wait for its server is remembered in
 * m_startWhenOpen until historyOpened resumes it. isBusy covers both the waiting and the running
 * state, and updateActions derives the buttons from it, so it is called after each change of
 * state.
 */
#include "GooglePage.h"

#include "google/GoogleHttpTransport.h"
#include "google/GoogleSession.h"
#include "google/ServiceAccountKey.h"
#include "history/HistoryOpening.h"
#include "history/SubmissionHistory.h"
#include "shell/Controls.h"
#include "shell/ElidedLabel.h"
#include "shell/FolderDialog.h"
#include "text/PlainLine.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Controls;

namespace {

// The page is a few hundred pixels wide; outside text longer than this would not fit a cell.
constexpr int kMaxShownChars = 300;
// "Pages to check" is typed or filled from the history; far more lines than a day's 2,000
// inspections are of no use in one go.
constexpr int kMaxPageLines = 10'000;

QString shownTime(const QDateTime &time)
{
    // Times are shown in the computer's own time zone; an invalid one leaves the cell empty.
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                          : QString();
}

QString countText(const std::optional<qint64> &count)
{
    // An unknown count gives an empty cell, so it can be told from a real 0.
    return count ? QString::number(*count) : QString();
}

// Makes an empty read-only table with one column for each header. The first column, which holds
// the address, takes the width the others leave.
QTableWidget *table(const QString &objectName, const QString &accessibleName,
                    const QStringList &headers)
{
    auto *view = named(new QTableWidget(0, int(headers.size())), objectName, accessibleName);
    view->setHorizontalHeaderLabels(headers);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setTabKeyNavigation(false); // Tab leaves the table, the arrows move inside it
    view->verticalHeader()->setVisible(false);
    // One line a row: the window is small, and a cell's whole text is its tool tip.
    view->setWordWrap(false);
    view->setTextElideMode(Qt::ElideMiddle);
    // The row height follows the font, with 6 pixels to spare, so larger system fonts are not cut
    // off.
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    view->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < headers.size(); ++column)
        view->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    return view;
}

QTableWidgetItem *cell(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setToolTip(text);
    return item;
}

} // namespace

GooglePage::GooglePage(const QUrl &apiBase, const QString &historyFile, TickClock &clock,
                       QWidget *parent)
    : QWidget(parent)
    , m_apiBase(apiBase)
    , m_historyLocation(HistoryLocation::sqliteFile(historyFile))
    , m_clock(clock)
{
    // history() uses this object without a null test, so it is made before any widget is connected
    // to a slot that may ask for the history.
    m_historyOpening = new HistoryOpening(this);
    connect(m_historyOpening, &HistoryOpening::finished, this, &GooglePage::historyOpened);
    buildLayout();
    updateActions();
}

GooglePage::~GooglePage()
{
    // The run's signals are cut first, because its slots write to widgets and members that are
    // about to go.
    abandon();
}

void GooglePage::buildLayout()
{
    m_txtGoogleKey = textBox(QStringLiteral("txtGoogleKey"), tr("Service account key"),
                             tr("The service account's JSON key file, from Google Cloud"));
    m_cmdChooseKey = button(QStringLiteral("cmdChooseKey"), tr("C&hoose key file..."));
    m_cmdChooseKey->setAccessibleName(tr("Choose key file..."));
    // An account's e-mail and a property's address are often longer than their half of the
    // fixed-width window: each ends in "…" within its own room, whole in its tooltip.
    m_lblAccount = named(new ElidedLabel, QStringLiteral("lblAccount"), tr("Account"));
    m_lblAccount->setFullText(tr("Account: -"));
    m_lblProperty = named(new ElidedLabel, QStringLiteral("lblProperty"), tr("Property"));
    m_lblProperty->setFullText(tr("Property: -"));
    for (QLabel *label : { m_lblAccount, m_lblProperty }) {
        // The account comes from a file and the property from the run; as plain text neither is
        // read as markup.
        label->setTextFormat(Qt::PlainText);
        // This has to come before the focus policy: the flag for selecting by keyboard makes
        // QLabel set a policy of its own, which would leave Tab out.
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        label->setFocusPolicy(Qt::TabFocus); // a screen reader reaches it with Tab
    }

    m_cmdSubmitSitemaps = button(QStringLiteral("cmdSubmitSitemaps"), tr("Su&bmit sitemaps"));
    m_cmdSubmitSitemaps->setAccessibleName(tr("Submit sitemaps"));
    m_cmdSitemapStatus = button(QStringLiteral("cmdSitemapStatus"), tr("Sitemap s&tatus"));
    m_cmdSitemapStatus->setAccessibleName(tr("Sitemap status"));
    m_tblSitemaps = table(QStringLiteral("tblSitemaps"), tr("Sitemaps"),
                          { tr("Sitemap"), tr("Submitted"), tr("Read by Google"), tr("URLs"),
                            tr("Errors"), tr("Warnings") });

    m_txtPages = named(new QPlainTextEdit, QStringLiteral("txtPages"), tr("Pages to check"));
    // Tab moves on to the next control here, as in the tables, instead of typing a tab character
    // into the list.
    m_txtPages->setTabChangesFocus(true);
    m_txtPages->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Beyond the limit Qt drops lines from the beginning: of 10,005 lines the first five go.
    m_txtPages->setMaximumBlockCount(kMaxPageLines);
    m_txtPages->setPlaceholderText(tr("One address a line"));
    m_dtAnnouncedSince = named(new QDateEdit(QDate::currentDate()),
                               QStringLiteral("dtAnnouncedSince"), tr("Pages announced since"));
    m_dtAnnouncedSince->setCalendarPopup(true);
    m_dtAnnouncedSince->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_dtAnnouncedSince->setToolTip(
        tr("Adds to \"Pages to check\" the pages an IndexNow engine received since this day"));
    m_cmdCheckPages = button(QStringLiteral("cmdCheckPages"), tr("Check &pages"));
    m_cmdCheckPages->setAccessibleName(tr("Check pages"));
    m_chkCheckAgain = named(new QCheckBox(tr("Check a&gain")), QStringLiteral("chkCheckAgain"),
                            tr("Check again"));
    m_chkCheckAgain->setToolTip(tr("Also ask about pages checked in the last 24 hours"));
    m_cmdGoogleCancel = button(QStringLiteral("cmdGoogleCancel"), tr("Cancel"));
    m_cmdGoogleCancel->setAccessibleName(tr("Cancel"));
    m_tblPages = table(QStringLiteral("tblPages"), tr("Pages"),
                       { tr("URL"), tr("On Google"), tr("Coverage"), tr("Last crawl") });
    // Google's coverage words run long; the column keeps a width the URL can live beside.
    m_tblPages->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Interactive);
    m_tblPages->setColumnWidth(2, 170);

    m_lblGoogleStatus = named(new ElidedLabel, QStringLiteral("lblGoogleStatus"), tr("Status"));
    m_lblGoogleStatus->setTextFormat(Qt::PlainText);
    // The window has a fixed size: a long message ends in "…" here and shows whole as a tool tip.
    m_lblGoogleStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    for (QLabel *label : { m_lblAccount, m_lblProperty })
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    // The window keeps the size of the original program, so the page packs its rows tightly.
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(6, 6, 6, 4);
    grid->setVerticalSpacing(4);
    auto *keyRow = new QHBoxLayout;
    keyRow->addWidget(labelFor(tr("Service account &key:"), m_txtGoogleKey));
    keyRow->addWidget(m_txtGoogleKey, 1);
    keyRow->addWidget(m_cmdChooseKey);
    grid->addLayout(keyRow, 0, 0, 1, 2);
    auto *whoRow = new QHBoxLayout;
    whoRow->setSpacing(12);
    whoRow->addWidget(m_lblAccount, 3);
    whoRow->addWidget(m_lblProperty, 2);
    grid->addLayout(whoRow, 1, 0, 1, 2);
    auto *sitemapRow = new QHBoxLayout;
    sitemapRow->addWidget(m_cmdSubmitSitemaps);
    sitemapRow->addWidget(m_cmdSitemapStatus);
    sitemapRow->addWidget(m_lblGoogleStatus, 1);
    grid->addLayout(sitemapRow, 2, 0, 1, 2);
    grid->addWidget(m_tblSitemaps, 3, 0, 1, 2);
    auto *sinceRow = new QHBoxLayout;
    sinceRow->addWidget(labelFor(tr("Pages to chec&k:"), m_txtPages));
    sinceRow->addStretch();
    sinceRow->addWidget(labelFor(tr("Pages announced &since:"), m_dtAnnouncedSince));
    sinceRow->addWidget(m_dtAnnouncedSince);
    grid->addLayout(sinceRow, 4, 0, 1, 2);
    grid->addWidget(m_txtPages, 5, 0);
    auto *pageActions = new QVBoxLayout;
    pageActions->setSpacing(2);
    pageActions->addWidget(m_chkCheckAgain);
    pageActions->addWidget(m_cmdCheckPages);
    pageActions->addWidget(m_cmdGoogleCancel);
    grid->addLayout(pageActions, 5, 1);
    grid->addWidget(m_tblPages, 6, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    // The sitemap table, the pages box and the page table share the height in the ratio 2:1:3, as
    // far as their minimum heights allow. The other rows have no stretch and keep the height they
    // need.
    grid->setRowStretch(3, 2);
    grid->setRowStretch(5, 1);
    grid->setRowStretch(6, 3);
    m_txtPages->setMinimumHeight(40);
    m_tblSitemaps->setMinimumHeight(50);
    m_tblPages->setMinimumHeight(60);

    // Each call places its second widget right after its first, so the calls form a chain and have
    // to stay in this sequence. A new control needs its own link in it, or Tab reaches it out of
    // turn.
    setTabOrder(m_txtGoogleKey, m_cmdChooseKey);
    setTabOrder(m_cmdChooseKey, m_lblAccount);
    setTabOrder(m_lblAccount, m_lblProperty);
    setTabOrder(m_lblProperty, m_cmdSubmitSitemaps);
    setTabOrder(m_cmdSubmitSitemaps, m_cmdSitemapStatus);
    setTabOrder(m_cmdSitemapStatus, m_tblSitemaps);
    setTabOrder(m_tblSitemaps, m_txtPages);
    setTabOrder(m_txtPages, m_dtAnnouncedSince);
    setTabOrder(m_dtAnnouncedSince, m_chkCheckAgain);
    setTabOrder(m_chkCheckAgain, m_cmdCheckPages);
    setTabOrder(m_cmdCheckPages, m_cmdGoogleCancel);
    setTabOrder(m_cmdGoogleCancel, m_tblPages);

    // Key path and page list both decide which buttons may be pressed, so each edit works them out
    // again.
    connect(m_txtGoogleKey, &QLineEdit::textChanged, this, &GooglePage::updateActions);
    connect(m_txtPages, &QPlainTextEdit::textChanged, this, &GooglePage::updateActions);
    connect(m_cmdChooseKey, &QPushButton::clicked, this, &GooglePage::chooseKey);
    connect(m_cmdSubmitSitemaps, &QPushButton::clicked, this,
            [this] { start(GoogleRun::Action::Submit); });
    connect(m_cmdSitemapStatus, &QPushButton::clicked, this,
            [this] { start(GoogleRun::Action::Status); });
    connect(m_cmdCheckPages, &QPushButton::clicked, this,
            [this] { start(GoogleRun::Action::Inspect); });
    connect(m_cmdGoogleCancel, &QPushButton::clicked, this, &GooglePage::cancel);
    // A change of the day fills the page list at once; there is no button for it.
    connect(m_dtAnnouncedSince, &QDateEdit::userDateChanged, this, &GooglePage::fillAnnouncedPages);
}

// Takes another place for the history without disturbing a run. An open history is only marked as
// outdated here; history() replaces it once nothing is busy.
void GooglePage::setHistoryLocation(const HistoryLocation &location)
{
    if (location == m_historyLocation)
        return;
    m_historyLocation = location;
    // With no history open yet there is nothing to replace, since the next call of history() uses
    // the new location anyway.
    m_historyChanged = m_history != nullptr;
    // The new history may hold another key file for the same site, so restoreKeyPath is allowed to
    // look again.
    m_restoredKeySite.clear();
    // A server of the old choice that has not answered yet is forgotten; a run that waits for
    // it takes the new one, at once when it need not be waited for.
    if (m_historyOpening->isWaiting()) {
        m_historyOpening->abandon();
        // history() begins opening the new place. If that needs no waiting, the run starts here;
        // otherwise historyOpened starts it later.
        if (m_startWhenOpen) {
            history();
            if (!m_historyOpening->isWaiting())
                startWhatWaited();
        }
    }
}

// Returns the open history, opening it on first use. The result is null while a server is awaited,
// when no place is given and when opening failed, so every caller has to test it.
SubmissionHistory *GooglePage::history()
{
    // A server that has not answered yet: a run waits for it (see start()); what else asks
    // meanwhile goes on without it.
    if (m_historyOpening->isWaiting())
        return nullptr;
    // A run holds the history it started with until it ends.
    if (m_historyChanged && !isBusy()) {
        // Dropping the old one makes the code below open the new location within the same call.
        m_history.reset();
        m_historyChanged = false;
    }
    // A PostgreSQL history needs no file path; an SQLite one with an empty path means that no
    // history is kept.
    const bool given = m_historyLocation.kind == HistoryLocation::Kind::PostgreSql
        || !m_historyLocation.filePath.isEmpty();
    if (!m_history && given) {
        // A null result here means that the opening goes on and historyOpened will fetch the
        // history. The status names the server meanwhile.
        m_history = m_historyOpening->open(m_historyLocation);
        if (!m_history) {
            setStatus(tr("Waiting for the history server %1 to answer ...")
                          .arg(m_historyOpening->waitingFor()));
            return nullptr;
        }
    }
    // A history that failed to open stays in m_history, so it is not tried again at each call but
    // only after the location has changed.
    return m_history && m_history->isOpen() ? m_history.get() : nullptr;
}

// The server has answered (or not at all): a run that waited starts, with the history or, when
// it cannot be used, without it as before; the site's key file comes back into an empty box.
void GooglePage::historyOpened()
{
    m_history = m_historyOpening->take();
    if (!m_history)
        return;
    // A waiting run goes first and reads the key path from the box as it stands; restoring another
    // path now would change the key the user started with.
    if (m_startWhenOpen) {
        startWhatWaited();
        return;
    }
    // Only an empty box is filled, so a path typed while the server was awaited is kept.
    if (m_txtGoogleKey->text().trimmed().isEmpty())
        restoreKeyPath();
    setStatus(m_site.isValid() ? QString() : m_site.problem);
    updateActions();
}

void GooglePage::startWhatWaited()
{
    // m_startWhenOpen is emptied before start is called. While it is set isBusy() is true, and
    // start would return without doing anything.
    if (std::optional<GoogleRun::Action> action = std::exchange(m_startWhenOpen, {}))
        start(*action);
    // start returns early when the key file cannot be read, so the buttons locked during the wait
    // are released here.
    updateActions();
}

// Called with the site's details as they stand. It brings back the key file for the site and
// reports a problem with the address.
void GooglePage::setSite(const QString &scheme, const QString &address)
{
    m_site = SiteOrigin::fromSiteDetails(scheme, address);
    restoreKeyPath();
    // The progress of a run or the wait for a server is not overwritten by a remark on the
    // address.
    if (!isBusy() && !m_historyOpening->isWaiting())
        setStatus(m_site.isValid() ? QString() : m_site.problem);
    updateActions();
}

// The key file last used for this site comes back; typing an address for the classic engines
// alone creates no database.
void GooglePage::restoreKeyPath()
{
    const QString site = m_site.isValid() ? m_site.origin.toString(QUrl::FullyEncoded) : QString();
    // The lookup is skipped without a valid site, for the site restored last and for an SQLite
    // file that does not exist yet. The second test keeps a path the user has changed since from
    // being replaced at each call.
    if (site.isEmpty() || site == m_restoredKeySite
        || !(m_history || m_historyLocation.kind == HistoryLocation::Kind::PostgreSql
             || QFileInfo::exists(m_historyLocation.filePath)))
        return;
    // While the server is awaited this is null and the site is not marked as restored, so
    // historyOpened can try again.
    if (SubmissionHistory *kept = history()) {
        const QString path = kept->googleKeyPath(site);
        // A site without a stored key leaves the box alone and is not marked, so it is looked up
        // again next time.
        if (!path.isEmpty()) {
            m_txtGoogleKey->setText(QDir::toNativeSeparators(path));
            m_restoredKeySite = site;
        }
    }
}

bool GooglePage::isBusy() const
{
    // A start that waits for the history counts as busy too: it blocks a second start and enables
    // Cancel.
    return (m_run && m_run->isRunning()) || m_startWhenOpen;
}

void GooglePage::updateActions()
{
    const bool busy = isBusy();
    // A run needs a valid site and a key path. Whether the file can be read is found out in start,
    // not at each keystroke.
    const bool ready = !busy && m_site.isValid() && !m_txtGoogleKey->text().trimmed().isEmpty();
    m_cmdSubmitSitemaps->setEnabled(ready);
    m_cmdSitemapStatus->setEnabled(ready);
    m_cmdCheckPages->setEnabled(ready && !m_txtPages->document()->isEmpty());
    m_cmdGoogleCancel->setEnabled(busy);
    // The path is locked but stays readable and can still be copied during a run.
    m_txtGoogleKey->setReadOnly(busy);
    m_cmdChooseKey->setEnabled(!busy);
}

void GooglePage::setStatus(const QString &text)
{
    // Messages may carry text from outside, so they are put on one line and limited in length
    // before they are shown.
    m_lblGoogleStatus->setFullText(plainLine(text, kMaxShownChars));
}

void GooglePage::chooseKey()
{
    const QString current = m_txtGoogleKey->text().trimmed();
    // The dialog opens in the folder of the current key, or in the home folder when the box is
    // empty.
    const QString start = current.isEmpty() ? QDir::homePath() : QFileInfo(current).absolutePath();
    const QString chosen = FolderDialog::chooseFile(this, tr("Service account key"), start,
                                                    tr("JSON key files (*.json);;All files (*)"));
    // An empty answer means that no file was chosen, and the old path stays. Setting a new one
    // updates the buttons through textChanged.
    if (!chosen.isEmpty())
        m_txtGoogleKey->setText(QDir::toNativeSeparators(chosen));
}

// Adds the pages announced since the chosen day to the list. What is already in the box stays at
// the top.
void GooglePage::fillAnnouncedPages()
{
    if (!m_site.isValid())
        return;
    SubmissionHistory *kept = history();
    if (!kept) {
        // While a server is awaited the status keeps the message about the wait; a missing history
        // is reported only when none is coming.
        if (!m_historyOpening->isWaiting())
            setStatus(tr("No history of announced pages to take them from."));
        return;
    }
    // The day begins at midnight UTC, not local time: 2024-05-01 means 2024-05-01T00:00:00Z.
    const QStringList urls = kept->announcedSince(m_site.origin.host(QUrl::FullyEncoded),
                                                  m_dtAnnouncedSince->date().startOfDay(Qt::UTC));
    QStringList lines = m_txtPages->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    int added = 0;
    for (const QString &url : urls) {
        // Lines are compared exactly. With A and B in the box and B and C from the history the
        // result is A, B, C, and the status counts 1.
        if (!lines.contains(url)) {
            lines.append(url);
            ++added;
        }
    }
    // The text is set in one go, so textChanged does not fire for each line added.
    m_txtPages->setPlainText(lines.join(QLatin1Char('\n')));
    setStatus(tr("%1 pages announced since %2 added.")
                  .arg(added)
                  .arg(m_dtAnnouncedSince->date().toString(Qt::ISODate)));
}

// Starts a run for one button, or puts it off until the history's server has answered. A second
// call while busy does nothing, so there is never more than one run.
void GooglePage::start(GoogleRun::Action action)
{
    if (isBusy() || !m_site.isValid())
        return;
    // A shared history's server may take a while to answer; the run waits for it, and the
    // window takes input meanwhile.
    history();
    if (m_historyOpening->isWaiting()) {
        // Only the action is remembered. startWhatWaited calls start again, and site, key path and
        // page list are read then.
        m_startWhenOpen = action;
        updateActions();
        return;
    }
    // Kept in a member because runFinished stores this path, the one the run really used, in the
    // history.
    m_keyPathInUse = QDir::fromNativeSeparators(m_txtGoogleKey->text().trimmed());
    ServiceAccountKey::Loaded key = ServiceAccountKey::readFile(m_keyPathInUse);
    // The return comes before the tables are emptied, so the results of the last run stay visible
    // after a bad key file.
    if (!key.error.isEmpty()) {
        setStatus(key.error);
        return;
    }
    m_lblAccount->setFullText(
        tr("Account: %1").arg(plainLine(key.key.clientEmail, kMaxShownChars)));

    GoogleRun::Plan plan;
    plan.action = action;
    plan.site = m_site.origin;
    plan.again = m_chkCheckAgain->isChecked();
    // Only the table this action fills is emptied; the other keeps what an earlier run showed.
    if (action == GoogleRun::Action::Inspect) {
        for (const QString &line : m_txtPages->toPlainText().split(QLatin1Char('\n'))) {
            const QString url = line.trimmed();
            if (!url.isEmpty())
                plan.urls.append(url);
        }
        m_tblPages->setRowCount(0);
    } else {
        m_tblSitemaps->setRowCount(0);
    }

    // The run refers to the session and the session to the transport. They are taken down in that
    // order and built in the opposite one, so that none refers to an object already gone.
    m_run.reset();
    m_session.reset();
    m_transport = std::make_unique<GoogleHttpTransport>();
    // The key is moved into the session and must not be read from key.key after this line; the
    // account label was set above for that reason.
    m_session = std::make_unique<GoogleSession>(std::move(key.key), *m_transport, m_clock);
    // The run gets a bare pointer to the history, which may be null. history() therefore keeps an
    // outdated history as long as a run is busy.
    m_run = std::make_unique<GoogleRun>(*m_session, m_apiBase, history(), m_clock);
    m_report.clear();
    // All connections are made before the run starts, so a signal sent from within start is not
    // lost.
    connect(m_run.get(), &GoogleRun::progress, this, &GooglePage::setStatus);
    connect(m_run.get(), &GoogleRun::propertyChosen, this, [this](const QString &property) {
        m_lblProperty->setFullText(tr("Property: %1").arg(plainLine(property, kMaxShownChars)));
    });
    connect(m_run.get(), &GoogleRun::sitemapSubmitted, this, [this](const QString &sitemap) {
        // Only the address is reported here, so the row takes its submission time from this
        // computer's clock and leaves the other fields at their defaults.
        GoogleSitemapStatus row;
        row.path = sitemap;
        row.lastSubmitted = QDateTime::currentDateTimeUtc();
        addSitemapRow(row);
        m_report.append(tr("Submitted to Google: %1").arg(plainLine(sitemap, kMaxShownChars)));
    });
    connect(m_run.get(), &GoogleRun::sitemapsListed, this,
            [this](const QList<GoogleSitemapStatus> &list) {
                for (const GoogleSitemapStatus &status : list)
                    addSitemapRow(status);
            });
    connect(m_run.get(), &GoogleRun::pageInspected, this, &GooglePage::addPageRow);
    // A failure of one item goes into the report and not into the status line, where the next
    // progress message would replace it.
    connect(m_run.get(), &GoogleRun::itemFailed, this,
            [this](const QString &item, const QString &why) {
                m_report.append(QStringLiteral("%1: %2").arg(plainLine(item, kMaxShownChars), why));
            });
    connect(m_run.get(), &GoogleRun::historyProblem, this, &GooglePage::setStatus);
    connect(m_run.get(), &GoogleRun::finished, this, &GooglePage::runFinished);
    m_run->start(plan);
    updateActions();
}

// Appends one row to the sitemap table. The row count before the insertion is the index of the new
// row.
void GooglePage::addSitemapRow(const GoogleSitemapStatus &status)
{
    const int row = m_tblSitemaps->rowCount();
    m_tblSitemaps->insertRow(row);
    m_tblSitemaps->setItem(row, 0, cell(plainLine(status.path, kMaxShownChars)));
    m_tblSitemaps->setItem(row, 1, cell(shownTime(status.lastSubmitted)));
    // A sitemap Google has not fetched has no valid time; words say so, since an empty cell could
    // also mean unknown.
    m_tblSitemaps->setItem(
        row, 2,
        cell(status.lastDownloaded.isValid() ? shownTime(status.lastDownloaded) : tr("Not yet")));
    m_tblSitemaps->setItem(row, 3, cell(countText(status.submittedTotal())));
    m_tblSitemaps->setItem(row, 4, cell(countText(status.errors)));
    m_tblSitemaps->setItem(row, 5, cell(countText(status.warnings)));
}

void GooglePage::addPageRow(const GoogleInspection &inspection)
{
    const int row = m_tblPages->rowCount();
    m_tblPages->insertRow(row);
    m_tblPages->setItem(row, 0, cell(plainLine(inspection.url, kMaxShownChars)));
    m_tblPages->setItem(row, 1, cell(inspection.verdictWords()));
    QString coverage = plainLine(inspection.coverageState, kMaxShownChars);
    const QStringList blocks = inspection.blocks();
    if (!blocks.isEmpty())
        coverage += QStringLiteral(": ") + blocks.join(QLatin1String("; "));
    const QString canonical = inspection.otherCanonical();
    if (!canonical.isEmpty())
        coverage += tr(" (Google's canonical: %1)").arg(plainLine(canonical, kMaxShownChars));
    m_tblPages->setItem(row, 2, cell(coverage));
    m_tblPages->setItem(row, 3,
                        cell(inspection.lastCrawlTime.isValid()
                                 ? shownTime(inspection.lastCrawlTime)
                                 : tr("Never")));
}

// Closes a run: it remembers the key file, words the final status and sends the report.
void GooglePage::runFinished()
{
    const GoogleRun::Result &result = m_run->result();
    // The key path is stored only when the run has settled on a property, so a key that never got
    // that far is not offered again for the site.
    if (!result.property.isEmpty()) {
        if (SubmissionHistory *kept = history()) {
            // The site is written exactly as restoreKeyPath looks it up. The path is made
            // absolute, so it still holds when the program starts in another folder.
            kept->setGoogleKeyPath(m_site.origin.toString(QUrl::FullyEncoded),
                                   QFileInfo(m_keyPathInUse).absoluteFilePath(),
                                   QDateTime::currentDateTimeUtc());
            m_restoredKeySite = m_site.origin.toString(QUrl::FullyEncoded);
        }
    }
    QString status = result.message;
    // The run's own message comes first; the counts are worded only when it gave none.
    if (status.isEmpty()) {
        if (result.submitted > 0)
            status = tr("%1 sitemaps submitted to Google.").arg(result.submitted);
        else if (result.inspected > 0)
            status = tr("%1 pages checked.").arg(result.inspected);
        else
            status = tr("Done.");
    }
    // The remaining inspections matter only after page checks. With 12 pages checked and leftToday
    // at 1988 the status reads "12 pages checked. 1988 inspections left today."
    if (!result.property.isEmpty()
        && (result.inspected > 0 || result.recent > 0 || result.leftOver > 0))
        status += QLatin1Char(' ') + tr("%1 inspections left today.").arg(result.leftToday);
    setStatus(status);
    // A cancelled run shows its status but sends no report, and the lines gathered so far are
    // cleared at the next start.
    if (result.outcome != GoogleRun::Outcome::Cancelled) {
        m_report.append(QStringLiteral("Google: ") + status);
        emit reportReady(m_report.join(QLatin1String("\r\n")) + QLatin1String("\r\n"));
    }
    updateActions();
}

void GooglePage::cancel()
{
    // A start that still waits has no run to stop, so forgetting the action is enough. The opening
    // of the history goes on, and its result is kept for later use.
    if (m_startWhenOpen) {
        m_startWhenOpen.reset();
        setStatus(tr("Cancelled."));
        updateActions();
    }
    if (m_run)
        m_run->cancel();
}

// Ends everything without a word to the user, unlike cancel, which lets the run report its end.
void GooglePage::abandon()
{
    m_startWhenOpen.reset();
    if (m_run) {
        // Disconnected before the cancel, so a finished signal sent by it does not reach
        // runFinished, which would store the key path and set the status.
        disconnect(m_run.get(), nullptr, this, nullptr);
        m_run->cancel();
    }
}
