#pragma once

#include "book/newsheet.h"
#include "book/ui/sheetparameterwindow.h"

#include <QDate>
#include <QSet>

class QComboBox;

namespace kav {

// The "Modify Sheet" window: changes the stored parameters of one working sheet (expiries, load
// date, name, strikes below, the underlying's token, strike step, rate and volatilities). The id,
// the strike rows and the trades stay as they are.
class frmSheetModify : public SheetParameterWindow {
    Q_OBJECT
public:
    frmSheetModify(AppContext &ctx, SheetEditEngines engines, SheetWindowLink &sheetWindow, QWidget *parent = nullptr);

    void cmdOK_Click() override;

private:
    // What the boxes showed when the sheet was chosen or last written; a date not shown is not
    // valid.
    struct Shown {
        QDate expSort, expiry, startDate;
        QString name, up, down, priceDiff, intRate, callIV, putIV;
    };

    // The chosen sheet's row as the boxes show it.
    struct RowTexts {
        QString sheet;
        Shown shown;
        QString middle;
    };

    void Form_Load();
    void comSymbol_Click();
    bool readRow(const QString &sheet, RowTexts *row);
    // Puts the row into the boxes: every box, or only those the user has not changed since
    // they were shown (another window may have written the row meanwhile).
    void showRow(const RowTexts &row, bool onlyUntouched);
    void showRowInUntouchedBoxes();
    Shown shownNow() const;
    // A date box that shows no date asks for one.
    bool checkDates();
    // The boxes the user changed since the sheet was chosen, as a modification of it; false with
    // the reason when the rate box changed to something that is not a number.
    bool changes(SheetModification *m, QString *error) const;

    void changeEvent(QEvent *event) override;

    QComboBox *comSymbol = nullptr;
    QDateEdit *txtExpSort = nullptr;
    Shown m_shown;
    QString m_middle;
    // The boxes the user typed into (or picked a date in) since the row was shown: written by OK
    // whatever they hold, also the value they showed before.
    QSet<const QObject *> m_touched;
    bool m_showing = false;
};

// The sheet window's "&Modify": shows the one window (owned by `owner`).
frmSheetModify *ShowSheetModify(AppContext &ctx, SheetEditEngines engines, SheetWindowLink &sheetWindow,
                                QWidget *owner);

} // namespace kav
