#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kav {

class AppContext;
class BookingEngine;
class SheetWindowLink;

// The "Manual Trade" window: one typed trade of the sheet shown in the sheet window, booked
// through the booking engine; it stays open for the next trade. It names the sheet its boxes
// belong to: when the sheet window moves to another sheet, the window follows it with empty
// boxes, and what was filled in for the sheet before is never booked into the new one.
class frmManual : public QWidget {
    Q_OBJECT
public:
    frmManual(AppContext &ctx, BookingEngine &engine, SheetWindowLink &sheetWindow, QWidget *parent = nullptr);

    // The option buttons as set by code: each runs its own handler.
    void chooseFuture();
    void chooseEquity();
    void chooseCall();
    void choosePut();
    void setQuantity(const QString &text);
    void setPrice(const QString &text);
    void setStrike(const QString &text);
    void focusQuantity();
    // The window names the sheet window's sheet; boxes filled in for another sheet are emptied.
    void followSheetWindow() { followShownSheet(false); }
    QString sheet() const { return m_sheet; }

    void cmdOK_Click();
    void cmdExit_Click();
    bool closing() const { return m_closing; }

    // The "select exchange" question: (prompt) -> the typed text, or nothing when cancelled.
    std::function<std::optional<QString>(const QString &prompt)> inputBox;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void optFuture_Click();
    void txtStrike_LostFocus();
    enum class BookOutcome { Stopped, NothingChosen, Refused, Booked };
    BookOutcome bookTrade();
    bool chooseExchange(const QString &sheet, QString *exchange);
    void refuse(const QString &message, QLineEdit *box);
    // False when the sheet window shows another sheet than the one named: the window then names
    // that one and empties its boxes (telling why when `tell`).
    bool followShownSheet(bool tell);
    void nameSheet(const QString &sheet);

    AppContext &m_ctx;
    BookingEngine &m_engine;
    SheetWindowLink &m_sheetWindow;
    QCheckBox *chkCalcExpense = nullptr;
    QRadioButton *optFuture = nullptr;
    QRadioButton *optEquity = nullptr;
    QRadioButton *optCall = nullptr;
    QRadioButton *optPut = nullptr;
    QLineEdit *txtStrike = nullptr;
    QLineEdit *txtQuantity = nullptr;
    QLineEdit *txtPrice = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdExit = nullptr;
    QLabel *m_panel[2] = {};
    QLabel *lblSheet = nullptr;
    QString m_sheet;
    bool m_closing = false;
};

enum class ManualPrefill { None, Future, Equity, Option };

// The sheet window's "Trade Manual" entries: shows the one window (owned by `owner`) with the
// trade filled in from the sheet window: the future or the equity (minus its units, in lots, at
// the market) or the strike grid's selected row (Call only when no data row is selected).
frmManual *ShowManualTrade(AppContext &ctx, BookingEngine &engine, SheetWindowLink &sheetWindow, QWidget *owner,
                           ManualPrefill prefill = ManualPrefill::None);

} // namespace kav
