#include "IndexNowPage.h"

#include "history/HistoryOpening.h"
#include "history/SubmissionHistory.h"
#include "text/PlainLine.h"

#include "indexnow/Announcement.h"
#include "indexnow/AnnouncementOutcome.h"
#include "indexnow/IndexNowKey.h"
#include "indexnow/KeyFileCheck.h"
#include "shell/Controls.h"
#include "shell/ElidedLabel.h"
#include "shell/FolderDialog.h"
#include "shell/MessageBox.h"
#include "sitemaps/SitemapReader.h"

#include <QCheckBox>
#include <QDate>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

using namespace Controls;

namespace {

// The page is a few hundred pixels wide; a label of outside text longer than this would wrap
// into lines the window has no room for.
constexpr int kMaxShownChars = 160;

QPushButton *pageButton(const QString &objectName, const QString &caption,
                        const QString &accessibleName)
{
    QPushButton *push = button(objectName, caption);
    // The caption's '&' marks the access key; a screen reader says the name without it.
    push->setAccessibleName(accessibleName);
    return push;
}

} // namespace

IndexNowPage::IndexNowPage(const IndexNowEndpoints &endpoints, const QString &historyFile,
                           QWidget *parent)
    : QWidget(parent)
    , m_endpoints(endpoints)
    , m_historyLocation(HistoryLocation::sqliteFile(historyFile))
{
    m_keyCheck = new KeyFileCheck(nullptr, this);
    m_reader = new SitemapReader(nullptr, this);
    m_historyOpening = new HistoryOpening(this);
    connect(m_historyOpening, &HistoryOpening::finished, this, &IndexNowPage::historyOpened);
    connect(m_keyCheck, &KeyFileCheck::finished, this, &IndexNowPage::keyCheckFinished);
    // What a reading hands over replaces the list once the reading ends, so a list read with
    // "Changed since" holds just what changed, not that after all of an earlier reading.
    connect(m_reader, &SitemapReader::urlsRead, this, [this](const SitemapEntries &entries) {
        for (const SitemapEntry &entry : entries) {
            m_readLines.append(entry.loc);
            if (entry.hasLastModified())
                m_readLastmods.insert(entry.loc, entry.lastModified());
        }
    });
    connect(m_reader, &SitemapReader::reading, this, [this](const QString &address) {
        setStatus(tr("Reading %1 ...").arg(plainLine(address, kMaxShownChars)));
    });
    connect(m_reader, &SitemapReader::finished, this, &IndexNowPage::sitemapRead);

    buildLayout();
    setTabOrderOfPage();
    setSite(QString(), QString());
}

IndexNowPage::~IndexNowPage()
{
    abandon();
}

