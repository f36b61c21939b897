#pragma once

#include "book/busyflag.h"
#include "core/heldfile.h"

#include "import/markers.h"
#include "import/sheetarray.h"

#include <QDate>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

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
class clsFileLoadBSX;
class clsFileLoadBCD;
class clsFileLoadNEQ;
class clsFileLoadMCX;
class clsFileLoadNCO;
class clsFileLoadCME;
class clsFileLoadCBOT;
class DerivativesFileLoad;
class SymbolMaps;
struct TradeFileRecognition;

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

// What a trade load asks of the valuation engines: revalue a sheet, rebuild a sheet's positions
// from its trades, today's positions of the shown sheet.
class ImportValuation {
public:
    virtual ~ImportValuation() = default;
    // Strike rows and summary of one sheet; false, with the reason, when it could not be revalued
    // (its rows then stay as they were).
    virtual bool RefreshFlexGridscommon(const QString &sheet, QString *error = nullptr) = 0;
    // The boxes the revaluations held back while a write was open, once it has ended.
    virtual void showHeldBoxes() = 0;
    virtual void RecalcAvgQty(const QString &sheet, const QString &exchange) = 0;
    virtual void CalcTodayPositions() = 0;
};

// What a trade load asks of the program's windows: the sheet window, the main window, the
// portfolio list and the SPAN run. The program implements every one; a test implements them to
// record what it was asked.
class ImportWindows {
public:
    virtual ~ImportWindows() = default;

    // Sheet window.
    virtual int openSheetWindows() = 0;                          // `frmMDI.Tag`
    virtual void setSheetSelectorEnabled(bool enabled) = 0;      // `frmSheetList.Combo1`
    virtual int FindSheetWindow(const QString &sheet) = 0;       // 1 when shown, else -1
    virtual QString txtSymbol() = 0;                              // the sheet on screen
    virtual void setSheetWindowToday(const QDate &d) = 0;        // `MytxtDateToday` and `txtToday`
    // Sets `boolRefreshMainForm` and `boolRefreshTempSheet`, runs `RefreshFlexGrids`, repaints.
    virtual void refreshSheetWindow() = 0;
    virtual void lblLastTrade(const QString &text) = 0; // shown in red, then repainted
    virtual void FillSheetCombo() = 0;
    virtual void clearHideBalance() = 0; // `boolHideBalance` = False

    // Main window and portfolio list.
    virtual bool tmrOnlinePriceEnabled() = 0;
    virtual void Form1_RefreshFlexGrid() = 0;
    virtual void Form1_mnuOpen_Click() = 0;
    virtual void MDIForm_Resize() = 0;

    // SPAN.
    virtual bool mnuSpanLoadEnabled() = 0;
    virtual QString strLastFilePath() = 0;
    virtual void RunSpanCalculation(const QString &file) = 0;
    virtual void mnuSpanLoad_Click() = 0;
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
    TradeImport(AppContext &ctx, SheetBook &sheets, BookingEngine &booking, ImportValuation &valuation,
                ImportWindows &windows);
    ~TradeImport();
    TradeImport(const TradeImport &) = delete;
    TradeImport &operator=(const TradeImport &) = delete;

    AppContext &ctx() { return m_ctx; }
    SheetBook &sheets() { return m_sheets; }
    BookingEngine &booking() { return m_booking; }
    ImportValuation &valuation() { return m_valuation; }
    ImportWindows &windows() { return m_windows; }
    SpreadBusyFlags &busy() { return m_busy; }
    // Back to the import's own flags (when the shared ones go away).
    void useOwnBusyFlags() { m_busy = {&m_ownMarketBusy, &m_ownSheetDateBusy, &m_ownSymbolDateBusy}; }

