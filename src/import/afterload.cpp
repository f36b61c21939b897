#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/rounding.h"
#include "import/loadturns.h"
#include "import/tradeimport.h"
#include "store/classifiers.h"
#include "store/schema.h"

#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <vector>
#include <optional>

namespace kav {

namespace {

// Sheets waiting for their revaluation, each once, in the order they were first named.
class RevalueQueue {
public:
    void add(const QString &sheet)
    {
        if (!m_seen.contains(sheet)) {
            m_seen.insert(sheet);
            m_sheets.push_back(sheet);
        }
    }
    const std::vector<QString> &sheets() const { return m_sheets; }

private:
    QSet<QString> m_seen;
    std::vector<QString> m_sheets;
};

struct SheetRow {
    QString sheet;
    QDate expiry;
};

// Passes the market and days the loads noted on to the sheets, in one transaction, and as the
// settings ask to the symbol's other sheets or to every sheet. A sheet that a spread touches is
// revalued once, after all the writes, however many spreads reached it.
class SheetNotesPass {
public:
    SheetNotesPass(AppContext &ctx, SheetArray &index, ImportWindows &windows, const SpreadBusyFlags &busy)
        : m_ctx(ctx), m_set(ctx.settings), m_index(index), m_windows(windows), m_busy(busy), m_tx(ctx.db),
          m_setMarket(ctx.db.sql()), m_setDays(ctx.db.sql())
    {
        m_setMarket.prepare(QStringLiteral("UPDATE TempSheetList SET Market = ? WHERE Sheet = ?"));
        m_setDays.prepare(QStringLiteral("UPDATE TempSheetList SET Days = ? WHERE Sheet = ?"));
    }

    void passMarket(const SheetArrayRecord &rec);
    void passDays(const SheetArrayRecord &rec);
    void commit()
    {
        if (!m_tx.commit())
            m_ctx.log.LogError(m_tx.error(), QStringLiteral("RefreshAfterTradeLoad"));
    }
    // The sheets to revalue, each once, in the order they were first reached.
    const std::vector<QString> &reached() const { return m_queue.sheets(); }
    // Frees the spreading flags; whether any spread ran.
    bool endSpreading()
    {
        const bool spreadAny = m_marketBusy || m_sheetDateBusy || m_symbolDateBusy;
        m_marketBusy.reset();
        m_sheetDateBusy.reset();
        m_symbolDateBusy.reset();
        return spreadAny;
    }

private:
    // Held from the first sheet that passes a value on until every revaluation is done.
    static bool take(std::optional<BusyGuard> &guard, BusyFlag &flag)
    {
        if (guard)
            return true;
        guard.emplace(flag);
        if (guard->acquired())
            return true;
        guard.reset();
        return false;
    }
    void reach(const QString &sheet)
    {
        m_queue.add(sheet);
        const int at = m_index.indexOfSheet(sheet);
        if (at >= 0)
            m_index[at].TradesAdded = false;
    }
    bool sheetsOf(const QString *symbol, std::vector<SheetRow> *out);
    QDate tradeDayOf(const QString &sheet);
    void spreadDays(const QString *symbol, const QDate &tradeDay);
    void write(QSqlQuery &q, const QVariant &v, const QString &sheet)
    {
        q.bindValue(0, v);
        q.bindValue(1, sheet);
        if (!q.exec())
            fail(q);
    }
    void fail(const QSqlQuery &q) { m_ctx.log.LogError(q.lastError().text(), QStringLiteral("RefreshAfterTradeLoad")); }

