#pragma once

#include "book/busyflag.h"

#include "import/markers.h"
#include "import/sheetarray.h"

#include <QDate>
#include <QHash>
#include <QString>

#include <array>
#include <functional>
#include <memory>

namespace kav {

class AppContext;
class BookingEngine;
class Calendar;
class SheetBook;
class clsFileLoadNFO;
class clsFileLoadNCD;
class clsFileLoadNEQ;
class clsFileLoadMCX;
class clsFileLoadNCO;

// The layouts of the trading terminals' trade files.
enum class TradeFileLayout {
    TradeFileNFO,
    TradeFileNEQ,
    TradeFileNCD,
    TradeFileBSX,
    TradeFileBSEEQ,
    TradeFileBSEFO,
    TradeFileBCD,
    TradeFileMCX,     // instrument in field 3
    TradeFileMCXGets, // instrument in field 2
    TradeFileNCO,
    TradeFileCME,
    TradeFileCBOT,
};

// The loader of one layout: (trade file, load date as yyyyMMdd or 0).
using LayoutLoader = std::function<void(const QString &file, int loadDate)>;

// What the trade loads ask of the windows and of the revaluation. Each is optional: one that is
// not set does nothing (and a question answers "no").
struct ImportHooks {
    // Revalues one sheet: strike rows and summary.
    std::function<void(const QString &sheet)> RefreshFlexGridscommon;

    // Sheet window.
    std::function<void(bool enabled)> setSheetSelectorEnabled; // `frmSheetList.Combo1`
    std::function<int()> openSheetWindows;                     // `frmMDI.Tag`
    std::function<int(const QString &sheet)> FindSheetWindow;  // 1 when shown, else -1
    std::function<QString()> txtSymbol;                        // the sheet on screen
    std::function<void(const QDate &d)> setSheetWindowToday;   // `MytxtDateToday` and `txtToday`
    // Sets `boolRefreshMainForm` and `boolRefreshTempSheet`, runs `RefreshFlexGrids`, repaints.
    std::function<void()> refreshSheetWindow;
    std::function<void(const QString &text)> lblLastTrade; // shown in red, then repainted
    std::function<void(const QString &sheet, const QString &exchange)> RecalcAvgQty;

    // Main window, portfolio list, live prices, SPAN.
    std::function<bool()> tmrOnlinePriceEnabled;
    std::function<void()> CalcTodayPositions;
    std::function<bool()> mnuSpanLoadEnabled;
    std::function<QString()> strLastFilePath;
    std::function<void(const QString &file)> RunSpanCalculation;
    std::function<void()> mnuSpanLoad_Click;
    std::function<void()> Form1_RefreshFlexGrid;
    std::function<void()> clearHideBalance; // `boolHideBalance` = False
    std::function<void()> FillSheetCombo;
    std::function<void()> Form1_mnuOpen_Click;
    std::function<void()> MDIForm_Resize;
};

// Set while a market price or a day count is spread over several sheets, so that the spreading
// does not start again from inside itself.
// The re-entry flags of the passing-on of market and days: the program points them at the same
// flags the sheet window's boxes and the day decrement use, so the two never run into each other.
struct SpreadBusyFlags {
    BusyFlag *boolSymbolMarketBusy = nullptr;
    BusyFlag *boolSheetDateBusy = nullptr;
    BusyFlag *boolSymbolDateBusy = nullptr;
};

// The trade-file import of the running program: the sheet index, the loaded-file markers in
// memory, the exchange code of the current load, the loaders of each layout and the refresh
// after a load. The main window owns one for the whole run, so the loaders' column maps carry
// over from one load to the next.
class TradeImport {
public:
    TradeImport(AppContext &ctx, SheetBook &sheets, BookingEngine &booking);
    ~TradeImport();
    TradeImport(const TradeImport &) = delete;
    TradeImport &operator=(const TradeImport &) = delete;

    AppContext &ctx() { return m_ctx; }
    SheetBook &sheets() { return m_sheets; }
    BookingEngine &booking() { return m_booking; }
    ImportHooks &hooks() { return m_hooks; }
    SpreadBusyFlags &busy() { return m_busy; }
    // Back to the import's own flags (when the shared ones go away).
    void useOwnBusyFlags() { m_busy = {&m_ownMarketBusy, &m_ownSheetDateBusy, &m_ownSymbolDateBusy}; }

