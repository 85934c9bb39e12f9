#include "frmMain.h"

#include "profiles/frmProfiles.h"
#include "selection/SortedInsert.h"
#include "shell/ClickList.h"
#include "shell/DesktopShell.h"
#include "shell/Form2.h"
#include "shell/HiddenBrowser.h"
#include "shell/MessageBox.h"
#include "shell/StartupFiles.h"
#include "submission/SubmissionRun.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTextCursor>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include <numeric>

namespace {

// The window keeps the size its users know; the pages are laid out to fit it.
constexpr QSize kWindowSize(542, 446);
constexpr int kToolbarHeight = 44;

// Where each engine's box stands in the grid of six rows by four columns, by box number.
struct GridCell
{
    int row;
    int column;
};
constexpr std::array<GridCell, 24> kCheckCells = { {
    { 0, 0 }, { 0, 1 }, { 0, 2 }, { 0, 3 }, // Check1 .. Check4
    { 1, 0 }, { 1, 1 }, { 1, 2 }, { 1, 3 }, // Check5 .. Check8
    { 2, 0 }, { 2, 1 }, { 2, 2 }, { 2, 3 }, // Check9 .. Check12
    { 3, 2 }, { 3, 1 }, { 3, 0 }, { 3, 3 }, // Check13 .. Check16
    { 4, 2 }, { 4, 1 }, { 4, 0 }, { 4, 3 }, // Check17 .. Check20
    { 5, 2 }, { 5, 1 }, { 5, 0 }, { 5, 3 }, // Check21 .. Check24
} };

template<typename Widget>
Widget *named(Widget *widget, const QString &objectName, const QString &accessibleName = {})
{
    widget->setObjectName(objectName);
    if (!accessibleName.isEmpty())
        widget->setAccessibleName(accessibleName);
    return widget;
}

QLineEdit *textBox(const QString &objectName, const QString &accessibleName,
                   const QString &toolTip = {})
{
    auto *box = named(new QLineEdit, objectName, accessibleName);
    box->setToolTip(toolTip);
    return box;
}

QPushButton *button(const QString &objectName, const QString &caption)
{
    auto *push = named(new QPushButton(caption), objectName, caption);
    push->setAutoDefault(false);
    return push;
}

// A label that moves the focus to its box on its access key and tells a screen reader what the
// box is for.
QLabel *labelFor(const QString &caption, QWidget *buddy)
{
    auto *label = new QLabel(caption);
    label->setBuddy(buddy);
    return label;
}

// Gives each column of the engine grid the width of its longest caption, so long names take
// room from short ones, and makes the captions smaller while four columns would not fit the
// fixed window in the user's font.
void fitCaptions(QGridLayout *grid, int available)
{
    const auto columnWidths = [grid] {
        QList<int> widths(grid->columnCount(), 0);
        for (int row = 0; row < grid->rowCount(); ++row) {
            for (int column = 0; column < grid->columnCount(); ++column) {
                if (QLayoutItem *item = grid->itemAtPosition(row, column))
                    widths[column] = std::max(widths[column], item->widget()->sizeHint().width());
            }
        }
        return widths;
    };
    const auto setFont = [grid](const QFont &font) {
        for (int i = 0; i < grid->count(); ++i)
            grid->itemAt(i)->widget()->setFont(font);
    };

    QFont font = grid->itemAt(0)->widget()->font();
    QList<int> widths = columnWidths();
    const int spacing = grid->horizontalSpacing() * (grid->columnCount() - 1);
    while (std::accumulate(widths.begin(), widths.end(), spacing) > available
           && font.pointSizeF() > 6.0) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
        setFont(font);
        widths = columnWidths();
    }
    for (int column = 0; column < widths.size(); ++column)
        grid->setColumnMinimumWidth(column, widths[column]);
}

void removeEvery(QListWidget *list, const QString &label)
{
    for (int row = list->count() - 1; row >= 0; --row) {
        if (list->item(row)->text() == label)
            delete list->takeItem(row);
    }
}

} // namespace

