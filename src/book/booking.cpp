#include "book/booking.h"

#include "book/charges.h"
#include "book/sheets.h"
#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/rounding.h"
#include "store/classifiers.h"
#include "store/schema.h"

#include <QSqlError>
#include <QVariant>

#include <cmath>

namespace kav {

struct BookingEngine::Trade {
    Leg leg;
    QString sheet;
    double strike = 0;
    QString optionType;
    int qty = 0;
    double price = 0;
    double tradeno = 0;
    QString tradeNo2;
    QString timed;
    bool dbEntry = true;
    bool calExpense = true;
    QString exchange;
};

namespace {

const QString kTags[] = {QStringLiteral("MANUALFUTURE"), QStringLiteral("MANUALEQUITY"),
                         QStringLiteral("MANUALOPTION")};

bool bindCoerced(QSqlQuery &q, int pos, const TableDef &def, const char *column, const QVariant &v, QString *error)
{
    const auto c = schema::coerce(*def.column(QLatin1String(column)), v, error);
    if (!c)
        return false;
    q.bindValue(pos, *c);
    return true;
}

bool run(QSqlQuery &q, QString *error)
{
    if (q.exec())
        return true;
    if (error)
        *error = q.lastError().text();
    return false;
}

} // namespace

int GetDatedSort(const QString &dateText)
{
    return sortDate(parseShortDate(dateText));
}

BookingEngine::BookingEngine(AppContext &ctx, SheetBook &sheets, const ChargesInForce &charges)
    : m_ctx(ctx), m_sheets(sheets), m_charges(charges)
{
}

BookingEngine::~BookingEngine() = default;

void BookingEngine::prepare()
{
    if (m_preparedFor == m_ctx.db.generation())
        return;
    auto make = [&](const QString &sql) {
        auto q = std::make_unique<QSqlQuery>(m_ctx.db.sql());
        q->prepare(sql);
        return q;
    };
    m_readSheet = make(QStringLiteral("SELECT Future, Traded, Equity, ETraded, Expiry, Days, CallIV, PutIV "
                                      "FROM TempSheetList WHERE Sheet = ?"));
    m_readStrike = make(QStringLiteral("SELECT Units, Traded FROM TempSheets WHERE Sheet = ? AND Strike = ? AND C_P = ?"));
    m_writeFuture = make(QStringLiteral("UPDATE TempSheetList SET Future = ?, Traded = ?, ExpFuture = ExpFuture + ? "
                                        "WHERE Sheet = ?"));
    m_writeEquity = make(QStringLiteral("UPDATE TempSheetList SET Equity = ?, ETraded = ?, ExpEquity = ExpEquity + ? "
                                        "WHERE Sheet = ?"));
    m_writeStrike = make(QStringLiteral("UPDATE TempSheets SET Units = ?, Traded = ? WHERE Sheet = ? AND Strike = ? AND C_P = ?"));
    m_addExpOptions = make(QStringLiteral("UPDATE TempSheetList SET ExpOptions = ExpOptions + ? WHERE Sheet = ?"));
    m_insertTrack = make(QStringLiteral("INSERT INTO TempTrack (Dated, F_O, Strike, Units, Traded, TradeNo, TradeNum, "
                                        "Timed, DatedSort, Units_CF, Sheet, Exchange) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)"));
    m_preparedFor = m_ctx.db.generation();
}

bool BookingEngine::ModifyFuture(const QString &sheet, int qty, double Price, double tradeno, const QString &TradeNo2,
                                 const QString &Timed, bool DBEntry, bool CalExpense, const QString &Exchange)
{
    return book({Leg::Future, sheet, 0, QString(), qty, Price, tradeno, TradeNo2, Timed, DBEntry, CalExpense, Exchange});
}

bool BookingEngine::ModifyEquity(const QString &sheet, int qty, double Price, double tradeno, const QString &TradeNo2,
                                 const QString &Timed, bool DBEntry, bool CalExpense, const QString &Exchange)
{
    return book({Leg::Equity, sheet, 0, QString(), qty, Price, tradeno, TradeNo2, Timed, DBEntry, CalExpense, Exchange});
}

bool BookingEngine::ModifyOption(const QString &sheet, double strike, const QString &OptionType, int qty, double Price,
                                 double tradeno, const QString &TradeNo2, const QString &Timed, bool DBEntry,
                                 bool CalExpense, const QString &Exchange)
{
    return book({Leg::Option, sheet, strike, OptionType, qty, Price, tradeno, TradeNo2, Timed, DBEntry, CalExpense,
                 Exchange});
}

bool BookingEngine::book(const Trade &t)
{
    if (t.sheet.isEmpty())
        return false;
    prepare();
    Transaction tx(m_ctx.db);
    QString error;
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
        QString nearest;
        if (!m_sheets.GetNearestSheetOfSymbol(t.sheet, &nearest, error))
            return false;
        // Index symbols hold no equity.
        if (nearest.contains(QLatin1String("NIFTY")) || nearest.contains(QLatin1String("CNXIT"))) {
            *refused = true;
            return false;
        }
        t.sheet = nearest;
    }

