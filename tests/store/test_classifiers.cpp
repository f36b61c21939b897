/*
 * Tests the symbol helpers that decide lot sizes and symbol mappings. It checks three prefix tests
 * for currency, interest-rate and commodity symbols, the reduction of a commodity contract to its
 * base commodity, and the parsing of a CME scaling line. It then checks GetLotSize against a
 * temporary database that the LotSize fixture fills row by row, and the loading of the NSE BSE
 * mapping CSV from the install root. Each test builds its own TempRoot, so nothing carries over
 * between them.
 */
#include "store/classifiers.h"
#include "store/symbolmaps.h"

#include "support/fixtures.h"

#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {

// gtest cannot print a QString, so values are turned into std::string; a failed comparison then
// shows both texts.
std::string str(const QString &s)
{
    return s.toStdString();
}

// Each row gives the expected answer of all three tests for one text, which is either a bare
// symbol or a sheet id "SYMBOL|dd/MM/yyyy". The rows show that only the start of the text is
// looked at, that case matters, and that a leading blank already defeats a match.
TEST(SymbolClassifiers, PrefixTestsOnSymbolsAndSheetIds)
{
    const struct {
        const char *text;
        bool currency, interestRate, commodity;
    } cases[] = {
        {"USDINR", true, false, false},
        {"USDINR|27/06/2025", true, false, false},
        {"EURINR|29/12/2026", true, false, false},
        {"GBPINR", true, false, false},
        {"JPYINR", true, false, false},
        {"CRDEX", true, false, false},
        {"usdinr", false, false, false}, // letter case counts
        {" USDINR", false, false, false},
        {"NIFTY|USDINR", false, false, false}, // only the beginning is tested
        {"883GS2023|27/06/2025", false, true, false},
        {"716GS2023", false, true, false},
        {"883GS2024", false, false, false},
        {"GOLDBEES", false, false, true}, // begins with GOLD
        {"GOLDM|05/12/2026", false, false, true},
        {"NATURALGAS", false, false, true},
        {"NATGASMINI", false, false, true},
        {"DEGUMSYOIL", false, false, true},
        {"BRCRUDE", false, false, true},
        {"WTICRUDEM", false, false, true},
        {"ALUMINI", false, false, true},
        {"COPPER", false, false, true},
        {"CRUDEOILM", false, false, true},
        {"LEADMINI", false, false, true},
        {"NICKEL", false, false, true},
        {"SILVERMIC", false, false, true},
        {"ZINC", false, false, true},
        {"gold", false, false, false},
        {"NIFTY|27/10/2026", false, false, false},
        {"", false, false, false},
    };
    // Every case checks all three classifiers, so a symbol that wrongly matches a second class
    // fails as well.
    for (const auto &c : cases) {
        const QString t = QString::fromLatin1(c.text);
        EXPECT_EQ(kav::IsCurrencySymbol(t), c.currency) << "\"" << c.text << "\"";
        EXPECT_EQ(kav::IsInterestRateSymbol(t), c.interestRate) << "\"" << c.text << "\"";
        EXPECT_EQ(kav::IsCommoditySymbol(t), c.commodity) << "\"" << c.text << "\"";
    }
}