frmMain::frmMain(ShellEnvironment environment, QWidget *parent)
    : QMainWindow(parent)
    , m_environment(std::move(environment))
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Quorvel"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);

    m_Web = new HiddenBrowser(this);
    m_Web->setObjectName(QStringLiteral("Web"));
    m_WebBrowser1 = new HiddenBrowser(this);
    m_WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));

    buildMenus();
    buildToolbar();

    m_SSTab1 = named(new QTabWidget, QStringLiteral("SSTab1"));
    m_SSTab1->setDocumentMode(false);
    m_SSTab1->addTab(buildSiteDetailsPage(), tr("WebSite Data"));
    m_SSTab1->addTab(buildEnginesPage(), tr("Engines"));
    m_SSTab1->addTab(buildSubmitPage(), tr("Submit"));
    m_SSTab1->addTab(buildReportPage(), tr("Report"));
    setCentralWidget(m_SSTab1);
    setTabOrderOfSiteDetails();

    m_run = new SubmissionRun(m_environment.catalogue, *m_Web, *m_environment.clock,
                              *m_ToSubmit->model(), *this, this);
    connect(m_run, &SubmissionRun::runningChanged, this, [this](bool running) {
        m_Command1->setEnabled(!running);
        m_cmdcancel->setEnabled(running);
    });

    setFixedSize(kWindowSize);
    if (const QScreen *where = screen())
        move(where->availableGeometry().center() - rect().center());

    loadWindow();
}

frmMain::~frmMain()
{
    m_run->abandon();
}