    // `SheetArray` and `FillSheetArray`: rebuilt before a load command's first file (notes
    // cleared) and after sheets were created during a load (notes of the other sheets kept).
    SheetArray &sheetArray() { return m_sheetArray; }
    void FillSheetArray(SheetArray::Notes notes = SheetArray::Notes::Clear);

    // The in-memory marker pair 1 to 8 (FO, EQ, CD, BSX, BSEFO, BCD, MCX, NCO).
    LoadedFileMarker &markerPair(int pair) { return m_pairs[size_t(pair)]; }

    // `strCurrentExchange`: the exchange code every booking of the current load carries.
    QString strCurrentExchange() const { return m_exchange; }
    void setCurrentExchange(const QString &code) { m_exchange = code; }

    // The one load guard of the program: every load command, timed load and unload runs under it,
    // so that a key or a timer tick never starts a load inside a running one. Hold a
    // `BusyGuard(loadBusy())` and give up when it is not acquired.
    BusyFlag &loadBusy() { return m_loadBusy; }
    bool loadRunning() const { return m_loadBusy.isSet(); }

    // `boolUnloadRunning`: set by the unload while it runs.
    bool boolUnloadRunning() const { return m_unloadRunning; }
    void setUnloadRunning(bool running) { m_unloadRunning = running; }

    // The single entry of every trade-file load: recognises the layout from the first data line
    // and runs its loader between the read and the write of the file's loaded-file marker, the
    // whole file in one transaction. `exchangeHint` "CME" or "CBOT" chooses those loaders;
    // `loadDate` (yyyyMMdd or 0) is the oldest trade date booked.
    void TradeLoadSheetTextALL(const QString &file, const QString &exchangeHint, int loadDate);

    // The loader of a layout; layouts without one are refused as not available.
    void setLoader(TradeFileLayout layout, LayoutLoader loader);
    bool hasLoader(TradeFileLayout layout) const { return m_loaders.contains(int(layout)); }

    clsFileLoadNFO &poLoadNFO() { return *m_nfo; }
    clsFileLoadNCD &poLoadNCD() { return *m_ncd; }
    clsFileLoadNEQ &poLoadNEQ() { return *m_neq; }
    clsFileLoadMCX &poLoadMCX() { return *m_mcx; }
    clsFileLoadNCO &poLoadNCO() { return *m_nco; }

    // The series dates of the run (the cash-market loads read only trades from the series start
    // and propose its expiry for new sheets); a cash-market load without them is an error.
    void setCalendar(const Calendar *calendar) { m_calendar = calendar; }
    const Calendar *calendar() const { return m_calendar; }

    // After the last file of a load command (and after an unload or a trade deletion): market
    // and days from the trades into the sheets, today's positions, SPAN, revaluation of the
    // sheets that got trades, the sheet window.
    void RefreshAfterTradeLoad();
    // After a loader created sheets: the portfolio list, the sheet selector, the layout and the
    // sheet index.
    void RefreshAfterNewSheets();
    // Today's newest loaded trade time in the sheet window's label.
    void ShowLastTrade();

    // The working trade history's index for the loaders' duplicate test, for files made before
    // it existed. Cheap when it is there.
    bool ensureTrackIndex(QString *error = nullptr);

private:
    void revalue(const QString &sheet);
    void addCashAndCommodityLoaders();

    AppContext &m_ctx;
    SheetBook &m_sheets;
    BookingEngine &m_booking;
    ImportHooks m_hooks;
    BusyFlag m_loadBusy;
    BusyFlag m_ownMarketBusy, m_ownSheetDateBusy, m_ownSymbolDateBusy;
    SpreadBusyFlags m_busy{&m_ownMarketBusy, &m_ownSheetDateBusy, &m_ownSymbolDateBusy};
    SheetArray m_sheetArray;
    std::array<LoadedFileMarker, 9> m_pairs{};
    QString m_exchange;
    QHash<int, LayoutLoader> m_loaders;
    std::unique_ptr<clsFileLoadNFO> m_nfo;
    std::unique_ptr<clsFileLoadNCD> m_ncd;
    std::unique_ptr<clsFileLoadNEQ> m_neq;
    std::unique_ptr<clsFileLoadMCX> m_mcx;
    std::unique_ptr<clsFileLoadNCO> m_nco;
    const Calendar *m_calendar = nullptr;
    int m_indexCheckedFor = -1;
    bool m_unloadRunning = false;
};

} // namespace kav
