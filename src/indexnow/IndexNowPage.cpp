#include "IndexNowPage.h"

#include "text/PlainLine.h"

#include "indexnow/Announcement.h"
#include "indexnow/IndexNowKey.h"
#include "indexnow/KeyFileCheck.h"
#include "sitemaps/SitemapReader.h"
#include "history/SubmissionHistory.h"
#include "shell/Controls.h"
#include "shell/FolderDialog.h"
#include "shell/MessageBox.h"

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

QString plainShort(const QString &text)
{
    return toPlainLine(text.toUtf8(), kMaxShownChars);
}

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
    , m_historyFile(historyFile)
{
    m_keyCheck = new KeyFileCheck(nullptr, this);
    m_reader = new SitemapReader(nullptr, this);
    connect(m_keyCheck, &KeyFileCheck::finished, this, &IndexNowPage::keyCheckFinished);
    connect(m_reader, &SitemapReader::urlsRead, this, [this](const QList<SitemapEntry> &entries) {
        QStringList lines;
        lines.reserve(entries.size());
        for (const SitemapEntry &entry : entries) {
            lines.append(entry.loc);
            if (entry.hasLastModified())
                m_lastmods.insert(entry.loc, entry.lastModified());
        }
        if (!lines.isEmpty())
            m_txtUrls->appendPlainText(lines.join(QLatin1Char('\n')));
    });
    connect(m_reader, &SitemapReader::reading, this, [this](const QString &address) {
        setStatus(tr("Reading %1 ...").arg(plainShort(address)));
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
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(4);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);

    m_txtSite = named(new QLineEdit, QStringLiteral("txtSite"), tr("Site"));
    m_txtSite->setReadOnly(true);
    m_txtSite->setToolTip(tr("Taken from the scheme and the address on \"WebSite Data\"."));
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
    m_lblSiteProblem = named(new QLabel, QStringLiteral("lblSiteProblem"));
    m_lblKeyCheck = named(new QLabel, QStringLiteral("lblKeyCheck"));
    auto *checkRow = new QHBoxLayout;
    checkRow->setSpacing(6);
    checkRow->addWidget(m_cmdCheckKey, 0, Qt::AlignTop);
    for (QLabel *label : { m_lblSiteProblem, m_lblKeyCheck }) {
        label->setTextFormat(Qt::PlainText); // what the site answered is shown, never rendered
        label->setWordWrap(true);
        checkRow->addWidget(label, 1);
    }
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
    auto *sitemapRow = new QHBoxLayout;
    sitemapRow->setSpacing(4);
    sitemapRow->addWidget(m_txtSitemap, 1);
    sitemapRow->addWidget(m_chkChangedSince);
    sitemapRow->addWidget(m_dtChangedSince);
    sitemapRow->addWidget(m_cmdReadSitemap);
    grid->addWidget(labelFor(tr("Site&map:"), m_txtSitemap), 3, 0);
    grid->addLayout(sitemapRow, 3, 1);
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
    m_prgIndexNow->setFormat(tr("%v of %m URLs"));
    m_prgIndexNow->setTextVisible(false); // "0 of 1" before any run would say nothing true
    m_chkSendAgain =
        named(new QCheckBox(tr("Send a&gain")), QStringLiteral("chkSendAgain"), tr("Send again"));
    m_chkSendAgain->setToolTip(tr("Sends every URL, also those the history says an engine has."));
    m_cmdAnnounce = pageButton(QStringLiteral("cmdAnnounce"), tr("&Announce"), tr("Announce"));
    m_cmdCancel = pageButton(QStringLiteral("cmdCancelIndexNow"), tr("&Cancel"), tr("Cancel"));
    bottom->addWidget(m_prgIndexNow, 1);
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
        m_lblKeyCheck->clear();
        updateActions();
    });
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
    m_lblKeyCheck->clear();

    // The key kept for this host comes back; for a host without one the box keeps what it has.
    // Typing an address for the classic engines alone creates no database.
    const QString host = m_site.hostKey();
    const bool anyKeyKept = m_history || QFileInfo::exists(m_historyFile);
    if (!host.isEmpty() && host != m_restoredKeyHost && anyKeyKept) {
        if (SubmissionHistory *kept = history()) {
            const QString key = kept->keyForHost(host);
            if (!key.isEmpty()) {
                m_txtKey->setText(key);
                m_restoredKeyHost = host;
            }
        }
    }
    updateActions();
}

bool IndexNowPage::isBusy() const
{
    return m_announcement || m_reader->isRunning();
}

void IndexNowPage::abandon()
{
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
    const bool announcing = m_announcement != nullptr;
    const bool reading = m_reader->isRunning();
    const bool siteValid = m_site.isValid();
    const bool keyValid = IndexNowKey::isValid(m_txtKey->text().trimmed());
    m_cmdSaveKey->setEnabled(keyValid);
    m_cmdCheckKey->setEnabled(siteValid && keyValid);
    m_cmdReadSitemap->setEnabled(siteValid && !announcing && !reading);
    m_cmdAnnounce->setEnabled(siteValid && !announcing && !reading);
    m_cmdCancel->setEnabled(announcing || reading);
}