QWidget *frmMain::buildSiteDetailsPage()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);

    m_CoUrl = named(new QComboBox, QStringLiteral("CoUrl"), tr("Scheme"));
    m_CoUrl->setEditable(true);
    m_CoUrl->setInsertPolicy(QComboBox::NoInsert);
    m_CoUrl->setEditText(QStringLiteral("http://"));
    m_CoUrl->lineEdit()->setAccessibleName(tr("Scheme"));
    m_CoUrl->setMinimumContentsLength(7);
    m_txtURL = textBox(QStringLiteral("txtURL"), tr("URL"), tr("Address of Your Web Site"));
    auto *urlRow = new QHBoxLayout;
    urlRow->setSpacing(4);
    urlRow->addWidget(m_CoUrl);
    urlRow->addWidget(m_txtURL, 1);
    grid->addWidget(labelFor(tr("URL:"), m_txtURL), 0, 0);
    grid->addLayout(urlRow, 0, 1);

    m_txtTitle =
        textBox(QStringLiteral("txtTitle"), tr("Site Title"), tr("Title of your web site"));
    grid->addWidget(labelFor(tr("Site Title:"), m_txtTitle), 1, 0);
    grid->addWidget(m_txtTitle, 1, 1);

    m_txtDes = named(new QPlainTextEdit, QStringLiteral("txtDes"), tr("Description"));
    m_txtDes->setToolTip(tr("Brief description. Not more then 264 characters."));
    m_txtDes->setTabChangesFocus(true);
    m_txtDes->setFixedHeight(46);
    auto *desLabel = labelFor(tr("Description:"), m_txtDes);
    desLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(desLabel, 2, 0);
    grid->addWidget(m_txtDes, 2, 1);

    // The two buttons of the page share the category's row, so the page fits the window.
    m_CoCategory = named(new QComboBox, QStringLiteral("CoCategory"), tr("Category"));
    m_CoCategory->setMinimumContentsLength(16);
    m_CoCategory->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_Command3 = button(QStringLiteral("Command3"), tr("Load Profile"));
    m_Command2 = button(QStringLiteral("Command2"), tr("Clear fields"));
    auto *categoryRow = new QHBoxLayout;
    categoryRow->setSpacing(6);
    categoryRow->addWidget(m_CoCategory, 1);
    categoryRow->addSpacing(12);
    categoryRow->addWidget(m_Command3);
    categoryRow->addWidget(m_Command2);
    grid->addWidget(labelFor(tr("Category:"), m_CoCategory), 3, 0);
    grid->addLayout(categoryRow, 3, 1);
    connect(m_Command2, &QPushButton::clicked, this, &frmMain::clearSiteDetails);
    connect(m_Command3, &QPushButton::clicked, this, &frmMain::showProfiles);

    // Two rows of five; k6 closes the second row, so the focus runs k5, k6, then back to k7.
    auto *keywordGrid = new QGridLayout;
    keywordGrid->setSpacing(4);
    for (int i = 0; i < SiteDetails::kKeywordCount; ++i) {
        const int number = i + 1;
        m_keywords[i] = textBox(QStringLiteral("k%1").arg(number), tr("Keyword %1").arg(number));
    }
    for (int column = 0; column < 5; ++column)
        keywordGrid->addWidget(m_keywords[column], 0, column);
    const std::array<int, 5> secondRow = { 7, 8, 9, 10, 6 };
    for (int column = 0; column < 5; ++column)
        keywordGrid->addWidget(m_keywords[secondRow[column] - 1], 1, column);
    auto *keywordLabels = new QVBoxLayout;
    keywordLabels->setSpacing(0);
    keywordLabels->addWidget(labelFor(tr("Keywords:"), m_keywords[0]));
    auto *hint = new QLabel(tr("(At least two)"));
    hint->setEnabled(false); // the grey of a hint
    keywordLabels->addWidget(hint);
    keywordLabels->addStretch();
    grid->addLayout(keywordLabels, 4, 0);
    grid->addLayout(keywordGrid, 4, 1);

    // Contact data in two columns: name, company, city, country on the left; email, address,
    // province and postal on the right, with the phone beside the postal code.
    auto *contact = new QGroupBox(tr("Contact"));
    auto *contactGrid = new QGridLayout(contact);
    contactGrid->setContentsMargins(6, 4, 6, 4);
    contactGrid->setHorizontalSpacing(6);
    contactGrid->setVerticalSpacing(4);
    m_txtName = textBox(QStringLiteral("txtName"), tr("Your Name"), tr("Your full name."));
    m_txtCompany = textBox(QStringLiteral("txtCompany"), tr("Company"), tr("Your company name."));
    m_txtCity = textBox(QStringLiteral("txtCity"), tr("City"), tr("City you live in."));
    m_txtCountry = textBox(QStringLiteral("txtCountry"), tr("Country"), tr("Your country."));
    m_txtMail = textBox(QStringLiteral("txtMail"), tr("Email"), tr("Your Email."));
    m_txtAddress = textBox(QStringLiteral("txtAddress"), tr("Address"), tr("Your Address."));
    m_txtProvince = textBox(QStringLiteral("txtProvince"), tr("Province"), tr("Your Province."));
    m_txtPostal =
        textBox(QStringLiteral("txtPostal"), tr("Postal"), tr("Your Postal Code or ZIP."));
    m_txtPhone =
        textBox(QStringLiteral("txtPhone"), tr("Phone"), tr("Your phone number with prefix."));

    const QList<std::pair<QString, QLineEdit *>> left = { { tr("Your Name:"), m_txtName },
                                                          { tr("Company:"), m_txtCompany },
                                                          { tr("City:"), m_txtCity },
                                                          { tr("Country:"), m_txtCountry } };
    const QList<std::pair<QString, QLineEdit *>> right = { { tr("Email:"), m_txtMail },
                                                           { tr("Address:"), m_txtAddress },
                                                           { tr("Province:"), m_txtProvince } };
    for (int row = 0; row < left.size(); ++row) {
        contactGrid->addWidget(labelFor(left[row].first, left[row].second), row, 0);
        contactGrid->addWidget(left[row].second, row, 1);
    }
    for (int row = 0; row < right.size(); ++row) {
        contactGrid->addWidget(labelFor(right[row].first, right[row].second), row, 2);
        contactGrid->addWidget(right[row].second, row, 3);
    }
    auto *postalRow = new QHBoxLayout;
    postalRow->setSpacing(4);
    m_txtPostal->setMaximumWidth(70);
    postalRow->addWidget(m_txtPostal);
    postalRow->addWidget(labelFor(tr("Phone:"), m_txtPhone));
    postalRow->addWidget(m_txtPhone, 1);
    contactGrid->addWidget(labelFor(tr("Postal:"), m_txtPostal), 3, 2);
    contactGrid->addLayout(postalRow, 3, 3);
    contactGrid->setColumnStretch(1, 1);
    contactGrid->setColumnStretch(3, 1);
    grid->addWidget(contact, 5, 0, 1, 2);

    grid->setRowStretch(6, 1);
    return page;
}

