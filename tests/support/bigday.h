#pragma once

#include "book/rebuild.h"
#include "book/sheets.h"
#include "core/context.h"
#include "core/database.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>

namespace kav::test {

// A dealer's big day as the F8 load's auto-creation leaves it: NIFTY, BANKNIFTY, FINNIFTY and
// 164 stocks with three expiries each (501 sheets; fewer symbols for a smaller day), calls and
// puts 40 apart around each market, and `trades` rows of history on 14/12/2026 spread over every
// sheet (futures, calls and puts, bought and sold), the positions rebuilt from them. Written
// straight into the working tables: a load of a million lines would take minutes.
struct BigDay {
    static constexpr int kSymbols = 167;
    static constexpr int kExpiries = 3;
    static constexpr int kSheets = kSymbols * kExpiries;
    static constexpr int kStrikesEachSide = 12;
    static constexpr double kStrikeStep = 40;

    static QString symbol(int i)
    {
        switch (i) {
        case 0:
            return QStringLiteral("NIFTY");
        case 1:
            return QStringLiteral("BANKNIFTY");
        case 2:
            return QStringLiteral("FINNIFTY");
        default:
            return QStringLiteral("STK%1").arg(i, 3, 10, QLatin1Char('0'));
        }
    }
    static double middle(int i) { return i == 0 ? 24000 : i == 1 ? 52000 : i == 2 ? 23000 : 1000 + 40 * (i % 50); }
    static QDate expiry(int m) { return QDate(2026, 12, 29).addMonths(m); }
    static QString sheet(int symbolIndex, int m) { return MakeSheetId(symbol(symbolIndex), expiry(m)); }

    static bool build(AppContext &ctx, int trades, QString *error, int symbols = kSymbols)
    {
        SheetBook book(ctx);
        {
            Transaction tx(ctx.db);
            QSqlQuery q(ctx.db.sql());
            if (!q.exec(QStringLiteral("CREATE TEMP TABLE bigday_sheets (n INTEGER PRIMARY KEY, Sheet TEXT, "
                                       "Middle REAL)")))
                return failed(q, error);
            q.prepare(QStringLiteral("INSERT INTO bigday_sheets VALUES (?, ?, ?)"));
            int n = 0;
            for (int i = 0; i < symbols; ++i) {
                for (int m = 0; m < kExpiries; ++m, ++n) {
                    const QDate e = expiry(m);
                    NewSheet s;
                    s.symbol = symbol(i);
                    s.sheet = sheet(i, m);
                    s.expiry = e.toString(QStringLiteral("dd/MM/yyyy"));
                    s.createdOn = QStringLiteral("14/12/2026");
                    s.expSort = e.year() * 10000 + e.month() * 100 + e.day();
                    s.middle = middle(i);
                    s.strikeStep = kStrikeStep;
                    s.callIV = 14;
                    s.putIV = 16;
                    s.intRate = 7;
                    if (!book.CreateSheetRows(s, error))
                        return false;
                    for (int k = -kStrikesEachSide; k <= kStrikesEachSide; ++k)
                        for (const char *kind : {"CE", "PE"})
                            if (!book.AddStrikeRow(ctx.db, QStringLiteral("TempSheets"), s.sheet,
                                                   middle(i) + k * kStrikeStep, QLatin1String(kind), 15, error))
                                return false;
                    q.bindValue(0, n);
                    q.bindValue(1, s.sheet);
                    q.bindValue(2, middle(i));
                    if (!q.exec())
                        return failed(q, error);
                }
            }
            if (!q.exec(QStringLiteral("UPDATE TempSheetList SET Market = (SELECT Middle FROM bigday_sheets b "
                                       "WHERE b.Sheet = TempSheetList.Sheet), PriceDiff = 40, Days = 15")))
                return failed(q, error);
            // Trade n: sheet n mod the sheets, a future, two calls or two puts in five, strikes
            // around the middle, 25 to 125 units bought or sold, every trade its own number and
            // every third its own order.
            q.prepare(QStringLiteral(
                "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i < ?) "
                "INSERT INTO TempTrack (Dated, F_O, Strike, Units, Traded, TradeNo, TradeNum, Timed, DatedSort, "
                "Units_CF, Sheet, Exchange) "
                "SELECT '14/12/2026', CASE (i / %1) % 5 WHEN 0 THEN 'FUT' WHEN 1 THEN 'CE' WHEN 2 THEN 'CE' "
                "ELSE 'PE' END, CASE (i / %1) % 5 WHEN 0 THEN 0 ELSE b.Middle + ((i / 7) % 25 - 12) * 40 END, "
                "(1 + i % 5) * 25 * (CASE WHEN (i / 3) % 2 = 0 THEN 1 ELSE -1 END), 50 + (i % 97) * 0.05, i + 1, "
                "CAST(1000000000000 + i / 3 AS TEXT), '2026-12-14 09:15:00', 20261214, 0, b.Sheet, 'NSE' "
                "FROM k JOIN bigday_sheets b ON b.n = k.i % %1").arg(symbols * kExpiries));
            q.addBindValue(trades - 1);
            if (!q.exec())
                return failed(q, error);
            if (!q.exec(QStringLiteral("DROP TABLE bigday_sheets")))
                return failed(q, error);
            if (!tx.commit()) {
                *error = tx.error();
                return false;
            }
        }
        PositionRebuild rebuild(ctx, book);
        return rebuild.RecalcAvgQty(QStringLiteral("ALL"), QStringLiteral("ALL"), error);
    }

private:
    static bool failed(const QSqlQuery &q, QString *error)
    {
        *error = q.lastError().text() + QStringLiteral(": ") + q.lastQuery().left(60);
        return false;
    }
};

} // namespace kav::test
