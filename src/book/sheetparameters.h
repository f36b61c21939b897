#pragma once

#include "book/busyflag.h"

#include <QDate>
#include <QString>
#include <QVariant>

namespace kav {

class AppContext;
class DayDecrement;
class PositionRebuild;
class ShownSheetValuation;
struct NumberRange;
struct Settings;

// The parameter boxes of the sheet window.
enum class ParameterBox { Days, Market, CallIV, PutIV, IR, Reduce, Token };

// Commits the sheet window's parameter boxes: the typed text is cleaned and checked, stored in
// the shown sheet's row, passed on to other sheets under the common-value settings, and the shown
// sheet and every other sheet that changed are revalued. Each commit reads its box's text from
// the window's state and leaves there what the boxes show afterwards.
class SheetParameterCommits {
public:
    SheetParameterCommits(ShownSheetValuation &valuation, PositionRebuild &rebuild, DayDecrement &days);

    // The re-entry guards of the passing-on loops: `boolSheetDateBusy` (the day decrement's),
    // `boolSymbolMarketBusy`, `boolSheetIRBusy` and `boolSymbolIRBusy`.
    BusyFlag &sheetDateBusy();
    BusyFlag &symbolMarketBusy() { return m_symbolMarketBusy; }
    BusyFlag &sheetIRBusy() { return m_sheetIRBusy; }
    BusyFlag &symbolIRBusy() { return m_symbolIRBusy; }

    void txtDays_LostFocus();
    void txtMarket_LostFocus();
    void txtCallIV_LostFocus();
    void txtPutIV_LostFocus();
    void txtIR_LostFocus();
    void txtReduce_LostFocus();
    void txtLotSize_LostFocus();
    void commit(ParameterBox box);

    // The Common IV switch: stores [CommonIV], rewrites the settings file and revalues.
    void chkCommonIv_Click(bool checked);
    // Leaving the sheet list with [DayRefresh] = 1: the days go back to the calendar days.
    void Combo1_LostFocus();
    // The answer of the "Days Reduce" input box (empty when cancelled).
    void DaysReduceAnswer(const QString &answer);

    // What a letter key puts back into a box: its last accepted value.
    QString lastAcceptedText(ParameterBox box) const;

private:
    struct SheetFacts {
        bool found = false;
        QDate expiry;
        int expSort = 0;
        QString symbol;
        double market = 0; // as the row stands now (a live price or a load may have moved it)
        double callIV = 0, putIV = 0;
        int intRate = 0;
    };
    SheetFacts facts() const;
    bool mainLoaded() const;
    // The Days commit; false when the box refused its number.
    bool commitDays();
    // The reduction set and the days it gives committed; a reduction whose days the Days box
    // refuses is not kept.
    void reduceDays(double reduce, const QString &label);
    // A typed number outside the box's range: the box shows its last accepted value again and
    // the refusal is shown. False when the value is in range.
    bool refuseOutside(ParameterBox box, double value, const NumberRange &range, const QString &label);
    // A text whose cleaning would change the number typed: refused the same way. False when the
    // cleaning only drops the number's sign and blanks.
    bool refuseChangedByCleaning(ParameterBox box, const QString &label, bool keepMinus = false);
    QString &boxTextOf(ParameterBox box);
    void setFlags();
    void revalueShown();
    bool store(const QString &sheet, const char *column, double value, QString *error = nullptr);
    void commitVolatility(bool call);
    // Stores `column` = the value of each row that takes part and revalues those sheets, with the
    // sheet tabs and list disabled and "n/count" in status panel 2 for every row visited.
    struct PassRow {
        QString sheet;
        bool takesPart = true;
        QVariant value;
    };
    // The status text the pass ends with.
    QString passOn(const QList<PassRow> &rows, const char *column, const QString &tag);

    ShownSheetValuation &m_valuation;
    AppContext &m_ctx;
    PositionRebuild &m_rebuild;
    DayDecrement &m_days;
    BusyFlag m_symbolMarketBusy, m_sheetIRBusy, m_symbolIRBusy;
};

// The tip of the Common IV switch.
QString CommonIVStatusTip(const Settings &s);

} // namespace kav
