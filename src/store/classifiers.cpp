/*
 * Classifies symbols and sheet ids as currency, interest-rate or commodity instruments by fixed,
 * case-sensitive prefixes, and maps commodity variants to their base symbol. It also reads and
 * writes the comma line that scales a foreign contract. GetLotSize combines these. The prefix
 * tests pick the fixed currency and interest-rate divisors, the commodity branch reads the lot
 * from the script master, and the CME branch reads the sheet's trade exchanges and the contract
 * map's scaling line. A failed prepare or exec comes back as nullopt with its reason in `error`
 * when one is given.
 */
#include "store/classifiers.h"

#include "core/context.h"
#include "core/rounding.h"
#include "store/settings.h"
#include "store/symbolmaps.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace kav {

namespace {

// Runs for every booked trade: compared character by character, most prefixes fail at the first.
bool startsWithAny(QStringView text, std::initializer_list<const char16_t *> prefixes)
{
    const qsizetype n = text.size();
    for (const char16_t *p : prefixes) {
        qsizetype i = 0;
        // The loop stops at the prefix's closing zero, at the end of the text, or at the first
        // differing character. For example, "USD" against "USDINR" stops at i = 3 with 'I' still
        // unmatched.
        while (p[i] != 0 && i < n && text[i].unicode() == p[i])
            ++i;
        // Only a fully consumed prefix matches, so a text shorter than every prefix never does.
        if (p[i] == 0)
            return true;
    }
    return false;
}

// Blanks only, as the symbols are typed; other white space is part of the text.
QString trimBlanks(const QString &s)
{
    qsizetype from = 0;
    qsizetype to = s.size();
    while (from < to && s.at(from) == u' ')
        ++from;
    // An all-blank text ends with from == to and comes back empty.
    while (to > from && s.at(to - 1) == u' ')
        --to;
    return s.mid(from, to - from);
}

} // namespace

bool IsCurrencySymbol(QStringView s)
{
    return startsWithAny(s, {u"EURINR", u"GBPINR", u"JPYINR", u"USDINR", u"CRDE"});
}

bool IsInterestRateSymbol(QStringView s)
{
    return startsWithAny(s, {u"883GS2023", u"716GS2023"});
}

bool IsCommoditySymbol(QStringView s)
{
    return startsWithAny(s, {u"DEGUMSYOIL", u"BRCRUDE",  u"WTICRUDE",  u"WTICRUDEM", u"NATURAL",
                             u"NATGASMINI", u"ALUMINIUM", u"ALUMINI",  u"COPPER",    u"COPPERM",
                             u"CRUDEOIL",   u"CRUDEOILM", u"GOLD",     u"GOLDM",     u"GOLDGUINEA",
                             u"GOLDPETAL",  u"LEAD",      u"LEADMINI", u"NICKEL",    u"NICKELM",
                             u"SILVER",     u"SILVERM",   u"SILVERMIC", u"ZINC",     u"ZINCMINI"});
}

QString CommodityBaseSymbol(const QString &symbol)
{
    static const QHash<QString, QString> base = {
        {QStringLiteral("ALUMINI"), QStringLiteral("ALUMINIUM")},
        {QStringLiteral("COPPERM"), QStringLiteral("COPPER")},
        {QStringLiteral("CRUDEOILM"), QStringLiteral("CRUDEOIL")},
        {QStringLiteral("GOLDM"), QStringLiteral("GOLD")},
        {QStringLiteral("GOLDGUINEA"), QStringLiteral("GOLD")},
        {QStringLiteral("GOLDPETAL"), QStringLiteral("GOLD")},
        {QStringLiteral("LEADMINI"), QStringLiteral("LEAD")},
        {QStringLiteral("NICKELM"), QStringLiteral("NICKEL")},
        {QStringLiteral("SILVERM"), QStringLiteral("SILVER")},
        {QStringLiteral("SILVERMIC"), QStringLiteral("SILVER")},
        {QStringLiteral("ZINCMINI"), QStringLiteral("ZINC")},
        {QStringLiteral("WTICRUDEM"), QStringLiteral("WTICRUDE")},
        {QStringLiteral("NATGASMINI"), QStringLiteral("NATURALGAS")},
    };
    // The lookup uses the trimmed text with its letter case as given: " GOLDM " gives "GOLD",
    // while "goldm" comes back as "goldm".
    const QString s = trimBlanks(symbol);
    return base.value(s, s);
}

