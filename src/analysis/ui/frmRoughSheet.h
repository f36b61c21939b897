#pragma once

#include "analysis/roughsheet.h"

#include <QFrame>

class QLineEdit;
class QPushButton;

namespace kav {

class AppContext;
class FlexGrid;

// What the rough sheet takes from the sheet window at load: the sheet on screen (`txtSymbol`)
// and the texts of its market and days boxes.
struct RoughSheetSource {
    QString txtSymbol;
    QString txtMarket;
    QString txtDays;
};

// "Rough Sheet": a scratch grid for a two-leg option spread, the sold leg in row 1 and the bought
// leg in row 2. Each leg's IV from its traded price, its price at the other leg's IV and how far
// the trade lies from it. It writes nothing.
class frmRoughSheet : public QFrame {
    Q_OBJECT
public:
    frmRoughSheet(AppContext &ctx, const RoughSheetSource &source, QWidget *parent = nullptr);

    FlexGrid *grid() const { return vsFlexGrid1; }
    QString txtDiffIV() const;

    void cmdClear_Click();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void Form_Load(const RoughSheetSource &source);
    void beforeEdit(int row, int col, bool *cancel);
    void afterEdit(int row, int col);
    void recalculate();
    RoughLegs legsOfGrid() const;
    void showLegs(const RoughLegs &legs);
    void showComputed(int row, const RoughLeg &leg);
    void fitToGrid();

    AppContext &m_ctx;
    FlexGrid *vsFlexGrid1 = nullptr;
    QLineEdit *m_txtDiffIV = nullptr;
    QPushButton *cmdClear = nullptr;
    QPushButton *cmdExit = nullptr;
    bool m_placed = false;
};

// `mnuRoughSheet_Click` (Ctrl+G): the rough sheet, shown and given the focus; one per owner.
frmRoughSheet *ShowRoughSheet(AppContext &ctx, const RoughSheetSource &source, QWidget *owner);

} // namespace kav
