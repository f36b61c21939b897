#pragma once

#include "analysis/ui/simulationwindow.h"

class QComboBox;

namespace kav {

class HeldInputs;

// "Simulation": one sheet, or every sheet of a symbol summed, over a ladder of price levels
// around a middle price, today beside at expiry, with one chosen series of figures.
class frmSimulation : public SimulationWindow {
    Q_OBJECT
public:
    // `shownSheet`: the sheet on screen, chosen when the list has it.
    frmSimulation(AppContext &ctx, const QString &shownSheet, QWidget *parent = nullptr);

    void RefreshFlexGrid();
    void ColorSimulateMin();
    void cmdOK_Click() override;

    FlexGrid *grid() const { return MSHFlexGrid1; }

protected:
    void comSheet_Click() override;
    void listLeftEmpty() override { RefreshFlexGrid(); }

private:
    bool simulate();
    // What a run reads (the list, its options, the boxes, the chart) and OK wait while it runs.
    HeldInputs holdInputs();

    QComboBox *comChart = nullptr;
    FlexGrid *MSHFlexGrid1 = nullptr;
};

// "&Simulate (F7)": the one simulation window of `owner`.
frmSimulation *ShowSimulation(AppContext &ctx, const QString &shownSheet, QWidget *owner);

} // namespace kav