void IndexNowPage::buildLayout()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(3);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);

    m_txtSite = named(new QLineEdit, QStringLiteral("txtSite"), tr("Site"));
    m_txtSite->setReadOnly(true);
    m_txtSite->setToolTip(tr("Taken from the scheme and the address on \"WebSite Data\"."));
    // It looks like the page behind it, not like a box to type in: it is changed on "WebSite
    // Data". It still takes the focus, so the address can be selected and copied.
    QPalette readOnly = m_txtSite->palette();
    readOnly.setColor(QPalette::Base, readOnly.color(QPalette::Window));
    m_txtSite->setPalette(readOnly);
    grid->addWidget(labelFor(tr("Sit&e:"), m_txtSite), 0, 0);
    grid->addWidget(m_txtSite, 0, 1);

    m_txtKey = textBox(QStringLiteral("txtKey"), tr("IndexNow Key"),
                       tr("8 to 128 characters of a-z, A-Z, 0-9 and '-'."));
    m_txtKey->setMaxLength(IndexNowKey::kMaxLength);
    // A new key (32 hex digits) shows whole, so the user can compare it with the uploaded file.
    m_txtKey->setMinimumWidth(
        m_txtKey->fontMetrics().horizontalAdvance(QStringLiteral("0123456789abcdef").repeated(2))
        + 10);
    m_cmdNewKey = pageButton(QStringLiteral("cmdNewKey"), tr("&New key"), tr("New key"));
    m_cmdSaveKey =
        pageButton(QStringLiteral("cmdSaveKey"), tr("Sa&ve key file..."), tr("Save key file..."));
    m_cmdSaveKey->setToolTip(tr("Writes <key>.txt into a folder you choose; upload it to the "
                                "root of the site."));
    m_cmdCheckKey =
        pageButton(QStringLiteral("cmdCheckKey"), tr("Check key f&ile"), tr("Check key file"));
    auto *keyRow = new QHBoxLayout;
    keyRow->setSpacing(4);
    keyRow->addWidget(m_txtKey, 1);
    keyRow->addWidget(m_cmdNewKey);
    keyRow->addWidget(m_cmdSaveKey);
    grid->addWidget(labelFor(tr("IndexNow &Key:"), m_txtKey), 1, 0);
    grid->addLayout(keyRow, 1, 1);

    // The check stands beside what it found. The site's problem takes that place while there is
    // one: the check needs a valid site.
    // The check's answer is one line, whatever the site sent, so the form below never moves; the
    // whole text is its tooltip, and the report has it. The site's problem is the program's own
    // words and wraps: while there is one, nothing below can be used anyway.
    m_lblSiteProblem = named(new QLabel, QStringLiteral("lblSiteProblem"));
    m_lblSiteProblem->setTextFormat(Qt::PlainText);
    m_lblSiteProblem->setWordWrap(true);
    m_lblKeyCheck = named(new ElidedLabel, QStringLiteral("lblKeyCheck"));
    auto *checkRow = new QHBoxLayout;
    checkRow->setSpacing(6);
    checkRow->addWidget(m_cmdCheckKey, 0, Qt::AlignTop);
    checkRow->addWidget(m_lblSiteProblem, 1);
    checkRow->addWidget(m_lblKeyCheck, 1);
    grid->addLayout(checkRow, 2, 1);

    m_txtSitemap = textBox(QStringLiteral("txtSitemap"), tr("Sitemap address"),
                           tr("Empty: the Sitemap lines of robots.txt, else /sitemap.xml."));
    m_txtSitemap->setPlaceholderText(tr("from robots.txt"));
    m_chkChangedSince = named(new QCheckBox(tr("Changed &since")),
                              QStringLiteral("chkChangedSince"), tr("Changed since"));
    m_chkChangedSince->setToolTip(
        tr("Reads only the URLs whose sitemap date is on or after this day."));
    m_dtChangedSince = named(new QDateEdit(QDate::currentDate()), QStringLiteral("dtChangedSince"),
                             tr("Changed since date"));
    m_dtChangedSince->setCalendarPopup(true);
    m_dtChangedSince->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_dtChangedSince->setEnabled(false);
    connect(m_chkChangedSince, &QCheckBox::toggled, m_dtChangedSince, &QWidget::setEnabled);
    m_cmdReadSitemap =
        pageButton(QStringLiteral("cmdReadSitemap"), tr("&Read sitemap"), tr("Read sitemap"));
    // The address has a row of its own, so a typical one shows whole.
    grid->addWidget(labelFor(tr("Site&map:"), m_txtSitemap), 3, 0);
    grid->addWidget(m_txtSitemap, 3, 1);
    auto *sitemapRow = new QHBoxLayout;
    sitemapRow->setSpacing(4);
    sitemapRow->addWidget(m_chkChangedSince);
    sitemapRow->addWidget(m_dtChangedSince);
    sitemapRow->addStretch(1);
    sitemapRow->addWidget(m_cmdReadSitemap);
    grid->addLayout(sitemapRow, 4, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    auto *middle = new QHBoxLayout;
    middle->setSpacing(6);
    auto *urlColumn = new QVBoxLayout;
    urlColumn->setSpacing(2);
    m_txtUrls = named(new QPlainTextEdit, QStringLiteral("txtUrls"), tr("URLs to announce"));
    m_txtUrls->setTabChangesFocus(true);
    m_txtUrls->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_txtUrls->setPlaceholderText(tr("One URL per line, such as https://www.example.org/page"));
    urlColumn->addWidget(labelFor(tr("&URLs to announce (one per line):"), m_txtUrls));
    urlColumn->addWidget(m_txtUrls, 1);
    middle->addLayout(urlColumn, 1);

    auto *sendTo = named(new QGroupBox(tr("Send &to")), QStringLiteral("fraSendTo"), tr("Send to"));
    auto *sendToLayout = new QVBoxLayout(sendTo);
    sendToLayout->setContentsMargins(6, 2, 6, 4);
    sendToLayout->setSpacing(0);
    for (const IndexNowEndpoint &endpoint : m_endpoints.entries()) {
        auto *box = named(new QCheckBox(endpoint.label),
                          QStringLiteral("chkSendTo_%1").arg(endpoint.id), endpoint.label);
        box->setToolTip(endpoint.endpoint.toString());
        box->setChecked(endpoint.id == QLatin1String(IndexNowEndpoints::kDefaultId));
        connect(box, &QCheckBox::toggled, this, &IndexNowPage::endpointToggled);
        sendToLayout->addWidget(box);
        m_sendTo.append(box);
    }
    sendToLayout->addStretch();
    middle->addWidget(sendTo);
    layout->addLayout(middle, 1);

    m_lblStatus = named(new QLabel, QStringLiteral("lblStatus"));
    m_lblStatus->setTextFormat(Qt::PlainText);
    m_lblStatus->setWordWrap(true);
    layout->addWidget(m_lblStatus);

    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(6);
    m_prgIndexNow = named(new QProgressBar, QStringLiteral("prgIndexNow"), tr("IndexNow progress"));
    m_prgIndexNow->setRange(0, 1);
    m_prgIndexNow->setValue(0);
    // Before the first run it would say nothing true.
    m_prgIndexNow->setVisible(false);
    m_chkSendAgain =
        named(new QCheckBox(tr("Send a&gain")), QStringLiteral("chkSendAgain"), tr("Send again"));
    m_chkSendAgain->setToolTip(tr("Sends every URL, also those the history says an engine has."));
    m_cmdAnnounce = pageButton(QStringLiteral("cmdAnnounce"), tr("&Announce"), tr("Announce"));
    m_cmdCancel = pageButton(QStringLiteral("cmdCancelIndexNow"), tr("&Cancel"), tr("Cancel"));
    bottom->addWidget(m_prgIndexNow, 1);
    bottom->addStretch(0);
    bottom->addWidget(m_chkSendAgain);
    bottom->addWidget(m_cmdAnnounce);
    bottom->addWidget(m_cmdCancel);
    layout->addLayout(bottom);

    connect(m_cmdNewKey, &QPushButton::clicked, this, &IndexNowPage::newKey);
    connect(m_cmdSaveKey, &QPushButton::clicked, this, &IndexNowPage::saveKeyFile);
    connect(m_cmdCheckKey, &QPushButton::clicked, this, &IndexNowPage::checkKeyFile);
    connect(m_cmdReadSitemap, &QPushButton::clicked, this, &IndexNowPage::readSitemap);
    connect(m_cmdAnnounce, &QPushButton::clicked, this, &IndexNowPage::announce);
    connect(m_cmdCancel, &QPushButton::clicked, this, &IndexNowPage::cancel);
    connect(m_txtKey, &QLineEdit::textChanged, this, [this] {
        m_lblKeyCheck->setFullText(QString());
        updateActions();
    });
    // A key typed in belongs to the site shown.
    connect(m_txtKey, &QLineEdit::textEdited, this, [this] { m_keyHost = m_site.hostKey(); });
}