    QSqlQuery &rs = *m_readSheet;
    rs.bindValue(0, t.sheet);
    if (!run(rs, error))
        return false;
    if (!rs.next()) {
        rs.finish();
        *refused = true;
        return false;
    }
    const int sheetFuture = rs.value(0).toInt();
    const double sheetTraded = rs.value(1).toDouble();
    const int sheetEquity = rs.value(2).toInt();
    const double sheetETraded = rs.value(3).toDouble();
    const QString expiryText = rs.value(4).toString();
    const double days = rs.value(5).toDouble();
    const double callIV = rs.value(6).toDouble();
    const double putIV = rs.value(7).toDouble();
    rs.finish();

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
        QSqlQuery &rk = *m_readStrike;
        auto readStrike = [&](bool *found) {
            rk.bindValue(0, t.sheet);
            rk.bindValue(1, strike);
            rk.bindValue(2, t.optionType);
            if (!run(rk, error))
                return false;
            *found = rk.next();
            if (*found) {
                u0 = rk.value(0).toLongLong();
                p0 = rk.value(1).toDouble();
            }
            rk.finish();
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
        charge = m_charges.reversalCharge(slot, instrument, t.qty, t.price, strike);
    } else {
        charge = m_charges.tradeCharge(slot, instrument, t.qty, t.price, strike);
    }
    const double expense = calExpense ? charge : 0.0;

    const TableDef &sheetList = schema::table(QStringLiteral("TempSheetList"));
    const TableDef &sheets = schema::table(QStringLiteral("TempSheets"));
    if (t.qty != 0) {
        if (t.leg == Leg::Option) {
            QSqlQuery &w = *m_writeStrike;
            if (!bindCoerced(w, 0, sheets, "Units", double(u1), error) || !bindCoerced(w, 1, sheets, "Traded", p1, error))
                return false;
            w.bindValue(2, t.sheet);
            w.bindValue(3, strike);
            w.bindValue(4, t.optionType);
            if (!run(w, error))
                return false;
        } else {
            QSqlQuery &w = t.leg == Leg::Future ? *m_writeFuture : *m_writeEquity;
            const char *units = t.leg == Leg::Future ? "Future" : "Equity";
            const char *price = t.leg == Leg::Future ? "Traded" : "ETraded";
            if (!bindCoerced(w, 0, sheetList, units, double(u1), error)
                || !bindCoerced(w, 1, sheetList, price, p1, error))
                return false;
            w.bindValue(2, expense);
            w.bindValue(3, t.sheet);
            if (!run(w, error))
                return false;
        }
    }

    if (!reversal && t.dbEntry) {
        const TableDef &track = schema::table(QStringLiteral("TempTrack"));
        QDateTime timed;
        QString dated;
        QString tradeNum = t.tradeNo2;
        if (boolDialogEntry) {
            dated = shortDate(dialogDate);
            timed = m_ctx.clock.now();
            if (!t.calExpense)
                tradeNum = QStringLiteral("0");
        } else {
            timed = parseTradeTime(t.timed);
            if (!timed.isValid()) {
                *error = QStringLiteral("Unreadable trade time: ") + t.timed;
                return false;
            }
            dated = shortDate(timed.date());
        }
        QSqlQuery &ins = *m_insertTrack;
        const QString fo = t.leg == Leg::Future ? QStringLiteral("FUT")
                                                : (t.leg == Leg::Equity ? QStringLiteral("EQ") : t.optionType);
        if (!bindCoerced(ins, 0, track, "Dated", dated, error) || !bindCoerced(ins, 1, track, "F_O", fo, error)
            || !bindCoerced(ins, 2, track, "Strike", t.leg == Leg::Option ? strike : 0.0, error)
            || !bindCoerced(ins, 3, track, "Units", t.qty, error))
            return false;
        ins.bindValue(4, t.price);
        ins.bindValue(5, t.tradeno);
        if (!bindCoerced(ins, 6, track, "TradeNum", tradeNum, error)
            || !bindCoerced(ins, 7, track, "Timed", timed, error))
            return false;
        ins.bindValue(8, GetDatedSort(dated));
        ins.bindValue(9, 0);
        if (!bindCoerced(ins, 10, track, "Sheet", t.sheet, error)
            || !bindCoerced(ins, 11, track, "Exchange", t.exchange, error))
            return false;
        if (!run(ins, error))
            return false;
    }

    if (t.leg == Leg::Option && expense != 0) {
        QSqlQuery &w = *m_addExpOptions;
        w.bindValue(0, expense);
        w.bindValue(1, t.sheet);
        if (!run(w, error))
            return false;
    }
    return true;
}

} // namespace kav
