/*
 * Builds a dialog that lets the user pick between a local history file and a PostgreSQL server,
 * and hands the pick to a HistoryChoice. The constructor lays out the controls, fills them from
 * that object and only then connects the signals. From there the server radio button drives
 * updateControls(), while OK or Enter in the address box leads to keep(), which either closes the
 * dialog or shows an error in it. Cancel closes it without touching the choice.
 */
#include "frmHistoryDatabase.h"

#include "history/HistoryChoice.h"
#include "shell/Controls.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace Controls;

namespace {

QLabel *note(const QString &objectName, const QString &text)
{
    auto *label = named(new QLabel(text), objectName);
    // The path and the environment's value come from outside.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

// The dialog holds `choice` by reference, so the caller must keep it alive as long as the dialog.
frmHistoryDatabase::frmHistoryDatabase(HistoryChoice &choice, const QString &defaultFile,
                                       QWidget *parent)
    : QDialog(parent)
    , m_choice(choice)
{
    setObjectName(QStringLiteral("frmHistoryDatabase"));
    setWindowTitle(tr("History database - Quorvel"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    // The dialog grows with the message under the box, which wraps to several lines.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setSpacing(6);
    layout->addWidget(note(QStringLiteral("lblHistoryDatabase"),
                           tr("The history keeps what each engine received, so that nothing is "
                              "sent twice. Several machines, or CI jobs that start empty, can "
                              "share one on a PostgreSQL server.")));

    m_optThisComputer =
        named(new QRadioButton(tr("&This computer")), QStringLiteral("optThisComputer"));
    layout->addWidget(m_optThisComputer);
    auto *path = note(QStringLiteral("lblThisComputer"), QDir::toNativeSeparators(defaultFile));
    path->setContentsMargins(22, 0, 0, 0);
    layout->addWidget(path);

    m_optServer = named(new QRadioButton(tr("A &PostgreSQL server:")), QStringLiteral("optServer"));
    layout->addWidget(m_optServer);
    m_txtServer = textBox(QStringLiteral("txtServer"), tr("PostgreSQL server address"));
    m_txtServer->setPlaceholderText(QStringLiteral("postgresql://user@host:5432/dbname"));
    // The user cannot widen a dialog of fixed size, so the box needs enough room from the start:
    // 52 times the width of an "x" in the dialog's font.
    m_txtServer->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 52);
    auto *server = new QHBoxLayout;
    server->setContentsMargins(22, 0, 0, 0);
    server->addWidget(m_txtServer);
    layout->addLayout(server);
    auto *password = note(QStringLiteral("lblPassword"),
                          tr("The password is not typed here: it comes from ~/.pgpass or "
                             "PGPASSWORD, and Quorvel never keeps it."));
    password->setContentsMargins(22, 0, 0, 0);
    layout->addWidget(password);

    m_lblProblem = note(QStringLiteral("lblHistoryDatabaseProblem"), {});
    // While hidden, the label takes no room in the layout.
    m_lblProblem->setVisible(false);
    layout->addWidget(m_lblProblem);

    if (const QString environment = HistoryChoice::environment(); !environment.isEmpty()) {
        layout->addWidget(note(QStringLiteral("lblEnvironment"),
                               tr("QUORVEL_HISTORY is set (%1): while it is, that history is "
                                  "used, whatever is chosen here.")
                                   .arg(environment)));
    }

    m_cmdOK = button(QStringLiteral("cmdOK"), tr("OK"));
    m_cmdOK->setDefault(true);
    m_cmdCancel = button(QStringLiteral("cmdCancel"), tr("Cancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cmdOK);
    buttons->addWidget(m_cmdCancel);
    layout->addSpacing(6);
    layout->addLayout(buttons);

    // An empty server address stands for this computer, here and in keep().
    const QString kept = m_choice.server();
    (kept.isEmpty() ? m_optThisComputer : m_optServer)->setChecked(true);
    m_txtServer->setText(kept);
    if (!m_choice.problem().isEmpty()) {
        m_lblProblem->setText(m_choice.problem());
        m_lblProblem->setVisible(true);
    }
    // Nothing is connected yet, so the check set above has not enabled or disabled the address
    // box.
    updateControls();

    // The two radio buttons exclude each other, so this one toggles whichever of them is clicked.
    connect(m_optServer, &QRadioButton::toggled, this, &frmHistoryDatabase::updateControls);
    connect(m_txtServer, &QLineEdit::returnPressed, this, &frmHistoryDatabase::keep);
    connect(m_cmdOK, &QPushButton::clicked, this, &frmHistoryDatabase::keep);
    connect(m_cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void frmHistoryDatabase::updateControls()
{
    m_txtServer->setEnabled(m_optServer->isChecked());
    // Focus moves only once the dialog is on screen, that is, after a click and not during
    // construction.
    if (m_optServer->isChecked() && isVisible())
        m_txtServer->setFocus();
}

void frmHistoryDatabase::keep()
{
    QString error;
    const QString server = m_optServer->isChecked() ? m_txtServer->text() : QString();
    // A blank address such as "  " is stopped here, because an empty one would mean this computer.
    // Other text goes to setServer() untrimmed, and its error, if any, is shown below.
    if (m_optServer->isChecked() && server.trimmed().isEmpty())
        error = tr("Type the server's address, such as postgresql://user@host:5432/dbname.");
    else
        m_choice.setServer(server, &error);
    if (!error.isEmpty()) {
        m_lblProblem->setText(error);
        m_lblProblem->setVisible(true);
        // With this computer chosen the box is disabled and could not take the focus.
        if (m_optServer->isChecked())
            m_txtServer->setFocus();
        return;
    }
    accept();
}