// The rows show the input is trimmed first: "  GOLDM  " becomes "GOLDM" and then "GOLD". The match
// is on the whole trimmed symbol, not a prefix, because "GOLDMX" stays "GOLDMX". Letter case
// counts, since "goldm" comes back unchanged. An unknown symbol comes back trimmed only.
TEST(SymbolClassifiers, CommodityBaseSymbol)
{
    const struct {
        const char *symbol;
        const char *base;
    } cases[] = {
        {"ALUMINI", "ALUMINIUM"},  {"COPPERM", "COPPER"},  {"CRUDEOILM", "CRUDEOIL"}, {"GOLDM", "GOLD"},
        {"GOLDGUINEA", "GOLD"},    {"GOLDPETAL", "GOLD"},  {"LEADMINI", "LEAD"},      {"NICKELM", "NICKEL"},
        {"SILVERM", "SILVER"},     {"SILVERMIC", "SILVER"}, {"ZINCMINI", "ZINC"},     {"WTICRUDEM", "WTICRUDE"},
        {"NATGASMINI", "NATURALGAS"},
        {"  GOLDM  ", "GOLD"},     {"gold", "gold"},        {"goldm", "goldm"},       {" NIFTY ", "NIFTY"},
        {"GOLDMX", "GOLDMX"},      {"GOLD", "GOLD"},        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(str(kav::CommodityBaseSymbol(QString::fromLatin1(c.symbol))), c.base) << "\"" << c.symbol << "\"";
}

// The line reads as symbol, strike divisor, price divisor and quantity multiplier. text() rebuilds
// the same comma-separated form, so a parsed line can be written back.
TEST(SymbolClassifiers, ParseSymbolScaling)
{
    const auto ok = kav::ParseSymbolScaling(QStringLiteral("CL,100,100,1000"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(str(ok->Symbol), "CL");
    EXPECT_EQ(ok->StrikeDivide, 100);
    EXPECT_EQ(ok->PriceDivide, 100);
    EXPECT_EQ(ok->QtyMultiply, 1000);
    EXPECT_EQ(str(ok->text()), "CL,100,100,1000");

    // A blank before a number is accepted, and fields after the fourth are ignored.
    const auto extra = kav::ParseSymbolScaling(QStringLiteral("GC, 10,100,100,ignored"));
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->StrikeDivide, 10);
    EXPECT_EQ(extra->QtyMultiply, 100);

    // It refuses fewer than four fields, an empty line, a field that is no number, an empty last
    // field and a multiplier of 40000. Each refusal must also fill the error text.
    for (const char *bad : {"CL,100,100", "", "CL,x,1,1", "CL,1,1,", "CL,1,1,40000"}) {
        QString error;
        EXPECT_FALSE(kav::ParseSymbolScaling(QString::fromLatin1(bad), &error)) << "\"" << bad << "\"";
        EXPECT_FALSE(error.isEmpty()) << "\"" << bad << "\"";
    }
}

// A working sheet list, script master and trade history with just the columns the lot size reads.
class LotSize : public ::testing::Test {
protected:
    // m_ctx points into t, which lives as long as the fixture, so the pointer stays valid for the
    // whole test.
    void SetUp() override { m_ctx = &t.open(); }

    // The values are bound by position in the order given. An ASSERT inside this void helper ends
    // only the helper; the failure is still recorded against the test.
    void exec(const QString &sql, const QVariantList &values)
    {
        QSqlQuery q = m_ctx->db.query();
        ASSERT_TRUE(q.prepare(sql)) << str(q.lastError().text());
        for (const auto &v : values)
            q.addBindValue(v);
        ASSERT_TRUE(q.exec()) << str(q.lastError().text());
    }
    // Only the Sheet and Symbol columns are filled, the ones the commodity lot lookup needs.
    void sheet(const QString &id, const QString &symbol)
    {
        exec(QStringLiteral("INSERT INTO TempSheetList (Sheet, Symbol) VALUES (?, ?)"), {id, symbol});
    }
    // lot is a QVariant so that a row with a lot of 0 can be inserted.
    void script(const QString &symbol, const QVariant &lot)
    {
        exec(QStringLiteral("INSERT INTO ScriptMaster (Symbol, LotSize) VALUES (?, ?)"), {symbol, lot});
    }
    // Each call adds one trade of one unit. Calling it twice with the same sheet gives two trade
    // rows.
    void trade(const QString &id, const QString &exchange)
    {
        exec(QStringLiteral("INSERT INTO TempTrack (Sheet, Exchange, Units) VALUES (?, ?, 1)"), {id, exchange});
    }
    // A lookup that yields nothing records a failure with its error text and returns -1, so the
    // following equality check fails visibly too.
    int32_t lot(const QString &id)
    {
        QString error;
        const auto n = kav::GetLotSize(*m_ctx, maps, id, &error);
        EXPECT_TRUE(n) << str(id) << ": " << str(error);
        return n.value_or(-1);
    }

    kav::test::TempRoot t;
    kav::AppContext *m_ctx = nullptr;
    // The maps start empty. GetLotSize takes them as an argument, but these tests never fill them.
    kav::SymbolMaps maps;
};

// A currency sheet gets 1000, an interest-rate sheet 2000 and any other sheet 1. The CME trade on
// the currency sheet does not change its answer.
TEST_F(LotSize, CurrencyAndInterestRateSheetsHaveFixedLots)
{
    trade(QStringLiteral("USDINR|27/06/2025"), QStringLiteral("CME")); // the prefix rule comes first
    EXPECT_EQ(lot(QStringLiteral("USDINR|27/06/2025")), 1000);
    EXPECT_EQ(lot(QStringLiteral("883GS2023|27/06/2025")), 2000);
    EXPECT_EQ(lot(QStringLiteral("NIFTY|27/10/2026")), 1);
}

TEST_F(LotSize, CommodityLotFromTheScriptMasterWhenQtyAsLotIsOn)
{
    sheet(QStringLiteral("GOLDM|05/12/2026"), QStringLiteral("GOLDM"));
    sheet(QStringLiteral("SILVER|05/12/2026"), QStringLiteral("SILVER"));
    sheet(QStringLiteral("ZINC|05/12/2026"), QStringLiteral("ZINC"));
    sheet(QStringLiteral("GOLD%|05/12/2026"), QStringLiteral("GOLD%"));
    script(QStringLiteral("GOLDM"), 100);
    script(QStringLiteral("ZINC"), 0);

    // With this setting on, the lot is read from ScriptMaster through the sheet's symbol in
    // TempSheetList. Any missing row, or a lot of 0, falls back to 1.
    m_ctx->settings.intQtyAsLot_MCX = 1;
    EXPECT_EQ(lot(QStringLiteral("GOLDM|05/12/2026")), 100);
    EXPECT_EQ(lot(QStringLiteral("SILVER|05/12/2026")), 1); // no script-master row
    EXPECT_EQ(lot(QStringLiteral("LEAD|05/12/2026")), 1);   // no sheet row
    EXPECT_EQ(lot(QStringLiteral("ZINC|05/12/2026")), 1);   // a lot of 0 would divide by zero
    // The symbol is matched as it is: "%" is no wildcard.
    EXPECT_EQ(lot(QStringLiteral("GOLD%|05/12/2026")), 1);

    // With the setting off, the ScriptMaster lot is ignored even though a row exists.
    m_ctx->settings.intQtyAsLot_MCX = 0;
    EXPECT_EQ(lot(QStringLiteral("GOLDM|05/12/2026")), 1);
}

// A sheet whose trades are all on CME takes the root before the blank ("CL") and looks it up in
// CMEContractMap. The scaling line's QtyMultiply becomes the lot. Two CME trades for the same
// sheet still count as CME.
TEST_F(LotSize, CmeSheetsTakeTheContractsQtyMultiply)
{
    m_ctx->CMEContractMap.insert(QStringLiteral("CL"), QStringLiteral("CL,100,100,1000"));
    trade(QStringLiteral("CL DEC26|18/12/2026"), QStringLiteral("CME"));
    trade(QStringLiteral("CL DEC26|18/12/2026"), QStringLiteral("CME"));
    EXPECT_EQ(lot(QStringLiteral("CL DEC26|18/12/2026")), 1000);

    trade(QStringLiteral("GC DEC26|28/12/2026"), QStringLiteral("CME")); // root not in the map
    EXPECT_EQ(lot(QStringLiteral("GC DEC26|28/12/2026")), 1);

    // Trades on two exchanges count as NSE.
    trade(QStringLiteral("CL JAN27|19/01/2027"), QStringLiteral("CME"));
    // One NSE trade among CME ones takes the sheet off the CME path, so it gets 1.
    trade(QStringLiteral("CL JAN27|19/01/2027"), QStringLiteral("NSE"));
    EXPECT_EQ(lot(QStringLiteral("CL JAN27|19/01/2027")), 1);

    // Only the CME exchange name selects the scaling path; CBOT trades give 1.
    trade(QStringLiteral("NIFTY|27/10/2026"), QStringLiteral("CBOT"));
    EXPECT_EQ(lot(QStringLiteral("NIFTY|27/10/2026")), 1);

    // A broken scaling line is the caller's error.
    m_ctx->CMEContractMap.insert(QStringLiteral("IU"), QStringLiteral("IU,1,1"));
    // The entry for IU has only three fields. GetLotSize returns nothing and passes on the parse
    // error instead of falling back to 1.
    trade(QStringLiteral("IU DEC26|18/12/2026"), QStringLiteral("CME"));
    QString error;
    EXPECT_FALSE(kav::GetLotSize(*m_ctx, maps, QStringLiteral("IU DEC26|18/12/2026"), &error));
    EXPECT_FALSE(error.isEmpty());
}

// A missing file is not a failure: the load returns true, both maps stay empty, status panel 1
// says so, and no message box is shown.
TEST(NSEBSEMapping, MissingFileLeavesTheMapsEmptyWithAStatusText)
{
    kav::test::TempRoot t;
    auto &ctx = t.open();
    kav::SymbolMaps maps;
    EXPECT_TRUE(maps.LoadNSEBSEMapping(ctx));
    EXPECT_TRUE(maps.NSEBSEMapByCode().isEmpty());
    EXPECT_TRUE(maps.NSEBSEMapBySymbol().isEmpty());
    EXPECT_EQ(str(t.ui().status(1)), "NSE BSE Mapping file not found ???");
    EXPECT_TRUE(t.ui().shown.isEmpty());
}

// The first field keys byCode and the third keys bySymbol; both map to the second field. Each map
// keeps the first line for its own key on its own. The repeated code still adds RELIND, and the
// repeated RELIANCE symbol still adds code 532540.
TEST(NSEBSEMapping, FirstLineOfAKeyWinsAndShortLinesAreSkipped)
{
    kav::test::TempRoot t;
    auto &ctx = t.open();
    kav::test::writeBytes(t.file(QStringLiteral("final nse bse mapping2.csv")),
                          "500325,RELIANCE,RELIANCE,extra\r\n"
                          "500325,RELIANCE2,RELIND\r\n"  // same code: the first line wins
                          "532540,TCS,RELIANCE\r\n"       // same BSE symbol: the first line wins
                          "short,line\r\n"                // too few fields
                          "\r\n"
                          "500180,HDFCBANK,hdfcbk\n"      // LF line, lower-case key kept as it is
                          "500112,SBIN,SBIN\r\n"
                          "\r\n");                        // the usual empty last line
    kav::SymbolMaps maps;
    ASSERT_TRUE(maps.LoadNSEBSEMapping(ctx));

    const QHash<QString, QString> byCode = {{"500325", "RELIANCE"}, {"532540", "TCS"}, {"500180", "HDFCBANK"},
                                            {"500112", "SBIN"}};
    const QHash<QString, QString> bySymbol = {{"RELIANCE", "RELIANCE"}, {"RELIND", "RELIANCE2"},
                                              {"hdfcbk", "HDFCBANK"}, {"SBIN", "SBIN"}};
    EXPECT_EQ(maps.NSEBSEMapByCode(), byCode);
    EXPECT_EQ(maps.NSEBSEMapBySymbol(), bySymbol);
    // Keys are stored as read and looked up with case: "hdfcbk" is present, "HDFCBK" is not.
    EXPECT_FALSE(maps.NSEBSEMapBySymbol().contains(QStringLiteral("HDFCBK")));
    // A successful load leaves status panel 1 empty.
    EXPECT_TRUE(t.ui().status(1).isEmpty());
}

// A map saved by a spreadsheet as UTF-8 opens with a byte-order mark: its first code is read.
TEST(NSEBSEMapping, AByteOrderMarkHidesNotTheFirstCode)
{
    // Without removing the byte-order mark, the first key would carry it and "500325" would not be
    // found.
    kav::test::TempRoot t;
    auto &ctx = t.open();
    kav::test::writeBytes(t.file(QStringLiteral("final nse bse mapping2.csv")),
                          "\xEF\xBB\xBF" "500325,RELIANCE,RELIANCE\r\n500112,SBIN,SBIN\r\n");
    kav::SymbolMaps maps;
    ASSERT_TRUE(maps.LoadNSEBSEMapping(ctx));
    const QHash<QString, QString> byCode = {{"500325", "RELIANCE"}, {"500112", "SBIN"}};
    EXPECT_EQ(maps.NSEBSEMapByCode(), byCode);
}

} // namespace
