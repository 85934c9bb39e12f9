#pragma once

#include <QWidget>

class QPlainTextEdit;

// The "Report" page: what the start-up files and the runs have to tell, for the user to read and
// copy.
class RunReportPage : public QWidget
{
    Q_OBJECT

public:
    explicit RunReportPage(QWidget *parent = nullptr);

    // `text` breaks its lines with CR LF.
    void appendReport(const QString &text);

private:
    QPlainTextEdit *m_Rtf = nullptr;
};