void IndexNowPage::setTabOrderOfPage()
{
    QList<QWidget *> order = { m_txtSite,        m_txtKey,     m_cmdNewKey,       m_cmdSaveKey,
                               m_cmdCheckKey,    m_txtSitemap, m_chkChangedSince, m_dtChangedSince,
                               m_cmdReadSitemap, m_txtUrls };
    for (QCheckBox *box : std::as_const(m_sendTo))
        order.append(box);
    order << m_chkSendAgain << m_cmdAnnounce << m_cmdCancel;
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void IndexNowPage::setSite(const QString &scheme, const QString &address)
{
    m_site = SiteOrigin::fromSiteDetails(scheme, address);
    m_txtSite->setText(m_site.isValid() ? m_site.origin.toString() : QString());
    m_lblSiteProblem->setText(m_site.problem);
    m_lblSiteProblem->setVisible(!m_site.isValid());
    m_lblKeyCheck->setVisible(m_site.isValid());
    m_lblKeyCheck->setFullText(QString());

    const QString host = m_site.hostKey();
    if (host != m_shownHost) {
        m_shownHost = host;
        followSite(host);
    }
    updateActions();
}

// The key follows the site: a host's own key comes back; a key that belongs to another host
// leaves the box, so it never goes into this host's announcement. A key of no host yet stays.
void IndexNowPage::followSite(const QString &host)
{
    if (host.isEmpty())
        return; // no site to announce: the box waits for the next valid one
    QString kept = m_keysByHost.value(host);
    if (kept.isEmpty()) {
        if (SubmissionHistory *history = historyForLookup())
            kept = history->keyForHost(host);
    }
    if (!kept.isEmpty()) {
        setKeyText(kept);
        m_keyHost = host;
    } else if (!m_keyHost.isEmpty() && m_keyHost != host) {
        setKeyText(QString());
        m_keyHost.clear();
    }
}

void IndexNowPage::setKeyText(const QString &key)
{
    m_txtKey->setText(key);
}

bool IndexNowPage::isBusy() const
{
    return m_announcement || m_reader->isRunning() || m_checkFor == CheckFor::Announcement
        || m_waitingForHistory;
}

void IndexNowPage::abandon()
{
    m_checkFor = CheckFor::Nothing;
    m_waitingForCheck.reset();
    m_waitingForHistory.reset();
    m_keyCheck->abort();
    if (m_reader->isRunning()) {
        m_reader->disconnect(this);
        m_reader->cancel();
    }
    if (m_announcement) {
        m_announcement->disconnect(this);
        m_announcement->cancel();
        delete m_announcement;
        m_announcement = nullptr;
    }
}

void IndexNowPage::updateActions()
{
    const bool busy = isBusy();
    const bool siteValid = m_site.isValid();
    const bool keyValid = IndexNowKey::isValid(m_txtKey->text().trimmed());
    m_cmdSaveKey->setEnabled(keyValid);
    m_cmdCheckKey->setEnabled(siteValid && keyValid && m_checkFor == CheckFor::Nothing);
    m_cmdReadSitemap->setEnabled(siteValid && !busy);
    m_cmdAnnounce->setEnabled(siteValid && !busy);
    m_cmdCancel->setEnabled(busy);
}

void IndexNowPage::setStatus(const QString &text)
{
    m_lblStatus->setText(text);
}

void IndexNowPage::setHistoryLocation(const HistoryLocation &location)
{
    if (location == m_historyLocation)
        return;
    m_historyLocation = location;
    m_historyChanged = m_history != nullptr;
    m_historyTried = false;
    m_historyProblemsTold.clear();
    // A server of the old choice that has not answered yet is forgotten; an announcement that
    // waits for it takes the new one, at once when it need not be waited for.
    if (m_historyOpening->isWaiting()) {
        m_historyOpening->abandon();
        if (m_waitingForHistory) {
            m_historyRetryAllowed = true;
            history();
            if (!m_historyOpening->isWaiting())
                announceWhatWaited();
        }
    }
}

bool IndexNowPage::hasHistory() const
{
    return m_historyLocation.kind == HistoryLocation::Kind::PostgreSql
        || !m_historyLocation.filePath.isEmpty();
}

SubmissionHistory *IndexNowPage::history()
{
    // A server that has not answered yet: an announcement waits for it (see announce()); a key
    // check or a key looked up while typing goes on without it.
    if (m_historyOpening->isWaiting())
        return nullptr;
    // A run holds the history it started with until it ends.
    if (m_historyChanged && !isBusy()) {
        m_history.reset();
        m_historyChanged = false;
    }
    if (!hasHistory())
        return nullptr;
    const bool retry = std::exchange(m_historyRetryAllowed, false);
    if (!m_history || (!m_history->isOpen() && retry)) {
        m_historyTried = true;
        m_history = m_historyOpening->open(m_historyLocation);
        if (!m_history) {
            setStatus(tr("Waiting for the history server %1 to answer ...")
                          .arg(m_historyOpening->waitingFor()));
            return nullptr;
        }
        if (!m_history->isOpen())
            reportHistoryProblem(m_history->error());
    }
    return m_history.get();
}

// The server has answered (or not at all): an announcement that waited goes on, with the
// history or, when it cannot be used, as it would have without one; a key not yet in the box
// is looked up.
void IndexNowPage::historyOpened()
{
    m_history = m_historyOpening->take();
    if (!m_history)
        return;
    if (!m_history->isOpen())
        reportHistoryProblem(m_history->error());
    else if (!isBusy())
        setStatus(QString());
    if (!m_waitingForHistory && !m_shownHost.isEmpty() && m_txtKey->text().trimmed().isEmpty())
        followSite(m_shownHost);
    announceWhatWaited();
}

void IndexNowPage::announceWhatWaited()
{
    if (std::optional<PreparedAnnouncement> waiting = std::exchange(m_waitingForHistory, {}))
        goOnAnnouncing(*waiting);
    updateActions();
}

SubmissionHistory *IndexNowPage::historyForLookup()
{
    // Typing an address for the classic engines alone creates no database.
    if (!hasHistory()
        || (!m_history && m_historyLocation.kind == HistoryLocation::Kind::SqliteFile
            && !QFileInfo::exists(m_historyLocation.filePath)))
        return nullptr;
    if (m_historyTried && (!m_history || !m_history->isOpen()))
        return nullptr;
    return history();
}

// A database that cannot be used is told once per problem; the page works on without it.
void IndexNowPage::reportHistoryProblem(const QString &text)
{
    if (text.isEmpty() || m_historyProblemsTold.contains(text))
        return;
    m_historyProblemsTold.insert(text);
    emit reportReady(tr("IndexNow history: %1 Announcements go on without it.").arg(text)
                     + QStringLiteral("\r\n\r\n"));
    setStatus(tr("The history cannot be used; see the report."));
}

void IndexNowPage::rememberKey()
{
    const QString key = m_txtKey->text().trimmed();
    const QString host = m_site.hostKey();
    if (host.isEmpty() || !IndexNowKey::isValid(key))
        return;
    m_keyHost = host;
    m_keysByHost.insert(host, key);
    SubmissionHistory *kept = history();
    if (!kept || !kept->isOpen())
        return;
    if (!kept->setKeyForHost(host, key, QDateTime::currentDateTimeUtc()))
        reportHistoryProblem(kept->error());
}

QList<IndexNowEndpoint> IndexNowPage::tickedEndpoints() const
{
    QList<IndexNowEndpoint> ticked;
    for (qsizetype i = 0; i < m_sendTo.size(); ++i) {
        if (m_sendTo.at(i)->isChecked())
            ticked.append(m_endpoints.entries().at(i));
    }
    return ticked;
}

void IndexNowPage::endpointToggled(bool checked)
{
    if (!checked || m_shareNoteShown || tickedEndpoints().size() < 2)
        return;
    m_shareNoteShown = true;
    MessageBox::inform(window(),
                       tr("The IndexNow engines share what they receive with each other, so one "
                          "engine is enough: the others learn of the URLs too. Sending to more "
                          "adds nothing but posts."));
}

void IndexNowPage::newKey()
{
    m_historyRetryAllowed = true;
    // Once the site serves the key, a new one breaks every announcement until it is uploaded.
    const QString current = m_txtKey->text().trimmed();
    if (m_site.isValid() && m_passedChecks.isServed(m_site.origin, current)
        && MessageBox::ask(window(),
                           tr("Replace the key that the site serves? The new one must be "
                              "uploaded first."))
            != MessageBox::Yes) {
        return;
    }
    m_txtKey->setText(IndexNowKey::generate());
    rememberKey();
    setStatus(tr("A new key. Save its file, upload it to the root of the site, then check it."));
}

void IndexNowPage::saveKeyFile()
{
    m_historyRetryAllowed = true;
    const QString key = m_txtKey->text().trimmed();
    if (!IndexNowKey::isValid(key)) {
        MessageBox::warn(window(),
                         tr("The key must be 8 to 128 characters of a-z, A-Z, 0-9 and "
                            "'-'. Press \"New key\" for one."));
        return;
    }
    const QString folder = FolderDialog::choose(window(), tr("Save the key file into"));
    if (folder.isEmpty())
        return;
    const IndexNowKey::Saved saved = IndexNowKey::saveKeyFile(folder, key);
    if (!saved.ok) {
        MessageBox::warn(window(), saved.error);
        return;
    }
    rememberKey();
    setStatus(tr("Saved %1. Upload it to the root of %2, then check it.")
                  .arg(QDir::toNativeSeparators(saved.filePath), m_txtSite->text()));
}

void IndexNowPage::checkKeyFile()
{
    m_historyRetryAllowed = true;
    if (!m_site.isValid() || m_checkFor != CheckFor::Nothing)
        return;
    const QString key = m_txtKey->text().trimmed();
    if (!IndexNowKey::isValid(key)) {
        m_lblKeyCheck->setFullText(
            tr("The key must be 8 to 128 characters of a-z, A-Z, 0-9 and '-'."));
        return;
    }
    rememberKey();
    m_checkFor = CheckFor::User;
    startKeyCheck();
}

void IndexNowPage::startKeyCheck()
{
    m_checkOrigin = m_site.origin;
    m_checkKey = m_txtKey->text().trimmed();
    m_lblKeyCheck->setFullText(
        tr("Checking %1 ...").arg(IndexNowKey::keyFileUrl(m_checkOrigin, m_checkKey).toString()));
    m_keyCheck->start(m_checkOrigin, m_checkKey);
    updateActions();
}

void IndexNowPage::keyCheckFinished()
{
    const CheckFor checkedFor = std::exchange(m_checkFor, CheckFor::Nothing);
    if (checkedFor == CheckFor::Nothing)
        return; // given up: cancelled, or the page is going away
    const KeyFileCheck::Result &result = m_keyCheck->result();
    if (result.passed())
        m_passedChecks.passed(m_checkOrigin, m_checkKey, QDateTime::currentDateTimeUtc());
    else
        m_passedChecks.failed(m_checkOrigin, m_checkKey);
    const QString words = plainLine(result.message, kMaxShownChars);
    m_lblKeyCheck->setFullText(words);
    emit reportReady(
        tr("IndexNow key file, %1: %2")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                 words)
        + QStringLiteral("\r\n\r\n"));

    if (checkedFor == CheckFor::Announcement) {
        std::optional<PreparedAnnouncement> prepared = std::exchange(m_waitingForCheck, {});
        if (prepared && result.passed()) {
            startAnnouncement(*prepared);
            return;
        }
        // Engines that cannot fetch the key refuse the URLs, or take them and later drop
        // them: nothing is sent.
        setStatus(tr("Nothing was sent: %1").arg(words));
    }
    updateActions();
}

