#pragma once

#include <QWidget>

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kav {

class AppContext;
class FlexGrid;

// "Simulation": one sheet, or every sheet of a symbol summed, over a ladder of price levels
// around a middle price, today beside at expiry, with one chosen series of figures.
class frmSimulation : public QWidget {
    Q_OBJECT
public:
    // `shownSheet`: the sheet on screen, chosen when the list has it.
    frmSimulation(AppContext &ctx, const QString &shownSheet, QWidget *parent = nullptr);

    void FillListBox();
    void RefreshFlexGrid();
    void ColorSimulateMin();
    void cmdOK_Click();

    FlexGrid *grid() const { return MSHFlexGrid1; }
    bool closing() const { return m_closing; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void comSheet_Click();
    bool simulate();

    AppContext &m_ctx;
    QComboBox *comSheet = nullptr;
    QRadioButton *optSheetWise = nullptr;
    QRadioButton *optSymbolWise = nullptr;
    QLineEdit *txtMiddle = nullptr;
    QLineEdit *txtUp = nullptr;
    QLineEdit *txtDown = nullptr;
    QLineEdit *txtPriceDiff = nullptr;
    QComboBox *comChart = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdExit = nullptr;
    FlexGrid *MSHFlexGrid1 = nullptr;
    bool m_closing = false;
    bool m_centred = false;
};

// "&Simulate (F7)": the one simulation window of `owner`.
frmSimulation *ShowSimulation(AppContext &ctx, const QString &shownSheet, QWidget *owner);

} // namespace kav
