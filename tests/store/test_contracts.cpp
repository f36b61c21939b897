/*
 * Tests the loading of contract.txt from the install root into the NSEContract table, and what
 * follows from it. Loading fills the table, writes futures, equity and option tokens into the
 * working sheets, sets the loading flags and reports progress on the UI fixture. It asks before
 * loading a file older than today and, on any failure, leaves the table, the sheets and the live
 * prices as they were. It also tests FindContractToken, MapSheetTokens and SubscribeToken on
 * contracts inserted directly. Each test works on a BookFixture set to 14/12/2026; the failure
 * tests build a fresh one per case so the cases cannot affect each other.
 */
#include "store/contracts.h"
#include "store/schema.h"
#include "store/scriptmaster.h"
#include "support/bookfixture.h"
#include "support/dbhelpers.h"

#include <QFile>
#include <QSqlQuery>

#include <gtest/gtest.h>

using namespace kav;
using kav::test::BookFixture;
using kav::test::rows;
using kav::test::scalar;

namespace {

// Every case folder below this path holds one contract.txt.
const QString kData = QStringLiteral(KAVIRON_TEST_DATA "/contracts/");

// Keeps every token it is sent, in order and with repeats, so tests can compare exactly what was
// subscribed.
class RecordingSubscriber : public PriceSubscriber {
public:
    void ClientSendSubscribe(int token) override { tokens.append(token); }
    QList<int> tokens;
};

// Working sheets of 14/12/2026 with the contract file of a case folder in the install root.
class ContractLoad : public ::testing::Test {
protected:
    AppContext &ctx() { return f.ctx(); }

    // QFile::copy refuses to overwrite an existing file, so any earlier contract file is removed
    // first.
    void useFile(const QString &caseFolder)
    {
        QFile::remove(contractFilePath(ctx()));
        ASSERT_TRUE(QFile::copy(kData + caseFolder + "/contract.txt", contractFilePath(ctx()))) << caseFolder.toStdString();
    }
    // The price is passed twice, for two price columns, followed by a 0. The FindContractToken
    // test shows the stored price is in hundredths: 2412345 reads back as 24123.45.
    void addContract(int token, const QString &symbol, int expSort, int strike, const QString &opt, int ltp)
    {
        QString error;
        ASSERT_TRUE(RowInserter(ctx().db, schema::table("NSEContract"))
                        .insert({token, symbol, expSort, strike, opt, ltp, ltp, 0}, &error))
            << error.toStdString();
    }
    void exec(const QString &sql, const QVariantList &binds = {})
    {
        QSqlQuery q(ctx().db.sql());
        q.prepare(sql);
        for (const auto &b : binds)
            q.addBindValue(b);
        ASSERT_TRUE(q.exec()) << sql.toStdString();
    }
    // f.count returns the first column of the first row as an integer. Strike defaults to 0, which
    // is the value future and equity rows carry.
    int token(const QString &sheet, const QString &cp, double strike = 0)
    {
        return f.count("SELECT Token FROM TempSheets WHERE Sheet = ? AND C_P = ? AND Strike = ?", {sheet, cp, strike});
    }
    int above(const QString &sheet) { return f.count("SELECT Above FROM TempSheetList WHERE Sheet = ?", {sheet}); }
    // Each row comes back as "type:value" fields joined by "|", in token order, so the table can
    // be compared as a whole.
    QStringList contracts()
    {
        return rows(ctx().db, "SELECT Token, SYMBOL, ExpSort, Strike, Opt, CLOSEPRICE, LTP, WAP FROM NSEContract "
                              "ORDER BY Token");
    }
    QString logText() { return QString::fromLatin1(kav::test::readBytes(ctx().log.fileName())); }

    BookFixture f;
};

} // namespace

