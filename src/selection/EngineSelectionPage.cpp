/*
 * Builds a grid of tick boxes from the catalogue above a list of the chosen engines, and passes
 * toggles on to an EngineSelection. The constructor fills the grid first, because fitting the
 * captions and setting the tab order both work on the finished boxes. The page itself adds no
 * rows: selectedModel() hands out the list's own model, and bind() connects the boxes, so a tick
 * reaches no selection before that call.
 */
#include "EngineSelectionPage.h"

#include "selection/EngineSelection.h"
#include "shell/ClickList.h"
#include "shell/Controls.h"
#include "shell/MessageBox.h"
#include "submission/EngineCatalogue.h"

#include <QCheckBox>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QVBoxLayout>

#include <numeric>

using Controls::named;

namespace {

// Where each engine's box stands in the grid of six rows by four columns, by box number.
struct GridCell
{
    int row;
    int column;
};
// From Check13 on, the first and third columns are swapped: Check13 stands in column 2 and Check15
// in column 0, so number order is not reading order.
constexpr std::array<GridCell, EngineSelectionPage::kBoxCount> kCheckCells = { {
    { 0, 0 }, { 0, 1 }, { 0, 2 }, { 0, 3 }, // Check1 .. Check4
    { 1, 0 }, { 1, 1 }, { 1, 2 }, { 1, 3 }, // Check5 .. Check8
    { 2, 0 }, { 2, 1 }, { 2, 2 }, { 2, 3 }, // Check9 .. Check12
    { 3, 2 }, { 3, 1 }, { 3, 0 }, { 3, 3 }, // Check13 .. Check16
    { 4, 2 }, { 4, 1 }, { 4, 0 }, { 4, 3 }, // Check17 .. Check20
    { 5, 2 }, { 5, 1 }, { 5, 0 }, { 5, 3 }, // Check21 .. Check24
} };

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

    // The first box's font stands for all of them, so the grid must hold at least one widget
    // before this runs.
    QFont font = grid->itemAt(0)->widget()->font();
    QList<int> widths = columnWidths();
    const int spacing = grid->horizontalSpacing() * (grid->columnCount() - 1);
    // The sum starts from the gaps, 3 x 2 = 6 pixels for four columns. Widths are measured again
    // after each half-point step. At 6 points the loop ends even if the captions are still too
    // wide, and a font sized in pixels reports -1 and keeps its size.
    while (std::accumulate(widths.begin(), widths.end(), spacing) > available
           && font.pointSizeF() > 6.0) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
        setFont(font);
        widths = columnWidths();
    }
    for (int column = 0; column < widths.size(); ++column)
        grid->setColumnMinimumWidth(column, widths[column]);
}

} // namespace

EngineSelectionPage::EngineSelectionPage(const EngineCatalogue &catalogue, int gridWidth,
                                         QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 6, 4, 6);
    layout->setSpacing(6);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(2);

    for (int number = 1; number <= kBoxCount; ++number) {
        // A number without an engine still gets a box, with an empty caption, so every entry of
        // m_checks is filled for the sort below and for bind().
        const EngineEntry *engine = catalogue.byCheckBox(number);
        const QString caption = engine ? engine->displayLabel : QString();
        auto *box = named(new QCheckBox(caption), QStringLiteral("Check%1").arg(number), caption);
        m_checks[number - 1] = box;
        m_labels[number - 1] = caption;
        const GridCell cell = kCheckCells[number - 1];
        grid->addWidget(box, cell.row, cell.column);
    }
    fitCaptions(grid, gridWidth);
    layout->addLayout(grid);

    // Tab and the space bar walk the boxes row by row, as they stand.
    QList<QCheckBox *> byPlace(m_checks.begin(), m_checks.end());
    std::sort(byPlace.begin(), byPlace.end(), [](QCheckBox *a, QCheckBox *b) {
        const auto place = [](QCheckBox *box) {
            // The number is read back from the name after "Check": 15 gives cell (3, 0) and place
            // 12, 13 gives (3, 2) and place 14, so Check15 comes first.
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
    connect(m_SelectedEngines, &ClickList::entrySelected, this, [this](int row) {
        MessageBox::inform(window(), m_SelectedEngines->item(row)->text());
    });
}

QAbstractItemModel &EngineSelectionPage::selectedModel()
{
    // The reference is good only while the list widget lives.
    return *m_SelectedEngines->model();
}

void EngineSelectionPage::bind(EngineSelection &selection)
{
    for (int i = 0; i < kBoxCount; ++i) {
        // With the selection as context, the connection ends when it is destroyed, so the captured
        // reference is not used afterwards. A second call for the same selection would enter each
        // ticked label twice.
        connect(
            m_checks[i], &QCheckBox::toggled, &selection,
            [&selection, label = m_labels[i]](bool ticked) { selection.setTicked(label, ticked); });
    }
}
