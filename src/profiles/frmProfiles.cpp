#include "frmProfiles.h"

#include "profiles/ProfileFile.h"
#include "profiles/ProfileRecord.h"
#include "shell/MessageBox.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr QSize kDialogSize(504, 249);
constexpr QSize kButtonSize(105, 25);

QPushButton *button(const QString &objectName, const QString &caption)
{
    auto *push = new QPushButton(caption);
    push->setObjectName(objectName);
    push->setAccessibleName(caption);
    // No button answers Enter: a name typed and confirmed with Enter must not save or load.
    push->setAutoDefault(false);
    push->setDefault(false);
    push->setFixedSize(kButtonSize);
    return push;
}

QLabel *caption(const QString &text, QWidget *buddy)
{
    auto *label = new QLabel(text);
    label->setFont(QFont(QStringLiteral("Arial"), 10));
    label->setBuddy(buddy);
    label->setMinimumWidth(105);
    return label;
}

} // namespace

frmProfiles::frmProfiles(const QString &profileFile, TakeDetails take, FillDetails fill,
                         QWidget *owner)
    : QDialog(owner)
    , m_profileFile(profileFile)
    , m_take(std::move(take))
    , m_fill(std::move(fill))
{
    setObjectName(QStringLiteral("frmProfiles"));
    setWindowTitle(tr("Save Profile As ..."));
    // A small tool window: a caption and a close box, nothing to minimise or maximise, and no
    // place in the taskbar.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);
    setModal(true);

    m_ProfileName = new QLineEdit;
    m_ProfileName->setObjectName(QStringLiteral("ProfileName"));
    m_ProfileName->setAccessibleName(tr("Save Profile As"));
    m_Profiles = new QListWidget;
    m_Profiles->setObjectName(QStringLiteral("Profiles"));
    m_Profiles->setAccessibleName(tr("Available Profiles"));
    m_Profiles->setSelectionMode(QAbstractItemView::SingleSelection);

    auto *frame = new QFrame;
    frame->setFrameShape(QFrame::StyledPanel);
    auto *grid = new QGridLayout(frame);
    grid->setContentsMargins(8, 14, 14, 14);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);
    grid->addWidget(caption(tr("Save Profile As:"), m_ProfileName), 0, 0);
    grid->addWidget(m_ProfileName, 0, 1);
    auto *available = caption(tr("Available Profiles:"), m_Profiles);
    available->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(available, 1, 0);
    grid->addWidget(m_Profiles, 1, 1);
    grid->setColumnStretch(1, 1);

    m_Command2 = button(QStringLiteral("Command2"), tr("Cancel"));
    m_cmdLoad = button(QStringLiteral("cmdLoad"), tr("Load"));
    m_cmdSaveProfile = button(QStringLiteral("cmdSaveProfile"), tr("Save"));
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(7);
    buttons->addStretch();
    buttons->addWidget(m_Command2);
    buttons->addWidget(m_cmdLoad);
    buttons->addWidget(m_cmdSaveProfile);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 7, 8);
    layout->setSpacing(7);
    layout->addWidget(frame, 1);
    layout->addLayout(buttons);

    setTabOrder(m_cmdSaveProfile, m_Command2);
    setTabOrder(m_Command2, m_Profiles);
    setTabOrder(m_Profiles, m_cmdLoad);
    setTabOrder(m_cmdLoad, m_ProfileName);

    connect(m_cmdSaveProfile, &QPushButton::clicked, this, &frmProfiles::save);
    connect(m_cmdLoad, &QPushButton::clicked, this, &frmProfiles::load);
    connect(m_Profiles, &QListWidget::itemDoubleClicked, this, &frmProfiles::load);
    connect(m_Command2, &QPushButton::clicked, this, &QDialog::reject);

    setFixedSize(kDialogSize);
    listProfiles();
}

void frmProfiles::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (QWidget *owner = parentWidget())
        move(owner->frameGeometry().center() - rect().center());
    m_cmdSaveProfile->setFocus();
}

// Escape is no shortcut for Cancel here: the dialog closes by its buttons and its close box.
void frmProfiles::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmProfiles::listProfiles()
{
    QStringList names;
    QString error;
    if (!ProfileFile::listNames(m_profileFile, &names, &error)) {
        MessageBox::warn(this, tr("The saved profiles could not be read.\n\n%1").arg(error));
        return;
    }
    m_Profiles->addItems(names);
}

int frmProfiles::selectedRecord() const
{
    const QListWidgetItem *chosen = m_Profiles->currentItem();
    // Entry k shows record k + 1.
    return chosen && chosen->isSelected() ? m_Profiles->row(chosen) + 1 : 0;
}

void frmProfiles::save()
{
    const ProfileRecord record = ProfileRecord::fromSiteDetails(m_ProfileName->text(), m_take());
    // Two names that read back alike could never be told apart: the later one is a replacement
    // or nothing.
    const QString name = storedProfileName(record.profileName);
    int slot = 0;
    QString error;
    bool saved =
        ProfileFile::find(m_profileFile, name, selectedRecord(), nullptr, &slot, nullptr, &error);
    if (saved && slot > 0) {
        if (MessageBox::ask(this, tr("A profile named \"%1\" exists. Replace it?").arg(name))
            != MessageBox::Yes)
            return;
        saved = ProfileFile::replace(m_profileFile, slot, record, &error);
    } else if (saved) {
        saved = ProfileFile::append(m_profileFile, record, &error);
    }
    if (!saved) {
        // The dialog stays open, so nothing the user typed is lost.
        MessageBox::warn(this, tr("The profile was not saved.\n\n%1").arg(error));
        return;
    }
    accept();
}

void frmProfiles::load()
{
    // The selected entry's own record, unless the user has typed another name over it: that
    // name finds the first record holding it, as an empty name does with nothing selected.
    const QListWidgetItem *chosen = m_Profiles->currentItem();
    const QString typed = storedProfileName(m_ProfileName->text());
    const int selected = selectedRecord();
    QString key = typed;
    int preferred = 0;
    if (selected > 0 && (typed.isEmpty() || typed == trimSpaces(chosen->text()))) {
        key = trimSpaces(chosen->text());
        preferred = selected;
    }

    std::optional<ProfileRecord> found;
    int count = 0;
    QString error;
    if (!ProfileFile::find(m_profileFile, key, preferred, &found, nullptr, &count, &error)) {
        MessageBox::warn(this, tr("The profile could not be loaded.\n\n%1").arg(error));
        return;
    }
    if (!found) {
        // Nothing matched: the number of profiles in the file, and the dialog stays open.
        MessageBox::inform(this, QString::number(count));
        return;
    }
    m_fill(found->toSiteDetails());
    accept();
}
