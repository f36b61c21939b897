/*
 * Builds and wires up the trade import. The constructor makes one loader object per exchange
 * layout and registers a lambda for each TradeFileLayout in m_loaders, keyed by the layout's int
 * value; the dispatcher later runs the lambda for the layout it recognised. The calendar and
 * symbol maps come from the session once useReferenceData is called; until then the import builds
 * its own on first use. A load command calls FillSheetArrayBeforeCommand before its first file and
 * refreshAfterCommand after its last, and the state they share (m_databaseHeld, m_filesKept,
 * m_waitingLines) is reset at the start of each command.
 */
#include "import/tradeimport.h"

#include "core/context.h"
#include "core/databaseheld.h"
#include "import/loaderror.h"
#include "import/fileloadbse.h"
#include "import/fileloadcme.h"
#include "import/fileloadcommodity.h"
#include "import/fileloadncd.h"
#include "import/fileloadneq.h"
#include "import/fileloadnfo.h"
#include "store/calendar.h"
#include "store/schema.h"
#include "store/symbolmaps.h"

namespace kav {

// The lambdas capture `this`; TradeImport cannot be copied, so they never point into a copy. Only
// the NFO and BSX loaders pass on loadDate, and the others ignore it.
TradeImport::TradeImport(AppContext &ctx, SheetBook &sheets, BookingEngine &booking, ImportValuation &valuation,
                         ImportWindows &windows)
    : m_ctx(ctx), m_sheets(sheets), m_booking(booking), m_valuation(valuation), m_windows(windows), m_nfo(std::make_unique<clsFileLoadNFO>(*this)),
      m_ncd(std::make_unique<clsFileLoadNCD>(*this))
{
    setLoader(TradeFileLayout::TradeFileNFO,
              [this](const QString &file, int loadDate) { m_nfo->TradeLoadSheetTextALLFO(file, loadDate); });
    setLoader(TradeFileLayout::TradeFileNCD, [this](const QString &file, int) { m_ncd->TradeLoadSheetTextALLCD(file); });
    addBSELoaders();
    addCashAndCommodityLoaders();
    addForeignLoaders();
}

// CME and CBOT: chosen by the load's exchange hint, never by the file's first line.
void TradeImport::addForeignLoaders()
{
    // CME and CBOT get layouts of their own, but fieldsReadBy returns 0 for both.
    m_cme = std::make_unique<clsFileLoadCME>(*this);
    m_cbot = std::make_unique<clsFileLoadCBOT>(*this);
    setLoader(TradeFileLayout::TradeFileCME, [this](const QString &file, int) { m_cme->TradeLoadSheetTextALLCME(file); });
    setLoader(TradeFileLayout::TradeFileCBOT,
              [this](const QString &file, int) { m_cbot->TradeLoadSheetTextALLCBOT(file); });
}

void TradeImport::addBSELoaders()
{
    m_bse = std::make_unique<BSELoaders>();
    m_bse->bsx = std::make_unique<clsFileLoadBSX>(*this);
    m_bse->bcd = std::make_unique<clsFileLoadBCD>(*this);
    // The BSE FO and EQ loads are the same class and differ only in the rules they are given.
    m_bse->fo = std::make_unique<DerivativesFileLoad>(*this, bseFORules());
    m_bse->eq = std::make_unique<DerivativesFileLoad>(*this, bseEQRules());
    setLoader(TradeFileLayout::TradeFileBSX,
              [this](const QString &file, int loadDate) { m_bse->bsx->TradeLoadSheetTextALLBSX(file, loadDate); });
    setLoader(TradeFileLayout::TradeFileBCD,
              [this](const QString &file, int) { m_bse->bcd->TradeLoadSheetTextALLFO_StreamRead(file); });
    setLoader(TradeFileLayout::TradeFileBSEFO, [this](const QString &file, int) { m_bse->fo->load(file, 0); });
    setLoader(TradeFileLayout::TradeFileBSEEQ, [this](const QString &file, int) { m_bse->eq->load(file, 0); });
}

void TradeImport::useReferenceData(const Calendar &calendar, const SymbolMaps &maps)
{
    m_calendar = &calendar;
    m_maps = &maps;
}

// Until useReferenceData is called, the first call builds a private calendar: holidays, then the
// series expiry for today, then the series dates. Later calls reuse it. Once the session hands
// over its calendar, that one is returned, and the private one stays allocated but unused.
const Calendar &TradeImport::calendar()
{
    if (m_calendar)
        return *m_calendar;
    if (!m_ownCalendar) {
        m_ownCalendar = std::make_unique<Calendar>(m_ctx.clock);
        m_ownCalendar->LoadHolidays(m_ctx);
        m_ownCalendar->setLoginSeriesExpiry(m_ctx.clock.today());
        m_ownCalendar->LoadSeriesDates();
    }
    return *m_ownCalendar;
}

const SymbolMaps &TradeImport::symbolMaps()
{
    if (m_maps)
        return *m_maps;
    // The NSE-BSE mapping is read once, on the first call that finds no session maps.
    if (!m_ownMaps) {
        m_ownMaps = std::make_unique<SymbolMaps>();
        m_ownMaps->LoadNSEBSEMapping(m_ctx);
    }
    return *m_ownMaps;
}

void TradeImport::addCashAndCommodityLoaders()
{
    m_neq = std::make_unique<clsFileLoadNEQ>(*this);
    m_mcx = std::make_unique<clsFileLoadMCX>(*this);
    m_nco = std::make_unique<clsFileLoadNCO>(*this);
    setLoader(TradeFileLayout::TradeFileNEQ, [this](const QString &file, int) { m_neq->TradeLoadSheetTextALLEQ(file); });
    // MCX and MCX Gets share one loader object, so each lambda sets the file type before every
    // load; the flag stays on the object between loads.
    setLoader(TradeFileLayout::TradeFileMCX, [this](const QString &file, int) {
        m_mcx->SetFileTypeAsGets(false);
        m_mcx->TradeLoadSheetTextALLMCX(file);
    });
    setLoader(TradeFileLayout::TradeFileMCXGets, [this](const QString &file, int) {
        m_mcx->SetFileTypeAsGets(true);
        m_mcx->TradeLoadSheetTextALLMCX(file);
    });
    setLoader(TradeFileLayout::TradeFileNCO, [this](const QString &file, int) { m_nco->TradeLoadSheetTextALLNCO(file); });
}

TradeImport::~TradeImport() = default;

// Passing a null loader removes the layout, so hasLoader becomes false for it.
void TradeImport::setLoader(TradeFileLayout layout, LayoutLoader loader)
{
    if (loader)
        m_loaders.insert(int(layout), std::move(loader));
    else
        m_loaders.remove(int(layout));
}

bool TradeImport::FillSheetArray(SheetArray::Notes notes, QString *error)
{
    // The shown sheet stays put while trades are booked; the refresh after the load frees it.
    m_windows.setSheetSelectorEnabled(false);
    QString why;
    if (m_sheetArray.fill(m_ctx.db, notes, &why))
        return true;
    why = QStringLiteral("The sheet index cannot be built, the sheet list cannot be read: ") + why;
    m_ctx.log.LogError(why, QStringLiteral("FillSheetArray"));
    if (error)
        *error = why;
    return false;
}

bool TradeImport::FillSheetArrayBeforeCommand(const QString &who, const QString &notDone)
{
    // The last lines that wait are those of this command's files (a CME file refreshes on its
    // own before the command's refresh).
    m_waitingLines.clear();
    // These are reset first so that databaseHeld() and the file count describe only this command.
    m_databaseHeld = false;
    m_filesKept = 0;
    if (!waitForHeldDatabase(m_ctx, who)) {
        m_databaseHeld = true;
        tellHeldDatabase(m_ctx, who, notDone);
        return false;
    }
    QString why;
    if (FillSheetArray(SheetArray::Notes::Clear, &why))
        return true;
    // Without the index no trade would find its sheet: nothing is loaded rather than every trade
    // passed over.
    const QString procedure = QStringLiteral("FillSheetArray");
    m_ctx.ui.messageBox(trappedErrorText(procedure), MsgButtons::Ok, MsgIcon::Critical, why);
    m_ctx.settings.strProcTrace = QStringLiteral("out_") + procedure;
    m_windows.setSheetSelectorEnabled(true);
    return false;
}

bool TradeImport::refreshAfterCommand()
{
    // What was loaded before the other program took the database is revalued once it lets go;
    // while it holds on nothing can be written.
    if (m_databaseHeld && (m_filesKept == 0 || !waitForHeldDatabase(m_ctx, QStringLiteral("Load")))) {
        m_windows.setSheetSelectorEnabled(true);
        return false;
    }
    RefreshAfterTradeLoad();
    return !m_databaseHeld;
}

bool TradeImport::ensureTrackIndex(QString *error)
{
    // m_indexCheckedFor starts at -1, so the first call always checks. After that the check runs
    // again only when the database generation changes.
    if (m_indexCheckedFor == m_ctx.db.generation())
        return true;
    const TableDef &track = schema::table(QStringLiteral("TempTrack"));
    for (const IndexDef &idx : track.indexes) {
        QStringList cols;
        for (const QString &c : idx.columns)
            cols << schema::quoted(c);
        // Each index becomes, for example, CREATE UNIQUE INDEX IF NOT EXISTS "name" ON "TempTrack"
        // ("a", "b"). IF NOT EXISTS makes a repeated check harmless.
        const QString sql = QStringLiteral("CREATE %1INDEX IF NOT EXISTS %2 ON %3 (%4)")
                                .arg(idx.unique ? QStringLiteral("UNIQUE ") : QString(),
                                     schema::quoted(schema::physicalIndexName(track.name, idx.name)),
                                     schema::quoted(track.name), cols.join(QStringLiteral(", ")));
        // On failure the generation is not recorded, so the next call retries. Indexes created
        // before the failing one stay.
        if (!m_ctx.db.exec(sql, error))
            return false;
    }
    m_indexCheckedFor = m_ctx.db.generation();
    return true;
}

int TradeImport::fieldsReadBy(TradeFileLayout layout) const
{
    using L = TradeFileLayout;
    switch (layout) {
    case L::TradeFileNFO: return m_nfo->fieldsRead();
    case L::TradeFileNCD: return m_ncd->fieldsRead();
    case L::TradeFileNEQ: return m_neq->fieldsRead();
    case L::TradeFileBSX: return m_bse->bsx->fieldsRead();
    case L::TradeFileBCD: return m_bse->bcd->fieldsRead();
    case L::TradeFileBSEFO: return m_bse->fo->fieldsRead();
    case L::TradeFileBSEEQ: return m_bse->eq->fieldsRead();
    // MCX reads its instrument from field 3 and MCX Gets from field 2, so the two differ in how
    // many fields they need; NCO is counted like MCX Gets.
    case L::TradeFileMCX: return CommodityFileLoad::fieldsReadAs(false);
    case L::TradeFileMCXGets:
    case L::TradeFileNCO: return CommodityFileLoad::fieldsReadAs(true);
    case L::TradeFileCME:
    case L::TradeFileCBOT: break;
    }
    return 0;
}

void TradeImport::revalue(const QString &sheet)
{
    m_valuation.RefreshFlexGridscommon(sheet);
}

} // namespace kav
