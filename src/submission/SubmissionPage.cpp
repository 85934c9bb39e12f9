/*
 * Shows the state of a submission run and passes the user's requests on. The two buttons emit
 * startRequested and cancelRequested without changing the page themselves; setRunning later
 * switches which of them can be pressed. The engines still to do are rows of the list's own model,
 * which queueModel hands out by reference, so a row added or removed there changes the list
 * directly. The other setters write the engine's name, its place and the percentage into the
 * controls.
 */
#include "SubmissionPage.h"

#include "SubmissionRun.h"
#include "shell/ClickList.h"
#include "shell/Controls.h"
#include "shell/MessageBox.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Controls;

SubmissionPage::SubmissionPage(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(6);

    auto *engineRow = new QHBoxLayout;
    engineRow->addWidget(new QLabel(tr("Submitting to :")));
    // Holds the engine in hand; nothing shows it.
    m_lblengine = named(new QLabel, QStringLiteral("lblengine"));
    m_lblengine->setTextFormat(Qt::PlainText); // engine labels come from engines.json
    m_lblengine->setVisible(false);
    engineRow->addWidget(m_lblengine);
    engineRow->addStretch();
    layout->addLayout(engineRow);

    m_Prg = named(new QProgressBar, QStringLiteral("Prg"), tr("Current Engine Progress"));
    // The run keeps the value as a fraction; a hundredth of a percent per step keeps it visible.
    m_Prg->setRange(0, 10000);
    // A new bar has no valid value yet and would show no text; 0 makes it start with a percentage.
    m_Prg->setValue(0);
    auto *progressLabel = labelFor(tr("Current Engine Progress:"), m_Prg);
    layout->addWidget(progressLabel);
    layout->addWidget(m_Prg);

    auto *frame = new QGroupBox(tr("Search Engines left to submit to :"));
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(6, 4, 6, 6);
    m_ToSubmit =
        named(new ClickList, QStringLiteral("ToSubmit"), tr("Search Engines left to submit to"));
    frameLayout->addWidget(m_ToSubmit);
    layout->addWidget(frame, 1);
    connect(m_ToSubmit, &ClickList::entrySelected, this,
            [this](int row) { MessageBox::inform(window(), QString::number(row)); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_Command1 = button(QStringLiteral("Command1"), tr("Start submitting"));
    m_cmdcancel = button(QStringLiteral("cmdcancel"), tr("Cancel submission"));
    // The same state that setRunning(false) sets, for the time before the first run.
    m_cmdcancel->setEnabled(false);
    buttons->addWidget(m_Command1);
    buttons->addWidget(m_cmdcancel);
    layout->addLayout(buttons);
    connect(m_Command1, &QPushButton::clicked, this, &SubmissionPage::startRequested);
    connect(m_cmdcancel, &QPushButton::clicked, this, &SubmissionPage::cancelRequested);
}

QAbstractItemModel &SubmissionPage::queueModel()
{
    return *m_ToSubmit->model();
}

void SubmissionPage::setEngineInHand(const QString &label)
{
    m_lblengine->setText(label);
}

void SubmissionPage::setPlaceInRun(const QString &label, int place, int total)
{
    // Takes the place of the percentage text until setRunning(false) restores it.
    m_Prg->setFormat(engineInHandText(label, place, total));
}

void SubmissionPage::setProgress(float value)
{
    // Scales a percentage to the bar's 0 to 10000: one step of 0.05 becomes 5, and 99 becomes
    // 9900. Rounding matters because a float sum can lie just under the whole number, which
    // truncation would lower by one.
    m_Prg->setValue(qRound(value * 100.0f));
}

void SubmissionPage::setRunning(bool running)
{
    // Exactly one of the two buttons is enabled at a time.
    m_Command1->setEnabled(!running);
    m_cmdcancel->setEnabled(running);
    // Between runs the bar names no engine: its plain percentage.
    if (!running)
        m_Prg->setFormat(QStringLiteral("%p%"));
}
