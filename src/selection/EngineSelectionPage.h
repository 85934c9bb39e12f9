#pragma once

#include <QWidget>

#include <array>

class ClickList;
class EngineCatalogue;
class EngineSelection;
class QAbstractItemModel;
class QCheckBox;

// The "Engines" page: a box for each of the 24 engines in a grid of six rows by four columns,
// and the list of the engines chosen.
class EngineSelectionPage : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kBoxCount = 24;

    // The captions come from `catalogue`; `gridWidth` is the room the window leaves the grid.
    EngineSelectionPage(const EngineCatalogue &catalogue, int gridWidth, QWidget *parent = nullptr);

    // The rows of the "Submitting to" list.
    QAbstractItemModel &selectedModel();
    // From now on every tick and untick of a box changes `selection`.
    void bind(EngineSelection &selection);

private:
    std::array<QCheckBox *, kBoxCount> m_checks {};
    // The label travels with the box itself: a platform theme may add an access key to the
    // caption, and the lists must hold the label exactly.
    std::array<QString, kBoxCount> m_labels {};
    ClickList *m_SelectedEngines = nullptr;
};
