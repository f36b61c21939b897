#pragma once

#include "analysis/scenariosimulation.h"
#include "analysis/ui/simulationwindow.h"

#include <QDate>
#include <QSet>
#include <QString>
#include <QWidget>

#include <array>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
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
class frmSimulationBrenn : public SimulationWindow {
    Q_OBJECT
public:
    frmSimulationBrenn(AppContext &ctx, const QString &shownSheet, QWidget *parent = nullptr);

    bool validInputs() const;
    // Lays out the scenarios of the boxes for the valuation; false when there are more than the
    // grid holds (told, and the grid keeps what it shows).
    bool FillvsFlexGrid();
    // Values the scenarios laid out (edited shifts included) and rebuilds the grid.
    // With `totalsNext` SortAndShow(true) follows: a grid of the same shape keeps its cells and
    // totals rows for it to write over, and the columns are sized once the totals are in.
    bool CalcSpecificRowNew(bool totalsNext = false);
    void RefreshFlexGrid(bool totalsNext = false);
    void ColorSimulateMin(bool sizeColumns = true);
    void SortAndShow(bool summary);
    void cmdOK_Click() override;
    // The scenarios of the boxes valued and shown (OK once its checks passed).
    void recompute();
    // The header row and the subtotal rows as text, as "Copy Only Totals" puts them on the clipboard.
    QString onlyTotalsText() const;

    FlexGrid *grid() const { return vsFlexGrid1; }

protected:
    void comSheet_Click() override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct NameText {
        const char *name, *text;
    };
    struct OptionFrame {
        QGroupBox *frame;
        QRadioButton *first, *second;
        QLabel *label;
        QLineEdit *box;
    };
    // The window's parts, made in their tab order.
    QWidget *makeListChoice();
    OptionFrame makeOptionFrame(NameText first, NameText second, const char *caption, NameText box);
    void makeLevelBoxes();
    void makeDates();
    void makeScenarioGrid();
    void layOut(QWidget *listOptions, QGroupBox *marketFrame, QGroupBox *ivFrame);
    void wire();
    void Form_Load(const QString &shownSheet);

    void optMarket_Click();
    void chkALL_Click();
    void limitToDate();
    void setSignColours(bool on);
    enum class BoxRule { Numeric, AboveZero, NotBelowZero };
    struct BoxCheck {
        QLineEdit *box;
        BoxRule rule;
        const char *message;
    };
    // OK's checks in their order; each takes the box's text without signs and blanks.
    std::array<BoxCheck, 6> boxChecks() const;
    static bool passes(const BoxCheck &check);
    // Every check passes and the volatilities are numbers: what OK would compute, told nothing.
    bool boxesPass() const;
    // OK's checks of the boxes, each failure told; true when all pass and the volatilities are numbers.
    bool checkBoxes();
    void boxEdited();
    void dateChanged();
    void pauseEnded();
    void showScenarioGrid();
    // The column names of a grid laid out with `in`: 11, or with the figures' 4 more.
    static QStringList scenarioHeader(const ScenarioInputs &in, bool valued);
    void tellTooMany();
    ScenarioInputs inputs() const;
    void beforeEdit(int row, int col, bool *cancel);
    void afterEdit(int row, int col);
    // The scenarios shown valued again with their edited shifts.
    void revalueEdited();

    QCheckBox *chkALL = nullptr;
    QRadioButton *optMkt = nullptr, *optPercent = nullptr;
    QRadioButton *optIVVal = nullptr, *optIVPercent = nullptr;
    QLabel *lblMiddle = nullptr, *lblSheet = nullptr, *lblCallIV = nullptr, *lblPutIV = nullptr;
    QLineEdit *txtCallIV = nullptr, *txtPutIV = nullptr, *txtIVDiff = nullptr, *txtDateDiff = nullptr;
    QDateEdit *DTPicker1 = nullptr, *DTPicker2 = nullptr;
    FlexGrid *vsFlexGrid1 = nullptr;

    std::vector<Scenario> m_scenarios; // the scenarios the grid shows
    std::vector<Scenario> m_laidOut;   // the scenarios to value next
    // What each list was laid out with: an edit is valued in the mode its row was laid out in,
    // whatever the options say since.
    ScenarioInputs m_shownWith, m_laidOutWith;
    std::vector<int> m_rowScenario; // the scenario of each grid data row, by row - 1
    std::vector<QSet<QString>> m_dataShapes; // each column's text shapes over the data rows, as filled
    bool m_valued = false;          // the grid holds valued rows, not the bare scenarios
    bool m_shownAsValued = false;   // every data row already shows as ColorSimulateMin shows it
    bool m_busy = false;
    bool m_opening = false; // the sheet choice fills its boxes only: the opening computes once, at its end
    bool m_edited = false; // a box was typed into since OK last looked at the boxes
    bool m_typed = false;  // the pending run comes from typing alone: it waits for boxes OK takes
    QDate m_expiry; // of the chosen sheet: the latest To
    QTimer *m_recompute = nullptr;
    QTimer *m_editRevalue = nullptr; // an edited shift waits to be valued
};

// "SimulationCustom" (Ctrl+F7): the one scenario window of `owner`.
frmSimulationBrenn *ShowSimulationCustom(AppContext &ctx, const QString &shownSheet, QWidget *owner);

} // namespace kav
