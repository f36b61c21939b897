#pragma once

#include "analysis/tradetrack.h"

#include <QColor>
#include <QHash>
#include <QSet>
#include <QString>
#include <QWidget>

#include <optional>

#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kav {

class AppContext;
class FlexGrid;
class TradeImport;

// "Trade Track": the working trade history through a row of filters, the buys and sells of what
// it shows, and the deletion of ticked trades that came from no exchange.
class frmTrack : public QWidget {
    Q_OBJECT
public:
    // `shownSheet`: the sheet on screen, chosen in the sheet filter when the list has it.
    frmTrack(TradeImport &import, const QString &shownSheet, QWidget *parent = nullptr);

    void setColNumbers();
    void ColorFlexGrid();
    void cmdOK_Click();
    void cmdDelete_Click();

    FlexGrid *grid() const { return FlexGridTrack; }
    int ticked() const { return m_ticks; }
    // The panel texts of the window's status bar, 1 to 7.
    QString panel(int i) const;
    bool closing() const { return m_closing; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Form_Load(const QString &shownSheet);
    void applyViewRule();
    void comView_Click();
    void comSelect_Click();
    void comStrike_Click();
    void comDated_Click();
    void chkAll_Click();
    void beforeEdit(int row, int col, bool *cancel);
    void afterEdit(int row, int col);
    // How the rows were written: the strike precision rule, the put colour, whether the font's
    // digits are all one width (text shapes).
    struct RowLook {
        bool fine = false;
        QColor put;
        bool evenDigits = false;
        bool operator==(const RowLook &) const = default;
    };
    bool collectFilter(TrackFilter *f);
    void clearRows();
    std::optional<std::vector<int>> rowsLeftOut(const std::vector<TrackRow> &next) const;
    void showRows(std::vector<TrackRow> next);
    RowLook currentLook() const;
    static void rowTexts(const TrackRow &t, const RowLook &look, QString *cells);
    void writeRows(const RowLook &look);
    void forgetShapes(const QString *cells);
    void showTotals();
    bool rowTickable(int row) const;

    AppContext &m_ctx;
    TradeTrack m_track;
    std::vector<TrackRow> m_rows; // grid row r shows m_rows[r - 1]
    bool m_rowsWritten = false;   // the grid rows hold m_rows' texts, written with m_look
    RowLook m_look;
    std::vector<QHash<QString, int>> m_shapes; // per column: the text shapes shown, and how often

    QComboBox *comView = nullptr;
    QComboBox *comSheet = nullptr;
    QComboBox *comSelect = nullptr;
    QComboBox *comDated = nullptr;
    QDateEdit *txtDate = nullptr;
    QComboBox *comStrike = nullptr;
    QLineEdit *txtStrike = nullptr;
    QComboBox *comTrade = nullptr;
    QCheckBox *chkAll = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdDelete = nullptr;
    QPushButton *cmdExit = nullptr;
    QLabel *lblCount = nullptr;
    QLabel *lblRecords = nullptr;
    QLabel *m_panels[7] = {};
    FlexGrid *FlexGridTrack = nullptr;

    // Column positions, found once from the header texts.
    qint16 colSel = -1, colDated = -1, colF_O = -1, colStrike = -1, colUnits = -1, colTraded = -1, colTradeNo = -1,
           colTradeNum = -1, colTimed = -1, colDatedSort = -1, colUnits_CF = -1, colSheet = -1;
    qint32 m_ticks = 0;
    bool m_closing = false;
    bool m_centred = false;
};

// `Track_Click` (F5): "Load a Sheet First" when no sheet is on screen, else the window.
frmTrack *ShowTrack(TradeImport &import, const QString &shownSheet, QWidget *owner);

} // namespace kav
