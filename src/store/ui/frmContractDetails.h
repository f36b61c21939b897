#pragma once

#include <QWidget>

class QComboBox;
class QPushButton;

namespace kav {

class AppContext;
class FlexGrid;

// The read-only window "Contract Details": the contract table's symbols in a list and all its
// rows in a grid, ordered by symbol, expiry, strike and option type.
class frmContractDetails : public QWidget {
    Q_OBJECT
public:
    explicit frmContractDetails(AppContext &ctx, QWidget *parent = nullptr);

    // Fills the list and the grid from NSEContract; false with the reason when a statement fails.
    bool Form_Load(QString *error = nullptr);

    QComboBox *Combo1 = nullptr;
    FlexGrid *vsFlexGrid1 = nullptr;
    QPushButton *cmdShow = nullptr;
    QPushButton *cmdClose = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    AppContext &m_ctx;
};

// The portfolio list's "Contract Details": shows the window, filled; a failure is logged.
frmContractDetails *ShowContractDetails(AppContext &ctx, QWidget *owner);

} // namespace kav