QString SymbolScaling::text() const
{
    // Joined, not through arg(): a "%1" in the symbol would take the next number.
    return Symbol + u',' + QString::number(StrikeDivide) + u',' + QString::number(PriceDivide) + u','
           + QString::number(QtyMultiply);
}

std::optional<SymbolScaling> ParseSymbolScaling(const QString &line, QString *error)
{
    // Fields beyond the fourth are ignored, and the symbol field is kept as written, blanks
    // included. For example, "ES,100,1,50" gives StrikeDivide 100, PriceDivide 1 and QtyMultiply
    // 50.
    const QStringList f = line.split(u',');
    if (f.size() < 4) {
        if (error)
            *error = QStringLiteral("Scaling line has fewer than four fields: %1").arg(line);
        return std::nullopt;
    }
    int16_t numbers[3] = {};
    for (int i = 0; i < 3; ++i) {
        const QString field = f[i + 1];
        std::optional<int16_t> n;
        if (isNumericText(field))
            n = toInt16(field.trimmed().toDouble());
        if (!n) {
            // The field number counts the symbol as field 0, so StrikeDivide is reported as field
            // 1.
            if (error)
                *error = QStringLiteral("Scaling line field %1 is not a whole number: %2").arg(i + 1).arg(line);
            return std::nullopt;
        }
        numbers[i] = *n;
    }
    return SymbolScaling{f[0], numbers[0], numbers[1], numbers[2]};
}

std::optional<int32_t> GetLotSize(const AppContext &ctx, const SymbolMaps &, const QString &sheetId,
                                  QString *error)
{
    // The prefix tests come first, so a currency or interest-rate sheet never reaches the setting
    // or the database.
    if (IsCurrencySymbol(sheetId))
        return 1000;
    if (IsInterestRateSymbol(sheetId))
        return 2000;

    auto failed = [&](const QSqlQuery &q) -> std::optional<int32_t> {
        if (error)
            *error = q.lastError().text();
        return std::nullopt;
    };

    if (ctx.settings.intQtyAsLot_MCX == 1 && IsCommoditySymbol(sheetId)) {
        QSqlQuery q = ctx.db.query();
        // The lot belongs to the symbol that TempSheetList records for this sheet, not to the
        // sheet id itself.
        if (!q.prepare(QStringLiteral("SELECT LotSize FROM ScriptMaster WHERE Symbol = "
                                      "(SELECT Symbol FROM TempSheetList WHERE Sheet = ?) LIMIT 1")))
            return failed(q);
        q.addBindValue(sheetId);
        if (!q.exec())
            return failed(q);
        // A missing or unusable lot counts quantities as they are; a lot of 0 would divide by zero.
        if (q.next() && !q.value(0).isNull() && q.value(0).toInt() > 0)
            return q.value(0).toInt();
        return 1;
    }

    // Only a CME sheet of a contract the map knows counts in lots, and only while foreign trades
    // are taken: for any other the exchange of its trades changes nothing, and the list's refill
    // need not read them.
    const QString root = sheetId.section(u' ', 0, 0);
    if (!ctx.boolForeignExchangeEntryVisible || !ctx.CMEContractMap.contains(root))
        return 1;
    QSqlQuery q = ctx.db.query();
    if (!q.prepare(QStringLiteral("SELECT DISTINCT Exchange FROM TempTrack WHERE Sheet = ?")))
        return failed(q);
    q.addBindValue(sheetId);
    if (!q.exec())
        return failed(q);
    QStringList exchanges;
    while (q.next())
        exchanges << q.value(0).toString();
    // No trades, or trades on more than one exchange, count as NSE, so such a sheet gets 1.
    const QString exchange = exchanges.size() == 1 ? exchanges.first() : QStringLiteral("NSE");
    if (exchange != u"CME")
        return 1;

    const std::optional<SymbolScaling> scaling = ParseSymbolScaling(ctx.CMEContractMap.value(root), error);
    // An unreadable map line fails the call with the parser's reason in `error`, while the other
    // unusable values fall back to 1.
    if (!scaling)
        return std::nullopt;
    // A QtyMultiply of 0 or below counts as 1, so the divisor stays above zero.
    return scaling->QtyMultiply > 0 ? scaling->QtyMultiply : 1;
}

} // namespace kav
