#pragma once

#include "book/ui/frmNew.h"

#include <QWidget>

class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;

namespace kav {

// The "Modify Sheet" window: changes the stored parameters of one working sheet (expiries, load
// date, name, strikes below, the underlying's token, strike step, rate and volatilities). The id,
// the strike rows and the trades stay as they are.
class frmSheetModify : public QWidget {
    Q_OBJECT
public:
    frmSheetModify(AppContext &ctx, SheetEditEngines engines, SheetWindowLink &sheetWindow, QWidget *parent = nullptr);

    void cmdOK_Click();
    bool closing() const { return m_closing; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void Form_Load();
    void comSymbol_Click();
    bool checkBoxes();
    bool refuse(const QString &message, QWidget *focus);

    AppContext &m_ctx;
    SheetEditEngines m_engines;
    SheetWindowLink &m_sheetWindow;
    bool m_closing = false;

    QComboBox *comSymbol = nullptr;
    QLineEdit *txtSymbol = nullptr;
    QDateEdit *txtExpSort = nullptr;
    QDateEdit *txtDate = nullptr;
    QDateEdit *txtStartDate = nullptr;
    QLineEdit *txtName = nullptr;
    QLineEdit *txtMiddle = nullptr;
    QLineEdit *txtUp = nullptr;
    QLineEdit *txtDown = nullptr;
    QLineEdit *txtPriceDiff = nullptr;
    QLineEdit *txtIntRate = nullptr;
    QLineEdit *txtCallIV = nullptr;
    QLineEdit *txtPutIV = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdExit = nullptr;
};

// The sheet window's "&Modify": shows the one window (owned by `owner`).
frmSheetModify *ShowSheetModify(AppContext &ctx, SheetEditEngines engines, SheetWindowLink &sheetWindow,
                                QWidget *owner);

} // namespace kav