void IndexNowPage::readSitemap()
{
    if (!m_site.isValid() || isBusy())
        return;
    m_readLines.clear();
    m_readLastmods.clear();
    const QDate since = m_chkChangedSince->isChecked() ? m_dtChangedSince->date() : QDate();
    m_reader->start(m_site.origin, m_txtSitemap->text().trimmed(), since);
    updateActions();
}

void IndexNowPage::sitemapRead()
{
    const SitemapReader::Report &report = m_reader->report();
    const QLatin1String crlf("\r\n");
    // The reader says each time that robots.txt names no sitemap (that line is how Google finds
    // the sitemap); the report says it once a site.
    const QString origin = m_site.origin.toString();
    QString text;
    for (qsizetype i = 0; i < report.messages.size(); ++i) {
        if (i == report.robotsNoteIndex) {
            if (m_robotsNoteTold.contains(origin))
                continue;
            m_robotsNoteTold.insert(origin);
        }
        text += tr("IndexNow sitemap: %1").arg(report.messages.at(i)) + crlf;
    }
    if (!text.isEmpty())
        emit reportReady(text + crlf);

    const qsizetype read = m_readLines.size();
    const QString count = read == 1 ? tr("1 URL read") : tr("%1 URLs read").arg(read);
    QString status;
    if (report.cancelled) {
        status = tr("Reading cancelled; the list was left as it was.");
    } else if (read == 0) {
        status = tr("No URL read; the list was left as it was");
    } else {
        // A list typed or read before is replaced whole, so "Changed since" gives just what
        // changed.
        m_txtUrls->setPlainText(m_readLines.join(QLatin1Char('\n')));
        m_lastmods = m_readLastmods;
        status = tr("%1; the list was replaced").arg(count);
    }
    if (!report.cancelled) {
        if (report.urlsOlder > 0)
            status += tr("; %n left out as older", nullptr, int(report.urlsOlder));
        status += QLatin1Char('.');
        if (!report.messages.isEmpty())
            status += QLatin1Char(' ') + tr("Some could not be read; see the report.");
    }
    m_readLines.clear();
    m_readLastmods.clear();
    setStatus(status);
    updateActions();
}

