/*
 * Rolls a later sheet's open positions into its expiring sheet. squareOff first reads both sheets'
 * rows from TempSheetList and lists the later sheet's future and option positions. It then finds a
 * close-out rate for each position by the chosen method: a bhavcopy file, the average or last
 * trade in TempTrack, or a typed rate. In one database transaction it books each position out and
 * back in on both sheets, moves the later sheet's charges across and revalues both sheets.
 * Positions without a rate are skipped and reported after the commit. startRun and endRun bracket
 * many pairs so that one SettlementPrices instance and one list of rate-less positions serve them
 * all.
 */
#include "expiry/squareoff.h"

#include "book/booking.h"
#include "book/revaluation.h"
#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/failure.h"
#include "core/numbertext.h"
#include "core/realtrade.h"
#include "core/shownitems.h"
#include "expiry/settlementprices.h"

#include <QFileInfo>
#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>

namespace kav {

namespace {

// Tag under which every log entry of this file is written.
const QString kTag = QStringLiteral("AUTOSQUAREOFF");

// Executes a prepared query; on failure the driver's error text goes to fail, whose result is
// returned.
bool run(QSqlQuery &q, QString *error)
{
    if (q.exec())
        return true;
    return fail(error, q.lastError().text());
}

// Index versus stock is decided by substring, so any symbol containing either text, such as
// "BANKNIFTY", counts as an index; this picks FUTIDX/OPTIDX and the option type suffix in
// closeOutRate.
bool isIndexSymbol(const QString &symbol)
{
    return symbol.contains(QLatin1String("NIFTY")) || symbol.contains(QLatin1String("CNXIT"));
}

} // namespace

QString SeriesTag(const QDate &d)
{
    // The C locale keeps the month abbreviation in English whatever the system locale; the result
    // must equal ManualRate::Series exactly for a manual rate to match.
    return QLocale::c().toString(d, QStringLiteral("MMMyyyy")).toUpper();
}

// The sheet's row in TempSheetList: Future is the future's open units and Traded its price, FutR
// is the realised amount read when Future is zero, and expiry feeds the bhavcopy lookup.
struct SquareOff::FromRow {
    QString Symbol;
    QDate expiry;
    long long Future = 0;
    double Traded = 0;
    double FutR = 0;
};

// One position of the later sheet: U units taken out at P. A flat row moves its realised amount
// as 100 units at -R/100 and is put back at 0.
struct SquareOff::Position {
    bool future = true;
    double Strike = 0;
    QString C_P;
    long long U = 0;
    double P = 0;
    bool flat = false;

