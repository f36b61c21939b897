#include "expiry/expensereport.h"

#include "book/charges.h"
#include "book/expenses.h"
#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/rounding.h"
#include "store/classifiers.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cmath>
#include <optional>
#include <vector>

namespace kav {

namespace {

// One grouped trade line: a sheet's buys or sells of one exchange, date, kind and strike.
struct TradeLine {
    QString sheet;
    QString exchange;
    QString dated;
    QString fo;
    double strike = 0;
    double units = 0;
    double price = 0; // quantity-weighted average
    double unitsCF = 0;
};

struct LineCharge {
    DayExpense amounts;
    double total = 0;
    double delivery = 0;
};

LineCharge chargeLine(const ChargeSchedule &s, const TradeLine &l)
{
    LineCharge c;
    const double u = std::fabs(l.units);
    const double cf = std::fabs(l.unitsCF);
    const double p = l.price;
    const bool sale = l.units < 0;
    DayExpense &e = c.amounts;
    if (l.fo == QLatin1String("FUT")) {
        AddGroupCharges(e, s, TradeGroup::F, p * u, p * cf, sale);
    } else if (l.fo == QLatin1String("CE") || l.fo == QLatin1String("PE")) {
        const double k = l.strike + p;
        AddGroupCharges(e, s, TradeGroup::O_SP, k * u, k * cf, sale);
        AddGroupCharges(e, s, TradeGroup::O_P, p * u, p * cf, sale);
    } else if (l.fo == QLatin1String("EQ")) {
        // Delivery units pay the square-up carry charge and the whole carry-forward group; only
        // the latter counts as the delivery charge.
        AddGroupCharges(e, s, TradeGroup::E_SQUP, p * (u - cf), p * cf, sale);
        if (cf != 0) {
            DayExpense d;
            AddGroupCharges(d, s, TradeGroup::E_CARRYFW, p * cf, p * cf, sale);
            c.delivery = d.BROK + d.ST + d.SD + d.TC + d.TOC + d.IPF + d.STT;
            e.BROK += d.BROK;
            e.ST += d.ST;
            e.SD += d.SD;
            e.TC += d.TC;
            e.TOC += d.TOC;
            e.IPF += d.IPF;
            e.STT += d.STT;
        }
    }
    c.total = e.BROK + e.ST + e.SD + e.TC + e.TOC + e.IPF + e.STT;
    return c;
}

// A line as the queries below give it, from column `at` on: Sheet, Exchange, Dated, F_O, Strike,
// units, units x price and Units_CF.
TradeLine lineAt(const QSqlQuery &q, int at)
{
    TradeLine l;
    l.sheet = q.value(at).toString();
    l.exchange = q.value(at + 1).toString();
    l.dated = q.value(at + 2).toString();
    l.fo = q.value(at + 3).toString();
    l.strike = q.value(at + 4).toDouble();
    l.units = q.value(at + 5).toDouble();
    l.price = l.units != 0 ? q.value(at + 6).toDouble() / l.units : 0.0;
    l.unitsCF = q.value(at + 7).toDouble();
    return l;
}

// Charges lines at the rates in force of their exchange and their sheet's kind.
class LineCharger {
public:
    explicit LineCharger(const ChargesInForce &charges) : m_charges(charges) {}
    LineCharge operator()(const TradeLine &l)
    {
        if (l.sheet != m_sheet) {
            m_sheet = l.sheet;
            m_currencyLike = IsCurrencySymbol(l.sheet) || IsInterestRateSymbol(l.sheet);
        }
        return chargeLine(m_charges.cell(ChargesInForce::slotFor(l.exchange, m_currencyLike)), l);
    }

private:
    const ChargesInForce &m_charges;
    QString m_sheet;
    bool m_currencyLike = false;
};

// 0, 1, 2 for the period a date falls in; nullopt after the third end (or without periods).
std::optional<int> periodOf(const QDate &dated, const QDate &e1, const QDate &e2, const QDate &e3)
{
    if (!dated.isValid())
        return std::nullopt;
    if (e1.isValid() && dated <= e1)
        return 0;
    if (e2.isValid() && dated <= e2)
        return 1;
    if (e3.isValid() && dated <= e3)
        return 2;
    return std::nullopt;
}

void addToPeriods(ExpensePeriodSums &sums, const TradeLine &l, const LineCharge &c, const QDate &e1, const QDate &e2,
                  const QDate &e3)
{
    const auto period = periodOf(parseShortDate(l.dated), e1, e2, e3);
    if (!period)
        return;
    ExpensePeriodSum &sum = sums[*period];
    if (l.fo == QLatin1String("FUT")) {
        sum.future += c.total;
    } else if (l.fo == QLatin1String("CE") || l.fo == QLatin1String("PE")) {
        sum.options += c.total;
    } else if (l.fo == QLatin1String("EQ")) {
        sum.equity += c.total;
        sum.equityDelivery += c.delivery;
    }
}

// The grouped trade lines of one sheet at a time, each with its charge, in the order the runs
// follow: by exchange, date, kind, strike, purchases before sales. A sheet's lines come through
// the history's sheet index, so the work grows with the sheet's own trades and the caller can
// tell its progress between sheets.
class ChargedLines {
public:
    ChargedLines(AppContext &ctx, const ChargesInForce &charges) : m_query(ctx.db.sql()), m_charge(charges)
    {
        m_query.setForwardOnly(true);
        m_prepared = m_query.prepare(
            QStringLiteral("SELECT Sheet, Exchange, Dated, F_O, Strike, sum(Units), sum(Units * Traded), "
                           "sum(Units_CF) FROM TempTrack WHERE Sheet = ? AND TradeNo >= 0 "
                           "AND kv_real_trade(TradeNum) AND Units <> 0 "
                           "GROUP BY Sheet, Exchange, Dated, DatedSort, F_O, Strike, Units > 0 "
                           "ORDER BY Sheet, Exchange, DatedSort, F_O, Strike, Units > 0 DESC"));
    }
    ~ChargedLines() { m_query.finish(); }

