#pragma once

#include "analysis/scenariosimulation.h"

#include <QDate>
#include <QWidget>

#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;

namespace kav {

class AppContext;
class FlexGrid;

// "Simulation" (custom): a what-if table over valuation dates, price levels and volatility
// shifts for a sheet, a symbol's sheets or every sheet, with subtotals per scenario.
class frmSimulationBrenn : public QWidget {
    Q_OBJECT
public:
    frmSimulationBrenn(AppContext &ctx, const QString &shownSheet, QWidget *parent = nullptr);

    void FillListBox();
    bool validInputs() const;
    void FillvsFlexGrid();
    // Values every scenario of the grid (edited shifts included) and rebuilds the grid.
    bool CalcSpecificRowNew();
    void RefreshFlexGrid();
    void ColorSimulateMin();
    void SortAndShow(bool summary);
    void cmdOK_Click();
    // The scenarios of the boxes valued and shown (OK once its checks passed).
    void recompute();
    // The header row and the subtotal rows as text, as "Copy Only Totals" puts them on the clipboard.
    QString onlyTotalsText() const;

    FlexGrid *grid() const { return vsFlexGrid1; }
    bool closing() const { return m_closing; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void comSheet_Click();
    void optMarket_Click();
    void chkALL_Click();
    void limitToDate();
    void setSignColours(bool on);
    // OK's checks of the boxes, each failure told; true when all pass and the volatilities are numbers.
    bool checkBoxes();
    void showScenarioGrid();
    ScenarioInputs inputs() const;
    void beforeEdit(int row, int col, bool *cancel);
    void afterEdit(int row, int col);

    AppContext &m_ctx;
    QCheckBox *chkALL = nullptr;
    QComboBox *comSheet = nullptr;
    QRadioButton *optSheetWise = nullptr, *optSymbolWise = nullptr;
    QRadioButton *optMkt = nullptr, *optPercent = nullptr;
    QRadioButton *optIVVal = nullptr, *optIVPercent = nullptr;
    QLabel *lblMiddle = nullptr, *lblSheet = nullptr, *lblCallIV = nullptr, *lblPutIV = nullptr;
    QLineEdit *txtMiddle = nullptr, *txtUp = nullptr, *txtDown = nullptr, *txtPriceDiff = nullptr;
    QLineEdit *txtCallIV = nullptr, *txtPutIV = nullptr, *txtIVDiff = nullptr, *txtDateDiff = nullptr;
    QDateEdit *DTPicker1 = nullptr, *DTPicker2 = nullptr;
    QPushButton *cmdOK = nullptr, *cmdExit = nullptr;
    FlexGrid *vsFlexGrid1 = nullptr;

    std::vector<Scenario> m_scenarios;
    std::vector<int> m_rowScenario; // the scenario of each grid data row, by row - 1
    bool m_valued = false;          // the grid holds valued rows, not the bare scenarios
    bool m_shownAsValued = false;   // every data row already shows as ColorSimulateMin shows it
    bool m_closing = false;
    bool m_centred = false;
    bool m_busy = false;
    QDate m_expiry; // of the chosen sheet: the latest To
    QTimer *m_recompute = nullptr;
};

// "SimulationCustom" (Ctrl+F7): the one scenario window of `owner`.
frmSimulationBrenn *ShowSimulationCustom(AppContext &ctx, const QString &shownSheet, QWidget *owner);

} // namespace kav