    // Line shown to the user for a rate-less position: "FUT" or the strike and type, two spaces,
    // the units, then " @ " and the price.
    QString text() const
    {
        const QString what = future ? QStringLiteral("FUT") : numberText(Strike) + u' ' + C_P;
        return what + QStringLiteral("  ") + QString::number(U) + QStringLiteral(" @ ") + numberText(P);
    }
};

SquareOff::SquareOff(AppContext &ctx, BookingEngine &booking, SheetRevaluation &revaluation)
    : m_ctx(ctx), m_booking(booking), m_revaluation(revaluation)
{
}

SquareOff::~SquareOff() = default;

// Creates the shared price cache that squareOff uses instead of its own; while the cache exists,
// tellWithoutRate collects positions rather than showing them.
void SquareOff::startRun()
{
    m_runPrices = std::make_unique<SettlementPrices>(m_ctx.ui);
    m_runWithoutRate.clear();
}

// Dropping the cache is what ends run mode for tellWithoutRate; the collected positions are shown
// in one box and cleared, so the next run starts empty.
void SquareOff::endRun()
{
    m_runPrices.reset();
    if (!m_runWithoutRate.isEmpty())
        m_ctx.ui.message(QStringLiteral("No close-out rate for these positions, left as they are:\r")
                         + shownItems(m_runWithoutRate).join(u'\r'));
    m_runWithoutRate.clear();
}

// Each of these five entry points only fixes the method passed to squareOff.
bool SquareOff::SqareOffSheet(const QString &ToSheet, const QString &FromSheet, const SquareOffInputs &in)
{
    return squareOff(SquareOffMethod::CloseFile, ToSheet, FromSheet, in);
}

bool SquareOff::SqareOffSheetAvg(const QString &ToSheet, const QString &FromSheet, const SquareOffInputs &in)
{
    return squareOff(SquareOffMethod::AvgRate, ToSheet, FromSheet, in);
}

bool SquareOff::SqareOffSheetLIFO(const QString &ToSheet, const QString &FromSheet, const SquareOffInputs &in)
{
    return squareOff(SquareOffMethod::LIFO, ToSheet, FromSheet, in);
}

bool SquareOff::SqareOffSheetManual(const QString &ToSheet, const QString &FromSheet, const SquareOffInputs &in)
{
    return squareOff(SquareOffMethod::Manual, ToSheet, FromSheet, in);
}

bool SquareOff::SqareOffSheetExpenseOnly(const QString &ToSheet, const QString &FromSheet, const SquareOffInputs &in)
{
    return squareOff(SquareOffMethod::ExpenseOnly, ToSheet, FromSheet, in);
}

bool SquareOff::squareOff(SquareOffMethod method, const QString &ToSheet, const QString &FromSheet,
                          const SquareOffInputs &in)
{
    // Cleared on every call, so lastWithoutRate speaks of this pair only, including a pair that
    // ends up undone.
    m_withoutRate.clear();
    // The bhavcopy is checked before any sheet is read; the other methods never open it.
    if (method == SquareOffMethod::CloseFile && !QFileInfo(in.BhavCopy).isFile()) {
        m_ctx.ui.message(QStringLiteral("File Not Found!\r") + in.BhavCopy);
        return false;
    }
    const QString pairText = FromSheet + QStringLiteral(" -> ") + ToSheet;
    // Every failure path ends here: the reason, if any, is logged with the pair, and the user is
    // told neither sheet changed; it always returns false.
    auto undone = [&](const QString &why) {
        if (!why.isEmpty())
            m_ctx.log.LogError(why + QStringLiteral(" (") + pairText + u')', kTag);
        m_ctx.ui.message(QStringLiteral("Square off of ") + FromSheet + QStringLiteral(" into ") + ToSheet
                         + QStringLiteral(" undone: both sheets are as they were."));
        return false;
    };

    QString error;
    FromRow from;
    FromRow to;
    QList<Position> positions;
    // readFrom leaves error empty when the query worked but the sheet has no row, which is how
    // "Invalid" is told apart from a database error.
    if (!readFrom(FromSheet, from, &error) || !readFrom(ToSheet, to, &error)) {
        // A sheet missing from the working list refuses every booking, and its charges have
        // nowhere to go.
        if (!error.isEmpty())
            return undone(error);
        m_ctx.ui.message(QStringLiteral("Invalid"));
        return undone({});
    }
    // ExpenseOnly reads no positions, so booked stays empty and only the charges move.
    if (method != SquareOffMethod::ExpenseOnly && !readPositions(FromSheet, from, in, positions, &error))
        return undone(error);

    // The rates first: a position without one is listed and left where it is.
    std::unique_ptr<SettlementPrices> ownPrices;
    // Inside a run the shared cache is used so each bhavcopy is read once; otherwise ownPrices
    // lives for this call only.
    SettlementPrices *prices = m_runPrices.get();
    if (!prices) {
        ownPrices = std::make_unique<SettlementPrices>(m_ctx.ui);
        prices = ownPrices.get();
    }
    QList<std::pair<Position, double>> booked;
    for (const Position &p : std::as_const(positions)) {
        // A flat row is booked at rate 0 without a lookup. For FutR 2500, P is -25: the later
        // sheet books -100 at -25 and +100 at 0, and the expiring sheet +100 at -25 and -100 at 0.
        if (p.flat) {
            booked.append({p, 0.0});
            continue;
        }
        // All rates are found before the transaction opens, so no lookup runs inside it.
        const std::optional<double> S = closeOutRate(method, FromSheet, from, p, in, *prices);
        if (S)
            booked.append({p, *S});
        else
            m_withoutRate << p.text();
    }

    {
        // Bookings, charges and revaluations all happen inside this one transaction, so the pair
        // changes both sheets or neither.
        Transaction tx(m_ctx.db);
        if (!tx.ok())
            return undone(tx.error());
        for (const auto &[p, S] : std::as_const(booked)) {
            // One refused booking rolls back every booking already made for the pair.
            if (!bookPosition(ToSheet, FromSheet, p, S, in)) {
                tx.rollback();
                m_ctx.ui.message(QStringLiteral("Invalid"));
                return undone({});
            }
        }
        // Charges move after all bookings and before the revaluations, so both revaluations see
        // the moved charges.
        if (!moveCharges(ToSheet, FromSheet, &error)) {
            tx.rollback();
            return undone(error);
        }
        // The revaluations join the pair's commit; a sheet that fails to revalue keeps its
        // bookings and is logged.
        revalue(FromSheet);
        revalue(ToSheet);
        // A failed commit is also reported as undone.
        if (!tx.commit())
            return undone(tx.error());
    }
    // What the revaluations had to tell waited for the commit.
    m_revaluation.showHeldBoxes();

    // Reached only after a commit; an undone pair leaves its rate-less positions in
    // lastWithoutRate and tells nothing more.
    tellWithoutRate(FromSheet);
    return true;
}

// Each position is logged at once; the user sees them either in this pair's box or, inside a run,
// in endRun's box.
void SquareOff::tellWithoutRate(const QString &FromSheet)
{
    if (m_withoutRate.isEmpty())
        return;
    for (const QString &position : std::as_const(m_withoutRate))
        m_ctx.log.LogError(QStringLiteral("No close-out rate, left as it is: ") + FromSheet + QStringLiteral("  ")
                               + position,
                           kTag);
    // A run tells all its pairs' positions in one box at its end.
    if (m_runPrices) {
        for (const QString &position : std::as_const(m_withoutRate))
            m_runWithoutRate << FromSheet + QStringLiteral("  ") + position;
        return;
    }
    m_ctx.ui.message(QStringLiteral("No close-out rate for these positions of ") + FromSheet
                     + QStringLiteral(", left as they are:\r") + shownItems(m_withoutRate).join(u'\r'));
}

bool SquareOff::readFrom(const QString &sheet, FromRow &row, QString *error)
{
    QSqlQuery q = m_ctx.db.query();
    q.prepare(QStringLiteral("SELECT Symbol, Expiry, Future, Traded, FutR FROM TempSheetList WHERE Sheet = ?"));
    q.addBindValue(sheet);
    if (!run(q, error))
        return false;
    // No row for the sheet: false with an empty error, which squareOff takes as a sheet missing
    // from the working list.
    if (!q.next()) {
        if (error)
            error->clear();
        return false;
    }
    row.Symbol = q.value(0).toString();
    row.expiry = parseShortDate(q.value(1).toString());
    row.Future = q.value(2).toLongLong();
    row.Traded = q.value(3).toDouble();
    row.FutR = q.value(4).toDouble();
    return true;
}

bool SquareOff::readPositions(const QString &sheet, const FromRow &row, const SquareOffInputs &in,
                              QList<Position> &positions, QString *error)
{
    // The future always yields one position when asked for: with zero units it becomes a flat row,
    // e.g. FutR 600 gives U 100 at P -6.
    if (in.Futures) {
        Position f;
        if (row.Future != 0) {
            f.U = row.Future;
            f.P = row.Traded;
        } else {
            f.flat = true;
            f.U = 100;
            f.P = -row.FutR / 100.0;
        }
        positions << f;
    }
    // Without options, only the future (if asked for) is returned.
    if (!in.Options)
        return true;
    QSqlQuery q = m_ctx.db.query();
    // The "F" and "E" rows carry the future's and the equity's units for the grid: options are
    // the call and put rows only.
    q.prepare(QStringLiteral("SELECT Strike, C_P, Units, Traded FROM TempSheets WHERE Sheet = ? "
                             "AND C_P IN ('CE', 'PE') AND (Units <> 0 OR Traded <> 0) ORDER BY Strike, C_P"));
    q.addBindValue(sheet);
    if (!run(q, error))
        return false;
    QList<Position> flats;
    // Rows come ordered by strike, then type; open ones go straight into positions, while flat
    // ones (zero units, nonzero Traded) wait in flats.
    while (q.next()) {
        Position o;
        o.future = false;
        o.Strike = q.value(0).toDouble();
        o.C_P = q.value(1).toString();
        const long long units = q.value(2).toLongLong();
        const double traded = q.value(3).toDouble();
        if (units != 0) {
            o.U = units;
            o.P = traded;
            positions << o;
        } else {
            o.flat = true;
            o.U = 100;
            o.P = -traded / 100.0;
            flats << o;
        }
    }
    // Flat option rows follow every open position, the future first when present.
    positions << flats;
    return true;
}

// Returns nullopt when no rate is found, which squareOff lists as left as it is; ExpenseOnly has
// no positions and always yields nothing.
std::optional<double> SquareOff::closeOutRate(SquareOffMethod method, const QString &FromSheet, const FromRow &row,
                                              const Position &p, const SquareOffInputs &in,
                                              SettlementPrices &prices)
{
    switch (method) {
    case SquareOffMethod::CloseFile: {
        const bool index = isIndexSymbol(row.Symbol);
        // The expiry is written as dd-MMM-yyyy in the C locale to match the bhavcopy's date text.
        const QString expiry = QLocale::c().toString(row.expiry, QStringLiteral("dd-MMM-yyyy"));
        if (p.future)
            return prices.find(in.BhavCopy, index ? QStringLiteral("FUTIDX") : QStringLiteral("FUTSTK"), row.Symbol,
                               expiry, QStringLiteral("0"), QStringLiteral("XX"));
        // The option type is the first letter of C_P plus 'E' for an index or 'A' for a stock, so
        // a stock "PE" is looked up as "PA"; futures use strike "0" and type "XX".
        return prices.find(in.BhavCopy, index ? QStringLiteral("OPTIDX") : QStringLiteral("OPTSTK"), row.Symbol,
                           expiry, numberText(p.Strike), p.C_P.left(1) + (index ? u'E' : u'A'));
    }
    case SquareOffMethod::AvgRate:
    case SquareOffMethod::LIFO: {
        QSqlQuery q = m_ctx.db.query();
        // Options are matched on strike as well as type; futures only on F_O "FUT".
        const QString contract = p.future ? QString() : QStringLiteral(" AND Strike = ?");
        // LIFO takes the single latest row by DatedSort, then TradeNo, skipping rows with TradeNo
        // 0; AvgRate reads every row and filters below.
        if (method == SquareOffMethod::AvgRate)
            q.prepare(QStringLiteral("SELECT Units, Traded, TradeNum FROM TempTrack WHERE Sheet = ? AND F_O = ?")
                      + contract);
        else
            q.prepare(QStringLiteral("SELECT Traded FROM TempTrack WHERE Sheet = ? AND F_O = ?") + contract
                      + QStringLiteral(" AND TradeNo <> 0 ORDER BY DatedSort DESC, TradeNo DESC LIMIT 1"));
        q.addBindValue(FromSheet);
        q.addBindValue(p.future ? QStringLiteral("FUT") : p.C_P);
        if (!p.future)
            q.addBindValue(p.Strike);
        QString error;
        if (!run(q, &error)) {
            m_ctx.log.LogError(error, kTag);
            return std::nullopt;
        }
        if (method == SquareOffMethod::LIFO) {
            if (q.next())
                return q.value(0).toDouble();
            return std::nullopt;
        }
        // Real trades of the position's side only: carry-forward, square-off and corporate-action
        // bookings carry a code, not an order number.
        double units = 0, amount = 0;
        while (q.next()) {
            const double u = q.value(0).toDouble();
            // Only trades on the position's side count. For a long position with buys of 50 @ 100
            // and 50 @ 110 and a sale of -30 @ 120, the rate is (5000+5500)/100 = 105; the sale is
            // ignored.
            if ((p.U > 0 ? u > 0 : u < 0) && TradeNumIsRealTrade(q.value(2).toString())) {
                units += u;
                amount += u * q.value(1).toDouble();
            }
        }
        // No qualifying trade gives no rate rather than a division by zero.
        if (units == 0)
            return std::nullopt;
        return amount / units;
    }
    case SquareOffMethod::Manual: {
        const QString series = SeriesTag(in.expiry);
        const QString type = p.future ? QStringLiteral("FUT") : p.C_P;
        // The first row matching every field wins; units and price are compared exactly, so a rate
        // typed for other units or another average does not match.
        for (const ManualRate &r : in.manualRates) {
            if (r.Series == series && r.Symbol == row.Symbol && r.Sheet == FromSheet && r.OptType == type
                && (p.future || r.Strike == p.Strike) && r.Units == p.U && r.Traded == p.P)
                return r.Price;
        }
        return std::nullopt;
    }
    case SquareOffMethod::ExpenseOnly:
        break;
    }
    return std::nullopt;
}

bool SquareOff::bookPosition(const QString &ToSheet, const QString &FromSheet, const Position &p, double S,
                             const SquareOffInputs &in)
{
    // One timestamp serves all four bookings of the position.
    const QString Timed = generalDate(m_ctx.clock.now());
    const int U = int(p.U);
    auto book = [&](const QString &sheet, int qty, double price) {
        if (p.future)
            return m_booking.ModifyFuture(sheet, qty, price, 0, QStringLiteral("0"), Timed, true, false, in.Exchange);
        return m_booking.ModifyOption(sheet, p.Strike, p.C_P.left(1) + u'E', qty, price, 0, QStringLiteral("0"),
                                      Timed, true, false, in.Exchange);
    };
    // Four bookings in order: the later sheet takes the position out at P and back in at S, and
    // the expiring sheet gets it in at P and out at S, so the difference S-P lands there. && stops
    // at the first refusal, leaving the rest for the caller's rollback.
    return book(FromSheet, -U, p.P) && book(FromSheet, U, S) && book(ToSheet, U, p.P) && book(ToSheet, -U, S);
}

bool SquareOff::moveCharges(const QString &ToSheet, const QString &FromSheet, QString *error)
{
    // Reads the three charge columns; a missing row is an error naming the sheet.
    auto read = [&](const QString &sheet, double v[3]) {
        QSqlQuery q = m_ctx.db.query();
        q.prepare(QStringLiteral("SELECT ExpFuture, ExpEquity, ExpOptions FROM TempSheetList WHERE Sheet = ?"));
        q.addBindValue(sheet);
        if (!run(q, error))
            return false;
        if (!q.next())
            return fail(error, QStringLiteral("No working sheet ") + sheet);
        for (int i = 0; i < 3; ++i)
            v[i] = q.value(i).toDouble();
        return true;
    };
    double from[3], to[3];
    if (!read(FromSheet, from) || !read(ToSheet, to))
        return false;
    auto write = [&](const QString &sheet, const double v[3]) {
        QSqlQuery q = m_ctx.db.query();
        q.prepare(QStringLiteral("UPDATE TempSheetList SET ExpFuture = ?, ExpEquity = ?, ExpOptions = ? WHERE Sheet = ?"));
        for (int i = 0; i < 3; ++i)
            q.addBindValue(v[i]);
        q.addBindValue(sheet);
        return run(q, error);
    };
    // Each column is summed alike, e.g. ExpFuture 120 on the expiring sheet and 30 on the later
    // one give 150 and 0.
    const double moved[3] = {to[0] + from[0], to[1] + from[1], to[2] + from[2]};
    const double cleared[3] = {0, 0, 0};
    // The expiring sheet is written first; if clearing the later sheet fails, the caller rolls
    // back both.
    return write(ToSheet, moved) && write(FromSheet, cleared);
}

void SquareOff::revalue(const QString &sheet)
{
    QString error;
    // A failure is only logged and does not undo the pair.
    if (!m_revaluation.RefreshFlexGridscommon(sheet, &error))
        m_ctx.log.LogError(error + QStringLiteral(" (") + sheet + u')', kTag);
}

} // namespace kav
