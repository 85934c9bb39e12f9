#pragma once

#include "submission/SiteDetails.h"

#include <QDialog>

#include <functional>

class QListWidget;
class QLineEdit;
class QPushButton;

// "Save Profile As ...": saves the main window's site details under a name, lists the saved
// profiles and loads one back. A fresh dialog is made for every showing, so it always lists what
// the file holds now.
class frmProfiles : public QDialog
{
    Q_OBJECT

public:
    using TakeDetails = std::function<SiteDetails()>;
    using FillDetails = std::function<void(const SiteDetails &)>;

    frmProfiles(const QString &profileFile, TakeDetails take, FillDetails fill,
                QWidget *owner = nullptr);

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void listProfiles();
    void save();
    void load();
    // The number of the record whose entry is selected; 0 when none is.
    int selectedRecord() const;

    QString m_profileFile;
    TakeDetails m_take;
    FillDetails m_fill;

    QLineEdit *m_ProfileName = nullptr;
    QListWidget *m_Profiles = nullptr;
    QPushButton *m_Command2 = nullptr;
    QPushButton *m_cmdLoad = nullptr;
    QPushButton *m_cmdSaveProfile = nullptr;
};