void IndexNowPage::announce()
{
    m_historyRetryAllowed = true;
    if (!m_site.isValid() || isBusy())
        return;
    AnnouncementDraft draft;
    draft.origin = m_site.origin;
    draft.key = m_txtKey->text();
    draft.urlLines = m_txtUrls->toPlainText();
    draft.lastmods = m_lastmods;
    draft.endpoints = tickedEndpoints();
    draft.sendAgain = m_chkSendAgain->isChecked();
    const PreparedAnnouncement prepared = PreparedAnnouncement::prepare(draft);

    const QString skipped = prepared.skippedReport();
    if (!skipped.isEmpty())
        emit reportReady(skipped);
    if (!prepared.isReady()) {
        setStatus(prepared.cleaning.summary());
        MessageBox::warn(window(), prepared.problem);
        return;
    }
    // A shared history's server may take a while to answer; meanwhile the window takes input,
    // and the announcement waits, since it must not post what another machine is sending.
    history();
    if (m_historyOpening->isWaiting()) {
        m_waitingForHistory = prepared;
        updateActions();
        return;
    }
    goOnAnnouncing(prepared);
}

void IndexNowPage::goOnAnnouncing(const PreparedAnnouncement &prepared)
{
    rememberKey();

    // An engine fetches the key file before it trusts the URLs: one that is not served is
    // found here, not in every engine's answer.
    if (m_passedChecks.isFresh(m_site.origin, prepared.plan.key, QDateTime::currentDateTimeUtc())) {
        startAnnouncement(prepared);
        return;
    }
    m_waitingForCheck = prepared;
    m_checkFor = CheckFor::Announcement;
    setStatus(tr("Checking the key file before announcing ..."));
    startKeyCheck();
}

