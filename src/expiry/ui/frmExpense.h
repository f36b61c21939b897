#pragma once

#include "expiry/expensereport.h"

#include <QDialog>

#include <array>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kav {

class AppContext;
class ChargesInForce;
class FlexGrid;
class SheetRevaluation;

// What the expense window asks of the sheet window.
struct ExpenseWindowLink {
    // The sheet in the sheet window's sheet box while it is the active child window; else empty.
    std::function<QString()> activeSheet;
    // The sheet in the sheet window's sheet box while it is open; else empty.
    std::function<QString()> shownSheet;
    // Recomputes and repaints the sheet window's summary (its figures changed underneath).
    std::function<void()> refreshShownSheet;
    // Refills the portfolio list (its sheets' figures changed underneath); unset while it is closed.
    std::function<void()> refreshPortfolioList;
};

// "Expenses": the recomputed charges of all sheets, one sheet or one symbol, by kind over the
// three periods that end at the chosen expiry and the two last Thursdays before it, with the
// expense rows in a grid; writes them into the sheets and marks delivery units.
class frmExpense : public QDialog {
    Q_OBJECT
public:
    // "Set To Main Screen" revalues through `revaluation` every sheet whose expenses it changed.
    frmExpense(AppContext &ctx, const ChargesInForce &charges, SheetRevaluation &revaluation, ExpenseWindowLink link,
               QWidget *parent = nullptr);

    void Form_Load();
    void FillListBox();
    void comSheet_Click();
    void cmdOK_Click();
    void RefreshFlexGrid();
    void cmdSetToMainScreen_Click();
    void cmdMarkDelivery_Click();

    FlexGrid *grid() const { return MSHFlexGrid1; }
    QComboBox *sheetList() const { return comSheet; }

private:
    // A grid row: DATED, the eight amounts from BROK to TOT, and Sheet.
    struct GridRow {
        QString dated;
        std::array<double, 8> amounts{};
        QString sheet;
    };

    void setFromLabels();
    // Panel 1 tells how far the work is, painted at once, and the window gets its turn.
    void tellProgress(const QString &text);
    // Shows `shown` with its totals row, fitting the columns; the new headings last when asked.
    void fillGrid(const std::vector<GridRow> &shown, bool newHeadings);

    AppContext &m_ctx;
    const ChargesInForce &m_charges;
    SheetRevaluation &m_revaluation;
    ExpenseWindowLink m_link;
    bool m_new = false;
    bool m_filling = false;

    QRadioButton *optSheetWise = nullptr;
    QRadioButton *optSymbolWise = nullptr;
    QComboBox *comSheet = nullptr;
    QLabel *lblExpiry = nullptr;
    QCheckBox *chkNew = nullptr;
    std::array<QCheckBox *, 3> chkMonth{};
    std::array<QLabel *, 3> lblFrom{}; // Label7, Label8, Label9
    std::array<QDateEdit *, 3> DTPickerMonth{};
    std::array<QLineEdit *, 4> txtExpFuture{}; // periods 1..3, total
    std::array<QLineEdit *, 4> txtExpEquity{};
    std::array<QLineEdit *, 4> txtExpEquityCrFw{};
    std::array<QLineEdit *, 4> txtExpOption{};
    std::array<QLineEdit *, 4> txtExpTotal{};
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdExit = nullptr;
    QPushButton *cmdSetToMainScreen = nullptr;
    QPushButton *cmdMarkDelivery = nullptr;
    FlexGrid *MSHFlexGrid1 = nullptr;
    QLabel *panel1 = nullptr;
    QLabel *panel2 = nullptr;
};

// The sheet window's "&Expenses" (Ctrl+E): the one window, owned by `owner`.
frmExpense *ShowExpense(AppContext &ctx, const ChargesInForce &charges, SheetRevaluation &revaluation,
                        ExpenseWindowLink link, QWidget *owner);

} // namespace kav