    // Hands `sheet`'s lines to `take`, which answers whether to go on.
    bool read(const QString &sheet, const std::function<bool(const TradeLine &, const LineCharge &)> &take,
              QString *error)
    {
        if (!m_prepared) {
            *error = m_query.lastError().text();
            return false;
        }
        m_query.bindValue(0, sheet);
        if (!m_query.exec()) {
            *error = m_query.lastError().text();
            return false;
        }
        while (m_query.next()) {
            const TradeLine l = lineAt(m_query, 0);
            if (!take(l, m_charge(l))) {
                m_query.finish();
                return false;
            }
        }
        if (m_query.lastError().isValid()) {
            *error = m_query.lastError().text();
            return false;
        }
        m_query.finish();
        return true;
    }

private:
    QSqlQuery m_query;
    LineCharger m_charge;
    bool m_prepared = false;
};

// The ids a query of sheet ids (`selection` bound when it has a parameter) gives, in its order.
bool readSheetIds(AppContext &ctx, const QString &query, const std::optional<QString> &selection, QStringList *ids,
                  QString *error)
{
    QSqlQuery q(ctx.db.sql());
    q.setForwardOnly(true);
    q.prepare(query);
    if (selection)
        q.addBindValue(*selection);
    if (!q.exec()) {
        *error = q.lastError().text();
        return false;
    }
    while (q.next())
        ids->append(q.value(0).toString());
    if (q.lastError().isValid()) {
        *error = q.lastError().text();
        return false;
    }
    return true;
}

// The query of the sheet ids a mode chooses ("ALL"; "SHEET" and "SYMBOL" with one parameter);
// empty for a mode that chooses none.
QString sheetsChosenBy(const QString &mode)
{
    if (mode == QLatin1String("ALL"))
        return QStringLiteral("SELECT Sheet FROM TempSheetList");
    if (mode == QLatin1String("SHEET"))
        return QStringLiteral("SELECT Sheet FROM TempSheetList WHERE Sheet = ?");
    if (mode == QLatin1String("SYMBOL"))
        return QStringLiteral("SELECT Sheet FROM TempSheetList WHERE Symbol = ?");
    return {};
}

bool clearTempExp(Database &db, QString *error)
{
    QSqlQuery clear(db.sql());
    if (clear.exec(QStringLiteral("DELETE FROM TempExp")))
        return true;
    *error = clear.lastError().text();
    return false;
}

// Sums the charged lines into runs (a sheet's lines of one date, kind and side, in the order
// they come) and writes each finished run as one TempExp row.
class ExpenseRuns {
public:
    ExpenseRuns(Database &db, bool gridRowsWanted, ExpenseReport &report)
        : m_insert(db.sql()), m_gridRowsWanted(gridRowsWanted), m_report(report)
    {
        m_insert.prepare(QStringLiteral("INSERT INTO TempExp (DATED, BROK, ST, SD, TC, TOC, IPF, STT, TOT, Sheet) "
                                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    }
    ~ExpenseRuns() { m_insert.finish(); }

    // Adds a line to its run; a line of another run writes the open one first.
    bool add(const TradeLine &l, const LineCharge &c)
    {
        const bool sell = l.units < 0;
        if (!m_open || l.sheet != m_sheet || l.dated != m_run.DATED || l.fo != m_fo || sell != m_sell) {
            if (!finish())
                return false;
            start(l, sell);
        }
        m_run.BROK += c.amounts.BROK;
        m_run.ST += c.amounts.ST;
        m_run.SD += c.amounts.SD;
        m_run.TC += c.amounts.TC;
        m_run.TOC += c.amounts.TOC;
        m_run.IPF += c.amounts.IPF;
        m_run.STT += c.amounts.STT;
        return true;
    }

    // Writes the open run, if any.
    bool finish()
    {
        if (!m_open)
            return true;
        m_open = false;
        m_run.TOT = m_run.BROK + m_run.ST + m_run.SD + m_run.TC + m_run.TOC + m_run.IPF + m_run.STT;
        m_run.Sheet =
            m_sheet + QLatin1Char('|') + m_fo + QLatin1Char('|') + (m_sell ? QLatin1Char('S') : QLatin1Char('B'));
        if (!write(m_run))
            return false;
        ++m_report.tempExpRows;
        if (m_gridRowsWanted) {
            ExpenseRow grid = m_run;
            grid.Sheet = m_sheet;
            m_report.gridRows.append(grid);
        }
        return true;
    }

    QString error() const { return m_error; }

private:
    void start(const TradeLine &l, bool sell)
    {
        m_run = ExpenseRow{};
        m_run.DATED = l.dated;
        m_sheet = l.sheet;
        m_fo = l.fo;
        m_sell = sell;
        m_open = true;
    }

    bool write(const ExpenseRow &run)
    {
        for (const QVariant &v : {QVariant(run.DATED), QVariant(run.BROK), QVariant(run.ST), QVariant(run.SD),
                                  QVariant(run.TC), QVariant(run.TOC), QVariant(run.IPF), QVariant(run.STT),
                                  QVariant(run.TOT), QVariant(run.Sheet)})
            m_insert.addBindValue(v);
        if (m_insert.exec())
            return true;
        m_error = m_insert.lastError().text();
        return false;
    }

    QSqlQuery m_insert;
    const bool m_gridRowsWanted;
    ExpenseReport &m_report;
    ExpenseRow m_run;
    QString m_sheet, m_fo;
    bool m_sell = false;
    bool m_open = false;
    QString m_error;
};

// Each trade of the working sheets holds as its charge what its sheet's expenses now count for
// it: its own charges at the rates in force when it is a real trade dated in its sheet's periods,
// else nothing. An unload or a delete gives back exactly that. Sets them one sheet at a time.
class TradeCharges {
public:
    TradeCharges(AppContext &ctx, const ChargesInForce &charges)
        : m_read(ctx.db.sql()), m_write(ctx.db.sql()), m_charge(charges)
    {
        m_read.setForwardOnly(true);
        m_prepared = m_read.prepare(QStringLiteral(
                         "SELECT Sheet, Exchange, Dated, F_O, Strike, Units, Units * Traded, Units_CF, "
                         "TradeNo >= 0 AND kv_real_trade(TradeNum) AND Units <> 0, Charge, rowid "
                         "FROM TempTrack WHERE Sheet = ?"))
                     && m_write.prepare(QStringLiteral("UPDATE TempTrack SET Charge = ? WHERE rowid = ?"));
    }
    ~TradeCharges()
    {
        m_read.finish();
        m_write.finish();
    }

    // Sets the trades of `sheet`, whose periods end at `ends`; only the charges that differ are written.
    bool set(const QString &sheet, const std::array<QDate, 3> &ends, QString *error)
    {
        if (!m_prepared)
            return failed(error);
        m_changed.clear();
        m_read.bindValue(0, sheet);
        if (!m_read.exec())
            return failed(error, m_read);
        while (m_read.next()) {
            const TradeLine l = lineAt(m_read, 0);
            double charge = 0;
            if (m_read.value(8).toInt() != 0 && periodOf(parseShortDate(l.dated), ends[0], ends[1], ends[2]))
                charge = m_charge(l).total;
            const QVariant held = m_read.value(9);
            if (held.isNull() || held.toDouble() != charge)
                m_changed.emplace_back(m_read.value(10).toLongLong(), charge);
        }
        if (m_read.lastError().isValid())
            return failed(error, m_read);
        m_read.finish();
        for (const auto &[rowid, charge] : m_changed) {
            m_write.bindValue(0, charge);
            m_write.bindValue(1, rowid);
            if (!m_write.exec())
                return failed(error, m_write);
        }
        return true;
    }

private:
    bool failed(QString *error, const QSqlQuery &q)
    {
        *error = q.lastError().text();
        return false;
    }
    bool failed(QString *error)
    {
        *error = m_read.lastError().isValid() ? m_read.lastError().text() : m_write.lastError().text();
        return false;
    }

    QSqlQuery m_read, m_write;
    LineCharger m_charge;
    bool m_prepared = false;
    std::vector<std::pair<qint64, double>> m_changed;
};

} // namespace

ExpenseReport CalcExpenseReport(AppContext &ctx, const ChargesInForce &charges, const QString &selection,
                                const QString &mode, bool gridRowsWanted, const QDate &e1, const QDate &e2,
                                const QDate &e3, const std::function<void(int done, int count)> &progress)
{
    ExpenseReport report;
    // A failure takes back every row written: TempExp keeps the last good computation.
    Transaction t(ctx.db);
    auto failed = [&](const QString &why) {
        t.rollback();
        ExpenseReport out;
        out.ok = false;
        out.error = why;
        ctx.log.LogError(why, QStringLiteral("CalcExpenseReport"));
        return out;
    };
    if (!t.ok())
        return failed(t.error());
    QString error;
    if (!clearTempExp(ctx.db, &error))
        return failed(error);
    const QString chosen = sheetsChosenBy(mode);
    if (chosen.isEmpty())
        return t.commit() ? report : failed(t.error());

    bool written = false;
    {
        ExpenseRuns runs(ctx.db, gridRowsWanted, report);
        auto take = [&](const TradeLine &l, const LineCharge &c) {
            if (!runs.add(l, c))
                return false;
            addToPeriods(report.sums, l, c, e1, e2, e3);
            return true;
        };
        const std::optional<QString> bound = mode == QLatin1String("ALL") ? std::nullopt : std::optional(selection);
        // Sheet by sheet in the order of their ids, as the tables compare them.
        QStringList sheets;
        written = readSheetIds(ctx, chosen + QStringLiteral(" ORDER BY Sheet"), bound, &sheets, &error);
        ChargedLines lines(ctx, charges);
        for (qsizetype i = 0; written && i < sheets.size(); ++i) {
            written = lines.read(sheets[i], take, &error);
            if (written && progress)
                progress(int(i + 1), int(sheets.size()));
        }
        written = written && runs.finish();
        // A refused row stops the read without a reason of its own.
        if (!written && error.isEmpty())
            error = runs.error();
    } // the insert statement is done before the transaction ends
    if (!written)
        return failed(error);
    if (!t.commit())
        return failed(t.error());
    return report;
}

ExpenseBoxes expenseBoxes(const ExpensePeriodSums &sums)
{
    // Every box is its exact amount rounded once, so a total reads what the grid's total of the same
    // charges reads, not the sum of its rounded parts.
    ExpenseBoxes b;
    std::array<double, 4> future{}, equity{}, equityDelivery{}, options{}, total{};
    for (int p = 0; p < 3; ++p) {
        future[p] = sums[p].future;
        equity[p] = sums[p].equity;
        equityDelivery[p] = sums[p].equityDelivery;
        options[p] = sums[p].options;
        // Delivery is a part of equity, so it stays out of the total.
        total[p] = sums[p].future + sums[p].equity + sums[p].options;
    }
    const std::pair<std::array<double, 4> *, std::array<double, 4> *> rows[] = {
        {&future, &b.future}, {&equity, &b.equity}, {&equityDelivery, &b.equityDelivery},
        {&options, &b.options}, {&total, &b.total}};
    for (const auto &[exact, shown] : rows) {
        (*exact)[3] = (*exact)[0] + (*exact)[1] + (*exact)[2];
        for (int i = 0; i < 4; ++i)
            (*shown)[i] = roundHalfEven((*exact)[i], 2);
    }
    return b;
}

std::array<QDate, 3> sheetPeriodEnds(const QDate &expiry)
{
    const QDate e2 = LastThursday(expiry);
    return {LastThursday(e2), e2, expiry};
}

bool SetExpensesToSheets(AppContext &ctx, const ChargesInForce &charges, QList<SheetExpenseBoxes> *written,
                         QString *error, const std::function<void(int done, int count)> &progress)
{
    auto failed = [&](const QString &why) {
        if (error)
            *error = why;
        ctx.log.LogError(why, QStringLiteral("cmdSetToMainScreen"));
        return false;
    };
    struct Target {
        std::array<QDate, 3> ends;
        ExpensePeriodSums sums{};
        QVariantList before; // Expense, ExpFuture, ExpEquity, ExpOptions as they were
    };
    // The list's sheets in its order, by Symbol and ExpSort; `targets` at the same places.
    QList<SheetExpenseBoxes> out;
    std::vector<Target> targets;
    {
        QSqlQuery q(ctx.db.sql());
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT Sheet, Expiry, Expense, ExpFuture, ExpEquity, ExpOptions FROM TempSheetList "
                                   "ORDER BY Symbol, ExpSort")))
            return failed(q.lastError().text());
        while (q.next()) {
            targets.push_back({sheetPeriodEnds(parseShortDate(q.value(1).toString())),
                               {},
                               {q.value(2), q.value(3), q.value(4), q.value(5)}});
            out.append({q.value(0).toString(), {}});
        }
    }
    // Sheet by sheet, each its boxes and its trades' charges, the panel told between sheets; all
    // in one write, so that a failure leaves every sheet and trade as it was.
    Transaction tx(ctx.db);
    if (!tx.ok())
        return failed(tx.error());
    const int count = int(out.size());
    QString why;
    {
        ChargedLines lines(ctx, charges);
        TradeCharges trades(ctx, charges);
        for (int i = 0; i < count; ++i) {
            Target &t = targets[size_t(i)];
            auto take = [&t](const TradeLine &l, const LineCharge &c) {
                addToPeriods(t.sums, l, c, t.ends[0], t.ends[1], t.ends[2]);
                return true;
            };
            if (!lines.read(out[i].sheet, take, &why) || !trades.set(out[i].sheet, t.ends, &why)) {
                tx.rollback();
                return failed(why);
            }
            out[i].boxes = expenseBoxes(t.sums);
            if (progress)
                progress(i + 1, count);
        }
    }
    QSqlQuery update(ctx.db.sql());
    update.prepare(QStringLiteral(
        "UPDATE TempSheetList SET Expense = ?, ExpFuture = ?, ExpEquity = ?, ExpOptions = ? WHERE Sheet = ?"));
    for (SheetExpenseBoxes &e : out) {
        const auto whole = toInt64(e.boxes.total[3]);
        if (!whole) {
            update.finish();
            tx.rollback();
            return failed(QStringLiteral("The expense of %1 does not fit its column: %2")
                              .arg(e.sheet, QString::number(e.boxes.total[3], 'f', 2)));
        }
        const QVariantList after = {qlonglong(*whole), e.boxes.future[3], e.boxes.equity[3], e.boxes.options[3]};
        const QVariantList &before = targets[size_t(&e - out.data())].before;
        for (int i = 0; i < after.size(); ++i)
            if (before.value(i).isNull() || before.value(i).toDouble() != after[i].toDouble())
                e.changed = true;
        for (const QVariant &v : after)
            update.addBindValue(v);
        update.addBindValue(e.sheet);
        if (!update.exec()) {
            why = update.lastError().text();
            update.finish();
            tx.rollback();
            return failed(why);
        }
    }
    update.finish();
    if (!tx.commit())
        return failed(tx.error());
    if (progress)
        progress(count, count);
    if (written)
        *written = std::move(out);
    return true;
}

QDate LastThursday(const QDate &d)
{
    if (!d.isValid())
        return {};
    // The first of d's month, then back at least one day to a Thursday.
    QDate day = QDate(d.year(), d.month(), 1).addDays(-1);
    while (day.dayOfWeek() != Qt::Thursday)
        day = day.addDays(-1);
    return day;
}

} // namespace kav