void IndexNowPage::startAnnouncement(const PreparedAnnouncement &prepared)
{
    SubmissionHistory *kept = history();
    if (m_historyOpening->isWaiting()) { // the history was changed during the key check
        m_waitingForHistory = prepared;
        updateActions();
        return;
    }
    m_announcement = new Announcement(kept, this);
    m_runOrigin = prepared.plan.origin;
    m_received = 0;
    connect(m_announcement, &Announcement::batchFinished, this, [this](const BatchResult &result) {
        if (result.received)
            m_received += result.urlCount;
        constexpr qint64 kMax = std::numeric_limits<int>::max();
        m_prgIndexNow->setValue(int(qBound<qint64>(0, m_received, kMax)));
    });
    connect(m_announcement, &Announcement::historyProblem, this,
            &IndexNowPage::reportHistoryProblem);
    connect(m_announcement, &Announcement::finished, this, &IndexNowPage::announcementFinished);
    QString error;
    if (!m_announcement->start(prepared.plan, &error)) {
        delete m_announcement;
        m_announcement = nullptr;
        updateActions();
        MessageBox::warn(window(), error);
        return;
    }
    // The bar counts what the engines received, not what went out.
    constexpr qint64 kMax = std::numeric_limits<int>::max();
    m_prgIndexNow->setRange(0, int(qBound<qint64>(1, m_announcement->urlsTotal(), kMax)));
    m_prgIndexNow->setValue(0);
    m_prgIndexNow->setFormat(tr("%v of %m URLs received"));
    m_prgIndexNow->setTextVisible(true);
    m_prgIndexNow->setVisible(true);
    QString status = prepared.cleaning.summary();
    const QString left = historySkipSummary(m_announcement->skips());
    if (!left.isEmpty())
        status += QLatin1Char(' ') + left;
    if (m_announcement->urlsTotal() == 0)
        status += QLatin1Char(' ') + tr("Nothing to send; tick \"Send again\" to send anyway.");
    m_runStatus = status;
    setStatus(status);
    updateActions();
}

