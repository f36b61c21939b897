#pragma once

#include <QString>

#include <array>

namespace kav {

class Database;
class clsLog;

// The eight charges of a group, in the order the schedule keeps them.
enum class ChargeKind { SD, TC, IPF, TOC, BROK, STT, ST, CARRYFW };
inline constexpr int kChargeKinds = 8;

// The five groups of a schedule: futures, the two option parts, equity square-up and equity
// carry-forward.
enum class TradeGroup { F, O_SP, O_P, E_SQUP, E_CARRYFW };
inline constexpr int kTradeGroups = 5;

// One exchange slot's rates: per rupee of the amount they apply to, except ST (a fraction of
// the brokerage).
struct ChargeSchedule {
    std::array<std::array<double, kChargeKinds>, kTradeGroups> rates{};
    double Base = 0;
    int StartDate = 0; // yyyyMMdd

    double rate(TradeGroup g, ChargeKind k) const { return rates[int(g)][int(k)]; }
    double &rate(TradeGroup g, ChargeKind k) { return rates[int(g)][int(k)]; }

    // BROK + SD + TC + IPF + TOC + BROK x ST of a group: every charge but STT and carry-forward.
    double nonTaxRate(TradeGroup g) const;
};

// The slots: 0 "NSE-SX", 1 "BSE-SX", 2 "NSE-Currency", 3 "MCX-SX", 4 "MCX-Currency",
// 5 "MCX-Commodity", 6 "NCDEX-Commodity".
inline constexpr int kChargeSlots = 7;
using ChargeSlot = int;

// Slot of an exchange caption (or its digit as text); -1 for any other text.
int ExchangeIndex(const QString &caption);

// The column name of a charge in CHARGES, e.g. "TC_F", "CARRYFW_E_CARRYFW".
QString chargesColumn(TradeGroup g, ChargeKind k);

enum class Instrument { Future, Equity, Option };

// The schedule in force per slot: the one with the latest start date not after today.
class ChargesInForce {
public:
    // Builds the cells from CHARGES (the legacy row for every slot, then the dated rows whose start
    // is not after `today`). Without a legacy row every rate is 0 from 20000101; that is logged.
    bool ChangeCharges(Database &db, int todaySort, const clsLog *log, QString *error = nullptr);

    const ChargeSchedule &cell(ChargeSlot slot) const { return m_cells[slot]; }
    void setCell(ChargeSlot slot, const ChargeSchedule &s) { m_cells[slot] = s; }

    // Slot of a trade: MCX slots 3/4, else 0/2; the second of each pair for currency and
    // interest-rate symbols.
    static ChargeSlot slotFor(const QString &exchange, bool currencyOrInterestRate);

    // Charge in rupees, unrounded, of one trade; a sale (quantity below 1) adds STT.
    double tradeCharge(ChargeSlot slot, Instrument instrument, double qty, double price, double strike) const;
    // Charge of a reversal: the negative of the same formula, STT included when the reversing
    // quantity is 0 or more (it undoes a sale).
    double reversalCharge(ChargeSlot slot, Instrument instrument, double qty, double price, double strike) const;

private:
    double charge(ChargeSlot slot, Instrument instrument, double qty, double price, double strike,
                  bool withStt) const;
    std::array<ChargeSchedule, kChargeSlots> m_cells{};
};

} // namespace kav
