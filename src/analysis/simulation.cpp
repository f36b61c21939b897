#include "analysis/simulation.h"

#include "book/pricing.h"
#include "book/sheetlevelvaluation.h"
#include "core/context.h"
#include "core/numbertext.h"
#include "core/rounding.h"

#include <QMap>
#include <QSqlError>
#include <QSqlQuery>

#include <array>
#include <cmath>

namespace kav {

namespace {

constexpr int kMaxLevels = 100;

// One SimMin row's 15 figures, Market first.
using SimRow = std::array<double, 15>;

bool sqlFailed(const QSqlQuery &q, QString *error)
{
    *error = q.lastError().text();
    return false;
}

bool netBalance(const AppContext &ctx)
{
    return numberOf(ctx.settings.varAggGrossOrNetBalance).value_or(0) == 0;
}

// A level is past the top once it exceeds it by more than the noise of adding steps.
bool pastTop(double level, double high)
{
    return level > high + 1e-9 * std::max(1.0, std::fabs(high));
}

class SimWriter {
public:
    explicit SimWriter(AppContext &ctx) : m_ctx(ctx), m_insert(ctx.db.sql()), m_delete(ctx.db.sql()) {}

    bool prepare(QString *error)
    {
        const QStringList &cols = simColumnNames();
        if (!m_insert.prepare(QStringLiteral("INSERT INTO SimMin (%1) VALUES (%2)")
                                  .arg(cols.join(QStringLiteral(", ")),
                                       QStringList(cols.size(), QStringLiteral("?")).join(QStringLiteral(", ")))))
            return sqlFailed(m_insert, error);
        if (!m_delete.prepare(QStringLiteral("DELETE FROM SimMin WHERE Sheet = ?")))
            return sqlFailed(m_delete, error);
        return true;
    }
    // The rows of every working sheet at once: one pass over SimMin instead of one a sheet.
    bool clearAllSheets(QString *error)
    {
        QSqlQuery q(m_ctx.db.sql());
        return q.exec(QStringLiteral("DELETE FROM SimMin WHERE Sheet IN (SELECT Sheet FROM TempSheetList)"))
            || sqlFailed(q, error);
    }
    bool clear(const QString &key, QString *error)
    {
        m_delete.bindValue(0, key);
        return m_delete.exec() || sqlFailed(m_delete, error);
    }
    bool insert(const SimRow &row, const QString &key, QString *error)
    {
        for (int i = 0; i < int(row.size()); ++i)
            m_insert.bindValue(i, roundHalfEven(row[i], 4)); // currency columns keep four decimals
        m_insert.bindValue(int(row.size()), key);
        return m_insert.exec() || sqlFailed(m_insert, error);
    }
    // TempSim is a full copy of SimMin in Sheet, Market order.
    bool refreshTempSim(QString *error)
    {
        QSqlQuery q(m_ctx.db.sql());
        if (!q.exec(QStringLiteral("DELETE FROM TempSim")))
            return sqlFailed(q, error);
        const QString cols = simColumnNames().join(QStringLiteral(", "));
        if (!q.exec(QStringLiteral("INSERT INTO TempSim (%1) SELECT %1 FROM SimMin ORDER BY Sheet, Market").arg(cols)))
            return sqlFailed(q, error);
        return true;
    }
    void finish()
    {
        m_insert.finish();
        m_delete.finish();
    }

private:
    AppContext &m_ctx;
    QSqlQuery m_insert;
    QSqlQuery m_delete;
};

// Today (years from Days) and at expiry (0 years) at one level, as one SimMin row.
bool valueLevel(AppContext &ctx, const SheetPosition &sh, double level, double years, SimRow &row, QString *error)
{
    LevelRules rules;
    rules.level = level;
    rules.rate = sh.IntRate / 100;
    rules.gammaBump = GreekBumpOf(sh.Sheet);
    rules.subtractExpense = netBalance(ctx);
    row[0] = level;
    for (int pass = 0; pass < 2; ++pass) {
        rules.years = pass == 0 ? years : 0;
        const LevelValue v = ValueSheetAtLevel(ctx, sh, rules);
        if (!v.fits32) {
            *error = QStringLiteral("An amount of sheet %1 at %2 is outside the whole-number range")
                         .arg(sh.Sheet, numberText(level));
            return false;
        }
        double *out = row.data() + 1 + pass * 7;
        out[0] = v.profit;
        out[1] = v.deltaNeutral;
        out[2] = v.delta;
        out[3] = v.gamma / 100;
        out[4] = v.theta;
        out[5] = v.vega;
        out[6] = v.rho;
    }
    return true;
}

// Runs `body` in one transaction; a failure rolls it back and is logged with `tag`.
template <class Body>
SimulationRun inOneTransaction(AppContext &ctx, const char *tag, Body body)
{
    SimulationRun run;
    Transaction tx(ctx.db);
    QString error;
    if (!tx.ok())
        error = tx.error();
    else if (body(run, &error) && tx.commit())
        return run;
    else if (error.isEmpty())
        error = tx.error();
    tx.rollback();
    run.ok = false;
    run.error = error;
    run.rows = 0;
    ctx.log.LogError(error, QLatin1String(tag));
    return run;
}

bool isAuto(const QString &mode)
{
    return mode.trimmed().compare(QLatin1String("AUTO"), Qt::CaseInsensitive) == 0;
}

} // namespace

const QStringList &simColumnNames()
{
    static const QStringList names = {
        QStringLiteral("Market"),    QStringLiteral("Today"),     QStringLiteral("DN_Today"),
        QStringLiteral("D_Today"),   QStringLiteral("G_Today"),   QStringLiteral("T_Today"),
        QStringLiteral("V_Today"),   QStringLiteral("R_Today"),   QStringLiteral("Expiry"),
        QStringLiteral("DN_Expiry"), QStringLiteral("D_Expiry"),  QStringLiteral("G_Expiry"),
        QStringLiteral("T_Expiry"),  QStringLiteral("V_Expiry"),  QStringLiteral("R_Expiry"),
        QStringLiteral("Sheet")};
    return names;
}

SimulationRun SimulateSheet(AppContext &ctx, const QString &sheet, double middle, double step, int stepsUp,
                            int stepsDown, const QString &mode)
{
    const bool all = sheet.trimmed().toUpper() == QLatin1String("ALL");
    const bool automatic = isAuto(mode);
    return inOneTransaction(ctx, "SIMMIN", [&](SimulationRun &run, QString *error) {
        QList<SheetPosition> sheets;
        if (!ReadSheetPositions(ctx, all ? SheetMatch::All : SheetMatch::Exact, sheet, sheets, error))
            return false;
        SimWriter writer(ctx);
        if (!writer.prepare(error) || (all && !writer.clearAllSheets(error)))
            return false;
        for (const SheetPosition &sh : sheets) {
            if (!all && !writer.clear(sh.Sheet, error))
                return false;
            double low, high, by;
            if (automatic) {
                by = sh.PriceDiff;
                if (!(by > 0)) {
                    *error = QStringLiteral("Sheet %1 has no price step (PriceDiff %2)").arg(sh.Sheet, numberText(by));
                    return false;
                }
                const double mid = by * roundHalfEven(sh.Market / by);
                high = mid + sh.Below * by;
                low = std::max(0.0, mid - sh.Below * by);
            } else {
                by = step;
                if (!(by > 0)) {
                    *error = QStringLiteral("Price Diff! Invalid");
                    return false;
                }
                high = middle + stepsUp * by;
                low = middle - stepsDown * by;
            }
            const double years = roundHalfEven(sh.Days) / 365;
            int written = 0;
            for (int k = 0; written < kMaxLevels; ++k) {
                const double level = low + k * by;
                if (pastTop(level, high))
                    break;
                if (level < 0)
                    continue;
                SimRow row;
                if (!valueLevel(ctx, sh, level, years, row, error) || !writer.insert(row, sh.Sheet, error))
                    return false;
                ++written;
            }
            run.rows += written;
        }
        const bool ok = writer.refreshTempSim(error);
        writer.finish();
        return ok;
    });
}

SimulationRun SimulateSymbol(AppContext &ctx, const QString &symbol, double middle, double step, int stepsUp,
                             int stepsDown, const QString &mode, const QString &kind)
{
    Q_UNUSED(mode); // the symbol ladder is always the one of the arguments
    Q_UNUSED(kind);
    const double by = roundHalfEven(step);
    if (!(by > 0)) {
        SimulationRun refused;
        refused.ok = false;
        refused.error = QStringLiteral("Price Diff! Invalid");
        return refused;
    }
    return inOneTransaction(ctx, "SIMMINSYM", [&](SimulationRun &run, QString *error) {
        QList<SheetPosition> sheets;
        if (!ReadSheetPositions(ctx, SheetMatch::Symbol, symbol, sheets, error))
            return false;
        SimWriter writer(ctx);
        if (!writer.prepare(error))
            return false;
        if (!sheets.isEmpty()) {
            const QString key = sheets.first().Symbol;
            if (!writer.clear(key, error))
                return false;
            const double whole = roundHalfEven(middle);
            const double mid = whole - std::fmod(whole, 10.0);
            const double high = mid + stepsUp * step;
            const double low = mid - stepsDown * step;
            // Every sheet of the symbol shares the levels: one summed row per level.
            QMap<double, SimRow> sums;
            for (const SheetPosition &sh : sheets) {
                const double years = roundHalfEven(sh.Days) / 365;
                for (int k = 0; k < kMaxLevels; ++k) {
                    const double level = low + k * by;
                    if (pastTop(level, high))
                        break;
                    SimRow row;
                    if (!valueLevel(ctx, sh, level, years, row, error))
                        return false;
                    auto it = sums.find(level);
                    if (it == sums.end()) {
                        sums.insert(level, row);
                    } else {
                        for (int i = 1; i < int(row.size()); ++i)
                            (*it)[i] += row[i];
                    }
                }
            }
            for (const SimRow &row : std::as_const(sums))
                if (!writer.insert(row, key, error))
                    return false;
            run.rows = int(sums.size());
        }
        const bool ok = writer.refreshTempSim(error);
        writer.finish();
        return ok;
    });
}

SimulationRun SimulateAggregate(AppContext &ctx, const AggregateRequest &rq, AggregateBoxes &boxes)
{
    return inOneTransaction(ctx, "SIMMIN", [&](SimulationRun &run, QString *error) {
        QList<SheetPosition> sheets;
        if (!ReadSheetPositions(ctx, SheetMatch::Exact, rq.sheet, sheets, error))
            return false;
        if (sheets.isEmpty()) {
            *error = QStringLiteral("No working sheet %1").arg(rq.sheet);
            return false;
        }
        const SheetPosition &sh = sheets.first();
        SimWriter writer(ctx);
        if (!writer.prepare(error) || !writer.clear(sh.Sheet, error))
            return false;
        LevelRules rules;
        rules.years = rq.days / 365.0;
        rules.rate = rq.rate / 100;
        rules.yield = rq.yield / 100;
        rules.gammaBump = GreekBumpOf(sh.Sheet);
        rules.subtractExpense = false; // the window takes the expense off for Net Bal.
        if (ctx.settings.intCommonIV == 1) {
            rules.volatility.common = true;
            rules.volatility.callBase = rq.callIV;
            rules.volatility.putBase = rq.putIV;
        }
        const double by = roundHalfEven(rq.step);
        const double high = rq.market + rq.stepsUp * by;
        const double low = rq.market - rq.stepsDown * by;
        for (int k = 0; k < kMaxLevels; ++k) {
            rules.level = low + k * (by + 1);
            if (pastTop(rules.level, high))
                break;
            const LevelValue v = ValueSheetAtLevel(ctx, sh, rules);
            if (!v.fits32) {
                *error = QStringLiteral("An amount of sheet %1 at %2 is outside the whole-number range")
                             .arg(sh.Sheet, numberText(rules.level));
                return false;
            }
            // No at-expiry pass here: the expiry columns repeat today's figures.
            const SimRow row = {rules.level, v.profit, v.deltaNeutral, v.delta, v.gamma / 100, v.theta, v.vega, v.rho,
                                v.profit, v.deltaNeutral, v.delta, v.gamma, v.theta, v.vega, v.rho};
            if (!writer.insert(row, sh.Sheet, error))
                return false;
            ++run.rows;
            boxes.Bal = roundHalfEven(v.profit);
            boxes.DN = v.deltaNeutral;
            boxes.D = roundHalfEven(v.delta);
            boxes.G = roundHalfEven(v.gamma / 100, 2);
            boxes.T = roundHalfEven(v.theta);
            boxes.V = roundHalfEven(v.vega);
        }
        const bool ok = writer.refreshTempSim(error);
        writer.finish();
        return ok;
    });
}

} // namespace kav
