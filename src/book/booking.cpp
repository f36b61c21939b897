#include "book/booking.h"

#include "book/charges.h"
#include "book/sheets.h"
#include "core/context.h"
#include "core/database.h"
#include "core/datetimeformat.h"
#include "core/rounding.h"
#include "store/classifiers.h"
#include "core/sqlitestatement.h"
#include "core/failure.h"
#include "core/realtrade.h"

#include <QHash>
#include <QSet>
#include <QLocale>

#include <cmath>
#include <limits>
#include <utility>

namespace kav {

struct BookingEngine::Trade {
    Leg leg;
    QString sheet;
    double strike = 0;
    QString optionType;
    int qty = 0;
    double price = 0;
    qint64 tradeno = 0;
    QString tradeNo2;
    QString timed;
    bool dbEntry = true;
    bool calExpense = true;
    QString exchange;
    std::optional<double> bookedCharge;
    EquitySheet equitySheet = EquitySheet::Nearest;
    bool dialogEntry = false;
};

namespace {

const QString kTags[] = {QStringLiteral("MANUALFUTURE"), QStringLiteral("MANUALEQUITY"),
                         QStringLiteral("MANUALOPTION")};


// The checks the data layer makes on every written value, done here without the generic lookup.
bool fitsInt32(long long v) { return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max(); }

// The rowid of the row a read just gave (column `col`) when no other row matches; else nothing,
// and the write goes by the key again.
std::optional<qint64> onlyRow(SqliteStatement &read, int col)
{
    const qint64 rowid = read.int64(col);
    if (read.next() || !read.ok())
        return std::nullopt;
    return rowid;
}

// What a position row stores for units and their cost: the average to four places, or the
// realised amount once flat.
double storedAverage(long long units, double cost)
{
    return roundHalfEven(units != 0 ? cost / double(units) : -cost, 4);
}

// "yyyy-MM-dd HH:mm:ss", written digit by digit: it runs once per trade.
QString isoDateTime(const QDate &d, const QTime &t)
{
    int y = 0, m = 0, day = 0;
    d.getDate(&y, &m, &day);
    if (y < 0 || y > 9999 || !t.isValid())
        return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", y, m, day, t.hour(), t.minute(), t.second());
    auto two = [](char16_t *at, int v) {
        at[0] = char16_t(u'0' + v / 10);
        at[1] = char16_t(u'0' + v % 10);
    };
    char16_t text[19] = {0, 0, 0, 0, u'-', 0, 0, u'-', 0, 0, u' ', 0, 0, u':', 0, 0, u':', 0, 0};
    two(text, y / 100);
    two(text + 2, y % 100);
    two(text + 5, m);
    two(text + 8, day);
    two(text + 11, t.hour());
    two(text + 14, t.minute());
    two(text + 17, t.second());
    return QString(reinterpret_cast<const QChar *>(text), 19);
}

} // namespace

// What a booking reads of a sheet's row.
struct BookingEngine::SheetRow {
    int future = 0;
    double traded = 0;
    int equity = 0;
    double eTraded = 0;
    QString expiryText;
    double days = 0;
    double callIV = 0;
    double putIV = 0;
};

// What a booking reads of a strike row.
struct BookingEngine::StrikeRow {
    long long units = 0;
    double traded = 0;
};

// See booking.h: what the bookings keep of the rows while the database goes through nothing else.
struct BookingEngine::Memo {
    struct StrikeKey {
        QString sheet;
        double strike;
        QString optionType;
        bool operator==(const StrikeKey &) const = default;
        friend size_t qHash(const StrikeKey &k, size_t seed = 0) { return qHashMulti(seed, k.sheet, k.strike, k.optionType); }
    };
    Database::Stamp stamp;
    int schema = -1;
    QHash<QString, QString> nearest;
    QHash<QString, qint64> sheetRowOf; // by the name a booking read it by
    QHash<qint64, SheetRow> sheets;    // by rowid
    QHash<StrikeKey, qint64> strikeRowOf;
    QHash<qint64, StrikeRow> strikes;