    AppContext &m_ctx;
    const Settings &m_set;
    SheetArray &m_index;
    ImportWindows &m_windows;
    const SpreadBusyFlags &m_busy;
    RevalueQueue m_queue;
    std::optional<BusyGuard> m_marketBusy, m_sheetDateBusy, m_symbolDateBusy;
    Transaction m_tx;
    QSqlQuery m_setMarket, m_setDays;
};

// The sheet's market, and the symbol's other sheets' when they share one.
void SheetNotesPass::passMarket(const SheetArrayRecord &rec)
{
    write(m_setMarket, roundHalfEven(rec.Market, 4), rec.Sheet);
    if (m_set.intForSymbolCommonMarket != 1 || !take(m_marketBusy, *m_busy.boolSymbolMarketBusy))
        return;
    // Currency and interest-rate prices carry four decimals.
    const int decimals = IsCurrencySymbol(rec.Symbol) || IsInterestRateSymbol(rec.Symbol) ? 4 : 2;
    const double market = roundHalfEven(rec.Market, decimals);
    std::vector<SheetRow> rows;
    if (!sheetsOf(&rec.Symbol, &rows))
        return;
    for (const SheetRow &s : rows) {
        write(m_setMarket, market, s.sheet);
        reach(s.sheet);
    }
}

// The sheet's days; its trade day goes to the sheet window showing it, and to every sheet or the
// symbol's sheets when they share one date.
void SheetNotesPass::passDays(const SheetArrayRecord &rec)
{
    write(m_setDays, rec.Days, rec.Sheet);
    const QDate tradeDay = tradeDayOf(rec.Sheet);
    if (!tradeDay.isValid())
        return;
    if (m_windows.FindSheetWindow(rec.Sheet) == 1)
        m_windows.setSheetWindowToday(tradeDay);
    if (m_set.intForSheetCommonDate == 1 && take(m_sheetDateBusy, *m_busy.boolSheetDateBusy))
        spreadDays(nullptr, tradeDay);
    else if (m_set.intForSymbolCommonDate == 1 && take(m_symbolDateBusy, *m_busy.boolSymbolDateBusy))
        spreadDays(&rec.Symbol, tradeDay);
}

// The sheets of a symbol (every sheet without one) in the order of their expiry.
bool SheetNotesPass::sheetsOf(const QString *symbol, std::vector<SheetRow> *out)
{
    QSqlQuery q(m_ctx.db.sql());
    q.setForwardOnly(true);
    if (symbol) {
        q.prepare(QStringLiteral("SELECT Sheet, Expiry FROM TempSheetList WHERE Symbol = ? ORDER BY ExpSort, rowid"));
        q.addBindValue(*symbol);
    } else {
        q.prepare(QStringLiteral("SELECT Sheet, Expiry FROM TempSheetList ORDER BY ExpSort, rowid"));
    }
    if (!q.exec()) {
        fail(q);
        return false;
    }
    while (q.next())
        out->push_back({q.value(0).toString(), parseShortDate(q.value(1).toString())});
    return true;
}

// The trade day the sheet's stored expiry and days give.
QDate SheetNotesPass::tradeDayOf(const QString &sheet)
{
    QSqlQuery back(m_ctx.db.sql());
    back.prepare(QStringLiteral("SELECT Expiry, Days FROM TempSheetList WHERE Sheet = ?"));
    back.addBindValue(sheet);
    if (!back.exec()) {
        fail(back);
        return {};
    }
    if (!back.next())
        return {};
    return parseShortDate(back.value(0).toString()).addDays(-qint64(roundHalfEven(back.value(1).toDouble())));
}

void SheetNotesPass::spreadDays(const QString *symbol, const QDate &tradeDay)
{
    std::vector<SheetRow> rows;
    if (!sheetsOf(symbol, &rows))
        return;
    for (const SheetRow &s : rows) {
        const qint64 days = s.expiry.isValid() ? std::max<qint64>(0, tradeDay.daysTo(s.expiry)) : 0;
        write(m_setDays, days, s.sheet);
        reach(s.sheet);
    }
}

} // namespace

void TradeImport::RefreshAfterTradeLoad()
{
    const Settings &set = m_ctx.settings;
    if (!m_unloadRunning && (set.intGetLTPFromTrdFile != 0 || set.intGetDaysFromTrdFile != 0))
        passMarketAndDaysToSheets();
    if (set.intCalcTodayPL == 1)
        m_valuation.CalcTodayPositions();
    if (m_windows.openSheetWindows() > 0)
        refreshSheetWindows();
    m_windows.setSheetSelectorEnabled(true);
    // Said again last, where the load command's own texts do not cover it.
    tellWaitingLines();
}

// Market and days noted by the loads go into the sheets (not while live prices run), then the
// sheets they reached are revalued.
void TradeImport::passMarketAndDaysToSheets()
{
    const Settings &set = m_ctx.settings;
    const bool live = m_windows.tmrOnlinePriceEnabled();
    SheetNotesPass pass(m_ctx, m_sheetArray, m_windows, m_busy);
    for (int i = 0; i < m_sheetArray.size(); ++i) {
        SheetArrayRecord &rec = m_sheetArray[i];
        if (set.intGetLTPFromTrdFile == 1 && !live && rec.MarketChanged) {
            pass.passMarket(rec);
            rec.MarketChanged = false;
        }
        if (set.intGetDaysFromTrdFile == 1 && !live && rec.DaysChanged) {
            if (rec.Days >= 0)
                pass.passDays(rec);
            rec.DaysChanged = false;
        }
    }
    pass.commit();
    for (const QString &sheet : pass.reached())
        revalue(sheet);
    if (pass.endSpreading())
        m_ctx.ui.setStatus(1, QStringLiteral("Refresh Done!"));
}

// With a sheet window open: the SPAN run the settings ask for, the revaluation of the sheets that
// got trades, the averages of the sheet on screen and the window.
void TradeImport::refreshSheetWindows()
{
    if (m_windows.mnuSpanLoadEnabled() && m_ctx.settings.intAutoRunSPAN == 1) {
        const QString last = m_windows.strLastFilePath();
        if (!last.isEmpty() && QFileInfo::exists(last))
            m_windows.RunSpanCalculation(last);
        else
            m_windows.mnuSpanLoad_Click();
    }
    bool sheetsExist = false;
    {
        // Let go of the read before the revaluations, which yield: a quit there compacts the file,
        // and the compaction refuses to run beside an open read.
        QSqlQuery any(m_ctx.db.sql());
        if (!any.exec(QStringLiteral("SELECT 1 FROM TempSheetList LIMIT 1")))
            m_ctx.log.LogError(any.lastError().text(), QStringLiteral("RefreshAfterTradeLoad"));
        else
            sheetsExist = any.next();
    }
    if (sheetsExist) {
        // The list may change under a revaluation: take the names first.
        std::vector<QString> traded;
        for (int i = 0; i < m_sheetArray.size(); ++i)
            if (m_sheetArray[i].TradesAdded)
                traded.push_back(m_sheetArray[i].Sheet);
        for (const QString &sheet : traded)
            revalue(sheet);
    }
    m_valuation.RecalcAvgQty(m_windows.txtSymbol(), QString());
    m_windows.refreshSheetWindow();
}

bool TradeImport::RefreshAfterNewSheets(QString *error)
{
    m_windows.Form1_RefreshFlexGrid();
    m_windows.clearHideBalance();
    m_windows.FillSheetCombo();
    m_windows.Form1_mnuOpen_Click();
    m_windows.MDIForm_Resize();
    return FillSheetArray(SheetArray::Notes::KeepForExistingSheets, error);
}

void TradeImport::ShowLastTrade()
{
    // Over a big day's history in slices of rows, the window getting its turns between them: the
    // day's trades have no index of their own.
    constexpr qint64 kSlice = 65536;
    QSqlQuery ends(m_ctx.db.sql());
    QSqlQuery q(m_ctx.db.sql());
    QString text = QStringLiteral("LastTrade: NoTrade");
    const bool ready = ends.exec(QStringLiteral("SELECT min(rowid), max(rowid) FROM TempTrack"))
                       && q.prepare(QStringLiteral("SELECT MAX(Timed) FROM TempTrack WHERE rowid >= ? AND rowid < ? "
                                                   "AND DatedSort = ? AND TradeNo > 0"));
    if (!ready) {
        m_ctx.log.LogError((ends.lastError().isValid() ? ends : q).lastError().text(), QStringLiteral("ShowLastTrade"));
        m_windows.lblLastTrade(text);
        return;
    }
    const qint64 first = ends.next() ? ends.value(0).toLongLong() : 0;
    const qint64 last = ends.isValid() && !ends.value(1).isNull() ? ends.value(1).toLongLong() : first - 1;
    ends.finish();
    const QVariant today = sortDate(m_ctx.clock.today());
    LoadTurns turns(m_ctx.ui);
    QString newest;
    for (qint64 from = first; from <= last; from += kSlice) {
        q.addBindValue(from);
        q.addBindValue(from + kSlice);
        q.addBindValue(today);
        if (!q.exec()) {
            m_ctx.log.LogError(q.lastError().text(), QStringLiteral("ShowLastTrade"));
            newest.clear();
            break;
        }
        // Times are written digits only, in one layout: their text orders them.
        if (q.next() && !q.value(0).isNull() && q.value(0).toString() > newest)
            newest = q.value(0).toString();
        q.finish();
        turns.turn();
    }
    if (!newest.isEmpty()) {
        const QDateTime at = QDateTime::fromString(newest, schema::kDateTimeFormat);
        text = QStringLiteral("LastTrade: ") + QLocale::c().toString(at.time(), QStringLiteral("HH:mm:ss"));
    }
    m_windows.lblLastTrade(text);
}

} // namespace kav
