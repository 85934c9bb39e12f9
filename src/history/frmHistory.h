#pragma once

#include "history/HistoryLocation.h"

#include <QDialog>
#include <QHash>

class HistoryOpening;
class HistoryTableModel;
class QComboBox;
class QLabel;
class QPushButton;
class QTableView;

// File > History...: what was sent to the IndexNow engines, newest first, filtered by site and
// by answer, and saved as CSV. The table and the file are the work of HistoryTableModel; the
// window holds the controls.
class frmHistory : public QDialog
{
    Q_OBJECT

public:
    // `history` is quorvel.sqlite or a server; `engineLabels` names the engines' addresses;
    // `site` is the host to show first (empty: every site).
    frmHistory(const HistoryLocation &history, const QHash<QString, QString> &engineLabels,
               const QString &site, QWidget *parent = nullptr);
    ~frmHistory() override;

private:
    // Shows what the history holds once it is open, or why it cannot be.
    void opened(bool isOpen, const QString &problem);
    void applyFilter();
    void saveCsv();

    HistoryTableModel *m_model = nullptr;
    HistoryOpening *m_opening = nullptr;
    QComboBox *m_cboSite = nullptr;
    QComboBox *m_cboAnswer = nullptr;
    QTableView *m_tblHistory = nullptr;
    QLabel *m_lblHistoryProblem = nullptr;
    QPushButton *m_cmdSaveCsv = nullptr;
    QPushButton *m_cmdClose = nullptr;
};
