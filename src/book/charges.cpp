/*
 * Builds the charge schedule in force for each exchange slot from the CHARGES table, and prices
 * one trade's charges from it. ChangeCharges first gives all seven slots the row that names no
 * exchange. Then each dated row of a known exchange whose start is not after today can take over
 * its slot. charge adds up a group's rates, adds STT when asked, and applies the total to the
 * traded amount.
 */
#include "book/charges.h"

#include "core/database.h"
#include "core/log.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <cmath>

namespace kav {

namespace {

// chargesColumn joins the kind first and the group second, so "BROK" with "_O_SP" names the column
// "BROK_O_SP". Both arrays follow the enum order that it indexes by.
const char *const kKindNames[kChargeKinds] = {"SD", "TC", "IPF", "TOC", "BROK", "STT", "ST", "CARRYFW"};
const char *const kGroupSuffix[kTradeGroups] = {"_F", "_O_SP", "_O_P", "_E_SQUP", "_E_CARRYFW"};

// Copies all forty rates and BASE from the query's current row; the caller sets StartDate, from
// the row or to the legacy default.
void copyRow(const QSqlQuery &q, ChargeSchedule &s)
{
    for (int g = 0; g < kTradeGroups; ++g)
        for (int k = 0; k < kChargeKinds; ++k)
            s.rates[g][k] = q.value(chargesColumn(TradeGroup(g), ChargeKind(k))).toDouble();
    s.Base = q.value(QStringLiteral("BASE")).toDouble();
}

} // namespace

double ChargeSchedule::nonTaxRate(TradeGroup g) const
{
    // ST is a fraction of brokerage, so it enters as BROK x ST. With BROK 0.0003 and ST 0.1,
    // brokerage and its tax together take 0.00033 of the amount.
    const double brok = rate(g, ChargeKind::BROK);
    return brok + rate(g, ChargeKind::SD) + rate(g, ChargeKind::TC) + rate(g, ChargeKind::IPF)
        + rate(g, ChargeKind::TOC) + brok * rate(g, ChargeKind::ST);
}

int ExchangeIndex(const QString &caption)
{
    static const std::pair<const char *, int> map[] = {
        {"NSE-SX", 0},        {"0", 0},         {"BSE-SX", 1},        {"1", 1},  {"NSE-Currency", 2},
        {"2", 2},             {"NCD-Currency", 2}, {"MCX-SX", 3},     {"3", 3},  {"MCX-Currency", 4},
        {"4", 4},             {"MCX-Commodity", 5}, {"5", 5},         {"NCDEX-Commodity", 6}, {"6", 6},
    };
    for (const auto &[text, slot] : map)
        if (caption == QLatin1String(text))
            return slot;
    return -1;
}

QString chargesColumn(TradeGroup g, ChargeKind k)
{
    return QLatin1String(kKindNames[int(k)]) + QLatin1String(kGroupSuffix[int(g)]);
}

bool ChargesInForce::ChangeCharges(Database &db, int todaySort, const clsLog *log, QString *error)
{
    ChargeSchedule legacy;
    QSqlQuery q(db.sql());
    if (!q.exec(QStringLiteral("SELECT * FROM CHARGES WHERE Exchange IS NULL"))) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    if (q.next()) {
        copyRow(q, legacy);
    } else if (log) {
        log->LogError(ErrorInfo{0, QStringLiteral("Kaviron"),
                                QStringLiteral("CHARGES has no schedule for all exchanges: rates 0 from 20000101")},
                      QStringLiteral("CHANGECHARGES"));
    }
    // This is set whether or not a legacy row was found. So a dated row starting on or after
    // 20000101 replaces it, and one starting earlier never does.
    legacy.StartDate = 20000101;
    m_cells.fill(legacy);

    q.prepare(QStringLiteral("SELECT * FROM CHARGES WHERE Exchange IS NOT NULL AND StartDate <= ? ORDER BY rowid"));
    q.addBindValue(todaySort);
    if (!q.exec()) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    while (q.next()) {
        const int slot = ExchangeIndex(q.value(QStringLiteral("Exchange")).toString());
        if (slot < 0)
            continue;
        const int start = q.value(QStringLiteral("StartDate")).toInt();
        // Rows arrive in rowid order and an equal start also wins, so of two rows with one start
        // date the later inserted stands. A row starting before the slot's current start is
        // ignored whatever its order.
        if (m_cells[slot].StartDate <= start) {
            copyRow(q, m_cells[slot]);
            m_cells[slot].StartDate = start;
        }
    }
    return true;
}

ChargeSlot ChargesInForce::slotFor(const QString &exchange, bool currencyOrInterestRate)
{
    // Only "MCX" picks slots 3 and 4; any other text, BSE included, falls to slots 0 and 2, so
    // slots 1, 5 and 6 are never returned here.
    if (exchange == QLatin1String("MCX"))
        return currencyOrInterestRate ? 4 : 3;
    return currencyOrInterestRate ? 2 : 0;
}

double ChargesInForce::charge(ChargeSlot slot, Instrument instrument, double qty, double price, double strike,
                              bool withStt) const
{
    const ChargeSchedule &s = m_cells[slot];
    auto groupRate = [&](TradeGroup g) {
        return s.nonTaxRate(g) + (withStt ? s.rate(g, ChargeKind::STT) : 0.0);
    };
    const double units = std::fabs(qty);
    switch (instrument) {
    case Instrument::Future:
        return groupRate(TradeGroup::F) * units * price;
    case Instrument::Equity:
        return groupRate(TradeGroup::E_SQUP) * units * price;
    case Instrument::Option:
        // The O_SP rates apply to strike plus premium and the O_P rates to the premium alone. For
        // 50 units at strike 100 and price 5, with rates 0.001 and 0.002: 0.001 x 50 x 105 + 0.002
        // x 50 x 5 = 5.75.
        return groupRate(TradeGroup::O_SP) * units * (strike + price) + groupRate(TradeGroup::O_P) * units * price;
    }
    return 0;
}

double ChargesInForce::tradeCharge(ChargeSlot slot, Instrument instrument, double qty, double price,
                                   double strike) const
{
    // A quantity of 0 counts as a sale here and pays STT.
    return charge(slot, instrument, qty, price, strike, qty < 1);
}

double ChargesInForce::reversalCharge(ChargeSlot slot, Instrument instrument, double qty, double price,
                                      double strike) const
{
    return -charge(slot, instrument, qty, price, strike, qty >= 0);
}

} // namespace kav
