#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/rounding.h"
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

} // namespace

void TradeImport::RefreshAfterTradeLoad()
{
    const Settings &set = m_ctx.settings;
    const bool live = m_windows.tmrOnlinePriceEnabled();
    Database &db = m_ctx.db;
    auto fail = [&](const QSqlQuery &q) { m_ctx.log.LogError(q.lastError().text(), QStringLiteral("RefreshAfterTradeLoad")); };

    // Market and days noted by the loads go into the sheets. A sheet that a spread touches is
    // revalued once, after all the writes, however many spreads reached it.
    if (!m_unloadRunning && (set.intGetLTPFromTrdFile != 0 || set.intGetDaysFromTrdFile != 0)) {
        RevalueQueue queue;
        // Held from the first sheet that passes a value on until every revaluation is done.
        std::optional<BusyGuard> marketBusy, sheetDateBusy, symbolDateBusy;
        auto take = [](std::optional<BusyGuard> &guard, BusyFlag &flag) {
            if (guard)
                return true;
            guard.emplace(flag);
            if (guard->acquired())
                return true;
            guard.reset();
            return false;
        };
        auto enqueue = [&](const QString &sheet) {
            queue.add(sheet);
            const int at = m_sheetArray.indexOfSheet(sheet);
            if (at >= 0)
                m_sheetArray[at].TradesAdded = false;
        };
        auto sheetsOf = [&](const QString *symbol, std::vector<SheetRow> *out) {
            QSqlQuery q(db.sql());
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
        };

        Transaction tx(db);
        QSqlQuery setMarket(db.sql());
        setMarket.prepare(QStringLiteral("UPDATE TempSheetList SET Market = ? WHERE Sheet = ?"));
        QSqlQuery setDays(db.sql());
        setDays.prepare(QStringLiteral("UPDATE TempSheetList SET Days = ? WHERE Sheet = ?"));
        auto write = [&](QSqlQuery &q, const QVariant &v, const QString &sheet) {
            q.bindValue(0, v);
            q.bindValue(1, sheet);
            if (!q.exec())
                fail(q);
        };

        for (int i = 0; i < m_sheetArray.size(); ++i) {
            SheetArrayRecord &rec = m_sheetArray[i];
            if (set.intGetLTPFromTrdFile == 1 && !live && rec.MarketChanged) {
                write(setMarket, roundHalfEven(rec.Market, 4), rec.Sheet);
                if (set.intForSymbolCommonMarket == 1 && take(marketBusy, *m_busy.boolSymbolMarketBusy)) {
                    // Currency and interest-rate prices carry four decimals.
                    const int decimals = IsCurrencySymbol(rec.Symbol) || IsInterestRateSymbol(rec.Symbol) ? 4 : 2;
                    const double market = roundHalfEven(rec.Market, decimals);
                    std::vector<SheetRow> rows;
                    if (sheetsOf(&rec.Symbol, &rows)) {
                        for (const SheetRow &s : rows) {
                            write(setMarket, market, s.sheet);
                            enqueue(s.sheet);
                        }
                    }
                }
                rec.MarketChanged = false;
            }
            if (set.intGetDaysFromTrdFile == 1 && !live && rec.DaysChanged) {
                if (rec.Days >= 0) {
                    write(setDays, rec.Days, rec.Sheet);
                    QSqlQuery back(db.sql());
                    back.prepare(QStringLiteral("SELECT Expiry, Days FROM TempSheetList WHERE Sheet = ?"));
                    back.addBindValue(rec.Sheet);
                    QDate tradeDay;
                    if (!back.exec())
                        fail(back);
                    else if (back.next())
                        tradeDay = parseShortDate(back.value(0).toString())
                                       .addDays(-qint64(roundHalfEven(back.value(1).toDouble())));
                    if (tradeDay.isValid()) {
                        if (m_windows.FindSheetWindow(rec.Sheet) == 1)
                            m_windows.setSheetWindowToday(tradeDay);
                        auto spread = [&](const QString *symbol) {
                            std::vector<SheetRow> rows;
                            if (!sheetsOf(symbol, &rows))
                                return;
                            for (const SheetRow &s : rows) {
                                const qint64 days = s.expiry.isValid() ? std::max<qint64>(0, tradeDay.daysTo(s.expiry)) : 0;
                                write(setDays, days, s.sheet);
                                enqueue(s.sheet);
                            }
                        };
                        if (set.intForSheetCommonDate == 1 && take(sheetDateBusy, *m_busy.boolSheetDateBusy)) {
                            spread(nullptr);
                        } else if (set.intForSymbolCommonDate == 1
                                   && take(symbolDateBusy, *m_busy.boolSymbolDateBusy)) {
                            spread(&rec.Symbol);
                        }
                    }
                }
                rec.DaysChanged = false;
            }
        }
        if (!tx.commit())
            m_ctx.log.LogError(tx.error(), QStringLiteral("RefreshAfterTradeLoad"));

        for (const QString &sheet : queue.sheets())
            revalue(sheet);
        const bool spreadAny = marketBusy || sheetDateBusy || symbolDateBusy;
        marketBusy.reset();
        sheetDateBusy.reset();
        symbolDateBusy.reset();
        if (spreadAny)
            m_ctx.ui.setStatus(1, QStringLiteral("Refresh Done!"));
    }

    if (set.intCalcTodayPL == 1)
        m_valuation.CalcTodayPositions();

    if (m_windows.openSheetWindows() > 0) {
        if (m_windows.mnuSpanLoadEnabled() && set.intAutoRunSPAN == 1) {
            const QString last = m_windows.strLastFilePath();
            if (!last.isEmpty() && QFileInfo::exists(last))
                m_windows.RunSpanCalculation(last);
            else
                m_windows.mnuSpanLoad_Click();
        }
        QSqlQuery any(db.sql());
        if (!any.exec(QStringLiteral("SELECT 1 FROM TempSheetList LIMIT 1")))
            fail(any);
        else if (any.next()) {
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

    m_windows.setSheetSelectorEnabled(true);
}

void TradeImport::RefreshAfterNewSheets()
{
    m_windows.Form1_RefreshFlexGrid();
    m_windows.clearHideBalance();
    m_windows.FillSheetCombo();
    m_windows.Form1_mnuOpen_Click();
    m_windows.MDIForm_Resize();
    FillSheetArray(SheetArray::Notes::KeepForExistingSheets);
}

void TradeImport::ShowLastTrade()
{
    QSqlQuery q(m_ctx.db.sql());
    q.prepare(QStringLiteral("SELECT MAX(Timed) FROM TempTrack WHERE DatedSort = ? AND TradeNo > 0"));
    q.addBindValue(sortDate(m_ctx.clock.today()));
    QString text = QStringLiteral("LastTrade: NoTrade");
    if (!q.exec()) {
        m_ctx.log.LogError(q.lastError().text(), QStringLiteral("ShowLastTrade"));
    } else if (q.next() && !q.value(0).isNull()) {
        const QDateTime newest = QDateTime::fromString(q.value(0).toString(), schema::kDateTimeFormat);
        text = QStringLiteral("LastTrade: ") + QLocale::c().toString(newest.time(), QStringLiteral("HH:mm:ss"));
    }
    m_windows.lblLastTrade(text);
}

} // namespace kav