void IndexNowPage::setStatus(const QString &text)
{
    m_lblStatus->setText(text);
}

SubmissionHistory *IndexNowPage::history()
{
    if (m_historyFile.isEmpty())
        return nullptr;
    if (!m_history) {
        m_history = std::make_unique<SubmissionHistory>(m_historyFile);
        if (!m_history->isOpen())
            reportHistoryProblem(m_history->error());
    }
    return m_history.get();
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
    SubmissionHistory *kept = history();
    if (!kept || !kept->isOpen())
        return;
    if (kept->setKeyForHost(host, key, QDateTime::currentDateTimeUtc()))
        m_restoredKeyHost = host;
    else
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
    m_txtKey->setText(IndexNowKey::generate());
    rememberKey();
    setStatus(tr("A new key. Save its file, upload it to the root of the site, then check it."));
}

void IndexNowPage::saveKeyFile()
{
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
    if (!m_site.isValid())
        return;
    const QString key = m_txtKey->text().trimmed();
    if (!IndexNowKey::isValid(key)) {
        m_lblKeyCheck->setText(tr("The key must be 8 to 128 characters of a-z, A-Z, 0-9 and '-'."));
        return;
    }
    rememberKey();
    m_cmdCheckKey->setEnabled(false);
    m_lblKeyCheck->setText(
        tr("Checking %1 ...").arg(IndexNowKey::keyFileUrl(m_site.origin, key).toString()));
    m_keyCheck->start(m_site.origin, key);
}

void IndexNowPage::keyCheckFinished()
{
    m_lblKeyCheck->setText(plainShort(m_keyCheck->result().message));
    updateActions();
}

void IndexNowPage::readSitemap()
{
    if (!m_site.isValid() || isBusy())
        return;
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

    QString status = report.cancelled
        ? tr("Reading cancelled; %n URL(s) read.", nullptr, int(report.urlsKept))
        : tr("%n URL(s) read from the sitemaps", nullptr, int(report.urlsKept));
    if (!report.cancelled) {
        if (report.urlsOlder > 0)
            status += tr("; %n left out as older", nullptr, int(report.urlsOlder));
        status += QLatin1Char('.');
        if (!report.messages.isEmpty())
            status += QLatin1Char(' ') + tr("Some could not be read; see the report.");
    }
    setStatus(status);
    updateActions();
}

void IndexNowPage::announce()
{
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
    rememberKey();

    m_announcement = new Announcement(history(), this);
    connect(m_announcement, &Announcement::progress, this,
            [this](qint64 done, qint64 total, const QString &) {
                constexpr qint64 kMax = std::numeric_limits<int>::max();
                m_prgIndexNow->setRange(0, int(qBound<qint64>(1, total, kMax)));
                m_prgIndexNow->setValue(int(qBound<qint64>(0, done, kMax)));
            });
    connect(m_announcement, &Announcement::historyProblem, this,
            &IndexNowPage::reportHistoryProblem);
    connect(m_announcement, &Announcement::finished, this, &IndexNowPage::announcementFinished);
    QString error;
    if (!m_announcement->start(prepared.plan, &error)) {
        delete m_announcement;
        m_announcement = nullptr;
        MessageBox::warn(window(), error);
        return;
    }
    m_prgIndexNow->setRange(0, int(qMax<qint64>(1, m_announcement->urlsTotal())));
    m_prgIndexNow->setValue(0);
    m_prgIndexNow->setTextVisible(m_announcement->urlsTotal() > 0);
    QString status = prepared.cleaning.summary();
    const QString left = historySkipSummary(m_announcement->skips());
    if (!left.isEmpty())
        status += QLatin1Char(' ') + left;
    if (m_announcement->urlsTotal() == 0)
        status += QLatin1Char(' ') + tr("Nothing to send; tick \"Send again\" to send anyway.");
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
        if (posted || skip.unchanged + skip.recent > 0)
            skips.append(skip);
    }
    QString text = Announcement::reportText(run->results(), skips);
    if (run->wasCancelled())
        text += tr("IndexNow: cancelled; nothing more was sent.") + QStringLiteral("\r\n\r\n");
    emit reportReady(text);
    QString status = m_lblStatus->text();
    if (run->wasCancelled())
        status += QLatin1Char(' ') + tr("Cancelled; the report tells what was sent.");
    else if (run->urlsTotal() > 0)
        status += QLatin1Char(' ') + tr("Done; the report has the answers.");
    setStatus(status.trimmed());
    run->deleteLater();
    updateActions();
}

void IndexNowPage::cancel()
{
    if (m_announcement)
        m_announcement->cancel();
    if (m_reader->isRunning())
        m_reader->cancel();
    updateActions();
}
