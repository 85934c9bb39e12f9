#pragma once

#include <QWidget>

class QPlainTextEdit;
class QPushButton;

// The "Report" page: what the start-up files and the runs have to tell, for the user to read,
// copy, keep as a text file or clear.
class RunReportPage : public QWidget
{
    Q_OBJECT

public:
    explicit RunReportPage(QWidget *parent = nullptr);

    // `text` breaks its lines with CR LF.
    void appendReport(const QString &text);

private:
    void saveReport();
    void clearReport();

    QPlainTextEdit *m_Rtf = nullptr;
    QPushButton *m_cmdSaveReport = nullptr;
    QPushButton *m_cmdClearReport = nullptr;
};
