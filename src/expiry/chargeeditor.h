#pragma once

#include "book/charges.h"

#include <QString>

#include <array>

namespace kav {

class AppContext;

// The order of the eight rate boxes of a group in the charges window, left to right; also the
// order in which "&Update" checks them.
inline constexpr std::array<ChargeKind, kChargeKinds> kEditorKinds = {
    ChargeKind::TC, ChargeKind::SD, ChargeKind::IPF, ChargeKind::TOC,
    ChargeKind::STT, ChargeKind::BROK, ChargeKind::ST, ChargeKind::CARRYFW};

// The tab caption of a slot ("NSE-SX" ... "NCDEX-Commodity").
QString chargeSlotCaption(ChargeSlot slot);

// A schedule as the window shows it: every rate times Base, ST as a percentage; Base a whole
// number. `storedRates` is the way back (rate / Base, ST / 100).
ChargeSchedule shownRates(const ChargeSchedule &stored);
ChargeSchedule storedRates(const ChargeSchedule &shown);

// Buy and sell totals of one group at the shown rates, whole numbers (half to even): the buy
// side pays brokerage with its service tax and every turnover charge, the sell side STT on top.
struct BuySellTotal {
    double buy = 0;
    double sell = 0;
};
std::array<BuySellTotal, kTradeGroups> buySellTotals(const ChargeSchedule &shown);

// The factory rates (Base 100) and the "TORVAL" broker preset (Base 10000000), as shown.
ChargeSchedule defaultShownRates();
ChargeSchedule torvalShownRates();

// What "&Update" did with a schedule.
enum class ChargeSave { Refused, Saved, Failed };

// Saves one slot's schedule (stored rates, whole Base) under its caption and start date: asks
// "Sure to <<ADD>> this Record ???" when no row has that pair and inserts one, then asks "Sure to
// Update this Record ???" and writes the row's rates and Base in one transaction. Only after a
// written row are the charges in force rebuilt, each slot from the schedule with the latest start
// date not after today, so a schedule dated later waits for its day. A failure is logged
// ("CHARGESUPDATE"), reported, and the tables get any columns an older database lacks.
ChargeSave SaveChargeSchedule(AppContext &ctx, ChargesInForce &charges, ChargeSlot slot,
                              const ChargeSchedule &stored, int startDate);

} // namespace kav
