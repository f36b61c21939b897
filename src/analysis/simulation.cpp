#include "analysis/simulation.h"

#include "book/pricing.h"
#include "book/sheetlevelvaluation.h"
#include "core/context.h"
#include "core/numbertext.h"
#include "core/parallelfor.h"
#include "core/rounding.h"
#include "core/sqlitestatement.h"

#include <QMap>
#include <QSqlError>
#include <QSqlQuery>

#include <array>
#include <cmath>
#include <utility>
#include <vector>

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

// Writes the rows straight on the database handle: thousands of rows of 16 values each, where
// Qt SQL's per-value bookkeeping costs more than the rows themselves.
class SimWriter {
public:
    explicit SimWriter(AppContext &ctx) : m_ctx(ctx) {}

    bool prepare(QString *error)
    {
        const QStringList &cols = simColumnNames();
        const QByteArray insert = QStringLiteral("INSERT INTO SimMin (%1) VALUES (%2)")
                                      .arg(cols.join(QStringLiteral(", ")),
                                           QStringList(cols.size(), QStringLiteral("?")).join(QStringLiteral(", ")))
                                      .toUtf8();
        return m_insert.prepare(m_ctx.db.handle(), insert.constData(), error)
            && m_delete.prepare(m_ctx.db.handle(), "DELETE FROM SimMin WHERE Sheet = ?", error);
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
        m_delete.bind(1, key);
        return m_delete.exec() || failed(m_delete, error);
    }
    bool insert(const SimRow &row, const QString &key, QString *error)
    {
        for (int i = 0; i < int(row.size()); ++i)
            m_insert.bind(i + 1, roundHalfEven(row[i], 4)); // currency columns keep four decimals
        m_insert.bind(int(row.size()) + 1, key);
        return m_insert.exec() || failed(m_insert, error);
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
    // Whether TempSim holds as many rows as SimMin, as the full copy it is kept as.
    bool tempSimWhole(bool *whole, QString *error)
    {
        QSqlQuery q(m_ctx.db.sql());
        if (!q.exec(QStringLiteral("SELECT (SELECT count(*) FROM TempSim) = (SELECT count(*) FROM SimMin)")) || !q.next())
            return sqlFailed(q, error);
        *whole = q.value(0).toBool();
        return true;
    }
    // TempSim brought up to date for one key's rows only: a copy that was whole stays whole
    // without copying every other sheet's rows again.
    bool refreshTempSimOf(const QString &key, QString *error)
    {
        QSqlQuery q(m_ctx.db.sql());
        q.prepare(QStringLiteral("DELETE FROM TempSim WHERE Sheet = ?"));
        q.addBindValue(key);
        if (!q.exec())
            return sqlFailed(q, error);
        const QString cols = simColumnNames().join(QStringLiteral(", "));
        q.prepare(QStringLiteral("INSERT INTO TempSim (%1) SELECT %1 FROM SimMin WHERE Sheet = ? ORDER BY Market").arg(cols));
        q.addBindValue(key);
        return q.exec() || sqlFailed(q, error);
    }
    void finish()
    {
        m_insert.finalize();
        m_delete.finalize();
    }

private:
    static bool failed(const SqliteStatement &statement, QString *error)
    {
        *error = statement.error();
        return false;
    }

    AppContext &m_ctx;
    SqliteStatement m_insert;
    SqliteStatement m_delete;
};

// One sheet's ladder: the levels it is valued at, and its time to expiry in years.
struct Ladder {
    const SheetPosition *sheet = nullptr;
    double years = 0;
    std::vector<double> levels;
};

// Today (the ladder's years) and at expiry (0 years) at one level, as one SimMin row.
struct LevelRow {
    SimRow row{};
    bool fits = true; // every whole-number amount within 32 bits, today and at expiry
    bool pricingFailed = false;
};

LevelRow valueLevel(const Settings &settings, bool net, const SheetPosition &sh, double level, double years,
                    const clsLog *log)
{
    LevelRules rules;
    rules.level = level;
    rules.rate = sh.IntRate / 100;
    rules.gammaBump = GreekBumpOf(sh.Sheet);
    rules.subtractExpense = net;
    LevelRow out;
    out.row[0] = level;
    for (int pass = 0; pass < 2 && out.fits; ++pass) {
        rules.years = pass == 0 ? years : 0;
        const LevelValue v = ValueSheetAtLevel(settings, sh, rules, nullptr, log);
        out.fits = v.fits;
        out.pricingFailed = out.pricingFailed || v.pricingFailed;
        double *figures = out.row.data() + 1 + pass * 7;
        figures[0] = v.profit;
        figures[1] = v.deltaNeutral;
        figures[2] = v.delta;
        figures[3] = v.gamma / 100;
        figures[4] = v.theta;
        figures[5] = v.vega;
        figures[6] = v.rho;
    }
    return out;
}

// Every level of every ladder valued on the machine's cores; the rows come back ladder by ladder
// in level order, as one pass would give them.
std::vector<std::vector<LevelRow>> valueLadders(AppContext &ctx, const std::vector<Ladder> &ladders)
{
    std::vector<std::vector<LevelRow>> rows(ladders.size());
    std::vector<std::pair<size_t, size_t>> items; // ladder, level
    for (size_t l = 0; l < ladders.size(); ++l) {
        rows[l].resize(ladders[l].levels.size());
        for (size_t k = 0; k < ladders[l].levels.size(); ++k)
            items.emplace_back(l, k);
    }
    const bool net = netBalance(ctx);
    parallelFor(items.size(), 4, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const auto [l, k] = items[i];
            const Ladder &ladder = ladders[l];
            rows[l][k] = valueLevel(ctx.settings, net, *ladder.sheet, ladder.levels[k], ladder.years, &ctx.log);
        }
    });
    return rows;
}