void IndexNowPage::announcementFinished()
{
    Announcement *run = m_announcement;
    m_announcement = nullptr;
    // An engine the run never came to has no block; one that the history left out whole has.
    QList<EndpointSkips> skips;
    for (const EndpointSkips &skip : run->skips()) {
        const bool posted = std::any_of(run->results().cbegin(), run->results().cend(),
                                        [&skip](const BatchResult &result) {
                                            return result.endpointLabel == skip.endpointLabel;
                                        });
        if (posted || skip.unchanged + skip.recent + skip.elsewhere > 0)
            skips.append(skip);
    }
    const ReportHeading heading { QDateTime::currentDateTime(), m_runOrigin,
                                  m_endpoints.entries() };
    QString text = Announcement::reportText(run->results(), skips, heading);
    if (run->wasCancelled())
        text += tr("IndexNow: cancelled; nothing more was sent.") + QStringLiteral("\r\n\r\n");
    if (run->historyFailed() && m_history)
        text += tr("IndexNow: %1 The run stopped before its next post.").arg(m_history->error())
            + QStringLiteral("\r\n\r\n");
    emit reportReady(text);

    const AnnouncementOutcome outcome =
        AnnouncementOutcome::of(run->results(), run->urlsTotal(), run->wasCancelled());
    m_prgIndexNow->setValue(
        int(qBound<qint64>(0, outcome.received, qint64(m_prgIndexNow->maximum()))));
    m_prgIndexNow->setFormat(outcome.barText);
    QString status = m_runStatus;
    if (run->urlsTotal() > 0 || run->wasCancelled())
        status += QLatin1Char(' ') + outcome.statusText;
    setStatus(status.trimmed());
    run->deleteLater();
    updateActions();
}

void IndexNowPage::cancel()
{
    if (m_waitingForHistory) {
        m_waitingForHistory.reset();
        setStatus(tr("Cancelled before anything was sent."));
    }
    if (m_checkFor == CheckFor::Announcement) {
        m_checkFor = CheckFor::Nothing;
        m_waitingForCheck.reset();
        m_keyCheck->abort();
        m_lblKeyCheck->setFullText(QString());
        setStatus(tr("Cancelled before anything was sent."));
    }
    if (m_announcement)
        m_announcement->cancel();
    if (m_reader->isRunning())
        m_reader->cancel();
    updateActions();
}