// The load fixture has contracts up to 29/12 with a price, then 43001 without one, followed by
// later futures.
TEST_F(ContractLoad, FillsDerivativesUntilTheFirstEmptyPriceAndUnderlyingsOfTheWholeFile)
{
    useFile("load");
    // These two ScriptMaster rows are where the load later writes each symbol's underlying token
    // into SecondLine.
    ASSERT_TRUE(InsertScriptMaster(ctx().db, "NIFTY", 50, 3, 0, 0, 0));
    ASSERT_TRUE(InsertScriptMaster(ctx().db, "TCS", 175, 3, 0, 0, 0));
    const QString nifty = f.addSheet("NIFTY", QDate(2026, 12, 29));
    const QString reliance = f.addSheet("RELIANCE", QDate(2026, 12, 29));
    const QString tcs = f.addSheet("TCS", QDate(2027, 2, 23));
    ASSERT_TRUE(f.sheets().AddStrikeRow(ctx().db, "TempSheets", nifty, 24000, "CE", 15));
    ASSERT_TRUE(f.sheets().AddStrikeRow(ctx().db, "TempSheets", nifty, 24000, "PE", 15));
    int resets = 0;
    // The grid reset must come after boolContractLoading is cleared; the check inside the callback
    // fails if it is still set when the reset runs.
    ctx().prices.resetLivePriceGrid = [&] {
        ++resets;
        EXPECT_FALSE(ctx().prices.boolContractLoading);
    };

    QString error;
    ASSERT_TRUE(LoadContractFile(ctx(), &error)) << error.toStdString();

    // Contracts to 29/12 with a price; 43001 has none and ends the pass, so the January and
    // February futures after it stay out, while every underlying of the file comes in.
    EXPECT_EQ(contracts(), QStringList({
                               "integer:1333|text:HDFCBANK|integer:0|integer:0|text:|integer:0|integer:0|integer:0",
                               "integer:2885|text:RELIANCE|integer:0|integer:0|text:|integer:0|integer:0|integer:0",
                               "integer:11536|text:TCS|integer:0|integer:0|text:|integer:0|integer:0|integer:0",
                               "integer:26000|text:NIFTY|integer:0|integer:0|text:|integer:0|integer:0|integer:0",
                               "integer:26009|text:BANKNIFTY|integer:0|integer:0|text:|integer:0|integer:0|integer:0",
                               "integer:35001|text:NIFTY|integer:20261229|integer:-1|text:XX|integer:2412345|"
                               "integer:2412345|integer:0",
                               "integer:40001|text:NIFTY|integer:20261229|integer:2400000|text:CE|integer:12550|"
                               "integer:12550|integer:0",
                               "integer:40002|text:NIFTY|integer:20261229|integer:2400000|text:PE|integer:9875|"
                               "integer:9875|integer:0",
                               "integer:41001|text:BANKNIFTY|integer:20261229|integer:-1|text:XX|integer:5100000|"
                               "integer:5100000|integer:0",
                               "integer:42001|text:RELIANCE|integer:20261229|integer:-1|text:XX|integer:125050|"
                               "integer:125050|integer:0",
                               "integer:46001|text:FINNIFTY|integer:20261229|integer:-1|text:XX|integer:2300000|"
                               "integer:2300000|integer:0",
                           }));
    // The staging table NSEContractLoad must be gone after a load, and the instrument index must
    // be on NSEContract itself.
    EXPECT_EQ(scalar(ctx().db, "SELECT count(*) FROM sqlite_master WHERE name = 'NSEContractLoad'").toInt(), 0);
    EXPECT_EQ(scalar(ctx().db, "SELECT tbl_name FROM sqlite_master WHERE name = 'NSEContract_IX_instrument'").toString(),
              "NSEContract");

    // Sheets: price tokens, future and equity rows, options by strike and kind.
    EXPECT_EQ(above(nifty), 35001);
    EXPECT_EQ(token(nifty, "F"), 35001);
    EXPECT_EQ(token(nifty, "E"), 26000);
    EXPECT_EQ(token(nifty, "CE", 24000), 40001);
    EXPECT_EQ(token(nifty, "PE", 24000), 40002);
    EXPECT_EQ(above(reliance), 42001);
    EXPECT_EQ(token(reliance, "F"), 42001);
    EXPECT_EQ(token(reliance, "E"), 2885);
    EXPECT_EQ(above(tcs), 0); // its future came after the end of the pass
    EXPECT_EQ(token(tcs, "F"), 0);
    EXPECT_EQ(token(tcs, "E"), 11536);
    // Only symbols that already have a ScriptMaster row get a SecondLine; RELIANCE has none and
    // gets no row.
    EXPECT_EQ(rows(ctx().db, "SELECT Symbol, SecondLine FROM ScriptMaster ORDER BY Symbol"),
              QStringList({"text:NIFTY|real:26000.0", "text:TCS|real:11536.0"}));

    EXPECT_TRUE(ctx().prices.boolContractLoaded);
    EXPECT_FALSE(ctx().prices.boolContractLoading);
    EXPECT_EQ(resets, 1);
    EXPECT_TRUE(f.ui().shown.isEmpty());
    EXPECT_EQ(f.ui().statusHistory.first(), "Wait reading contract.txt...");
    EXPECT_TRUE(f.ui().statusHistory.contains("Done contract.txt"));
    EXPECT_EQ(f.ui().panels[1], "11/5"); // 6 contracts, then the 5 underlyings counted on
    // No Schema.ini is left behind in the install root.
    EXPECT_FALSE(QFile::exists(f.file("Schema.ini")));

    // Loaded once per run: a second call does nothing.
    exec("DELETE FROM NSEContract");
    // boolContractLoaded blocks a reload, so the emptied table stays empty.
    EXPECT_FALSE(LoadContractFile(ctx()));
    EXPECT_EQ(scalar(ctx().db, "SELECT count(*) FROM NSEContract").toInt(), 0);
}

