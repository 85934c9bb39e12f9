#include "frmHistory.h"

#include "history/HistoryCsvSaving.h"
#include "history/HistoryOpening.h"
#include "history/HistoryTableModel.h"
#include "shell/Controls.h"
#include "shell/MessageBox.h"
#include "shell/SaveFileDialog.h"

#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

using namespace Controls;

namespace {

// The progress dialog counts in thousandths: a history may hold more rows than an int.
constexpr int kProgressSteps = 1000;
// A save shorter than this shows no dialog at all.
constexpr int kProgressDelayMs = 400;

} // namespace

frmHistory::frmHistory(const HistoryLocation &history, const QHash<QString, QString> &engineLabels,
                       const QString &site, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmHistory"));
    setWindowTitle(tr("History - Quorvel"));
    resize(760, 440);

    m_model = new HistoryTableModel(this);
    m_model->setEngineLabels(engineLabels);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);

    m_cboSite = named(new QComboBox, QStringLiteral("cboSite"), tr("Site"));
    // Any host can be typed; the list offers those with a kept key.
    m_cboSite->setEditable(true);
    m_cboSite->setInsertPolicy(QComboBox::NoInsert);
    m_cboSite->setMinimumContentsLength(24);
    m_cboSite->lineEdit()->setPlaceholderText(tr("every site"));
    m_cboAnswer = named(new QComboBox, QStringLiteral("cboAnswer"), tr("Answer"));
    m_cboAnswer->addItem(tr("Every answer"), int(HistoryQuery::Answer::Any));
    m_cboAnswer->addItem(tr("Received"), int(HistoryQuery::Answer::Received));
    m_cboAnswer->addItem(tr("Rejected"), int(HistoryQuery::Answer::Rejected));
    m_cboAnswer->addItem(tr("Try again later"), int(HistoryQuery::Answer::TryLater));
    auto *filters = new QHBoxLayout;
    filters->addWidget(labelFor(tr("&Site:"), m_cboSite));
    filters->addWidget(m_cboSite);
    filters->addSpacing(12);
    filters->addWidget(labelFor(tr("A&nswer:"), m_cboAnswer));
    filters->addWidget(m_cboAnswer);
    filters->addStretch();
    layout->addLayout(filters);

    m_lblHistoryProblem = named(new QLabel, QStringLiteral("lblHistoryProblem"));
    m_lblHistoryProblem->setTextFormat(Qt::PlainText);
    m_lblHistoryProblem->setWordWrap(true);
    m_lblHistoryProblem->setVisible(false);
    layout->addWidget(m_lblHistoryProblem);

    m_tblHistory = named(new QTableView, QStringLiteral("tblHistory"), tr("What was sent"));
    m_tblHistory->setModel(m_model);
    m_tblHistory->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tblHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tblHistory->setWordWrap(false);
    m_tblHistory->setTabKeyNavigation(false);
    m_tblHistory->verticalHeader()->setVisible(false);
    // Fixed row heights and column widths: measuring the contents would read every row.
    m_tblHistory->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_tblHistory->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    const int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    m_tblHistory->setColumnWidth(HistoryTableModel::TimeColumn, digit * 21);
    m_tblHistory->setColumnWidth(HistoryTableModel::EngineColumn, digit * 18);
    m_tblHistory->setColumnWidth(HistoryTableModel::AnswerColumn, digit * 18);
    m_tblHistory->horizontalHeader()->setSectionResizeMode(HistoryTableModel::UrlColumn,
                                                           QHeaderView::Stretch);
    layout->addWidget(m_tblHistory, 1);

    m_cmdSaveCsv = button(QStringLiteral("cmdSaveCsv"), tr("Save as &CSV..."));
    m_cmdSaveCsv->setAccessibleName(tr("Save as CSV..."));
    m_cmdSaveCsv->setToolTip(tr("Saves the rows the filters show, for a spreadsheet."));
    m_cmdClose = button(QStringLiteral("cmdCloseHistory"), tr("Close"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cmdSaveCsv);
    buttons->addWidget(m_cmdClose);
    layout->addLayout(buttons);

    setTabOrder(m_cboSite, m_cboAnswer);
    setTabOrder(m_cboAnswer, m_tblHistory);
    setTabOrder(m_tblHistory, m_cmdSaveCsv);
    setTabOrder(m_cmdSaveCsv, m_cmdClose);

    // A server may take up to its connect timeout to answer: the window shows at once, says
    // that it waits, and can be closed meanwhile.
    m_opening = new HistoryOpening(this);
    connect(m_opening, &HistoryOpening::finished, this, [this] {
        QString problem;
        const bool isOpen = m_model->adopt(m_opening->take(), &problem);
        opened(isOpen, problem);
    });
    m_cboSite->setEditText(site);
    QString problem;
    if (history.kind != HistoryLocation::Kind::PostgreSql) {
        opened(m_model->open(history, &problem), problem);
    } else if (std::unique_ptr<SubmissionHistory> server = m_opening->open(history)) {
        opened(m_model->adopt(std::move(server), &problem), problem);
    } else {
        m_lblHistoryProblem->setText(
            tr("Waiting for the history server %1 to answer ...").arg(m_opening->waitingFor()));
        m_lblHistoryProblem->setVisible(true);
    }

    connect(m_cboSite, &QComboBox::currentTextChanged, this, &frmHistory::applyFilter);
    connect(m_cboAnswer, &QComboBox::currentIndexChanged, this, &frmHistory::applyFilter);
    connect(m_cmdSaveCsv, &QPushButton::clicked, this, &frmHistory::saveCsv);
    connect(m_cmdClose, &QPushButton::clicked, this, &QDialog::close);
    // A server that went away while the table scrolled: the rows shown stay, and the reason too.
    connect(m_model, &HistoryTableModel::readFailed, this, [this](const QString &problem) {
        m_lblHistoryProblem->setText(problem);
        m_lblHistoryProblem->setVisible(true);
    });
    applyFilter();
}