    // `SheetArray` and `FillSheetArray`: rebuilt before a load command's first file (notes
    // cleared) and after sheets were created during a load (notes of the other sheets kept).
    // False, with the reason logged and in `error`, when the sheet list cannot be read: a build
    // afresh leaves the index empty, a build during a load leaves it as it was.
    SheetArray &sheetArray() { return m_sheetArray; }
    bool FillSheetArray(SheetArray::Notes notes = SheetArray::Notes::Clear, QString *error = nullptr);
    // The build before a command's first file (and before an unload, a trade deletion or a load
    // from the trade server). When it fails the command stops there: told with the load's error
    // box, nothing read or written, the sheet selector free again. Before it the command waits
    // while another program holds the database (panel 1 names `who`); when it stays held the
    // command stops as well, told "The database is held by another program: " + `notDone`.
    bool FillSheetArrayBeforeCommand(const QString &who = QStringLiteral("Load"),
                                     const QString &notDone = QStringLiteral("nothing loaded"));
    // Set when a file of the command was not loaded because another program held the database:
    // the command loads no further file, and says no word of success. Cleared at its start.
    bool databaseHeld() const { return m_databaseHeld; }
    // The refresh after a command's files (`RefreshAfterTradeLoad`). When the database was held
    // before anything was loaded nothing changed, and only the sheet selector is freed; when it
    // was taken after some files, the refresh waits for it once more. False when the database was
    // held (the command's success is not told).
    bool refreshAfterCommand();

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

    // How much of the file in hand a loader reads: its length when the load began, but only up
    // to its last line end while its last line has none and either the file may still grow (it
    // changed today or within the last minute) or that line holds fewer fields than its layout
    // reads or than the line before it (its terminal may still be writing that line, which a
    // later load takes whole); -1 (all of it) outside a load.
    qint64 readLimit() const { return m_readLimit; }
    // The file in hand held open from the look that set readLimit() to its last read; null
    // outside a load and for another path. Read through it, a load reads the file it measured,
    // also when its terminal renames a rolled file over the path meanwhile.
    const HeldFile *heldFile(const QString &file) const
    {
        return m_heldFile && m_heldFile->path() == file ? m_heldFile.get() : nullptr;
    }
    // Opens `f` read-only on `file`: through the held file when there is one, else by its path.
    // False with the reason.
    bool openTradeFile(QFile &f, const QString &file, QString *error) const;
    // Runs `load` (the loader of `layout` called without the dispatcher) with readLimit() set for
    // `file` as the dispatcher sets it. False, with nothing run, while the file holds no line
    // written whole.
    bool readWrittenLines(const QString &file, TradeFileLayout layout, const std::function<void()> &load);

    // The loader of a layout; layouts without one are refused as not available.
    void setLoader(TradeFileLayout layout, LayoutLoader loader);
    bool hasLoader(TradeFileLayout layout) const { return m_loaders.contains(int(layout)); }

    clsFileLoadNFO &poLoadNFO() { return *m_nfo; }
    clsFileLoadNCD &poLoadNCD() { return *m_ncd; }
    clsFileLoadBSX &poLoadBSX() { return *m_bse->bsx; }
    clsFileLoadBCD &poLoadBCD() { return *m_bse->bcd; }
    clsFileLoadNEQ &poLoadNEQ() { return *m_neq; }
    clsFileLoadMCX &poLoadMCX() { return *m_mcx; }
    clsFileLoadNCO &poLoadNCO() { return *m_nco; }
    clsFileLoadCME &poLoadCME() { return *m_cme; }
    clsFileLoadCBOT &poLoadCBOT() { return *m_cbot; }

    // The calendar (BSE contract codes; the series dates from which the cash-market loads read
    // and whose expiry they propose for new sheets) and the NSE-BSE map the loaders read: the
    // session's once the program hands them over, else the import's own (the holidays and the
    // mapping file of the install root, read on first use, and the series of today's month).
    void useReferenceData(const Calendar &calendar, const SymbolMaps &maps);
    const Calendar &calendar();
    const SymbolMaps &symbolMaps();