TEST_F(ContractLoad, ProgressEvery5000Rows)
{
    QByteArray text = "Token|AssetToken|InstrumentName|Symbol|Series|Reserved|ExpiryDate|StrikePrice|OptionType\r\n";
    const QByteArray tail = QByteArray(59, '|') + "100|N\r\n"; // price in FieldName68
    // This writes 10001 NIFTY call lines on asset 26000, tokens 50000 to 60000, with strikes
    // rising by 100 from 2000000.
    for (int i = 0; i < 10001; ++i)
        text += QByteArray::number(50000 + i) + "|26000|OPTIDX|NIFTY|||1483021800|" + QByteArray::number(2000000 + i * 100)
            + "|CE" + tail;
    kav::test::writeBytes(contractFilePath(ctx()), text);

    ASSERT_TRUE(LoadContractFile(ctx()));
    // 10001 options plus the one underlying, 26000, that they name.
    EXPECT_EQ(scalar(ctx().db, "SELECT count(*) FROM NSEContract").toInt(), 10002);
    // Two yields for 10001 rows fit one every 5000 rows.
    EXPECT_EQ(f.ui().yields, 2);
    EXPECT_TRUE(f.ui().statusHistory.contains("55000/26000/10001")) << f.ui().statusHistory.join(',').left(300).toStdString();
    EXPECT_TRUE(f.ui().statusHistory.contains("10001/10001"));
    EXPECT_TRUE(f.ui().statusHistory.contains("5001/10001"));
    EXPECT_EQ(f.ui().panels[1], "10002/1");
}

