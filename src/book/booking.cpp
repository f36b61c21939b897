#include "book/booking.h"

#include "book/charges.h"
#include "book/sheets.h"
#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/rounding.h"
#include "store/classifiers.h"
#include "core/sqlitestatement.h"
#include "core/failure.h"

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
    bool dialogEntry = false;
};

namespace {

const QString kTags[] = {QStringLiteral("MANUALFUTURE"), QStringLiteral("MANUALEQUITY"),
                         QStringLiteral("MANUALOPTION")};


// The checks the data layer makes on every written value, done here without the generic lookup.
bool fitsInt32(long long v) { return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max(); }

QString isoDateTime(const QDateTime &dt)
{
    const QDate d = dt.date();
    const QTime t = dt.time();
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", d.year(), d.month(), d.day(), t.hour(), t.minute(),
                             t.second());
}

} // namespace

struct BookingEngine::Statements {
    SqliteStatement readSheet, readStrike, writeFuture, writeEquity, writeStrike, addExpOptions, insertTrack,
        nearestSheet;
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
    : m_ctx(ctx), m_sheets(sheets), m_charges(charges)
{
    // The statements go before the connection closes (compaction closes and reopens it).
    m_closeListener = m_ctx.db.addCloseListener([this] {
        m_sql.reset();
        m_preparedFor = -1;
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
        m_sql->readSheet.prepare(h, "SELECT Future, Traded, Equity, ETraded, Expiry, Days, CallIV, PutIV "
                                    "FROM TempSheetList WHERE Sheet = ?", error)
        && m_sql->readStrike.prepare(h, "SELECT Units, Traded FROM TempSheets WHERE Sheet = ? AND Strike = ? AND C_P = ?",
                                     error)
        && m_sql->writeFuture.prepare(h, "UPDATE TempSheetList SET Future = ?, Traded = ?, ExpFuture = ExpFuture + ? "
                                         "WHERE Sheet = ?", error)
        && m_sql->writeEquity.prepare(h, "UPDATE TempSheetList SET Equity = ?, ETraded = ?, ExpEquity = ExpEquity + ? "
                                         "WHERE Sheet = ?", error)
        && m_sql->writeStrike.prepare(h, "UPDATE TempSheets SET Units = ?, Traded = ? WHERE Sheet = ? AND Strike = ? "
                                         "AND C_P = ?", error)
        && m_sql->addExpOptions.prepare(h, "UPDATE TempSheetList SET ExpOptions = ExpOptions + ? WHERE Sheet = ?", error)
        && m_sql->insertTrack.prepare(h, "INSERT INTO TempTrack (Dated, F_O, Strike, Units, Traded, TradeNo, TradeNum, "
                                         "Timed, DatedSort, Units_CF, Sheet, Exchange, Charge) "
                                         "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)",
                                      error)
        // The nearest sheet of a sheet's symbol, as GetNearestSheetOfSymbol finds it, for each equity trade.
        && m_sql->nearestSheet.prepare(h, "SELECT Sheet FROM TempSheetList WHERE Symbol = (SELECT Symbol FROM "
                                          "TempSheetList WHERE Sheet = ?) ORDER BY ExpSort, Symbol LIMIT 1",
                                       error);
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
                                 std::optional<double> bookedCharge)
{
    return book({Leg::Equity, sheet, 0, QString(), qty, Price, tradeno, TradeNo2, Timed, DBEntry, CalExpense, Exchange,
                 bookedCharge});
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
    if (t.sheet.isEmpty())
        return false;
    QString error;
    if (!prepare(&error)) {
        m_ctx.log.LogError(error, kTags[int(t.leg)]);
        return false;
    }
    Transaction tx(m_ctx.db);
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
        if (!refused)
            m_ctx.log.LogError(error, kTags[int(t.leg)]);
    }
    return ok;
}

// The booking proper. `refused` is set for the quiet refusals (missing sheet, index equity,
// missing option row) that are not errors to log.
bool BookingEngine::bookChecked(const Trade &trade, QString *error, bool *refused)
{
    Trade t = trade;
    if (t.leg == Leg::Equity) {
        SqliteStatement &ns = m_sql->nearestSheet;
        ns.reset();
        ns.bind(1, t.sheet);
        if (!ns.next()) {
            if (!ns.ok())
                return fail(error, ns.error());
            return fail(error, QStringLiteral("No sheet ") + t.sheet);
        }
        const QString nearest = ns.text(0);
        ns.reset();
        // Index symbols hold no equity.
        if (IsIndexSheet(nearest)) {
            *refused = true;
            return false;
        }
        t.sheet = nearest;
    }

    SqliteStatement &rs = m_sql->readSheet;
    rs.reset();
    rs.bind(1, t.sheet);
    if (!rs.next()) {
        if (!rs.ok())
            return fail(error, rs.error());
        *refused = true;
        return false;
    }
    const int sheetFuture = rs.integer(0);
    const double sheetTraded = rs.real(1);
    const int sheetEquity = rs.integer(2);
    const double sheetETraded = rs.real(3);
    const QString expiryText = rs.text(4);
    const double days = rs.real(5);
    const double callIV = rs.real(6);
    const double putIV = rs.real(7);
    rs.reset();

    // An amount no column can hold would leave the position unreadable for every later
    // revaluation: the trade is refused whole.
    if (!fitsCurrency(t.price) || !fitsCurrency(t.strike))
        return fail(error, QStringLiteral("Price or strike out of range: %1, %2")
                               .arg(QString::number(t.price), QString::number(t.strike)));
    const double strike = roundHalfEven(t.strike, 4);
    long long u0 = 0;
    double p0 = 0;
    switch (t.leg) {
    case Leg::Future:
        u0 = sheetFuture;
        p0 = sheetTraded;
        break;
    case Leg::Equity:
        u0 = sheetEquity;
        p0 = sheetETraded;
        break;
    case Leg::Option: {
        SqliteStatement &rk = m_sql->readStrike;
        auto readStrike = [&](bool *found) {
            rk.reset();
            rk.bind(1, t.sheet);
            rk.bind(2, strike);
            rk.bind(3, t.optionType);
            *found = rk.next();
            if (!rk.ok())
                return fail(error, rk.error());
            if (*found) {
                u0 = rk.int64(0);
                p0 = rk.real(1);
            }
            rk.reset();
            return true;
        };
        bool found = false;
        if (!readStrike(&found))
            return false;
        if (!found) {
            const bool call = t.optionType.toUpper().startsWith(u'C');
            if (!m_sheets.AddStrikeRow(m_ctx.db, QStringLiteral("TempSheets"), t.sheet, t.strike,
                                       call ? QStringLiteral("CE") : QStringLiteral("PE"), call ? callIV : putIV, error))
                return false;
            if (!readStrike(&found))
                return false;
            if (!found) {
                m_ctx.ui.messageBox(QStringLiteral("Record Not Found :\rStrike = %1\rOption = %2")
                                        .arg(QLocale::c().toString(t.strike), t.optionType));
                *refused = true;
                return false;
            }
        }
        break;
    }
    }

    // The dialog date: the day the sheet is valued for, never after today.
    const QDate expiry = parseShortDate(expiryText);
    if (!expiry.isValid()) {
        *error = QStringLiteral("Sheet %1 has no readable expiry (%2)").arg(t.sheet, expiryText);
        return false;
    }
    QDate dialogDate = expiry.addDays(-static_cast<qint64>(roundHalfEven(days)));
    if (dialogDate > m_ctx.clock.today())
        dialogDate = m_ctx.clock.today();

    // The position rule: while open, Traded x Units is the sum of units x price; once flat,
    // Traded is minus that sum, the realised amount.
    const long long u1 = u0 + t.qty;
    const double cost = (u0 != 0 ? p0 * double(u0) : -p0) + t.price * t.qty;
    const double p1 = u1 != 0 ? cost / double(u1) : -cost;

    const bool currencyLike = IsCurrencySymbol(t.sheet) || IsInterestRateSymbol(t.sheet);
    const ChargeSlot slot = ChargesInForce::slotFor(t.exchange, currencyLike);
    const Instrument instrument =
        t.leg == Leg::Future ? Instrument::Future : (t.leg == Leg::Equity ? Instrument::Equity : Instrument::Option);
    const bool reversal = t.tradeno == -1;
    bool calExpense = t.calExpense;
    double charge = 0;
    if (reversal) {
        if (t.tradeNo2.trimmed().toDouble() == 0) // the reversed trade paid no charges
            calExpense = false;
        // What the booking took, not what today's charges would make of the trade.
        charge = t.bookedCharge ? -*t.bookedCharge : m_charges.reversalCharge(slot, instrument, t.qty, t.price, strike);
    } else {
        charge = m_charges.tradeCharge(slot, instrument, t.qty, t.price, strike);
    }
    const double expense = calExpense ? charge : 0.0;
    if (!fitsCurrency(p1) || !fitsCurrency(expense))
        return fail(error, QStringLiteral("Average price or charge out of range: %1, %2")
                               .arg(QString::number(p1), QString::number(expense)));

    if (t.qty != 0) {
        if (!fitsInt32(u1))
            return fail(error, QStringLiteral("Units: out of range"));
        const double traded = roundHalfEven(p1, 4);
        SqliteStatement &w = t.leg == Leg::Option ? m_sql->writeStrike
                                                  : (t.leg == Leg::Future ? m_sql->writeFuture : m_sql->writeEquity);
        w.reset();
        w.bind(1, int64_t(u1));
        w.bind(2, traded);
        if (t.leg == Leg::Option) {
            w.bind(3, t.sheet);
            w.bind(4, strike);
            w.bind(5, t.optionType);
        } else {
            w.bind(3, expense);
            w.bind(4, t.sheet);
        }
        if (!w.exec())
            return fail(error, w.error());
    }

    if (!reversal && t.dbEntry) {
        QDateTime timed;
        QString dated;
        QString tradeNum = t.tradeNo2;
        if (t.dialogEntry) {
            dated = shortDate(dialogDate);
            timed = m_ctx.clock.now();
            if (!t.calExpense)
                tradeNum = QStringLiteral("0");
        } else {
            timed = parseTradeTime(t.timed);
            if (!timed.isValid())
                return fail(error, QStringLiteral("Unreadable trade time: ") + t.timed);
            dated = shortDate(timed.date());
        }
        const QString fo = t.leg == Leg::Future ? QStringLiteral("FUT")
                                                : (t.leg == Leg::Equity ? QStringLiteral("EQ") : t.optionType);
        if (fo.size() > 20 || tradeNum.size() > 50 || t.exchange.size() > 50)
            return fail(error, QStringLiteral("TempTrack: text longer than its column"));
        SqliteStatement &ins = m_sql->insertTrack;
        ins.reset();
        ins.bind(1, dated);
        ins.bind(2, fo);
        ins.bind(3, t.leg == Leg::Option ? strike : 0.0);
        ins.bind(4, t.qty);
        ins.bind(5, t.price);
        ins.bind(6, int64_t(t.tradeno));
        ins.bind(7, tradeNum);
        ins.bind(8, isoDateTime(timed));
        // The sort date always follows the date written.
        ins.bind(9, sortDate(parseShortDate(dated)));
        ins.bind(10, 0);
        ins.bind(11, t.sheet);
        ins.bind(12, t.exchange);
        ins.bind(13, expense);
        if (!ins.exec())
            return fail(error, ins.error());
    }

    if (t.leg == Leg::Option && expense != 0) {
        SqliteStatement &w = m_sql->addExpOptions;
        w.reset();
        w.bind(1, expense);
        w.bind(2, t.sheet);
        if (!w.exec())
            return fail(error, w.error());
    }
    return true;
}

} // namespace kav
