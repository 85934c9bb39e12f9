/*
 * Builds a page with a read-only text box and two buttons beneath it, and fills, saves and empties
 * that box. Text enters through appendReport, which turns CR LF into single line breaks and writes
 * at the end of the document; saveReport reads the same document back and hands it on as UTF-8.
 * The box holds the page's only copy of the report, so clearing it discards what was not saved.
 */
#include "RunReportPage.h"

#include "shell/Controls.h"
#include "shell/MessageBox.h"
#include "shell/SaveFileDialog.h"
#include "system/SavedFile.h"

#include <QDate>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

using namespace Controls;

RunReportPage::RunReportPage(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(4);
    auto *frame = new QGroupBox(tr("Report"));
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(6, 4, 6, 6);
    m_Rtf = named(new QPlainTextEdit, QStringLiteral("Rtf"), tr("Report"));
    // The user reads and copies the report but does not write in it.
    m_Rtf->setReadOnly(true);
    // Set after setReadOnly, which changes these flags itself; keyboard selection lets the report
    // be copied without a mouse.
    m_Rtf->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    frameLayout->addWidget(m_Rtf);
    layout->addWidget(frame, 1);

    m_cmdSaveReport = button(QStringLiteral("cmdSaveReport"), tr("&Save report..."));
    m_cmdSaveReport->setAccessibleName(tr("Save report..."));
    m_cmdSaveReport->setToolTip(tr("Keeps the report as a plain text file."));
    m_cmdClearReport = button(QStringLiteral("cmdClearReport"), tr("C&lear"));
    m_cmdClearReport->setAccessibleName(tr("Clear report"));
    m_cmdClearReport->setToolTip(tr("Empties the report; what was sent stays in the history."));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cmdSaveReport);
    buttons->addWidget(m_cmdClearReport);
    layout->addLayout(buttons);
    connect(m_cmdSaveReport, &QPushButton::clicked, this, &RunReportPage::saveReport);
    connect(m_cmdClearReport, &QPushButton::clicked, this, &RunReportPage::clearReport);
    setTabOrder(m_Rtf, m_cmdSaveReport);
    setTabOrder(m_cmdSaveReport, m_cmdClearReport);
}

void RunReportPage::appendReport(const QString &text)
{
    // The report's line breaks are CR LF; the box keeps paragraphs.
    QString plain = text;
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // A separate cursor has no selection, so the insertion cannot replace text the user has
    // marked; read-only stops the user's edits, not this one.
    QTextCursor end(m_Rtf->document());
    end.movePosition(QTextCursor::End);
    end.insertText(plain);
}

void RunReportPage::saveReport()
{
    const QString suggested = QDir::home().filePath(
        tr("quorvel-report-%1.txt").arg(QDate::currentDate().toString(Qt::ISODate)));
    const QString path = SaveFileDialog::choose(window(), tr("Save the report as"), suggested,
                                                tr("Text files (*.txt);;All files (*)"));
    // An empty path counts as a cancelled choice: nothing is written and no message appears.
    if (path.isEmpty())
        return;
    // The text handed over breaks its lines with LF, since appendReport has already replaced the
    // CR LF.
    const SavedFile saved = SavedFile::write(path, m_Rtf->toPlainText().toUtf8());
    if (!saved.ok)
        MessageBox::warn(window(), saved.error);
}

void RunReportPage::clearReport()
{
    m_Rtf->clear();
}