    void clear()
    {
        nearest.clear();
        sheetRowOf.clear();
        sheets.clear();
        strikeRowOf.clear();
        strikes.clear();
    }
    bool isEmpty() const { return nearest.isEmpty() && sheetRowOf.isEmpty() && strikeRowOf.isEmpty(); }
};

// See booking.h. What was read of a sheet's history stays good while the history has been written
// only by the bookings made here since: a position of that sheet without history rows is then
// a position with no cost.
struct BookingEngine::ExactCosts {
    struct Key {
        QString sheet; // upper case: the tables compare names without case
        QString fo;
        double strike;
        bool operator==(const Key &) const = default;
        friend size_t qHash(const Key &k, size_t seed = 0) { return qHashMulti(seed, k.sheet, k.fo, k.strike); }
    };
    struct Cost {
        long long units = 0;
        double traded = 0; // the average (or realised amount) as the row stores it
        double cost = 0;
    };
    static Key keyOf(const QString &sheet, const QString &fo, double strike)
    {
        return {sheet.toUpper(), fo.toUpper(), strike};
    }

    QHash<Key, Cost> of;
    QSet<QString> sheetsRead;
    int generation = -1;
    quint64 rollbacks = 0;
    quint64 trackWrites = 0;

    void clear()
    {
        of.clear();
        sheetsRead.clear();
    }
};

struct BookingEngine::Statements {
    SqliteStatement readSheet, readStrike, writeFuture, writeEquity, writeStrike, addExpOptions, insertTrack,
        nearestSheet, schemaVersion, historyOfSheet;
    // The same writes on the row the read found, when it was the only one: no second index search.
    SqliteStatement writeFutureAt, writeEquityAt, writeStrikeAt, addExpOptionsAt;
};

bool IsIndexSheet(const QString &sheet)
{
    return sheet.contains(QLatin1String("NIFTY")) || sheet.contains(QLatin1String("CNXIT"));
}

int GetDatedSort(const QString &dateText)
{
    return sortDate(parseShortDate(dateText));
}

BookingEngine::BookingEngine(AppContext &ctx, SheetBook &sheets, const ChargesInForce &charges)
    : m_ctx(ctx), m_sheets(sheets), m_charges(charges), m_memo(std::make_unique<Memo>()),
      m_costs(std::make_unique<ExactCosts>())
{
    // The statements go before the connection closes (compaction closes and reopens it).
    m_closeListener = m_ctx.db.addCloseListener([this] {
        m_sql.reset();
        m_preparedFor = -1;
        m_costs->clear();
    });
}

BookingEngine::~BookingEngine()
{
    m_ctx.db.removeCloseListener(m_closeListener);
}

bool BookingEngine::prepare(QString *error)
{
    if (m_sql && m_preparedFor == m_ctx.db.generation())
        return true;
    m_sql = std::make_unique<Statements>();
    sqlite3 *h = m_ctx.db.handle();
    const bool ok =
        m_sql->readSheet.prepare(h, "SELECT Future, Traded, Equity, ETraded, Expiry, Days, CallIV, PutIV, rowid "
                                    "FROM TempSheetList WHERE Sheet = ?", error)
        && m_sql->readStrike.prepare(h, "SELECT Units, Traded, rowid FROM TempSheets WHERE Sheet = ? AND Strike = ? AND C_P = ?",
                                     error)
        && m_sql->writeFuture.prepare(h, "UPDATE TempSheetList SET Future = ?, Traded = ?, ExpFuture = ExpFuture + ? "
                                         "WHERE Sheet = ?", error)
        && m_sql->writeEquity.prepare(h, "UPDATE TempSheetList SET Equity = ?, ETraded = ?, ExpEquity = ExpEquity + ? "
                                         "WHERE Sheet = ?", error)
        && m_sql->writeStrike.prepare(h, "UPDATE TempSheets SET Units = ?, Traded = ? WHERE Sheet = ? AND Strike = ? "
                                         "AND C_P = ?", error)
        && m_sql->addExpOptions.prepare(h, "UPDATE TempSheetList SET ExpOptions = ExpOptions + ? WHERE Sheet = ?", error)
        && m_sql->writeFutureAt.prepare(h, "UPDATE TempSheetList SET Future = ?, Traded = ?, ExpFuture = ExpFuture + ? "
                                           "WHERE rowid = ?", error)
        && m_sql->writeEquityAt.prepare(h, "UPDATE TempSheetList SET Equity = ?, ETraded = ?, ExpEquity = ExpEquity + ? "
                                           "WHERE rowid = ?", error)
        && m_sql->writeStrikeAt.prepare(h, "UPDATE TempSheets SET Units = ?, Traded = ? WHERE rowid = ?", error)
        && m_sql->addExpOptionsAt.prepare(h, "UPDATE TempSheetList SET ExpOptions = ExpOptions + ? WHERE rowid = ?",
                                          error)
        && m_sql->insertTrack.prepare(h, "INSERT INTO TempTrack (Dated, F_O, Strike, Units, Traded, TradeNo, TradeNum, "
                                         "Timed, DatedSort, Units_CF, Sheet, Exchange, Charge) "
                                         "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)",
                                      error)
        // The nearest sheet of a sheet's symbol, as GetNearestSheetOfSymbol finds it, for each equity trade.
        && m_sql->nearestSheet.prepare(h, "SELECT Sheet FROM TempSheetList WHERE Symbol = (SELECT Symbol FROM "
                                          "TempSheetList WHERE Sheet = ?) ORDER BY ExpSort, Symbol LIMIT 1",
                                       error)
        && m_sql->schemaVersion.prepare(h, "PRAGMA schema_version", error)
        // The positions of a sheet as the rebuild from the history sums them.
        && m_sql->historyOfSheet.prepare(h, "SELECT F_O, Strike, sum(Units), sum(Units * Traded) FROM TempTrack "
                                            "WHERE Sheet = ? GROUP BY F_O, Strike", error);
    if (!ok) {
        m_sql.reset();
        return false;
    }
    m_preparedFor = m_ctx.db.generation();
    return true;
}

bool BookingEngine::ModifyFuture(const QString &sheet, int qty, double Price, qint64 tradeno, const QString &TradeNo2,
                                 const QString &Timed, bool DBEntry, bool CalExpense, const QString &Exchange,
                                 std::optional<double> bookedCharge)
{
    return book({Leg::Future, sheet, 0, QString(), qty, Price, tradeno, TradeNo2, Timed, DBEntry, CalExpense, Exchange,
                 bookedCharge});
}

bool BookingEngine::ModifyEquity(const QString &sheet, int qty, double Price, qint64 tradeno, const QString &TradeNo2,
                                 const QString &Timed, bool DBEntry, bool CalExpense, const QString &Exchange,
                                 std::optional<double> bookedCharge, EquitySheet target)
{
    // A reversal undoes a trade where it stands.
    if (tradeno == -1)
        target = EquitySheet::Given;
    return book({Leg::Equity, sheet, 0, QString(), qty, Price, tradeno, TradeNo2, Timed, DBEntry, CalExpense, Exchange,
                 bookedCharge, target});
}

bool BookingEngine::ModifyOption(const QString &sheet, double strike, const QString &OptionType, int qty, double Price,
                                 qint64 tradeno, const QString &TradeNo2, const QString &Timed, bool DBEntry,
                                 bool CalExpense, const QString &Exchange, std::optional<double> bookedCharge)
{
    return book({Leg::Option, sheet, strike, OptionType, qty, Price, tradeno, TradeNo2, Timed, DBEntry, CalExpense,
                 Exchange, bookedCharge});
}

bool BookingEngine::book(const Trade &trade)
{
    // The mark belongs to the one booking the window makes next: a booking that runs while this
    // one waits (a timed load behind a message box) never sees it.
    Trade t = trade;
    t.dialogEntry = std::exchange(boolDialogEntry, false);
    m_whyNotBooked.clear();
    if (t.sheet.isEmpty()) {
        m_whyNotBooked = QStringLiteral("No sheet was given for the trade.");
        return false;
    }
    QString error;
    if (!prepare(&error)) {
        m_ctx.log.LogError(error, kTags[int(t.leg)]);
        return false;
    }
    Transaction tx(m_ctx.db);
    checkMemo();
    bool refused = false;
    bool ok = tx.ok();
    if (!ok)
        error = tx.error();
    else
        ok = bookChecked(t, &error, &refused);
    if (ok && !tx.commit()) {
        ok = false;
        error = tx.error();
    }
    if (!ok) {
        tx.rollback();
        m_memo->clear();
        // What was undone may have been counted as read.
        m_costs->sheetsRead.clear();
    }
    // What the memo holds includes what this booking wrote.
    m_memo->stamp = m_ctx.db.stamp();
    if (!ok && !refused)
        m_ctx.log.LogError(error, kTags[int(t.leg)]);
    if (!ok)
        m_whyNotBooked = error.isEmpty() ? QStringLiteral("Sheet %1 does not take this trade.").arg(t.sheet) : error;
    return ok;
}

// The memo holds while the database has been through nothing since the last booking, and its
// schema is the one the memo was read under (the schema is asked only of a memo with something
// in it).
void BookingEngine::checkMemo()
{
    Memo &memo = *m_memo;
    if (!(memo.stamp == m_ctx.db.stamp())) {
        memo.clear();
        memo.stamp = m_ctx.db.stamp();
    }
    if (memo.isEmpty()) {
        memo.schema = -1;
        return;
    }
    SqliteStatement &sv = m_sql->schemaVersion;
    sv.reset();
    const int schema = sv.next() ? sv.integer(0) : -1;
    sv.reset();
    if (schema != memo.schema) {
        memo.clear();
        memo.schema = schema;
    }
}

// Whether the memo knows the schema it is read under, asking for it when it is empty.
bool BookingEngine::schemaOfMemo()
{
    Memo &memo = *m_memo;
    if (memo.schema < 0) {
        SqliteStatement &sv = m_sql->schemaVersion;
        sv.reset();
        memo.schema = sv.next() ? sv.integer(0) : -1;
        sv.reset();
    }
    return memo.schema >= 0;
}

// The nearest sheet of the sheet's symbol, as GetNearestSheetOfSymbol finds it.
bool BookingEngine::nearestSheetOf(const QString &sheet, QString *nearest, QString *error)
{
    Memo &memo = *m_memo;
    if (const auto known = memo.nearest.constFind(sheet); known != memo.nearest.cend()) {
        *nearest = *known;
        return true;
    }
    SqliteStatement &ns = m_sql->nearestSheet;
    ns.reset();
    ns.bind(1, sheet);
    if (!ns.next()) {
        if (!ns.ok())
            return fail(error, ns.error());
        return fail(error, QStringLiteral("No sheet ") + sheet);
    }
    *nearest = ns.text(0);
    ns.reset();
    if (schemaOfMemo())
        memo.nearest.insert(sheet, *nearest);
    return true;
}

// The sheet's row as a booking reads it, and its rowid when it is the only row of that name.
// No row: a quiet refusal.
bool BookingEngine::readSheetRow(const QString &sheet, SheetRow *data, std::optional<qint64> *rowid, QString *error,
                                 bool *refused)
{
    Memo &memo = *m_memo;
    if (const auto row = memo.sheetRowOf.constFind(sheet); row != memo.sheetRowOf.cend()) {
        *data = memo.sheets.value(*row);
        *rowid = *row;
        return true;
    }
    SqliteStatement &rs = m_sql->readSheet;
    rs.reset();
    rs.bind(1, sheet);
    if (!rs.next()) {
        if (!rs.ok())
            return fail(error, rs.error());
        *refused = true;
        return fail(error, QStringLiteral("No working sheet %1.").arg(sheet));
    }
    *data = {rs.integer(0), rs.real(1), rs.integer(2), rs.real(3), rs.text(4), rs.real(5), rs.real(6), rs.real(7)};
    *rowid = onlyRow(rs, 8);
    rs.reset();
    if (*rowid && schemaOfMemo()) {
        memo.sheetRowOf.insert(sheet, **rowid);
        memo.sheets.insert(**rowid, *data);
    }
    return true;
}

// The strike row as a booking reads it, and its rowid when it is the only row of that key.
bool BookingEngine::readStrikeRow(const QString &sheet, double strike, const QString &optionType, StrikeRow *data,
                                  std::optional<qint64> *rowid, bool *found, QString *error)
{
    Memo &memo = *m_memo;
    const Memo::StrikeKey key{sheet, strike, optionType};
    if (const auto row = memo.strikeRowOf.constFind(key); row != memo.strikeRowOf.cend()) {
        *data = memo.strikes.value(*row);
        *rowid = *row;
        *found = true;
        return true;
    }
    SqliteStatement &rk = m_sql->readStrike;
    rk.reset();
    rk.bind(1, sheet);
    rk.bind(2, strike);
    rk.bind(3, optionType);
    *found = rk.next();
    if (!rk.ok())
        return fail(error, rk.error());
    if (*found) {
        *data = {rk.int64(0), rk.real(1)};
        *rowid = onlyRow(rk, 2);
    }
    rk.reset();
    if (*found && *rowid && schemaOfMemo()) {
        memo.strikeRowOf.insert(key, **rowid);
        memo.strikes.insert(**rowid, *data);
    }
    return true;
}

// One booking on its way, as its steps see it.
struct BookingEngine::Work {
    explicit Work(const Trade &trade) : t(trade) {}
    Trade t;
    SheetRow sheet;
    std::optional<qint64> sheetRow;
    double strike = 0; // to four places, as the strike rows hold it
    long long u0 = 0;  // the position before
    double p0 = 0;
    std::optional<qint64> strikeRow;
    QDate dialogDate;
    long long u1 = 0; // the position after
    double p1 = 0;
    double cost1 = 0; // its unrounded sum of units x price
    bool reversal = false;
    double expense = 0;
    // The position's key among the exact costs, worked out once per booking.
    ExactCosts::Key costKey{};
};

// The kind the history row names: "FUT", "EQ" or the option's type.
QString BookingEngine::historyKind(const Work &w)
{
    return w.t.leg == Leg::Future ? QStringLiteral("FUT")
                                  : (w.t.leg == Leg::Equity ? QStringLiteral("EQ") : w.t.optionType);
}

// The booking proper. `refused` is set for the quiet refusals (missing sheet, index equity,
// missing option row) that are not errors to log.
bool BookingEngine::bookChecked(const Trade &trade, QString *error, bool *refused)
{
    Work w(trade);
    if (w.t.leg == Leg::Equity && !toEquitySheet(w, error, refused))
        return false;
    if (!readSheetRow(w.t.sheet, &w.sheet, &w.sheetRow, error, refused))
        return false;
    // An amount no column can hold would leave the position unreadable for every later
    // revaluation: the trade is refused whole.
    if (!fitsCurrency(w.t.price) || !StrikeFitsSheets(w.t.strike))
        return fail(error, QStringLiteral("Price or strike out of range: %1, %2")
                               .arg(QString::number(w.t.price), QString::number(w.t.strike)));
    w.strike = roundHalfEven(w.t.strike, 4);
    if (!(readPosition(w, error, refused) && valuationDay(w, error) && newPosition(w, error)
          && writePosition(w, error) && writeHistoryRow(w, error) && addOptionExpense(w, error)))
        return false;
    if (w.t.qty != 0)
        m_costs->of.insert(w.costKey, {w.u1, storedAverage(w.u1, w.cost1), w.cost1});
    return true;
}

// A new equity trade goes to the nearest sheet of its sheet's symbol; index symbols hold none.
bool BookingEngine::toEquitySheet(Work &w, QString *error, bool *refused)
{
    QString nearest = w.t.sheet;
    if (w.t.equitySheet == EquitySheet::Nearest && !nearestSheetOf(w.t.sheet, &nearest, error))
        return false;
    if (IsIndexSheet(nearest)) {
        *refused = true;
        return false;
    }
    w.t.sheet = nearest;
    return true;
}

// The position before the trade: the sheet's future or equity columns, or the option's strike
// row, added (with the sheet's volatility) when the sheet has none yet.
bool BookingEngine::readPosition(Work &w, QString *error, bool *refused)
{
    switch (w.t.leg) {
    case Leg::Future:
        w.u0 = w.sheet.future;
        w.p0 = w.sheet.traded;
        return true;
    case Leg::Equity:
        w.u0 = w.sheet.equity;
        w.p0 = w.sheet.eTraded;
        return true;
    case Leg::Option:
        break;
    }
    auto readStrike = [&](bool *found) {
        StrikeRow row;
        if (!readStrikeRow(w.t.sheet, w.strike, w.t.optionType, &row, &w.strikeRow, found, error))
            return false;
        w.u0 = row.units;
        w.p0 = row.traded;
        return true;
    };
    bool found = false;
    if (!readStrike(&found))
        return false;
    if (found)
        return true;
    const bool call = w.t.optionType.toUpper().startsWith(u'C');
    if (!m_sheets.AddStrikeRow(m_ctx.db, QStringLiteral("TempSheets"), w.t.sheet, w.t.strike,
                               call ? QStringLiteral("CE") : QStringLiteral("PE"),
                               call ? w.sheet.callIV : w.sheet.putIV, error))
        return false;
    if (!readStrike(&found))
        return false;
    if (!found) {
        m_ctx.ui.messageBox(QStringLiteral("Record Not Found :\rStrike = %1\rOption = %2")
                                .arg(QLocale::c().toString(w.t.strike), w.t.optionType));
        *refused = true;
        return false;
    }
    return true;
}

// The dialog date: the day the sheet is valued for, never after today.
bool BookingEngine::valuationDay(Work &w, QString *error)
{
    const QDate expiry = parseShortDate(w.sheet.expiryText);
    if (!expiry.isValid()) {
        *error = QStringLiteral("Sheet %1 has no readable expiry (%2)").arg(w.t.sheet, w.sheet.expiryText);
        return false;
    }
    w.dialogDate = expiry.addDays(-static_cast<qint64>(roundHalfEven(w.sheet.days)));
    if (w.dialogDate > m_ctx.clock.today())
        w.dialogDate = m_ctx.clock.today();
    return true;
}

// The position after the trade, and the charge it adds to the sheet's expenses.
bool BookingEngine::newPosition(Work &w, QString *error)
{
    const Trade &t = w.t;
    // The position rule: while open, Traded x Units is the sum of units x price; once flat,
    // Traded is minus that sum, the realised amount.
    w.u1 = w.u0 + t.qty;
    double cost = 0;
    if (!costBefore(w, &cost, error))
        return false;
    cost += t.price * t.qty;
    w.cost1 = cost;
    w.p1 = w.u1 != 0 ? cost / double(w.u1) : -cost;

    const bool currencyLike = IsCurrencySymbol(t.sheet) || IsInterestRateSymbol(t.sheet);
    const ChargeSlot slot = ChargesInForce::slotFor(t.exchange, currencyLike);
    const Instrument instrument =
        t.leg == Leg::Future ? Instrument::Future : (t.leg == Leg::Equity ? Instrument::Equity : Instrument::Option);
    w.reversal = t.tradeno == -1;
    // A booking code in place of an order number pays nothing, and its reversal gives nothing
    // back: the expense figures recompute the sheet's charges by the same rule.
    const bool calExpense = t.calExpense && TradeNumIsRealTrade(t.tradeNo2);
    double charge = 0;
    if (w.reversal) {
        // What the booking took, not what today's charges would make of the trade.
        charge = t.bookedCharge ? -*t.bookedCharge : m_charges.reversalCharge(slot, instrument, t.qty, t.price, w.strike);
    } else {
        charge = m_charges.tradeCharge(slot, instrument, t.qty, t.price, w.strike);
    }
    w.expense = calExpense ? charge : 0.0;
    if (!fitsCurrency(w.p1) || !fitsCurrency(w.expense))
        return fail(error, QStringLiteral("Average price or charge out of range: %1, %2")
                               .arg(QString::number(w.p1), QString::number(w.expense)));
    return true;
}

// The unrounded cost of the position before the trade: the one a booking here left when the row
// still holds what that booking wrote, else the history's when the row holds what the history
// gives; a row set some other way (a day-wise position, a hand edit) is taken as it stands.
bool BookingEngine::costBefore(Work &w, double *cost, QString *error)
{
    ExactCosts &costs = *m_costs;
    Database &db = m_ctx.db;
    const quint64 trackWrites = db.rowWrites("TempTrack");
    const quint64 rollbacks = db.stamp().rollbacks;
    if (costs.generation != db.generation() || costs.trackWrites != trackWrites || costs.rollbacks != rollbacks) {
        costs.sheetsRead.clear();
        costs.generation = db.generation();
        costs.trackWrites = trackWrites;
        costs.rollbacks = rollbacks;
    }
    w.costKey = ExactCosts::keyOf(w.t.sheet, historyKind(w), w.strike);
    const ExactCosts::Key &key = w.costKey;
    auto holds = [&](const ExactCosts::Cost &c) { return c.units == w.u0 && c.traded == w.p0; };
    if (const auto known = costs.of.constFind(key); known != costs.of.cend() && holds(*known)) {
        *cost = known->cost;
        return true;
    }
    if (!costs.sheetsRead.contains(key.sheet) && !learnCostsOf(w.t.sheet, error))
        return false;
    const ExactCosts::Cost fromHistory = costs.of.value(key);
    if (holds(fromHistory))
        *cost = fromHistory.cost;
    else
        *cost = w.u0 != 0 ? w.p0 * double(w.u0) : -w.p0;
    return true;
}

// Every position of the sheet as its history sums it.
bool BookingEngine::learnCostsOf(const QString &sheet, QString *error)
{
    ExactCosts &costs = *m_costs;
    const QString sheetKey = sheet.toUpper();
    for (auto it = costs.of.begin(); it != costs.of.end();)
        it = it.key().sheet == sheetKey ? costs.of.erase(it) : std::next(it);
    SqliteStatement &h = m_sql->historyOfSheet;
    h.reset();
    h.bind(1, sheet);
    while (h.next()) {
        const long long units = h.int64(2);
        const double cost = h.real(3);
        costs.of.insert(ExactCosts::keyOf(sheet, h.text(0), h.real(1)), {units, storedAverage(units, cost), cost});
    }
    if (!h.ok())
        return fail(error, h.error());
    h.reset();
    costs.sheetsRead.insert(sheetKey);
    return true;
}

// The new position into its row (a trade of no units leaves it as it is), by the rowid the read
// found when that row was the only one of its name.
bool BookingEngine::writePosition(Work &w, QString *error)
{
    const Trade &t = w.t;
    if (t.qty == 0)
        return true;
    if (!fitsInt32(w.u1))
        return fail(error, QStringLiteral("Units: out of range"));
    const double traded = storedAverage(w.u1, w.cost1);
    const std::optional<qint64> row = t.leg == Leg::Option ? w.strikeRow : w.sheetRow;
    SqliteStatement &s = t.leg == Leg::Option   ? (row ? m_sql->writeStrikeAt : m_sql->writeStrike)
                         : t.leg == Leg::Future ? (row ? m_sql->writeFutureAt : m_sql->writeFuture)
                                                : (row ? m_sql->writeEquityAt : m_sql->writeEquity);
    s.reset();
    s.bind(1, int64_t(w.u1));
    s.bind(2, traded);
    int next = 3;
    if (t.leg != Leg::Option)
        s.bind(next++, w.expense);
    if (row) {
        s.bind(next, int64_t(*row));
    } else if (t.leg == Leg::Option) {
        s.bind(3, t.sheet);
        s.bind(4, w.strike);
        s.bind(5, t.optionType);
    } else {
        s.bind(4, t.sheet);
    }
    if (!s.exec())
        return fail(error, s.error());
    if (row)
        rememberPosition(t.leg, *row, w.u1, traded);
    return true;
}

// The memo keeps what the row now holds.
void BookingEngine::rememberPosition(Leg leg, qint64 row, long long units, double traded)
{
    if (leg == Leg::Option) {
        if (const auto known = m_memo->strikes.find(row); known != m_memo->strikes.end())
            *known = {units, traded};
        return;
    }
    const auto known = m_memo->sheets.find(row);
    if (known == m_memo->sheets.end())
        return;
    if (leg == Leg::Future) {
        known->future = int(units);
        known->traded = traded;
    } else {
        known->equity = int(units);
        known->eTraded = traded;
    }
}

// The history row of the trade (none for a reversal or a booking without one): a trade typed
// in the window is dated on the sheet's valuation day and stamped now.
bool BookingEngine::writeHistoryRow(Work &w, QString *error)
{
    const Trade &t = w.t;
    if (w.reversal || !t.dbEntry)
        return true;
    QDate timedDate;
    QTime timedTime;
    QString dated;
    QString tradeNum = t.tradeNo2;
    if (t.dialogEntry) {
        dated = shortDate(w.dialogDate);
        const QDateTime now = m_ctx.clock.now();
        timedDate = now.date();
        timedTime = now.time();
        if (!t.calExpense)
            tradeNum = QStringLiteral("0");
    } else {
        if (!readTradeTime(t.timed, &timedDate, &timedTime))
            return fail(error, QStringLiteral("Unreadable trade time: ") + t.timed);
        dated = shortDate(timedDate);
    }
    const QString fo = historyKind(w);
    if (fo.size() > 20 || tradeNum.size() > 50 || t.exchange.size() > 50)
        return fail(error, QStringLiteral("TempTrack: text longer than its column"));
    SqliteStatement &ins = m_sql->insertTrack;
    ins.reset();
    ins.bind(1, dated);
    ins.bind(2, fo);
    ins.bind(3, t.leg == Leg::Option ? w.strike : 0.0);
    ins.bind(4, t.qty);
    ins.bind(5, t.price);
    ins.bind(6, int64_t(t.tradeno));
    ins.bind(7, tradeNum);
    ins.bind(8, isoDateTime(timedDate, timedTime));
    // The sort date always follows the date written.
    ins.bind(9, sortDate(parseShortDate(dated)));
    ins.bind(10, 0);
    ins.bind(11, t.sheet);
    ins.bind(12, t.exchange);
    ins.bind(13, w.expense);
    if (!ins.exec())
        return fail(error, ins.error());
    // The history read stays whole: this row is in the costs already.
    if (m_costs->trackWrites + 1 == m_ctx.db.rowWrites("TempTrack"))
        ++m_costs->trackWrites;
    return true;
}

// An option's charge goes to the sheet's option expenses.
bool BookingEngine::addOptionExpense(Work &w, QString *error)
{
    if (w.t.leg != Leg::Option || w.expense == 0)
        return true;
    SqliteStatement &s = w.sheetRow ? m_sql->addExpOptionsAt : m_sql->addExpOptions;
    s.reset();
    s.bind(1, w.expense);
    if (w.sheetRow)
        s.bind(2, int64_t(*w.sheetRow));
    else
        s.bind(2, w.t.sheet);
    if (!s.exec())
        return fail(error, s.error());
    return true;
}

} // namespace kav
