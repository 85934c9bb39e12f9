#pragma once

#include "submission/SiteDetails.h"

#include <QWidget>

#include <array>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The "WebSite Data" page: the site and its owner as the engines are told them. The controls are
// the only copy of the site details.
class SiteDetailsPage : public QWidget
{
    Q_OBJECT

public:
    explicit SiteDetailsPage(QWidget *parent = nullptr);

    // Offers the two schemes and fills the category list, sorted whatever the order given, with
    // nothing chosen.
    void load(const QStringList &categories);

    SiteDetails takeSiteDetails() const;
    // Sets the stored members of a profile (all but scheme, category and phone); the others keep
    // what they show.
    void fillSiteDetails(const SiteDetails &details);
    // "Clear fields": empties every text box; scheme and category stay.
    void clearSiteDetails();

signals:
    void loadProfileRequested();

private:
    void setTabOrderOfSiteDetails();

    QComboBox *m_CoUrl = nullptr;
    QLineEdit *m_txtURL = nullptr;
    QLineEdit *m_txtTitle = nullptr;
    QPlainTextEdit *m_txtDes = nullptr;
    QComboBox *m_CoCategory = nullptr;
    std::array<QLineEdit *, SiteDetails::kKeywordCount> m_keywords {};
    QLineEdit *m_txtName = nullptr;
    QLineEdit *m_txtCompany = nullptr;
    QLineEdit *m_txtCity = nullptr;
    QLineEdit *m_txtCountry = nullptr;
    QLineEdit *m_txtMail = nullptr;
    QLineEdit *m_txtAddress = nullptr;
    QLineEdit *m_txtProvince = nullptr;
    QLineEdit *m_txtPostal = nullptr;
    QLineEdit *m_txtPhone = nullptr;
    QPushButton *m_Command3 = nullptr;
    QPushButton *m_Command2 = nullptr;
};