QWidget *frmMain::buildEnginesPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 6, 4, 6);
    layout->setSpacing(6);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(2);

    for (int number = 1; number <= 24; ++number) {
        const EngineEntry *engine = m_environment.catalogue.byCheckBox(number);
        const QString caption = engine ? engine->displayLabel : QString();
        auto *box = named(new QCheckBox(caption), QStringLiteral("Check%1").arg(number), caption);
        m_checks[number - 1] = box;
        const GridCell cell = kCheckCells[number - 1];
        grid->addWidget(box, cell.row, cell.column);
        // The label travels with the box itself: a platform theme may add an access key to the
        // caption, and the lists must hold the label exactly.
        connect(box, &QCheckBox::toggled, this,
                [this, caption](bool ticked) { ToggleEngineSelection(caption, ticked); });
    }
    fitCaptions(grid, kWindowSize.width() - 16);
    layout->addLayout(grid);

    // Tab and the space bar walk the boxes row by row, as they stand.
    QList<QCheckBox *> byPlace(m_checks.begin(), m_checks.end());
    std::sort(byPlace.begin(), byPlace.end(), [](QCheckBox *a, QCheckBox *b) {
        const auto place = [](QCheckBox *box) {
            const int number = box->objectName().mid(5).toInt();
            return kCheckCells[number - 1].row * 4 + kCheckCells[number - 1].column;
        };
        return place(a) < place(b);
    });
    for (int i = 1; i < byPlace.size(); ++i)
        setTabOrder(byPlace[i - 1], byPlace[i]);

    auto *frame = new QGroupBox(tr("Submitting to :"));
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(6, 4, 6, 6);
    m_SelectedEngines =
        named(new ClickList, QStringLiteral("SelectedEngines"), tr("Submitting to"));
    frameLayout->addWidget(m_SelectedEngines);
    layout->addWidget(frame, 1);
    connect(m_SelectedEngines, &ClickList::entrySelected, this,
            [this](int row) { MessageBox::inform(this, m_SelectedEngines->item(row)->text()); });
    return page;
}

QWidget *frmMain::buildSubmitPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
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
            [this](int row) { MessageBox::inform(this, QString::number(row)); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_Command1 = button(QStringLiteral("Command1"), tr("Start submitting"));
    m_cmdcancel = button(QStringLiteral("cmdcancel"), tr("Cancel submission"));
    m_cmdcancel->setEnabled(false);
    buttons->addWidget(m_Command1);
    buttons->addWidget(m_cmdcancel);
    layout->addLayout(buttons);
    connect(m_Command1, &QPushButton::clicked, this, &frmMain::startSubmitting);
    connect(m_cmdcancel, &QPushButton::clicked, this, [this] { m_run->cancel(); });
    return page;
}

QWidget *frmMain::buildReportPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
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
    return page;
}

void frmMain::buildMenus()
{
    QMenu *file = menuBar()->addMenu(tr("&File"));
    file->setObjectName(QStringLiteral("mnuMain"));
    QAction *profile = file->addAction(tr("Load Profile"));
    profile->setObjectName(QStringLiteral("mnuProfile"));
    connect(profile, &QAction::triggered, this, &frmMain::showProfiles);
    file->addSeparator();
    QAction *exit = file->addAction(tr("E&xit"));
    exit->setObjectName(QStringLiteral("mnuExit"));
    connect(exit, &QAction::triggered, this, &QWidget::close);

    QMenu *help = menuBar()->addMenu(tr("&Help"));
    help->setObjectName(QStringLiteral("mnuAbout"));
    QAction *about = help->addAction(tr("About"));
    about->setObjectName(QStringLiteral("mnuA"));
    connect(about, &QAction::triggered, this, &frmMain::showAbout);
}

