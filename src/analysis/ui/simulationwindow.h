#pragma once

#include <QWidget>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSqlQuery;

namespace kav {

class AppContext;
class FlexGrid;

// What sets one simulation window apart from the other in the parts they share.
struct SimulationLayout {
    const char *objectName;
    const char *boxStyle; // style sheet of the boxes and lists
    const char *gridName;
    bool gridEditable;
};

// The shape both simulation windows share: a sheet (or symbol) list with its two options, the
// middle, level and step boxes, OK and Exit, the result grid, the opening on the shown sheet and
// the close that lets queued work finish. Each window adds its own boxes and computation.
class SimulationWindow : public QWidget {
    Q_OBJECT
public:
    void FillListBox();
    virtual void cmdOK_Click() = 0;

    bool closing() const { return m_closing; }

protected:
    SimulationWindow(AppContext &ctx, const SimulationLayout &layout, QWidget *parent);

    // The chosen entry changed: the window fills its boxes and computes.
    virtual void comSheet_Click() = 0;
    // The list was filled and has no entry.
    virtual void listLeftEmpty() {}

    // The shared controls, each made where the window wants it in its tab order.
    QComboBox *makeSheetList();
    void makeListOptions(QWidget *parent);
    QLineEdit *makeBox(QWidget *parent, const char *name, const char *text);
    void makeOkExit();
    FlexGrid *makeGrid();
    // A control with its caption above it in row 0 and 1 of `top` (`label` made when not given).
    void addLabelled(QGridLayout *top, int col, const char *caption, QWidget *control, QLabel *label = nullptr);
    // The list, its options, OK and Exit wired; Enter presses OK and Escape Exit.
    void wireShared();

    // Form_Load's shared part: the list filled, the shown sheet chosen when listed, the first
    // columns' widths.
    void openOn(const QString &shownSheet);

    // Reads the chosen entry's Market and PriceDiff (then `extraColumns`) into `q`, and centres the
    // middle box on the market at the step, five levels either side. False when there is no row.
    bool centreOnChosenEntry(QSqlQuery &q, const QString &extraColumns = QString());

    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

    AppContext &m_ctx;
    QComboBox *comSheet = nullptr;
    QRadioButton *optSheetWise = nullptr;
    QRadioButton *optSymbolWise = nullptr;
    QLineEdit *txtMiddle = nullptr;
    QLineEdit *txtUp = nullptr;
    QLineEdit *txtDown = nullptr;
    QLineEdit *txtPriceDiff = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdExit = nullptr;

private:
    const SimulationLayout m_layout;
    FlexGrid *m_grid = nullptr;
    bool m_closing = false;
    bool m_centred = false;
};

} // namespace kav
