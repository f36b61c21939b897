#pragma once

#include "book/busyflag.h"
#include "book/revaluation.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <utility>

namespace kav {

class AppContext;
class Database;
class SheetRevaluation;

// What the two editable grids do with a typed value, without the grids: the strike grid of the
// sheet window (a strike row's volatility, its un-hedged switch and quantity, its live-price
// switch) and the portfolio list (a sheet's days, market, rate and, under Common IV, its
// volatilities).

// The typed text with every blank, "+" and "-" taken out, trimmed.
QString CleanGridEdit(const QString &text);

// The strike grid lets the user type into IV (while each strike keeps its own volatility) and
// switch UnH and LIV; `header` in any case.
bool StrikeGridEditAllowed(const QString &header, int intCommonIV);

// The units of a strike bought and sold in the sheet's trades: `max` sums the trades with
// Units > 0 of that strike whose F_O begins with the kind's first letter, `min` those below 0.
struct UnhedgeLimits {
    long long max = 0;
    long long min = 0;
};
bool ReadUnhedgeLimits(Database &db, const QString &sheet, double strike, const QString &kind, UnhedgeLimits *out,
                       QString *error = nullptr);

// The "Quantity To Keep UnHedge" prompt.
QString UnhedgePrompt(const QString &unitsShown, const UnhedgeLimits &limits);

// The quantity kept un-hedged from the answer: a number made whole and held within the limits
// (at least max counts as max, at most min as min); anything else 0.
long long UnhedgeQuantity(const QString &answer, const UnhedgeLimits &limits);

// Writes columns of one strike row of TempSheets. A value is written as its column stores it;
// `fromColumn` pairs copy another column of the row ("Price" = "LTP").
struct StrikeRowKey {
    QString sheet;
    double strike = 0;
    QString kind;
};
bool StoreStrikeEdit(AppContext &ctx, const StrikeRowKey &key, const QList<std::pair<QString, QVariant>> &values,
                     const QList<std::pair<QString, QString>> &fromColumn = {}, QString *error = nullptr);

// The sheet window as the portfolio list's edits reach it.
class SheetWindowRefresh {
public:
    virtual ~SheetWindowRefresh() = default;
    // Both refresh flags of the sheet window on.
    virtual void setRefreshFlags() = 0;
    // `frmSheetList.RefreshFlexGrids`.
    virtual void RefreshFlexGrids() = 0;
    // The valuation date ("dd/MM/yyyy") and date and time the sheet window shows instead of today.
    virtual void setValuationDate(const QString &date, const QString &dateTime) = 0;
};

// The re-entry flags of the passing-on loops: `boolSheetDateBusy`, `boolSymbolDateBusy` and
// `boolSymbolMarketBusy`.
struct PassOnBusyFlags {
    BusyFlag *sheetDate = nullptr;
    BusyFlag *symbolDate = nullptr;
    BusyFlag *symbolMarket = nullptr;
};

// The after-edit of the portfolio list: the value is stored in the sheet's row, passed on to
// other sheets under the common-value settings, and the sheets that changed are revalued.
class PortfolioListEdits {
public:
    PortfolioListEdits(AppContext &ctx, SheetRevaluation &revaluation);

    void setSheetWindow(SheetWindowRefresh *window) { m_window = window; }
    // The program's flags, shared with the sheet window's boxes, the day decrement and the loads;
    // asked at every edit, since their owners come and go. Unset: flags of the edits' own.
    std::function<PassOnBusyFlags()> busyFlags;

    // Applies a typed `text` under column `header` of the row of `sheet` (its Expiry cell
    // `expiry`, "" to read it from the table). Returns what the cell shows afterwards: the
    // remembered text when the typed one is no number or a value the column refuses (which is
    // said and changes nothing), else the cleaned value (500000 for a market above it).
    // `*applied` says whether a value was taken. Errors are logged "FORM1LOAD".
    QString AfterEdit(const QString &sheet, const QString &expiry, const QString &header, const QString &text,
                      const QString &remembered, bool *applied = nullptr);

private:
    struct SheetRow {
        QString symbol;
        QString expiry;
    };
    bool readSheet(const QString &sheet, SheetRow *row, QString *error);
    bool store(const QString &sheet, const QString &column, const QVariant &value, QString *error);
    // Stores the column in each sheet and revalues it, in one pass; returns the sheets revalued.
    // What the pass came to is added to `outcome`.
    QStringList storeAndRevalue(const QStringList &sheets, const QString &column, const QList<QVariant> &values,
                                SheetPassResult *outcome = nullptr);
    QStringList symbolSheets(const QString &symbol, QString *error);
    bool revalue(const QString &sheet);
    void editDays(const QString &sheet, const QString &expiry, const SheetRow &row, double days);
    // Why a value cannot be taken under this column ("" when it can): the sheet-list column
    // refuses it, or a days value would put the valuation date outside the calendar.
    QString refusal(const QString &header, double value, const QString &expiry, const QString &sheet) const;
    void setFlags();
    void refreshSheetWindow();

    AppContext &m_ctx;
    SheetRevaluation &m_revaluation;
    PassOnBusyFlags flags();
    BusyFlag m_ownSheetDate, m_ownSymbolDate, m_ownSymbolMarket;
    SheetWindowRefresh *m_window = nullptr;
};

} // namespace kav