void frmMain::buildToolbar()
{
    m_Toolbar1 = new QToolBar(this);
    m_Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    m_Toolbar1->setMovable(false);
    m_Toolbar1->setFloatable(false);
    m_Toolbar1->setFixedHeight(kToolbarHeight);
    m_Toolbar1->setIconSize(QSize(28, 28));
    m_Toolbar1->setContextMenuPolicy(Qt::PreventContextMenu);
    m_Toolbar1->toggleViewAction()->setEnabled(false);
    addToolBar(Qt::TopToolBarArea, m_Toolbar1);

    // Picture buttons without caption or tooltip; the accessible name tells a screen reader.
    const auto add = [this](int index, const QString &icon, const QString &name, auto &&action) {
        QAction *button = m_Toolbar1->addAction(
            QIcon(QStringLiteral(":/quorvel/icons/%1.svg").arg(icon)), QString());
        button->setObjectName(QStringLiteral("Toolbar1Button%1").arg(index));
        if (QWidget *widget = m_Toolbar1->widgetForAction(button))
            widget->setAccessibleName(name);
        connect(button, &QAction::triggered, this, action);
    };
    add(1, QStringLiteral("profile"), tr("Load Profile"), [this] { showProfiles(); });
    add(2, QStringLiteral("sitedata"), tr("WebSite Data"),
        [this] { m_SSTab1->setCurrentIndex(WebSiteDataPage); });
    add(3, QStringLiteral("engines"), tr("Engines"),
        [this] { m_SSTab1->setCurrentIndex(EnginesPage); });
    add(4, QStringLiteral("submit"), tr("Submit"),
        [this] { m_SSTab1->setCurrentIndex(SubmitPage); });
    add(5, QStringLiteral("website"), tr("Web Site"), [this] { openWebSite(); });
    add(6, QStringLiteral("about"), tr("About"), [this] { showAbout(); });
}

