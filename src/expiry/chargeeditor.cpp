/*
 * Converts charge schedules between the stored form and the form the charges window shows, totals
 * each group's buy and sell sides, builds the factory and TORVAL presets, and saves one slot's
 * schedule to the CHARGES table. Saving binds the rates in the same group-then-kind order in which
 * rateColumns() names their columns, writes the row inside a transaction, and only then rebuilds
 * the charges in force into a fresh object that replaces the caller's on success.
 */
#include "expiry/chargeeditor.h"

#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/rounding.h"
#include "store/upgrade.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace kav {

namespace {

const char *const kSlotCaptions[kChargeSlots] = {"NSE-SX",       "BSE-SX",        "NSE-Currency",   "MCX-SX",
                                                 "MCX-Currency", "MCX-Commodity", "NCDEX-Commodity"};

using K = ChargeKind;
using G = TradeGroup;

// Rows: the kinds in window order (TC, SD, IPF, TOC, STT, BROK, ST, CARRYFW); columns: the groups.
constexpr double kDefaults[kChargeKinds][kTradeGroups] = {
    {0.002, 0, 0.05, 0.004, 0.004},           // TC
    {0.002, 0, 0.002, 0.01, 0.01},            // SD
    {0.0001, 0, 0.001, 0, 0},                 // IPF
    {0.0002, 0, 0.0002, 0.002, 0.002},        // TOC
    {0.017, 0.017, 0, 0.02, 0.2},             // STT
    {0, 0, 0, 0, 0},                          // BROK
    {12.36, 12.24, 12.24, 12.24, 12.24},      // ST: futures pay 12.36
    {0, 0, 0, 0, 0},                          // CARRYFW
};

// The broker's per-crore charges; SD is provisional until the service tax on TC and TOC joins it.
constexpr double kTorvalTC[kTradeGroups] = {200, 0, 5300, 355, 355};
constexpr double kTorvalTOC[kTradeGroups] = {45, 0, 300, 0, 0};
constexpr double kTorvalIPF[kTradeGroups] = {15, 0, 15, 15, 15};
constexpr double kTorvalSTT[kTradeGroups] = {1000, 0, 5000, 2500, 0};
constexpr double kTorvalSD[kTradeGroups] = {200, 0, 200, 200, 11000};

QStringList rateColumns()
{
    // Group by group, each group's columns in kEditorKinds order; bindRates() binds the values in
    // the same nesting, so the two orders must stay alike or values land in the wrong columns.
    QStringList cols;
    for (int g = 0; g < kTradeGroups; ++g)
        for (ChargeKind k : kEditorKinds)
            cols << chargesColumn(TradeGroup(g), k);
    return cols;
}

} // namespace

QString chargeSlotCaption(ChargeSlot slot)
{
    // An empty caption for a slot out of range makes SaveChargeSchedule fail before it touches the
    // table.
    return slot >= 0 && slot < kChargeSlots ? QString::fromLatin1(kSlotCaptions[slot]) : QString();
}

ChargeSchedule shownRates(const ChargeSchedule &stored)
{
    ChargeSchedule shown = stored;
    // Base is rounded first and the rounded value scales the rates: a stored TC of 0.00002 with
    // Base 100 shows as 0.002, and a stored ST of 0.1236 shows as 12.36.
    shown.Base = roundHalfEven(stored.Base);
    for (int g = 0; g < kTradeGroups; ++g)
        for (int k = 0; k < kChargeKinds; ++k)
            shown.rates[g][k] = stored.rates[g][k] * (ChargeKind(k) == K::ST ? 100.0 : shown.Base);
    return shown;
}

ChargeSchedule storedRates(const ChargeSchedule &shown)
{
    ChargeSchedule stored = shown;
    // The inverse of shownRates: the rates are divided by the rounded Base, and ST by 100.
    stored.Base = roundHalfEven(shown.Base);
    for (int g = 0; g < kTradeGroups; ++g)
        for (int k = 0; k < kChargeKinds; ++k)
            stored.rates[g][k] = shown.rates[g][k] / (ChargeKind(k) == K::ST ? 100.0 : stored.Base);
    return stored;
}

std::array<BuySellTotal, kTradeGroups> buySellTotals(const ChargeSchedule &shown)
{
    std::array<BuySellTotal, kTradeGroups> totals{};
    for (int g = 0; g < kTradeGroups; ++g) {
        auto r = [&](K k) { return shown.rate(G(g), k); };
        // With the TORVAL preset of group 0 (BROK 0, SD 244, TC 200, IPF 15, TOC 45, CARRYFW 0),
        // buy is 504, and sell adds STT 1000 for 1504.
        const double buy = roundHalfEven(r(K::BROK) + r(K::BROK) * r(K::ST) / 100 + r(K::SD) + r(K::TC) + r(K::IPF)
                                         + r(K::TOC) + r(K::CARRYFW));
        totals[g] = {buy, roundHalfEven(buy + r(K::STT))};
    }
    return totals;
}

ChargeSchedule defaultShownRates()
{
    ChargeSchedule s;
    s.Base = 100;
    for (int row = 0; row < kChargeKinds; ++row)
        for (int g = 0; g < kTradeGroups; ++g)
            s.rate(G(g), kEditorKinds[row]) = kDefaults[row][g];
    return s;
}