    // After the last file of a load command (and after an unload or a trade deletion): market
    // and days from the trades into the sheets, today's positions, SPAN, revaluation of the
    // sheets that got trades, the sheet window.
    void RefreshAfterTradeLoad();
    // After a loader created sheets: the portfolio list, the sheet selector, the layout and the
    // sheet index. False, with the reason, when the sheet index cannot be built.
    bool RefreshAfterNewSheets(QString *error = nullptr);
    // Today's newest loaded trade time in the sheet window's label.
    void ShowLastTrade();

    // True when this very word was said before in this run (and notes it): a load of a file that
    // has not changed, as the online-load timer repeats it every few seconds, says it once.
    bool toldBefore(const QString &word)
    {
        if (m_told.contains(word))
            return true;
        m_told.insert(word);
        return false;
    }
    // The same for a word about a trade file (the held one when a load holds it): said again
    // once the file has changed.
    bool toldBeforeOfFile(const QString &word, const QString &file);

    // The working trade history's index for the loaders' duplicate test, for files made before
    // it existed. Cheap when it is there.
    bool ensureTrackIndex(QString *error = nullptr);

private:
    // The steps of TradeLoadSheetTextALL (dispatcher.cpp).
    bool openForLoad(const QString &file);
    bool holdFile(const QString &file, QString *error);
    bool limitToWrittenLines(const QString &file);
    // A last line without its line end in a file at rest: held back (true) when it is shorter
    // than its layout reads or than the line before it.
    bool holdCutLastLine(const QString &file, TradeFileLayout layout);
    void holdLastLine(const QString &file, qint64 wholeLines);
    // The fields a layout's loader reads of a line (its highest field and one); 0 for the layouts
    // whose header line places their fields.
    int fieldsReadBy(TradeFileLayout layout) const;
    // The files whose last line waits for a later load, in the status panel; with none, a text
    // of earlier ones is taken away.
    void tellWaitingLines();
    void loadForeignFile(const QString &file, const QString &exchangeHint, int loadDate);
    void loadRecognisedFile(const QString &file, const QString &exchangeHint, int loadDate);
    void loadWithMarker(const LayoutLoader &loader, const TradeFileRecognition &rec, const QString &file,
                        int loadDate);
    bool loadInOneTransaction(const LayoutLoader &loader, const QString &file, int loadDate);
    // The steps of RefreshAfterTradeLoad (afterload.cpp).
    void passMarketAndDaysToSheets();
    void refreshSheetWindows();

    void revalue(const QString &sheet);
    void addCashAndCommodityLoaders();
    void addForeignLoaders();

    AppContext &m_ctx;
    SheetBook &m_sheets;
    BookingEngine &m_booking;
    ImportValuation &m_valuation;
    ImportWindows &m_windows;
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
    std::unique_ptr<clsFileLoadCME> m_cme;
    std::unique_ptr<clsFileLoadCBOT> m_cbot;
    struct BSELoaders {
        std::unique_ptr<clsFileLoadBSX> bsx;
        std::unique_ptr<clsFileLoadBCD> bcd;
        std::unique_ptr<DerivativesFileLoad> fo; // TradeLoadSheetTextALLFOBSE
        std::unique_ptr<DerivativesFileLoad> eq; // TradeLoadSheetTextALLEQBSE
    };
    std::unique_ptr<BSELoaders> m_bse;
    void addBSELoaders();
    const Calendar *m_calendar = nullptr;
    const SymbolMaps *m_maps = nullptr;
    std::unique_ptr<Calendar> m_ownCalendar;
    std::unique_ptr<SymbolMaps> m_ownMaps;
    int m_indexCheckedFor = -1;
    qint64 m_readLimit = -1;
    std::unique_ptr<HeldFile> m_heldFile; // the file in hand, while readLimit() holds for it
    qint64 m_unendedLineAt = -1; // where a last line without its line end starts, in a file at rest
    QStringList m_waitingLines; // of the files of the current load command
    QString m_toldWaiting;      // what the status panel was last told of them
    bool m_unloadRunning = false;
    bool m_databaseHeld = false;
    int m_filesKept = 0; // files the command has committed
    QSet<QString> m_told;
};

} // namespace kav
