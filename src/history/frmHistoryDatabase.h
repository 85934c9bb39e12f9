#pragma once

#include <QDialog>

class HistoryChoice;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// File > "History database...": whether the window keeps its history on this computer
// (quorvel.sqlite) or on a PostgreSQL server that several machines share. The address is checked
// and kept by HistoryChoice; a wrong one (a password in it, no database) is said under the box
// and the dialog stays open.
class frmHistoryDatabase : public QDialog
{
    Q_OBJECT

public:
    // `defaultFile` is this computer's history, shown beside its choice.
    frmHistoryDatabase(HistoryChoice &choice, const QString &defaultFile,
                       QWidget *parent = nullptr);

private:
    void updateControls();
    void keep();

    HistoryChoice &m_choice;
    QRadioButton *m_optThisComputer = nullptr;
    QRadioButton *m_optServer = nullptr;
    QLineEdit *m_txtServer = nullptr;
    QLabel *m_lblProblem = nullptr;
    QPushButton *m_cmdOK = nullptr;
    QPushButton *m_cmdCancel = nullptr;
};