ChargeSchedule torvalShownRates()
{
    ChargeSchedule s;
    s.Base = 10000000;
    for (int g = 0; g < kTradeGroups; ++g) {
        s.rate(G(g), K::BROK) = 0;
        s.rate(G(g), K::CARRYFW) = 0;
        s.rate(G(g), K::ST) = 18;
        s.rate(G(g), K::TC) = kTorvalTC[g];
        s.rate(G(g), K::TOC) = kTorvalTOC[g];
        s.rate(G(g), K::IPF) = kTorvalIPF[g];
        s.rate(G(g), K::STT) = kTorvalSTT[g];
        // SD adds 18 percent of TC plus TOC, rounded half to even, to the broker's SD: for group
        // 0, (200 + 45) * 18 / 100 = 44.1 rounds to 44, giving 244.
        s.rate(G(g), K::SD) = roundHalfEven((kTorvalTC[g] + kTorvalTOC[g]) * 18 / 100) + kTorvalSD[g];
    }
    return s;
}

ChargeSave SaveChargeSchedule(AppContext &ctx, ChargesInForce &charges, ChargeSlot slot,
                              const ChargeSchedule &stored, int startDate)
{
    const QString caption = chargeSlotCaption(slot);
    const QString title = QStringLiteral("Update Charges");
    // Each failure logs its reason, shows the user one general error box, adds any columns an
    // older database lacks, and returns Failed.
    auto failed = [&](const QString &why) {
        ctx.log.LogError(why, QStringLiteral("CHARGESUPDATE"));
        ctx.ui.messageBox(QStringLiteral("Error : Charges Update Unsuccessfull"), MsgButtons::Ok, MsgIcon::None,
                          title);
        AddNewColumnsAll(ctx);
        return ChargeSave::Failed;
    };
    const double base = roundHalfEven(stored.Base);
    if (caption.isEmpty() || base == 0)
        return failed(QStringLiteral("no slot %1 or a Base of 0").arg(slot));
    const QStringList cols = rateColumns();

    // Whether a row with this caption and start date exists decides whether a new row is inserted
    // before the update.
    auto rowExists = [&](bool &exists, QString &why) {
        QSqlQuery q(ctx.db.sql());
        q.prepare(QStringLiteral("SELECT count(*) FROM CHARGES WHERE Exchange = ? AND StartDate = ?"));
        q.addBindValue(caption);
        q.addBindValue(startDate);
        if (!q.exec() || !q.next()) {
            why = q.lastError().text();
            return false;
        }
        exists = q.value(0).toInt() > 0;
        return true;
    };
    auto bindRates = [&](QSqlQuery &q) {
        for (int g = 0; g < kTradeGroups; ++g)
            for (ChargeKind k : kEditorKinds)
                q.addBindValue(stored.rate(TradeGroup(g), k));
        q.addBindValue(base);
    };

    bool exists = false;
    QString why;
    if (!rowExists(exists, why))
        return failed(why);
    if (!exists) {
        if (!ctx.ui.askYesNo(QStringLiteral("Sure to <<ADD>> this Record ???")))
            return ChargeSave::Refused;
        QSqlQuery q(ctx.db.sql());
        QStringList marks;
        // One mark per rate column plus three for BASE, Exchange and StartDate, bound in that
        // order by bindRates() and the two binds after it.
        for (int i = 0; i < cols.size() + 3; ++i)
            marks << QStringLiteral("?");
        q.prepare(QStringLiteral("INSERT INTO CHARGES (%1, BASE, Exchange, StartDate) VALUES (%2)")
                      .arg(cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
        bindRates(q);
        q.addBindValue(caption);
        q.addBindValue(startDate);
        if (!q.exec())
            return failed(q.lastError().text());
    }
    if (!ctx.ui.askYesNo(QStringLiteral("Sure to Update this Record ???")))
        return ChargeSave::Refused;

    {
        // The row first and whole; the rates in force follow only a written row.
        Transaction t(ctx.db);
        if (!t.ok())
            return failed(t.error());
        QSqlQuery q(ctx.db.sql());
        QStringList sets;
        for (const QString &c : cols)
            sets << c + QStringLiteral(" = ?");
        q.prepare(QStringLiteral("UPDATE CHARGES SET %1, BASE = ? WHERE Exchange = ? AND StartDate = ?")
                      .arg(sets.join(QStringLiteral(", "))));
        bindRates(q);
        q.addBindValue(caption);
        q.addBindValue(startDate);
        if (!q.exec()) {
            why = q.lastError().text();
            // finish() ends the statement before the transaction is rolled back or committed, so
            // no active query stands over the end of the transaction.
            q.finish();
            t.rollback();
            return failed(why);
        }
        q.finish();
        if (!t.commit())
            return failed(t.error());
    }
    // The rebuild goes into a fresh object that replaces `charges` only when it succeeds, so a
    // failed rebuild leaves the rates in force as they were.
    ChargesInForce rebuilt;
    if (!rebuilt.ChangeCharges(ctx.db, sortDate(ctx.clock.today()), &ctx.log, &why))
        return failed(why);
    charges = rebuilt;
    ctx.ui.messageBox(QStringLiteral("Charges Updated Successfully"), MsgButtons::Ok, MsgIcon::None, title);
    return ChargeSave::Saved;
}

} // namespace kav
