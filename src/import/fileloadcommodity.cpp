/*
 * Loads MCX and NSE commodity trade files through the shared derivatives loader, supplying the
 * ODIN or GETS column map and the per-file callbacks it makes. loadFile decides whether quantities
 * are in lots and empties the per-load caches before load runs. Within that load, chooseColumns
 * puts the requested layout in force, acceptFirstRow vets the first data row, quantityFactor
 * scales each trade, and loadEnded reports sheets booked unscaled.
 */
#include "import/fileloadcommodity.h"

#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/shownitems.h"
#include "import/tradeimport.h"
#include "import/tradetime.h"
#include "store/calendar.h"
#include "store/classifiers.h"
#include "store/scriptmaster.h"

namespace kav {

namespace {

// The highest field each terminal's layout reads.
constexpr int kOdinLastIndex = 26;
constexpr int kGetsLastIndex = 23;

// Both commodity exchanges share these rules except for the exchange name and marker pair: MCX
// takes 7 and any other exchange 8.
LoadRules commodityRules(const QString &exchange)
{
    LoadRules r;
    r.exchange = exchange;
    r.traceName = QStringLiteral("TradeLoadSheetTextAll") + exchange;
    r.errorName = QStringLiteral("TradeLoadSheetTextALL") + exchange;
    r.markerPair = exchange == QLatin1String("MCX") ? 7 : 8;
    r.resetExchange = exchange;
    r.variantLayout = false;
    r.creationDateFromExpiry = false;
    r.currentYearOnly = false;
    r.matchByExpSort = false;
    r.holidayExpiryFixes = false;
    r.commodityBaseSymbol = true;
    r.progress = LoadRules::Progress::EveryRow;
    r.showLastTrade = false;
    return r;
}

} // namespace

// The constructor's own layout call raises m_switches, so the count is reset to 0 here;
// mapSwitches then counts only switches made by later loads.
CommodityFileLoad::CommodityFileLoad(TradeImport &owner, LoadRules rules, bool gets)
    : DerivativesFileLoad(owner, std::move(rules)), m_fileTypeGets(gets)
{
    if (gets)
        SetColumnsForGETS();
    else
        SetColumnsForOdin();
    m_switches = 0;
}

// colLastIndex is the highest field placed (26, the order number), and acceptFirstRow measures a
// file's width against it.
void CommodityFileLoad::SetColumnsForOdin()
{
    ColumnMap &m = map();
    m.colTradeNo = 0;
    m.colInstrument = 3;
    m.colSymbol = 4;
    m.colExpiry = 5;
    m.colStrike = 7;
    m.colOptType = 8;
    m.colBuySell = 15;
    m.colQty = 16;
    m.colPrice = 17;
    m.colTime = 24;
    m.colOrdNo = 26;
    m.colLastIndex = kOdinLastIndex;
    m_getsLayout = false;
    ++m_switches;
}

// GETS places the same fields one to three columns earlier than ODIN (time at 21 against 24), with
// the order number at 23 as its highest field.
void CommodityFileLoad::SetColumnsForGETS()
{
    ColumnMap &m = map();
    m.colTradeNo = 0;
    m.colInstrument = 2;
    m.colSymbol = 3;
    m.colExpiry = 4;
    m.colStrike = 5;
    m.colOptType = 6;
    m.colBuySell = 13;
    m.colQty = 14;
    m.colPrice = 15;
    m.colTime = 21;
    m.colOrdNo = 23;
    m.colLastIndex = kGetsLastIndex;
    m_getsLayout = true;
    ++m_switches;
}

// This is a count rather than an index: 27 for ODIN and 24 for GETS.
int CommodityFileLoad::fieldsReadAs(bool gets)
{
    return (gets ? kGetsLastIndex : kOdinLastIndex) + 1;
}

// The per-load state is set before load runs, so quantityFactor and loadEnded see only this file's
// lot sizes and unscaled sheets.
void CommodityFileLoad::loadFile(const QString &file)
{
    m_inLots = quantityInLots(file);
    m_lotSizes.clear();
    m_notCommodity.clear();
    load(file, 0);
}

// The argument is ignored. The map is rebuilt only when the file type set through
// SetFileTypeAsGets differs from the layout in force, so repeated loads of one type keep the map
// unchanged.
void CommodityFileLoad::chooseColumns(int)
{
    if (m_fileTypeGets && !m_getsLayout)
        SetColumnsForGETS();
    else if (!m_fileTypeGets && m_getsLayout)
        SetColumnsForOdin();
}

// The file's width and the types of its first trade, each refused with a box titled with the file.
bool CommodityFileLoad::acceptFirstRow(const FirstDataRow &first)
{
    AppContext &c = ctx();
    const ColumnMap &m = columnMap();
    const QString trace = c.settings.strProcTrace;
    auto refuse = [&](const QString &text) {
        c.ui.messageBox(text, MsgButtons::Ok, MsgIcon::Critical, first.file);
        return false;
    };
    // The first row must report at least 26 in first.u with ODIN, or 23 with GETS.
    if (first.u < m.colLastIndex)
        return refuse(QStringLiteral("No of Column expected=%1 cols in file=%2\r\n%3")
                          .arg(m.colLastIndex)
                          .arg(first.u)
                          .arg(trace));
    struct Check {
        const char *name;
        int col;
        bool withTrace;
    };
    // The columns are checked in this order and the check stops at the first failure; only the
    // trade, order and buy/sell messages append the process trace.
    const Check numeric[] = {{"TradeNo", m.colTradeNo, true},
                             {"OrderNo", m.colOrdNo, true},
                             {"BuySell", m.colBuySell, true},
                             {"Price", m.colPrice, false},
                             {"Qty", m.colQty, false}};
    for (const Check &k : numeric) {
        const QString v = fieldOf(first, k.col);
        if (!isDecimalText(QStringView(v)))
            return refuse(QStringLiteral("%1 Column=%2 data=%3 Numeric expected").arg(QLatin1String(k.name)).arg(k.col).arg(v)
                          + (k.withTrace ? QStringLiteral("\r\n") + trace : QString()));
    }
    const QString time = fieldOf(first, m.colTime);
    if (!tradeTimeSeconds(time))
        return refuse(QStringLiteral("Date Column=%1 data=%2 Date expected").arg(m.colTime).arg(time));
    const QString symbol = fieldOf(first, m.colSymbol);
    if (isDecimalText(QStringView(symbol)))
        return refuse(QStringLiteral("Symbol Column=%1 data=%2 Alpha expected").arg(m.colSymbol).arg(symbol));
    return true;
}

double CommodityFileLoad::quantityFactor(const QString &sheet, const QString &symbolAsWritten)
{
    int lot = 1;
    // Lot sizes are cached per symbol as written, so the script master is queried once per symbol
    // per file, and a symbol without a row caches 1. For example, LotSize 10 gives a factor of 10
    // for a commodity sheet.
    if (m_inLots) {
        auto it = m_lotSizes.constFind(symbolAsWritten);
        if (it == m_lotSizes.cend()) {
            QString error;
            const auto row = findScriptMaster(ctx().db, symbolAsWritten, &error);
            if (!error.isEmpty())
                trapError(error);
            it = m_lotSizes.insert(symbolAsWritten, row ? row->LotSize : 1);
        }
        lot = *it;
    }
    // A sheet that is not a commodity symbol gets a factor of 1 even when a lot size was found.
    if (IsCommoditySymbol(sheet))
        return lot;
    // Booked as written; the user hears of it once per file.
    if (!m_notCommodity.contains(sheet))
        m_notCommodity << sheet;
    return 1;
}

void CommodityFileLoad::loadEnded()
{
    if (!m_notCommodity.isEmpty()) {
        const QStringList shown = shownItems(m_notCommodity);
        // When shownItems shortens the list for the box, every sheet is logged with the time and
        // errorName, so none goes unrecorded.
        if (shown.size() < m_notCommodity.size()) {
            for (const QString &sheet : std::as_const(m_notCommodity))
                ctx().log.Log(QStringLiteral("%1 : %2 : Symbol is Not in MCX Symbol List %3")
                                  .arg(generalDate(ctx().clock.now()), rules().errorName, sheet));
        }
        ctx().ui.messageBox(QStringLiteral("Symbol is Not in MCX Symbol List ") + shown.join(QStringLiteral(", ")));
    }
    m_notCommodity.clear();
}

clsFileLoadMCX::clsFileLoadMCX(TradeImport &owner) : CommodityFileLoad(owner, commodityRules(QStringLiteral("MCX")), false)
{
}

// The "odin" test matches anywhere in the path and ignores case: with the GETS type set, a file
// under a folder named ODIN counts in lots and one under GETS does not.
bool clsFileLoadMCX::quantityInLots(const QString &file) const
{
    // A GETS terminal writes units, unless the file comes from an ODIN folder.
    return !boolFileTypeGets() || file.contains(QLatin1String("odin"), Qt::CaseInsensitive);
}

// NCO uses the GETS file type, and its quantityInLots always returns true, so a commodity sheet's
// quantities are always multiplied by the lot size.
clsFileLoadNCO::clsFileLoadNCO(TradeImport &owner) : CommodityFileLoad(owner, commodityRules(QStringLiteral("NCO")), true)
{
}

} // namespace kav