// The "old" file's expiry, 24/11/2026, is before the fixture's today of 14/12/2026, so the user is
// asked first.
TEST_F(ContractLoad, OldFileAsksAndNoRemovesOnlyTheExpiredContracts)
{
    useFile("old");
    addContract(30000, "NIFTY", 20261124, 0, "XX", 1);
    addContract(30001, "NIFTY", 20261229, 0, "XX", 2);
    addContract(26000, "NIFTY", 0, 0, "", 0);
    // The answer is queued before the call, because the question is put during the load.
    f.ui().answer(MsgAnswer::No);

    // On No, the load returns false. Only the 24/11 contract is deleted; the later future and the
    // underlying stay.
    EXPECT_FALSE(LoadContractFile(ctx()));
    ASSERT_EQ(f.ui().shown.size(), 1);
    EXPECT_EQ(f.ui().shown[0].text, "Its an Old contract file \r\n24/11/2026\r\n[YES] Load  [NO] Skip");
    EXPECT_EQ(f.ui().shown[0].title, "Please Update your contract.txt");
    EXPECT_EQ(f.ui().shown[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(rows(ctx().db, "SELECT Token FROM NSEContract ORDER BY Token"),
              QStringList({"integer:26000", "integer:30001"}));
    EXPECT_EQ(f.ui().panels[2], "contract.txt...cancelled bcos old");
    EXPECT_FALSE(ctx().prices.boolContractLoaded);
    EXPECT_FALSE(ctx().prices.boolContractLoading);
}

TEST_F(ContractLoad, OldFileLoadedOnYesKeepsTodaysContractsButExpiredFuturesStillGiveTheirTokens)
{
    useFile("old");
    const QString november = f.addSheet("NIFTY", QDate(2026, 11, 24));
    const QString december = f.addSheet("NIFTY", QDate(2026, 12, 29));
    f.ui().answer(MsgAnswer::Yes);

    // On Yes, the load keeps only the underlying and the future still open today.
    ASSERT_TRUE(LoadContractFile(ctx()));
    EXPECT_EQ(rows(ctx().db, "SELECT Token FROM NSEContract ORDER BY Token"),
              QStringList({"integer:26000", "integer:35001"}));
    // The expired future's token is still written into the November sheet's F row even though that
    // contract does not stay in the table.
    EXPECT_EQ(token(november, "F"), 35000);
    EXPECT_EQ(token(december, "F"), 35001);
    // The November sheet follows the nearest future still listed.
    EXPECT_EQ(above(november), 35001);
}

// A missing file is reported in a message box, not through error, and the existing table is left
// alone.
TEST_F(ContractLoad, MissingFileSaysSoAndKeepsTheTable)
{
    addContract(35001, "NIFTY", 20261229, 0, "XX", 1);
    QString error;
    EXPECT_FALSE(LoadContractFile(ctx(), &error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(f.ui().texts(), QStringList({"File doesn't Exists : " + contractFilePath(ctx())}));
    EXPECT_EQ(scalar(ctx().db, "SELECT count(*) FROM NSEContract").toInt(), 1);
    EXPECT_FALSE(ctx().prices.boolContractLoading);
}

// A load that fails keeps the table it had, the sheets' tokens and the live prices.
TEST_F(ContractLoad, FailureKeepsTheOldTableAndLivePrices)
{
    // One folder's file has a token that is no number and the other repeats a token; both must
    // fail the whole load.
    const QString cases[] = {"bad-token", "duplicate-token"};
    for (const QString &folder : cases) {
        SCOPED_TRACE(folder.toStdString());
        BookFixture g;
        AppContext &c = g.ctx();
        ASSERT_TRUE(RowInserter(c.db, schema::table("NSEContract")).insert({30001, "NIFTY", 20261229, 0, "XX", 2, 2, 0}));
        ASSERT_TRUE(RowInserter(c.db, schema::table("NSEContract")).insert({26000, "NIFTY", 0, 0, "", 0, 0, 0}));
        const QString sheet = g.addSheet("NIFTY", QDate(2026, 12, 29));
        ASSERT_EQ(g.count("SELECT Token FROM TempSheets WHERE C_P = 'F'"), 30001);
        // A full dump taken before the load; the dump after must equal it row for row.
        const QStringList before = kav::test::dumpDatabase(c.db);
        RecordingSubscriber sub;
        // Cleared again at the end of each pass, before sub is destroyed with the iteration.
        c.prices.subscriber = &sub;
        ASSERT_TRUE(QFile::copy(kData + folder + "/contract.txt", contractFilePath(c)));

        QString error;
        // Unlike a refused file, these failures fill error and write " in ErrorcmdForBCastOnline"
        // to the log, without a message box.
        EXPECT_FALSE(LoadContractFile(c, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(kav::test::dumpDatabase(c.db), before);
        EXPECT_FALSE(c.prices.boolContractLoading);
        EXPECT_FALSE(c.prices.boolContractLoaded);
        EXPECT_FALSE(c.db.inTransaction());
        const QString log = QString::fromLatin1(kav::test::readBytes(c.log.fileName()));
        EXPECT_TRUE(log.contains(" in ErrorcmdForBCastOnline")) << log.toStdString();
        EXPECT_TRUE(g.ui().shown.isEmpty());

        // Prices still reach the old contracts.
        SubscribeAllTokens(c);
        std::sort(sub.tokens.begin(), sub.tokens.end());
        EXPECT_EQ(sub.tokens, QList<int>({26000, 30001})); // the future is the market token and a row token: once
        EXPECT_TRUE(c.prices.LivePriceCache.contains(30001));
        double ltp = 0;
        EXPECT_EQ(FindContractToken(c.db, "NIFTY", 20261229, 0, "F", &ltp), 30001);
        c.prices.subscriber = nullptr;
    }
}

// A contract.txt that holds no contract, or has a line cut short (fewer fields than its header, or
// the file ending inside its price), is refused with its name: the table, every sheet's token and
// the live prices stay as they were.
TEST_F(ContractLoad, AFileWithoutAContractOrCutShortIsRefusedAndTheOldTableStays)
{
    const QByteArray good = kav::test::readBytes(kData + "load/contract.txt");
    // Adding 2 keeps the CRLF, so the header slice is a complete first line.
    const qsizetype headerEnd = good.indexOf("\r\n") + 2;
    const QByteArray header = good.left(headerEnd);
    // The first contract line whole, then the second cut inside its price.
    const QByteArray cutInPrice = good.left(good.indexOf("2412345|N|") + 3);
    QByteArray fewerFields = good;
    // Removing the final "N" field and the empty one after it turns 70 fields into 68, while the
    // lines after it stay whole.
    fewerFields.replace("|2412345|N|\r\n", "|2412345\r\n"); // the last two fields gone
    const struct {
        const char *what;
        QByteArray text;
        QString reason;
    } cases[] = {
        {"empty", "", "It holds no contract."},
        {"its header alone", header, "It holds no contract."},
        {"a line cut inside its price", cutInPrice, "line 3 is cut short: 68 fields where the header has 70"},
        {"the same with CR-only line ends", QByteArray(cutInPrice).replace("\r\n", "\r"),
         "line 3 is cut short: 68 fields where the header has 70"},
        {"a line with fewer fields amid whole ones", fewerFields,
         "line 3 is cut short: 68 fields where the header has 70"},
        {"a last line without its line end", good.chopped(2), "line 11 has no line end: the file ends inside it"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        BookFixture g;
        AppContext &ctx = g.ctx();
        ASSERT_TRUE(RowInserter(ctx.db, schema::table("NSEContract")).insert({30001, "NIFTY", 20261229, 0, "XX", 2, 2, 0}));
        ASSERT_TRUE(RowInserter(ctx.db, schema::table("NSEContract")).insert({26000, "NIFTY", 0, 0, "", 0, 0, 0}));
        g.addSheet("NIFTY", QDate(2026, 12, 29));
        ASSERT_EQ(g.count("SELECT Token FROM TempSheets WHERE C_P = 'F'"), 30001);
        ASSERT_EQ(g.count("SELECT Above FROM TempSheetList"), 30001);
        const QStringList before = kav::test::dumpDatabase(ctx.db);
        int resets = 0;
        ctx.prices.resetLivePriceGrid = [&] { ++resets; };
        kav::test::writeBytes(contractFilePath(ctx), c.text);

        QString error;
        EXPECT_FALSE(LoadContractFile(ctx, &error));
        // A refused file is reported to the user and the log, not through error. A bad-token
        // failure, by contrast, fills error.
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        const QString told = "contract.txt refused: " + contractFilePath(ctx) + "\r\n" + c.reason
            + "\r\nThe contract table and the sheets' tokens are kept as they were.";
        EXPECT_EQ(g.ui().texts(), QStringList({told}));
        EXPECT_TRUE(QString::fromLatin1(kav::test::readBytes(ctx.log.fileName())).contains(told));
        EXPECT_EQ(kav::test::dumpDatabase(ctx.db), before);
        // A refusal must not reset the live price grid, so prices already shown stay.
        EXPECT_EQ(resets, 0);
        EXPECT_FALSE(ctx.prices.boolContractLoaded);
        EXPECT_FALSE(ctx.prices.boolContractLoading);
        EXPECT_FALSE(ctx.db.inTransaction());
    }
}

TEST_F(ContractLoad, FindContractToken)
{
    addContract(26000, "NIFTY", 0, 0, "", 0);
    addContract(35001, "NIFTY", 20261229, -1, "XX", 2412345);
    addContract(35002, "NIFTY", 20270126, -1, "XX", 2430000);
    addContract(40001, "NIFTY", 20261229, 2400000, "CE", 12550);
    addContract(40002, "NIFTY", 20261229, 2400000, "PE", 9875);
    struct Case {
        const char *symbol;
        int expSort, strike;
        const char *cp;
        int token;
        // ltp is preset to -1 so the rows that expect no match can check that it was not written.
        double ltp; // -1: left as it was
    } cases[] = {
        {"NIFTY", 20261229, 0, "EQ", 26000, 0},        // equity kind: the underlying, whatever the expiry
        {"NIFTY", 0, 2400000, "CE", 26000, 0},         // no expiry: the underlying
        {"NIFTY", 20261229, 0, "CE", 35001, 24123.45}, // no strike: the nearest future
        {"NIFTY", 20261201, 0, "F", 35001, 24123.45},
        {"NIFTY", 20261230, 2400000, "F", 35002, 24300},
        {"NIFTY", 20270127, 0, "F", 0, -1},
        {"NIFTY", 20261229, 2400000, "CE", 40001, 125.5},
        {"NIFTY", 20261229, 2400000, "PE", 40002, 98.75},
        {"nifty", 20261229, 2400000, "ce", 40001, 125.5},
        {"NIFTY", 20261229, 2410000, "CE", 0, -1},
        {"BANKNIFTY", 0, 0, "E", 0, -1},
    };
    for (const auto &c : cases) {
        double ltp = -1;
        const int got = FindContractToken(ctx().db, c.symbol, c.expSort, c.strike, c.cp, &ltp);
        EXPECT_EQ(got, c.token) << c.symbol << " " << c.expSort << " " << c.strike << " " << c.cp;
        EXPECT_DOUBLE_EQ(ltp, c.ltp) << c.symbol << " " << c.expSort << " " << c.strike << " " << c.cp;
    }
}

TEST_F(ContractLoad, MapSheetTokensReplacesOnlyPriceTokensThatNoLongerFit)
{
    const QString a = f.addSheet("NIFTY", QDate(2026, 12, 29));
    const QString b = f.addSheet("NIFTY", QDate(2027, 1, 26));
    const QString c = f.addSheet("BANKNIFTY", QDate(2026, 12, 29));
    const QString d = f.addSheet("RELIANCE", QDate(2026, 12, 29));
    const QString e = f.addSheet("TCS", QDate(2026, 12, 29));
    ASSERT_TRUE(f.sheets().AddStrikeRow(ctx().db, "TempSheets", a, 24000, "CE", 15));
    ASSERT_TRUE(f.sheets().AddStrikeRow(ctx().db, "TempSheets", a, 24100, "PE", 15));
    addContract(26000, "NIFTY", 0, 0, "", 0);
    addContract(26009, "BANKNIFTY", 0, 0, "", 0);
    addContract(35001, "NIFTY", 20261229, -1, "XX", 1);
    addContract(35002, "NIFTY", 20270126, -1, "XX", 1);
    addContract(41001, "BANKNIFTY", 20261229, -1, "XX", 1);
    addContract(42001, "RELIANCE", 20261229, -1, "XX", 1);
    addContract(40001, "NIFTY", 20261229, 2400000, "CE", 1);
    addContract(40002, "NIFTY", 20261229, 2410000, "PE", 1);
    exec("UPDATE TempSheetList SET Above = ? WHERE Sheet = ?", {35002, a}); // another future of its own: kept
    exec("UPDATE TempSheetList SET Above = ? WHERE Sheet = ?", {40001, b}); // an option: replaced
    exec("UPDATE TempSheetList SET Above = ? WHERE Sheet = ?", {35001, c}); // another symbol's: replaced
    exec("UPDATE TempSheetList SET Above = ? WHERE Sheet = ?", {99999, d}); // unknown: replaced
    exec("UPDATE TempSheets SET Token = 12345 WHERE Sheet = ? AND C_P = 'PE'", {a}); // a strike token stays

    // Sheet a keeps 35002 and b moves to the nearest NIFTY future. Sheets c and d move to their
    // own futures, and e, which has no contract at all, gets 0.
    ASSERT_TRUE(MapSheetTokens(ctx()));
    EXPECT_EQ(above(a), 35002);
    EXPECT_EQ(above(b), 35002);
    EXPECT_EQ(above(c), 41001);
    EXPECT_EQ(above(d), 42001);
    EXPECT_EQ(above(e), 0);
    EXPECT_EQ(token(a, "CE", 24000), 40001);
    EXPECT_EQ(token(a, "PE", 24100), 12345);
    // The F row still takes the future of the sheet's own expiry, 35001, even though Above kept
    // 35002.
    EXPECT_EQ(token(a, "F"), 35001);
    EXPECT_EQ(token(a, "E"), 26000);
    // A sheet left without any token is named in status panel 2 after "OPT ".
    EXPECT_EQ(f.ui().panels[2], "OPT " + e);

    // Without the futures default the sheets follow their underlying.
    ctx().settings.intDefaultTokenFUT = 0;
    // Above is cleared first, so every sheet is mapped again under the new setting.
    exec("UPDATE TempSheetList SET Above = 0");
    ASSERT_TRUE(MapSheetTokens(ctx()));
    EXPECT_EQ(above(a), 26000);
    EXPECT_EQ(above(c), 26009);
    // RELIANCE has no underlying row, so its sheet gets 0.
    EXPECT_EQ(above(d), 0);
}

TEST_F(ContractLoad, SubscribeSeedsTheCacheOnceAndSubscribesEveryTime)
{
    addContract(40001, "NIFTY", 20261229, 2400000, "CE", 12550);
    RecordingSubscriber sub;
    ctx().prices.subscriber = &sub;

    // The first call seeds the cache from the NSEContract row. The second call subscribes again
    // but keeps the LTP that arrived in between.
    SubscribeToken(ctx(), 40001);
    ctx().prices.LivePriceCache[40001].LTP = 13000; // a price arrived meanwhile
    SubscribeToken(ctx(), 40001);
    EXPECT_EQ(sub.tokens, QList<int>({40001, 40001}));
    ASSERT_EQ(ctx().prices.LivePriceCache.size(), 1);
    const LivePriceRecord &r = ctx().prices.LivePriceCache[40001];
    EXPECT_EQ(r.Token, 40001);
    EXPECT_EQ(r.Symbol, "NIFTY");
    EXPECT_EQ(r.ExpSort, 20261229);
    EXPECT_EQ(r.Strike, 2400000);
    EXPECT_EQ(r.OptType, "CE");
    EXPECT_DOUBLE_EQ(r.LTP, 13000);

    // Neither token is in NSEContract, so neither is subscribed or cached. The log shows the
    // not-found line for 777.
    SubscribeToken(ctx(), 777);
    SubscribeToken(ctx(), 200001);
    EXPECT_EQ(sub.tokens.size(), 2);
    EXPECT_EQ(ctx().prices.LivePriceCache.size(), 1);
    EXPECT_TRUE(logText().contains("Token not found 777\r\n"));
    // Cleared before sub goes out of scope at the end of the test.
    ctx().prices.subscriber = nullptr;
}