void frmHistory::opened(bool isOpen, const QString &problem)
{
    // What the box holds (the site the window was opened for, or what was typed while a server
    // was asked) stays; the filter is applied once, below.
    const QString typed = m_cboSite->currentText();
    const QSignalBlocker quiet(m_cboSite);
    if (isOpen) {
        m_cboSite->addItem(QString());
        m_cboSite->addItems(m_model->sites());
    }
    m_cboSite->setEditText(typed);
    m_lblHistoryProblem->setText(problem);
    m_lblHistoryProblem->setVisible(!problem.isEmpty());
    applyFilter();
}

frmHistory::~frmHistory() = default;

void frmHistory::applyFilter()
{
    if (!m_model->isOpen()) {
        m_cmdSaveCsv->setEnabled(false);
        return;
    }
    HistoryQuery query;
    // The history keeps hosts in their ASCII form; a name typed in Unicode finds them too.
    const QString typed = m_cboSite->currentText().trimmed();
    const QByteArray ascii = QUrl::toAce(typed);
    query.host = ascii.isEmpty() ? typed : QString::fromLatin1(ascii);
    query.answer = HistoryQuery::Answer(m_cboAnswer->currentData().toInt());
    QString problem;
    const bool shown = m_model->setFilter(query, &problem);
    // Other rows from the top: where the view was in the rows before means nothing in these.
    m_tblHistory->scrollToTop();
    m_lblHistoryProblem->setText(problem);
    m_lblHistoryProblem->setVisible(!shown);
    m_cmdSaveCsv->setEnabled(shown);
}

void frmHistory::saveCsv()
{
    const QString suggested = QDir::home().filePath(
        tr("quorvel-history-%1.csv").arg(QDate::currentDate().toString(Qt::ISODate)));
    const QString path = SaveFileDialog::choose(this, tr("Save the history as"), suggested,
                                                tr("CSV files (*.csv);;All files (*)"));
    if (path.isEmpty())
        return;
    // The rows are written a slice at a time while the event loop turns, so the window keeps
    // drawing itself; the progress dialog keeps the filters from changing under the save, and
    // its Cancel leaves the file as it was. This waits for the end, as a plain save would.
    QPointer<frmHistory> alive(this);
    auto *saving = new HistoryCsvSaving(m_model, path, this);
    auto *progress = new QProgressDialog(tr("Saving the history as CSV..."), tr("Cancel"), 0,
                                         kProgressSteps, this);
    progress->setObjectName(QStringLiteral("prgSaveCsv"));
    progress->setWindowTitle(tr("Save as CSV - Quorvel"));
    progress->setWindowModality(Qt::WindowModal);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    // A small history is saved before the dialog would be worth seeing.
    progress->setMinimumDuration(kProgressDelayMs);
    connect(progress, &QProgressDialog::canceled, saving, &HistoryCsvSaving::cancel);
    connect(
        saving, &HistoryCsvSaving::progressed, progress, [progress](qint64 written, qint64 total) {
            progress->setValue(total > 0 ? int(qMin(written, total) * kProgressSteps / total) : 0);
        });
    QEventLoop waiting;
    connect(saving, &HistoryCsvSaving::finished, &waiting, &QEventLoop::quit);
    // Gone with the window (its parent) while the loop turns: nothing is left to wait for.
    connect(saving, &QObject::destroyed, &waiting, &QEventLoop::quit);
    saving->start();
    if (!saving->isFinished())
        waiting.exec();
    // The loop also ends when the program quits; a save not finished by then is not kept.
    if (!alive)
        return;
    saving->cancel();
    const SavedFile saved = saving->result();
    const bool cancelled = saving->wasCancelled() && !saved.ok;
    delete progress;
    saving->deleteLater();
    if (!saved.ok && !cancelled)
        MessageBox::warn(this, saved.error);
}
