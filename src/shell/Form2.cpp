#include "Form2.h"

#include "shell/ClickList.h"
#include "shell/DesktopShell.h"
#include "shell/ProgramIcon.h"

#include <QGroupBox>
#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QSysInfo>
#include <QUrl>

namespace {

// Device-independent pixels, so that the box grows with the screen's scale.
constexpr QSize kClientSize(477, 159);
constexpr QRect kFrameGeometry(8, 16, 345, 113);
constexpr QRect kListGeometry(24, 24, 297, 69); // within the frame
constexpr QRect kOkGeometry(376, 24, 73, 97);

constexpr QColor kDarkBlue(0, 0, 128);
constexpr QColor kLightBlue(192, 192, 255);

// The lines of the list that lead somewhere.
enum Line { MailLine = 3, WebLine = 4 };

QPointer<Form2> &openBox()
{
    static QPointer<Form2> box;
    return box;
}

// The system's own name ("Linux", "Windows", "macOS"), not the distribution's: the line is short.
QString operatingSystemName()
{
    static const QHash<QString, QString> names = {
        { QStringLiteral("linux"), QStringLiteral("Linux") },
        { QStringLiteral("winnt"), QStringLiteral("Windows") },
        { QStringLiteral("darwin"), QStringLiteral("macOS") },
        { QStringLiteral("freebsd"), QStringLiteral("FreeBSD") },
        { QStringLiteral("netbsd"), QStringLiteral("NetBSD") },
        { QStringLiteral("openbsd"), QStringLiteral("OpenBSD") },
    };
    return names.value(QSysInfo::kernelType(), QSysInfo::prettyProductName());
}

// Qt paints active title bars in the highlight colours, so the caption takes the highlighted text
// colour. A theme where that is dark would leave the caption unreadable on the dark blue.
QColor captionColour(const QPalette &palette)
{
    const QColor colour = palette.color(QPalette::Active, QPalette::HighlightedText);
    return colour.lightness() >= 128 ? colour : QColor(Qt::white);
}

} // namespace

Form2 *Form2::showAbout(const MakerInfo &info)
{
    // A box that has been closed may not be deleted yet; it does not count as open.
    QPointer<Form2> &box = openBox();
    if (box && box->isVisible()) {
        box->setWindowState(box->windowState() & ~Qt::WindowMinimized);
        box->raise();
        box->activateWindow();
        return box;
    }
    box = new Form2(info);
    box->show();
    return box;
}

Form2::Form2(const MakerInfo &info)
    : QWidget(nullptr,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , m_info(info)
{
    setObjectName(QStringLiteral("Form2"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Quorvel : Help/About"));
    setWindowIcon(programIcon(QStringLiteral("quorvel")));

    QPalette panel = palette();
    panel.setColor(QPalette::Window, kDarkBlue);
    setPalette(panel);
    setAutoFillBackground(true);

    m_Frame1 = new QGroupBox(tr("Info"), this);
    m_Frame1->setObjectName(QStringLiteral("Frame1"));
    m_Frame1->setGeometry(kFrameGeometry);
    QPalette frame = m_Frame1->palette();
    const QColor caption = captionColour(frame);
    // Styles differ in which of the two they draw a frame's caption with.
    frame.setColor(QPalette::WindowText, caption);
    frame.setColor(QPalette::Text, caption);
    m_Frame1->setPalette(frame);

    m_List1 = new ClickList(m_Frame1);
    m_List1->setObjectName(QStringLiteral("List1"));
    m_List1->setAccessibleName(tr("Info"));
    m_List1->setGeometry(kListGeometry);
    m_List1->setSelectionMode(QAbstractItemView::SingleSelection);
    QPalette list = m_List1->palette();
    list.setColor(QPalette::Base, kLightBlue);
    list.setColor(QPalette::Text, Qt::black);
    m_List1->setPalette(list);
    connect(m_List1, &ClickList::entrySelected, this, &Form2::openLine);

    m_Command1 = new QPushButton(tr("OK"), this);
    m_Command1->setObjectName(QStringLiteral("Command1"));
    m_Command1->setAccessibleName(tr("OK"));
    m_Command1->setGeometry(kOkGeometry);
    m_Command1->setAutoDefault(true);
    connect(m_Command1, &QPushButton::clicked, this, &QWidget::close);
    // The box opens with the focus on OK, so that Enter closes it.
    m_Command1->setFocus();

    setFixedSize(kClientSize);
    // The window frame is not known before the box is shown, so the client area is centred.
    if (const QScreen *where = screen())
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, kClientSize,
                                        where->availableGeometry()));

    loadList();
}

void Form2::loadList()
{
    m_List1->clear();
    m_List1->addItems({
        tr("Software : Quorvel"),
        tr("Platform : %1").arg(operatingSystemName()),
        tr("Company : %1").arg(m_info.company),
        tr("Email : %1").arg(m_info.supportMail),
        tr("Web : %1").arg(m_info.webSite),
        tr("Credits : %1").arg(m_info.credits),
    });
}

void Form2::openLine(int row)
{
    switch (row) {
    case MailLine:
        DesktopShell::open(QUrl(QStringLiteral("mailto:") + m_info.supportMail));
        break;
    case WebLine:
        DesktopShell::open(QUrl(m_info.webSite));
        break;
    default:
        break;
    }
}
