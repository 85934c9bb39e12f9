#pragma once

#include "shell/MakerInfo.h"

#include <QWidget>

class ClickList;
class QGroupBox;
class QPushButton;

// The About box: what the program is and who makes it. Its mail and web lines open the maker's
// address in the user's mail program or browser. It has no owner, so the main window stays
// usable beside it, and there is never more than one.
class Form2 : public QWidget
{
    Q_OBJECT

public:
    // Opens the box, or brings the one already open to the front as it is. The box deletes
    // itself when it closes.
    static Form2 *showAbout(const MakerInfo &info);

private:
    explicit Form2(const MakerInfo &info);

    void loadList();
    void openLine(int row);

    MakerInfo m_info;
    QGroupBox *m_Frame1 = nullptr;
    ClickList *m_List1 = nullptr;
    QPushButton *m_Command1 = nullptr;
};
