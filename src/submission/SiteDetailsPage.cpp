#include "SiteDetailsPage.h"

#include "selection/SortedInsert.h"
#include "shell/Controls.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Controls;

SiteDetailsPage::SiteDetailsPage(QWidget *parent)
    : QWidget(parent)
{
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);

    m_CoUrl = named(new QComboBox, QStringLiteral("CoUrl"), tr("Scheme"));
    // Made editable by a line edit of its own rather than by setEditable(true), which also
    // builds the list that drops down (a window of its own with a list view, some 0.8 million
    // instructions) before the window can show; the list is built when it is first dropped down.
    // The line edit gets the combo's palette, as setEditable() gives it.
    auto *schemeEdit = new QLineEdit(m_CoUrl);
    schemeEdit->setPalette(m_CoUrl->palette());
    m_CoUrl->setLineEdit(schemeEdit);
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
    connect(m_Command2, &QPushButton::clicked, this, &SiteDetailsPage::clearSiteDetails);
    connect(m_Command3, &QPushButton::clicked, this, &SiteDetailsPage::loadProfileRequested);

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

    setTabOrderOfSiteDetails();

    const auto tellSite = [this] {
        emit siteAddressChanged(m_CoUrl->currentText(), m_txtURL->text());
    };
    connect(m_CoUrl, &QComboBox::editTextChanged, this, tellSite);
    connect(m_CoUrl, &QComboBox::currentTextChanged, this, tellSite);
    connect(m_txtURL, &QLineEdit::textChanged, this, tellSite);
}

void SiteDetailsPage::setTabOrderOfSiteDetails()
{
    QList<QWidget *> order = { m_CoUrl, m_txtURL, m_txtTitle, m_txtDes, m_CoCategory };
    for (QLineEdit *keyword : m_keywords)
        order.append(keyword);
    // The two buttons stand in the category's row but close the order, so Tab passes through the
    // contact boxes before it reaches them.
    order << m_txtName << m_txtCompany << m_txtCity << m_txtCountry << m_txtMail << m_txtAddress
          << m_txtProvince << m_txtPostal << m_txtPhone << m_Command3 << m_Command2;
    // Each call links one pair, so the pairs must be set from front to back: first 0 and 1, then 1
    // and 2.
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void SiteDetailsPage::load(const QStringList &categories)
{
    m_CoUrl->addItems({ QStringLiteral("http://"), QStringLiteral("https://") });
    // Filling an empty combo box selects its first entry; setting the text afterwards makes the
    // scheme shown independent of the order of the list.
    m_CoUrl->setEditText(QStringLiteral("http://"));

    // The row is looked up again for each category, since every insertion shifts the rows after
    // it.
    for (const QString &category : categories)
        m_CoCategory->insertItem(sortedInsertRow(*m_CoCategory->model(), category), category);
    // The first insertion into an empty combo box makes that entry current, so the choice is taken
    // back after the loop; before it, this would have no effect.
    m_CoCategory->setCurrentIndex(-1);
}

SiteDetails SiteDetailsPage::takeSiteDetails() const
{
    SiteDetails details;
    // For an editable combo box this is the text in its edit field, so a scheme typed by hand
    // counts as much as one from the list.
    details.scheme = m_CoUrl->currentText();
    details.url = m_txtURL->text();
    details.title = m_txtTitle->text();
    details.description = m_txtDes->toPlainText();
    // Index -1, as load leaves it, means that no category is chosen and gives an empty string.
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

void SiteDetailsPage::fillSiteDetails(const SiteDetails &details)
{
    // A member that is empty in details empties its box, so no text of the site shown before
    // remains in the boxes written here.
    m_txtAddress->setText(details.address);
    m_txtCity->setText(details.city);
    m_txtCompany->setText(details.company);
    m_txtCountry->setText(details.country);
    m_txtDes->setPlainText(details.description);
    m_txtMail->setText(details.email);
    // All ten boxes are written: with only three keywords in details, k4 to k10 end up empty.
    for (int i = 0; i < SiteDetails::kKeywordCount; ++i)
        m_keywords[i]->setText(details.keywords[i]);
    m_txtName->setText(details.name);
    m_txtPostal->setText(details.postal);
    m_txtProvince->setText(details.province);
    m_txtTitle->setText(details.title);
    m_txtURL->setText(details.url);
}

void SiteDetailsPage::clearSiteDetails()
{
    m_txtURL->clear();
    m_txtTitle->clear();
    m_txtDes->clear();
    for (QLineEdit *keyword : m_keywords)
        keyword->clear();
    // The phone is emptied here although fillSiteDetails does not set it, so a profile loaded
    // after a clear leaves it empty.
    for (QLineEdit *box : { m_txtName, m_txtCompany, m_txtCity, m_txtCountry, m_txtMail,
                            m_txtAddress, m_txtProvince, m_txtPostal, m_txtPhone })
        box->clear();
}