// A row read in order: an option that could not be valued is told; an amount past a Currency column ends
// the run.
bool acceptRow(AppContext &ctx, const SheetPosition &sh, const LevelRow &r, QString *error)
{
    if (r.pricingFailed)
        ctx.ui.setStatus(2, QStringLiteral("Invalid Option Pricing"));
    if (r.fits)
        return true;
    *error = QStringLiteral("An amount of sheet %1 at %2 is outside the whole-number range")
                 .arg(sh.Sheet, numberText(r.row[0]));
    return false;
}

// The levels from low up to high by step, none below 0, at most 100.
std::vector<double> levelsBetween(double low, double high, double by)
{
    std::vector<double> out;
    for (int k = 0; int(out.size()) < kMaxLevels; ++k) {
        const double level = low + k * by;
        if (pastTop(level, high))
            break;
        if (level >= 0)
            out.push_back(level);
    }
    return out;
}

// The automatic ladder: Below steps of PriceDiff either side of the market rounded to its step,
// none below 0. Where that is more than 100 levels, the 100 around the market's own level.
std::vector<double> automaticLevels(const SheetPosition &sh)
{
    const double by = sh.PriceDiff;
    const double mid = by * roundHalfEven(sh.Market / by);
    double high = mid + sh.Below * by;
    double low = std::max(0.0, mid - sh.Below * by);
    const double steps = std::floor((high - low) / by + 1e-9);
    if (steps + 1 > kMaxLevels && low <= mid && mid <= high) {
        const double below = std::floor((mid - low) / by + 1e-9);
        const double above = std::floor((high - mid) / by + 1e-9);
        const double down = std::min(below, std::max(double(kMaxLevels / 2 - 1), kMaxLevels - 1 - above));
        const double up = std::min(above, kMaxLevels - 1 - down);
        low = mid - down * by;
        high = mid + up * by;
    }
    return levelsBetween(low, high, by);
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
        // The ladders up to the first sheet that has none; that sheet's fault ends the run once
        // the sheets before it are written.
        std::vector<Ladder> ladders;
        QString ladderFault;
        for (const SheetPosition &sh : std::as_const(sheets)) {
            Ladder ladder;
            ladder.sheet = &sh;
            ladder.years = roundHalfEven(sh.Days) / 365;
            if (automatic) {
                if (!(sh.PriceDiff > 0)) {
                    ladderFault = QStringLiteral("Sheet %1 has no price step (PriceDiff %2)")
                                      .arg(sh.Sheet, numberText(sh.PriceDiff));
                    break;
                }
                ladder.levels = automaticLevels(sh);
            } else {
                if (!(step > 0)) {
                    ladderFault = QStringLiteral("Price Diff! Invalid");
                    break;
                }
                ladder.levels = levelsBetween(middle - stepsDown * step, middle + stepsUp * step, step);
            }
            ladders.push_back(std::move(ladder));
        }
        const std::vector<std::vector<LevelRow>> rows = valueLadders(ctx, ladders);
        for (size_t l = 0; l < ladders.size(); ++l) {
            const SheetPosition &sh = *ladders[l].sheet;
            if (!all && !writer.clear(sh.Sheet, error))
                return false;
            for (const LevelRow &r : rows[l])
                if (!acceptRow(ctx, sh, r, error) || !writer.insert(r.row, sh.Sheet, error))
                    return false;
            run.rows += int(rows[l].size());
        }
        if (!ladderFault.isEmpty()) {
            *error = ladderFault;
            return false;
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
            // Every sheet of the symbol shares the levels (below 0 too): one summed row per level.
            std::vector<double> levels;
            for (int k = 0; k < kMaxLevels; ++k) {
                const double level = low + k * by;
                if (pastTop(level, high))
                    break;
                levels.push_back(level);
            }
            std::vector<Ladder> ladders;
            for (const SheetPosition &sh : std::as_const(sheets))
                ladders.push_back({&sh, roundHalfEven(sh.Days) / 365, levels});
            const std::vector<std::vector<LevelRow>> rows = valueLadders(ctx, ladders);
            QMap<double, SimRow> sums;
            for (size_t l = 0; l < ladders.size(); ++l) {
                for (const LevelRow &r : rows[l]) {
                    if (!acceptRow(ctx, *ladders[l].sheet, r, error))
                        return false;
                    auto it = sums.find(r.row[0]);
                    if (it == sums.end()) {
                        sums.insert(r.row[0], r.row);
                    } else {
                        for (int i = 1; i < int(r.row.size()); ++i)
                            (*it)[i] += r.row[i];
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
        bool copyWhole = false;
        if (!writer.prepare(error) || !writer.tempSimWhole(&copyWhole, error) || !writer.clear(sh.Sheet, error))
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
            if (!v.fits) {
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
        // Every edit of the aggregate window comes here once a column: only this sheet's rows
        // are copied again.
        const bool ok = copyWhole ? writer.refreshTempSimOf(sh.Sheet, error) : writer.refreshTempSim(error);
        writer.finish();
        return ok;
    });
}

} // namespace kav
