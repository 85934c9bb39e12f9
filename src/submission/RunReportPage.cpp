#include "RunReportPage.h"

#include "shell/Controls.h"

#include <QGroupBox>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QVBoxLayout>

using Controls::named;

RunReportPage::RunReportPage(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    auto *frame = new QGroupBox(tr("Report"));
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(6, 4, 6, 6);
    m_Rtf = named(new QPlainTextEdit, QStringLiteral("Rtf"), tr("Report"));
    // The user reads and copies the report but does not write in it.
    m_Rtf->setReadOnly(true);
    m_Rtf->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    frameLayout->addWidget(m_Rtf);
    layout->addWidget(frame);
}

void RunReportPage::appendReport(const QString &text)
{
    // The report's line breaks are CR LF; the box keeps paragraphs.
    QString plain = text;
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QTextCursor end(m_Rtf->document());
    end.movePosition(QTextCursor::End);
    end.insertText(plain);
}