void frmMain::setTabOrderOfSiteDetails()
{
    QList<QWidget *> order = { m_CoUrl, m_txtURL, m_txtTitle, m_txtDes, m_CoCategory };
    for (QLineEdit *keyword : m_keywords)
        order.append(keyword);
    order << m_txtName << m_txtCompany << m_txtCity << m_txtCountry << m_txtMail << m_txtAddress
          << m_txtProvince << m_txtPostal << m_txtPhone << m_Command3 << m_Command2;
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void frmMain::loadWindow()
{
    m_SSTab1->setCurrentIndex(WebSiteDataPage);
    if (!m_environment.productPage.isEmpty())
        m_WebBrowser1->navigateAndForget(m_environment.productPage);
    m_CoUrl->addItems({ QStringLiteral("http://"), QStringLiteral("https://") });
    m_CoUrl->setEditText(QStringLiteral("http://"));

    // The category list is sorted whatever the order of the file; nothing is chosen at first.
    for (const QString &category : readCategories(m_environment.dataFolders))
        m_CoCategory->insertItem(sortedInsertRow(*m_CoCategory->model(), category), category);
    m_CoCategory->setCurrentIndex(-1);

    appendReport(readStartupReport(m_environment.dataFolders));
}

SiteDetails frmMain::takeSiteDetails() const
{
    SiteDetails details;
    details.scheme = m_CoUrl->currentText();
    details.url = m_txtURL->text();
    details.title = m_txtTitle->text();
    details.description = m_txtDes->toPlainText();
    details.category = m_CoCategory->currentIndex() < 0 ? QString() : m_CoCategory->currentText();
    for (int i = 0; i < SiteDetails::kKeywordCount; ++i)
        details.keywords[i] = m_keywords[i]->text();
    details.name = m_txtName->text();
    details.company = m_txtCompany->text();
    details.city = m_txtCity->text();
    details.country = m_txtCountry->text();
    details.email = m_txtMail->text();
    details.address = m_txtAddress->text();
    details.province = m_txtProvince->text();
    details.postal = m_txtPostal->text();
    details.phone = m_txtPhone->text();
    return details;
}

void frmMain::fillSiteDetails(const SiteDetails &details)
{
    m_txtAddress->setText(details.address);
    m_txtCity->setText(details.city);
    m_txtCompany->setText(details.company);
    m_txtCountry->setText(details.country);
    m_txtDes->setPlainText(details.description);
    m_txtMail->setText(details.email);
    for (int i = 0; i < SiteDetails::kKeywordCount; ++i)
        m_keywords[i]->setText(details.keywords[i]);
    m_txtName->setText(details.name);
    m_txtPostal->setText(details.postal);
    m_txtProvince->setText(details.province);
    m_txtTitle->setText(details.title);
    m_txtURL->setText(details.url);
}

void frmMain::clearSiteDetails()
{
    m_txtURL->clear();
    m_txtTitle->clear();
    m_txtDes->clear();
    for (QLineEdit *keyword : m_keywords)
        keyword->clear();
    for (QLineEdit *box : { m_txtName, m_txtCompany, m_txtCity, m_txtCountry, m_txtMail,
                            m_txtAddress, m_txtProvince, m_txtPostal, m_txtPhone })
        box->clear();
}

void frmMain::setEngineInHand(const QString &label)
{
    m_lblengine->setText(label);
}

void frmMain::setProgress(float value)
{
    m_Prg->setValue(qRound(value * 100.0f));
}

void frmMain::appendReport(const QString &text)
{
    // The report's line breaks are CR LF; the box keeps paragraphs.
    QString plain = text;
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QTextCursor end(m_Rtf->document());
    end.movePosition(QTextCursor::End);
    end.insertText(plain);
}

bool frmMain::isRunHeld() const
{
    return QApplication::activeModalWidget() != nullptr;
}

bool frmMain::isSubmitting() const
{
    return m_run->isRunning();
}

void frmMain::startSubmitting()
{
    switch (
        SubmissionRun::checkBeforeStart(m_txtURL->text(), m_txtMail->text(), m_ToSubmit->count())) {
    case SubmissionRun::StartCheck::WebSiteDataMissing:
        MessageBox::inform(this, tr("WebSite Data Missing!"));
        m_SSTab1->setCurrentIndex(WebSiteDataPage);
        return;
    case SubmissionRun::StartCheck::NoSelection:
        MessageBox::inform(this, tr("No selection has been made."));
        m_SSTab1->setCurrentIndex(EnginesPage);
        return;
    case SubmissionRun::StartCheck::Ready:
        m_run->start();
        return;
    }
}

void frmMain::ToggleEngineSelection(const QString &label, bool ticked)
{
    if (ticked) {
        m_SelectedEngines->insertItem(sortedInsertRow(*m_SelectedEngines->model(), label), label);
        m_ToSubmit->addItem(label);
    } else {
        removeEvery(m_SelectedEngines, label);
        removeEvery(m_ToSubmit, label);
    }
}

void frmMain::showProfiles()
{
    frmProfiles dialog(
        m_environment.profileFile, [this] { return takeSiteDetails(); },
        [this](const SiteDetails &details) { fillSiteDetails(details); }, this);
    dialog.exec();
}

void frmMain::showAbout()
{
    Form2::showAbout(m_environment.maker);
}

void frmMain::openWebSite()
{
    if (!m_environment.maker.webSite.isEmpty())
        DesktopShell::open(QUrl(m_environment.maker.webSite));
}

void frmMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (std::exchange(m_shownOnce, true))
        return;
    // Told once, over the window, so the user sees which program speaks.
    if (!m_environment.catalogueError.isEmpty()) {
        QTimer::singleShot(0, this, [this] {
            MessageBox::warn(this,
                             tr("The engine settings could not be used, so the built-in "
                                "ones are in force.\n\n%1")
                                 .arg(m_environment.catalogueError));
        });
    }
}

// Closing is never refused; with a site address typed in, the user is offered to keep it first.
void frmMain::closeEvent(QCloseEvent *event)
{
    if (!m_txtURL->text().isEmpty()
        && MessageBox::ask(this, tr("Would you like to save the profile?"), tr("Save Profile?"))
            == MessageBox::Yes) {
        showProfiles();
    }
    // A run still pausing ends here: nothing more is sent, reported or removed.
    m_run->abandon();
    event->accept();
}
