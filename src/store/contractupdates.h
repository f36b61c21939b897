#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace kav {

class AppContext;

// Refreshes the local reference data from the exchange's files: lot sizes from the contract file
// (followed by the contract-table reload), settlement prices from the futures-and-options
// bhavcopy, equity closing prices from the cash-market bhavcopy and exposure margins per symbol.
// Each update is one transaction: a file that fails midway changes nothing. Failures are shown to
// the user and logged; the functions return whether the update went through. Lines end with CR LF,
// LF or a lone CR. A line with fewer fields than the file's header, or a last line the file ends
// inside, is cut short: the bhavcopy and exposure updates pass it over and say so, the contract
// update refuses the file.

// The status panels of the window that runs an update, numbered from 1.
using StatusPanels = std::function<void(int panel, const QString &text)>;

// The sheet window's list of sheets, as the cash-market update walks it to revalue every sheet.
// The sheet window provides it; without it no sheet is revalued.
struct SheetListHook {
    std::function<int()> listCount;                // sheets in the list
    std::function<int()> listIndex;                // the selected one, -1 for none
    std::function<void(int index)> selectAndRefresh; // select it, set both refresh flags, refresh it
};

// Lot sizes of the futures symbols of the contract file at `path` ("|"-separated, a header line),
// then the reload of the contract table from contract.txt in the install root. A file without a
// contract line is refused. The message of success counts what was read.
bool ContractUpdate(AppContext &ctx, const QString &path, const StatusPanels &panels);

// Settlement prices of the futures-and-options bhavcopy into the working strike rows of the
// symbols that have a working sheet. No sheet is revalued. A file that sets no price (not a
// bhavcopy, or none of its lines is of a working row) says so and returns false.
bool BhavcopyFOUpdate(AppContext &ctx, const QString &path, const StatusPanels &panels);

// Closing prices of the cash-market bhavcopy (GetSettlementPriceCM), then every listed sheet
// revalued through the sheet window. A file without an equity closing price says so, revalues
// nothing and returns false.
bool BhavcopyCMUpdate(AppContext &ctx, const QString &path, const StatusPanels &panels,
                      const SheetListHook *sheetList);

// Equity closing prices into ScriptMaster (new symbols added) and the working equity rows. Returns
// 0 without reading for a currency pair, else -999; a failure is returned in `error` (nothing
// changes then); `applied` counts the closing prices taken; `passedOver` gets the lines cut short
// (fewer fields than the header, or the file ending inside them), from which nothing is taken.
// Only `file` and `symbol` are looked at.
double GetSettlementPriceCM(AppContext &ctx, const QString &file, const QString &instrument, const QString &symbol,
                            const QString &expiry, const QString &strike, const QString &optionType,
                            const StatusPanels &panels, QString *error = nullptr, int *applied = nullptr,
                            QStringList *passedOver = nullptr);

// Walks the sheet window's list, revaluing each sheet, then selects and revalues the one that was
// selected before; panel 2 of the main window counts.
void RefreshListedSheets(AppContext &ctx, const SheetListHook *sheetList);

// The exposure-margin file the user chose ("Symbol" and "Total applicable exposure margin%"
// columns, else the first two): ExpMargin per symbol, new symbols added. The message counts what
// was applied; a file that applies nothing says so and returns false.
bool LoadExposureMarginFile(AppContext &ctx, const QString &chosenPath);

// The file name the exposure-margin dialog proposes: today as yyyyMMdd, ".csv".
QString exposureMarginFileName(const AppContext &ctx);

} // namespace kav
