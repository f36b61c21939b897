/*
 * Tests the contract file, futures-and-options bhavcopy, cash-market bhavcopy and exposure-margin
 * updates against a fresh BookFixture database, reading case files under the contracts test-data
 * folder. Each test seeds ScriptMaster, the contract table or working sheets, runs one update with
 * a recorder that keeps panel texts, then compares table rows, panel texts and the messages the
 * fixture's UI shows. Refusal cases snapshot the database first and check it is unchanged
 * afterwards. Contract tests put a file at the install root's contract path, because
 * ContractUpdate reloads the contract table from that file after it sets lot sizes.
 */
#include "store/contracts.h"
#include "store/contractupdates.h"
#include "store/schema.h"
#include "store/scriptmaster.h"
#include "support/bookfixture.h"
#include "support/dbhelpers.h"

#include <QFile>
#include <QMap>
#include <QSqlQuery>

#include <gtest/gtest.h>

using namespace kav;
using kav::test::BookFixture;
using kav::test::rows;
using kav::test::scalar;

namespace {

// Base folder of the case files; the trailing slash lets a case folder or file name be appended
// directly, as in kData + "load/contract.txt".
const QString kData = QStringLiteral(KAVIRON_TEST_DATA "/contracts/");

// gtest builds a new fixture for each TEST_F, so every test starts with its own BookFixture and an
// empty panels map; within one test the map persists across calls unless cleared.
class Updates : public ::testing::Test {
protected:
    AppContext &ctx() { return f.ctx(); }
    // Each call overwrites the panel's entry, so after an update the map holds only the last text
    // sent to each panel; loops clear it when each case must be judged alone.
    StatusPanels recorder()
    {
        return [this](int panel, const QString &text) { panels[panel] = text; };
    }
    // The old file is removed first because QFile::copy will not overwrite an existing target and
    // would return false.
    void installContractFile(const QString &caseFolder)
    {
        QFile::remove(contractFilePath(ctx()));
        ASSERT_TRUE(QFile::copy(kData + caseFolder + "/contract.txt", contractFilePath(ctx())));
    }
    // Whole ScriptMaster in symbol order, one string per row with typed columns, so a before/after
    // comparison catches any change in any column.
    QStringList script() { return rows(ctx().db, "SELECT * FROM ScriptMaster ORDER BY Symbol"); }
    // Strike defaults to 0 so futures ("F") and equity ("E") rows can be looked up by sheet and
    // type alone, as ltp(dec, "F") does.
    double ltp(const QString &sheet, const QString &cp, double strike = 0)
    {
        return f.value("SELECT LTP FROM TempSheets WHERE Sheet = ? AND C_P = ? AND Strike = ?", {sheet, cp, strike})
            .toDouble();
    }
    // Read as Latin-1 so tests can search the log for a routine's tag such as " in
    // CONTRACTUPDATE".
    QString logText() { return QString::fromLatin1(kav::test::readBytes(ctx().log.fileName())); }

    BookFixture f;
    // Panel number to the last text the update reported for it, filled by recorder().
    QMap<int, QString> panels;
};

} // namespace

// Lines total 10, of which BANKNIFTY's lot is not a number; NIFTY is the one updated, and
// FINNIFTY, RELIANCE and TCS are the three new symbols in the panels.
TEST_F(Updates, ContractFileSetsLotSizesThenReloadsTheContractTable)
{
    // NIFTY's two futures carry lots 50 and 75 (the file's first line wins); BANKNIFTY's lot is
    // not a number; FINNIFTY is new.
    ASSERT_TRUE(InsertScriptMaster(ctx().db, "NIFTY", 25, 3, 0, 24000, 0));
    // BANKNIFTY keeps its lot 15 afterwards because its line's lot is not a number.
    ASSERT_TRUE(InsertScriptMaster(ctx().db, "BANKNIFTY", 15, 3, 0, 51000, 0));
    // The reload reads this copy at contractFilePath, not the path handed to ContractUpdate.
    installContractFile("load");
    ctx().prices.boolContractLoaded = true; // the update forces the reload

    // Spaces around the chosen path are trimmed: the success message names the path without them.
    EXPECT_TRUE(ContractUpdate(ctx(), "  " + kData + "load/contract.txt  ", recorder()));
    // Rows inserted before the update keep their other seeded columns; new symbols come in with
    // 5.0 and 12.0 in the third and fourth columns and the lot from the file.
    EXPECT_EQ(script(), QStringList({"text:BANKNIFTY|integer:15|real:3.0|real:0.0|real:51000.0|real:26009.0",
                                     "text:FINNIFTY|integer:40|real:5.0|real:12.0|real:0.0|real:0.0",
                                     "text:NIFTY|integer:75|real:3.0|real:0.0|real:24000.0|real:26000.0",
                                     "text:RELIANCE|integer:250|real:5.0|real:12.0|real:0.0|real:2885.0",
                                     "text:TCS|integer:175|real:5.0|real:12.0|real:0.0|real:11536.0"}));
    EXPECT_EQ(panels.value(1), "Total : 10");
    EXPECT_EQ(panels.value(2), "New Added : 3");
    EXPECT_EQ(panels.value(3), "Updated : 1");
    EXPECT_EQ(f.ui().texts(), QStringList({"Contract Successfully Updated\r\nRead from " + kData
                                           + "load/contract.txt: lines 10, new symbols 3, lot sizes updated 1\r\n"
                                             "Contracts in the contract table: 6"}));
    EXPECT_TRUE(ctx().prices.boolContractLoaded);
    // The table is checked by count after the reload; the flag above stays true only because the
    // reload succeeded.
    EXPECT_EQ(scalar(ctx().db, "SELECT count(*) FROM NSEContract").toInt(), 11);
}

// One rule for line ends: a contract file with CR-only line ends gives its lot sizes as one with
// CR LF does, and the table reloads from it.
TEST_F(Updates, ContractFileWithCarriageReturnsOnlyReadsItsLotSizes)
{
    ASSERT_TRUE(InsertScriptMaster(ctx().db, "NIFTY", 25, 3, 0, 24000, 0));
    const QString path = f.file("cr.txt");
    // Every CR LF becomes a lone CR, so the file has no LF at all; it must still give 10 lines,
    // not one.
    kav::test::writeBytes(path, kav::test::readBytes(kData + "load/contract.txt").replace("\r\n", "\r"));
    QFile::remove(contractFilePath(ctx()));
    // The CR-only copy is also the root file, so the reload reads the same line ends.
    ASSERT_TRUE(QFile::copy(path, contractFilePath(ctx())));

    EXPECT_TRUE(ContractUpdate(ctx(), path, recorder()));
    EXPECT_EQ(rows(ctx().db, "SELECT Symbol, LotSize FROM ScriptMaster ORDER BY Symbol"),
              QStringList({"text:FINNIFTY|integer:40", "text:NIFTY|integer:75", "text:RELIANCE|integer:250",
                           "text:TCS|integer:175"}));
    EXPECT_EQ(panels.value(1), "Total : 10");
    EXPECT_EQ(f.ui().texts(), QStringList({"Contract Successfully Updated\r\nRead from " + path
                                           + ": lines 10, new symbols 3, lot sizes updated 1\r\n"
                                             "Contracts in the contract table: 6"}));
}

// A contract file without a contract, or with a line cut short, is refused with its name before
// anything is written: the lot sizes, the contract table and the sheets' tokens stay.
TEST_F(Updates, AContractFileWithoutAContractOrCutShortIsRefused)
{
    ASSERT_TRUE(InsertScriptMaster(ctx().db, "NIFTY", 25, 3, 0, 24000, 0));
    // A contract row and a working sheet are seeded so the snapshot shows that neither the table
    // nor the sheets' tokens are touched by a refusal.
    ASSERT_TRUE(RowInserter(ctx().db, schema::table("NSEContract")).insert({30001, "NIFTY", 20261229, 0, "XX", 2, 2, 0}));
    f.addSheet("NIFTY", QDate(2026, 12, 29));
    installContractFile("load");
    ctx().prices.boolContractLoaded = true;
    const QByteArray good = kav::test::readBytes(kData + "load/contract.txt");
    // Header is the first line with its CR LF, so the second case is a file of exactly one
    // complete line.
    const QByteArray header = good.left(good.indexOf("\r\n") + 2);
    const struct {
        const char *what;
        QByteArray text;
        QString reason; // after the file's name
    } cases[] = {
        {"empty", "", " holds no contract, no line after its header"},
        {"its header alone", header, " holds no contract, no line after its header"},
        {"a line with fewer fields", QByteArray(good).replace("|75|", "|"),
         " is cut short (line 2: 69 fields where the header has 70)"},
        {"a last line cut inside its price", good.left(good.indexOf("165000|N|") + 3),
         " is cut short (line 11: 68 fields where the header has 70)"},
        {"a last line without its line end", good.chopped(2),
         " is cut short (line 11: no line end, the file ends inside it)"},
    };
    // Taken once before the loop; every case must leave the database equal to it.
    const QStringList before = kav::test::dumpDatabase(ctx().db);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        f.ui().shown.clear();
        const QString path = f.file("chosen.txt");
        kav::test::writeBytes(path, c.text);
        // Each case writes over the same chosen.txt, so a case cannot see leftovers of another.
        EXPECT_FALSE(ContractUpdate(ctx(), path, recorder()));
        EXPECT_EQ(f.ui().texts(), QStringList({path + c.reason + ": the file is refused and nothing was updated"}));
        EXPECT_EQ(kav::test::dumpDatabase(ctx().db), before);
        // The loaded flag set true above stays true: a refused file never starts a reload.
        EXPECT_TRUE(ctx().prices.boolContractLoaded);
    }
    EXPECT_TRUE(logText().contains(" in CONTRACTUPDATE"));
}

// Worked case: NIFTY starts at 25; its first FUTIDX line gives 50 and later NIFTY lines with 75
// and 100 are ignored, so the run's first lot for an existing symbol wins.
TEST_F(Updates, ContractFileOfAnExistingSymbolKeepsTheFirstLotOfTheRun)
{
    ASSERT_TRUE(InsertScriptMaster(ctx().db, "NIFTY", 25, 3, 0, 24000, 0));
    // The header has only four fields; the lines below have more, which is not refused, since only
    // fewer fields than the header count as cut short.
    const QByteArray header = "a|b|c|d\r\n";
    // Fields 0 to 3 hold the two numbers, instrument and symbol; the loop adds 26 empty fields (4
    // to 29), so the lot lands in field 30 and "x" in field 31.
    auto line = [](const char *instrument, const char *symbol, const char *lot) {
        QByteArray l = QByteArray("1|2|") + instrument + '|' + symbol;
        for (int i = 4; i < 30; ++i)
            l += '|';
        return l + '|' + lot + "|x\r\n";
    };
    const QString path = f.file("lots.txt");
    // " nifty " is matched to NIFTY despite case and spaces, "futcur" is taken despite lower case,
    // the lone CR LF makes an empty line, and ABC's "12.5" is stored as 12.
    kav::test::writeBytes(path, header + line("FUTIDX", " nifty ", "50") + line("FUTIDX", "NIFTY", "75")
                                    + line("OPTIDX", "NIFTY", "100") + line("futcur", "USDINR", "1000") + "\r\n"
                                    + line("FUTSTK", "ABC", "12.5"));
    // Needed so the reload after setting lots succeeds and the call returns true.
    installContractFile("load");

    EXPECT_TRUE(ContractUpdate(ctx(), path, recorder()));
    EXPECT_EQ(rows(ctx().db, "SELECT Symbol, LotSize FROM ScriptMaster ORDER BY Symbol"),
              QStringList({"text:ABC|integer:12", "text:NIFTY|integer:50", "text:USDINR|integer:1000"}));
    // 6 lines: five built lines plus the empty one; the header is not counted.
    EXPECT_EQ(panels.value(1), "Total : 6"); // the empty line counts and changes nothing
    EXPECT_EQ(panels.value(2), "New Added : 2");
    EXPECT_EQ(panels.value(3), "Updated : 1");
}

TEST_F(Updates, ContractFileRefusals)
{
    // A path of spaces alone is trimmed to nothing and gives the select-a-file message.
    EXPECT_FALSE(ContractUpdate(ctx(), "   ", recorder()));
    EXPECT_FALSE(ContractUpdate(ctx(), f.file("none.txt"), recorder()));
    EXPECT_EQ(f.ui().texts(), QStringList({"Select Contract File First", "File doesn't Exists : " + f.file("none.txt")}));

    // A lot size the table cannot hold stops the update before anything is written.
    ASSERT_TRUE(InsertScriptMaster(ctx().db, "NIFTY", 25, 3, 0, 24000, 0));
    const QStringList before = script();
    f.ui().shown.clear();
    // No installContractFile here; the update stops on IDEA's lot before any reload would be
    // reached.
    EXPECT_FALSE(ContractUpdate(ctx(), kData + "lot-overflow/contract.txt", recorder()));
    // NIFTY's seeded 25 is still there, so no lot of an earlier line was written before the bad
    // one.
    EXPECT_EQ(script(), before);
    ASSERT_EQ(f.ui().texts().size(), 1);
    EXPECT_EQ(f.ui().texts()[0], "Line 3: lot size 80000 of IDEA is out of range");
    EXPECT_TRUE(logText().contains(" in CONTRACTUPDATE"));
}

TEST_F(Updates, ContractFileWhoseReloadFailsIsNotReportedAsUpdated)
{
    // The root file given here holds a duplicate token, so the reload fails after the lot sizes
    // are already written.
    installContractFile("duplicate-token");
    EXPECT_FALSE(ContractUpdate(ctx(), kData + "load/contract.txt", recorder()));
    // The lot sizes stay: NIFTY came in with its first line's 75, and as it was not set by this
    // run yet, its second line's 50 followed.
    EXPECT_EQ(scalar(ctx().db, "SELECT LotSize FROM ScriptMaster WHERE Symbol = 'NIFTY'").toInt(), 50);
    ASSERT_EQ(f.ui().texts().size(), 1);
    // The failure names the duplicated token.
    EXPECT_TRUE(f.ui().texts()[0].contains("35001")) << f.ui().texts()[0].toStdString();
    EXPECT_TRUE(f.ui().texts()[0].contains("Lot Sizes Updated, Contract Table NOT Updated !"));
    // The loading flag is cleared even though the reload failed.
    EXPECT_FALSE(ctx().prices.boolContractLoading);
}

// Without the contract file of the install root, or when the user keeps an old one out, only the
// lot sizes are new: that is what the update says, never that the contract was updated.
TEST_F(Updates, ContractFileWithoutAReloadSaysWhatWasUpdatedAndWhatNot)
{
    ASSERT_TRUE(InsertScriptMaster(ctx().db, "NIFTY", 25, 3, 0, 24000, 0));
    // With no root file the lot sizes still come in; two messages follow, first the missing root
    // file, then the partial update.
    QFile::remove(contractFilePath(ctx()));
    EXPECT_FALSE(ContractUpdate(ctx(), kData + "load/contract.txt", recorder()));
    EXPECT_EQ(scalar(ctx().db, "SELECT LotSize FROM ScriptMaster WHERE Symbol = 'NIFTY'").toInt(), 75);
    const QString notReloaded = "Lot Sizes Updated, Contract Table NOT Updated !\r\nThe contract table was not "
                                "reloaded from " + contractFilePath(ctx());
    EXPECT_EQ(f.ui().texts(), QStringList({"File doesn't Exists : " + contractFilePath(ctx()), notReloaded}));
    // The loaded flag is false afterwards, so nothing is treated as a current contract table.
    EXPECT_FALSE(ctx().prices.boolContractLoaded);
}

TEST_F(Updates, FuturesAndOptionsBhavcopySetsSettlementPricesOfWorkingRows)
{
    const QString dec = f.addSheet("NIFTY", QDate(2026, 12, 29));
    const QString jan = f.addSheet("BANKNIFTY", QDate(2027, 1, 26));
    ASSERT_TRUE(f.sheets().AddStrikeRow(ctx().db, "TempSheets", dec, 24000, "CE", 15));
    ASSERT_TRUE(f.sheets().AddStrikeRow(ctx().db, "TempSheets", dec, 24000, "PE", 15));
    ASSERT_TRUE(f.sheets().AddStrikeRow(ctx().db, "TempSheets", dec, 24200, "CE", 15));
    // Snapshot of the BANKNIFTY sheet; the update must leave it untouched.
    const QStringList others = rows(ctx().db, "SELECT * FROM TempSheets WHERE Sheet = '" + jan + "'");

    // Settlement prices go into LTP of the matching rows of the working sheets only.
    EXPECT_TRUE(BhavcopyFOUpdate(ctx(), kData + "bhavfo/fo.csv", recorder()));
    EXPECT_DOUBLE_EQ(ltp(dec, "F"), 24150.35);
    EXPECT_DOUBLE_EQ(ltp(dec, "CE", 24000), 130.5);
    EXPECT_DOUBLE_EQ(ltp(dec, "PE", 24000), 95.25); // "29-DEC-2026", "24000.00"
    // The 24200 CE row gets no price from this file and stays 0.
    EXPECT_DOUBLE_EQ(ltp(dec, "CE", 24200), 0);
    // The equity row is never set by the futures-and-options update.
    EXPECT_DOUBLE_EQ(ltp(dec, "E"), 0);
    EXPECT_EQ(rows(ctx().db, "SELECT * FROM TempSheets WHERE Sheet = '" + jan + "'"), others);
    // The panel counts every line read, header included: 9 lines.
    EXPECT_EQ(panels.value(1), "9"); // every line, the header too
    EXPECT_EQ(panels.value(2), "FO Done!");
    EXPECT_TRUE(f.ui().shown.isEmpty());
}

TEST_F(Updates, FuturesAndOptionsBhavcopyWithoutWorkingSheetsDoesNothing)
{
    // With no working sheet the update returns false before reading anything: no panel and no
    // message, even though the file is missing.
    EXPECT_FALSE(BhavcopyFOUpdate(ctx(), f.file("missing.csv"), recorder()));
    EXPECT_TRUE(panels.isEmpty());
    EXPECT_TRUE(f.ui().shown.isEmpty());

    f.addSheet("NIFTY", QDate(2026, 12, 29));
    // Once a sheet exists the missing file is reported and logged under BHAVCOPYFO.
    EXPECT_FALSE(BhavcopyFOUpdate(ctx(), f.file("missing.csv"), recorder()));
    ASSERT_EQ(f.ui().texts().size(), 1);
    EXPECT_TRUE(f.ui().texts()[0].startsWith("Cannot read " + f.file("missing.csv")));
    EXPECT_TRUE(logText().contains(" in BHAVCOPYFO"));
}

TEST_F(Updates, ABhavcopyUpdateThatAppliesNoPriceSaysSo)
{
    f.addSheet("NIFTY", QDate(2026, 12, 29));
    ASSERT_TRUE(InsertScriptMaster(ctx().db, "NIFTY", 50, 3, 0, 24000, 0));
    const QStringList before = rows(ctx().db, "SELECT * FROM TempSheets");
    // Taken before the loop so every case is checked against the same starting ScriptMaster.
    const QStringList script = this->script();
    // Each update given the other's file, or a file that is no bhavcopy at all.
    struct Case {
        bool fo;
        QString file, panel, message;
    } cases[] = {
        {true, kData + "bhavcm/cm.csv", "No FO Price Applied!",
         "No FO Price Applied!\r\nNo line of " + kData + "bhavcm/cm.csv"
             + " gives a settlement price for a row of the working sheets."},
        {true, kData + "load/contract.txt", "No FO Price Applied!",
         "No FO Price Applied!\r\nNo line of " + kData + "load/contract.txt"
             + " gives a settlement price for a row of the working sheets."},
        {false, kData + "bhavfo/fo.csv", "No CM Price Applied!",
         "No CM Price Applied!\r\nNo line of " + kData + "bhavfo/fo.csv"
             + " gives an equity closing price (series EQ or BE)."},
    };
    for (const Case &c : cases) {
        f.ui().shown.clear();
        panels.clear();
        QList<int> refreshed;
        // The first lambda gives the sheet count, the second the current index, the third records
        // each refresh; here refreshed must stay empty, since nothing applied means no sheet is
        // refreshed.
        SheetListHook hook{[] { return 1; }, [] { return 0; }, [&](int i) { refreshed.append(i); }};
        // Each update is given a file that holds none of its own prices, so the result is false
        // and the message names the file and what was looked for.
        const bool done = c.fo ? BhavcopyFOUpdate(ctx(), c.file, recorder())
                               : BhavcopyCMUpdate(ctx(), c.file, recorder(), &hook);
        EXPECT_FALSE(done) << c.file.toStdString();
        EXPECT_EQ(panels.value(2), c.panel) << c.file.toStdString();
        EXPECT_EQ(f.ui().texts(), QStringList({c.message})) << c.file.toStdString();
        EXPECT_TRUE(refreshed.isEmpty()) << c.file.toStdString();
    }
    // Neither the sheets nor ScriptMaster change in any case.
    EXPECT_EQ(rows(ctx().db, "SELECT * FROM TempSheets"), before);
    EXPECT_EQ(this->script(), script);
}

// A bhavcopy cut inside its last line, a line with fewer fields than the header, and an option
// line without its option type give no price: each is passed over and named, the other lines
// apply.
TEST_F(Updates, BhavcopyLinesCutShortOrWithoutAnOptionTypeArePassedOverWithAWord)
{
    const QString dec = f.addSheet("NIFTY", QDate(2026, 12, 29));
    ASSERT_TRUE(f.sheets().AddStrikeRow(ctx().db, "TempSheets", dec, 24000, "CE", 15));
    ASSERT_TRUE(f.sheets().AddStrikeRow(ctx().db, "TempSheets", dec, 24000, "PE", 15));
    ASSERT_TRUE(f.sheets().AddStrikeRow(ctx().db, "TempSheets", dec, 24100, "CE", 15));
    ASSERT_TRUE(f.sheets().AddStrikeRow(ctx().db, "TempSheets", dec, 24100, "PE", 15));
    // The trailing comma gives the header 16 fields, the last empty; lines ending in a comma match
    // it.
    const QByteArray head = "INSTRUMENT,SYMBOL,EXPIRY_DT,STRIKE_PR,OPTION_TYP,OPEN,HIGH,LOW,CLOSE,SETTLE_PR,CONTRACTS,"
                            "VAL_INLAKH,OPEN_INT,CHG_IN_OI,TIMESTAMP,\r\n";
    const QString fo = f.file("fo.csv");
    kav::test::writeBytes(fo, head
                              + "OPTIDX,NIFTY,29-Dec-2026,24000,CE,1,1,1,1,130.5,10,1,2,3,14-DEC-2026,\r\n"
                                "OPTIDX,NIFTY,29-Dec-2026,24100,,1,1,1,1,77,10,1,2,3,14-DEC-2026,\r\n"
                                "OPTIDX,NIFTY,29-Dec-2026,24000,PE,1,1,1,1,95.25\r\n"
                                "FUTIDX,NIFTY,29-Dec-2026,0,XX,24100,24200,24050,24148.1,241");
    // True because one price, the 24000 CE, was applied despite three lines passed over.
    ASSERT_TRUE(BhavcopyFOUpdate(ctx(), fo, recorder()));
    EXPECT_DOUBLE_EQ(ltp(dec, "CE", 24000), 130.5);
    // The PE line was cut short, so its row keeps 0 rather than 95.25.
    EXPECT_DOUBLE_EQ(ltp(dec, "PE", 24000), 0);
    EXPECT_DOUBLE_EQ(ltp(dec, "CE", 24100), 0);
    EXPECT_DOUBLE_EQ(ltp(dec, "PE", 24100), 0);
    EXPECT_DOUBLE_EQ(ltp(dec, "F"), 0);
    // Five lines counted: header plus four, the cut last line included.
    EXPECT_EQ(panels.value(1), "5");
    EXPECT_EQ(panels.value(2), "FO Done!");
    const QString foWord = "FO Done!\r\nLines of " + fo + " passed over, nothing taken from them:\r\n"
                           "line 3: an option of NIFTY at 24100 without its option type\r\n"
                           "line 4: 10 fields where the header has 16\r\n"
                           "line 5: 10 fields where the header has 16";
    EXPECT_EQ(f.ui().texts(), QStringList({foWord}));
    EXPECT_TRUE(logText().contains(" in BHAVCOPYFO"));

    // The cash-market bhavcopy: TCS's close cut to "41" at the end of the file.
    ASSERT_TRUE(InsertScriptMaster(ctx().db, "TCS", 175, 5, 12, 4000, 11536));
    ASSERT_TRUE(InsertScriptMaster(ctx().db, "INFY", 400, 5, 12, 1500, 1594));
    const QString cm = f.file("cm.csv");
    QByteArray text = kav::test::readBytes(kData + "bhavcm/cm.csv");
    // TCS's full line is removed so the only TCS line left is the cut one at the end.
    text.replace("TCS,EQ,4080,4120,4060,4100,4100,4070,1,1,14-DEC-2026,1,INE467B01029,\r\n", "");
    // 11 fields against the header's 14, so INFY's 1510 is not taken.
    text += "INFY,EQ,1,1,1,1510,1,1,1,1,14-DEC-2026\r\n"; // fields to TIMESTAMP only
    text += "TCS,EQ,4080,4120,4060,41";
    kav::test::writeBytes(cm, text);
    f.ui().shown.clear();
    QList<int> refreshed;
    SheetListHook hook{[] { return 1; }, [] { return 0; }, [&](int i) { refreshed.append(i); }};
    ASSERT_TRUE(BhavcopyCMUpdate(ctx(), cm, recorder(), &hook));
    // The fifth ScriptMaster column takes the closing price; TCS and INFY keep their seeded 4000
    // and 1500 because their lines were passed over, while RELIANCE takes 1251.45.
    EXPECT_DOUBLE_EQ(f.value("SELECT OptMargin FROM ScriptMaster WHERE Symbol = 'TCS'").toDouble(), 4000);
    EXPECT_DOUBLE_EQ(f.value("SELECT OptMargin FROM ScriptMaster WHERE Symbol = 'INFY'").toDouble(), 1500);
    EXPECT_DOUBLE_EQ(f.value("SELECT OptMargin FROM ScriptMaster WHERE Symbol = 'RELIANCE'").toDouble(), 1251.45);
    EXPECT_EQ(f.ui().texts(), QStringList({"CM Done!\r\nLines of " + cm + " passed over, nothing taken from them:\r\n"
                                           "line 5: 11 fields where the header has 14\r\n"
                                           "line 6: 6 fields where the header has 14"}));
    // With a count of 1 and current index 0, sheet 0 is refreshed, then the current sheet again.
    EXPECT_EQ(refreshed, QList<int>({0, 0}));
}

TEST_F(Updates, CashMarketBhavcopySetsClosingPricesAndRevaluesEverySheet)
{
    ASSERT_TRUE(InsertScriptMaster(ctx().db, "RELIANCE", 250, 5, 12, 1200, 2885));
    ASSERT_TRUE(InsertScriptMaster(ctx().db, "TCS", 175, 5, 12, 4000, 11536));
    const QString reliance = f.addSheet("RELIANCE", QDate(2026, 12, 29));
    const QString nifty = f.addSheet("NIFTY", QDate(2026, 12, 29));
    QList<int> refreshed;
    // Three sheets with index 1 current: the expected refresh order is each index 0, 1, 2, then 1
    // again.
    SheetListHook hook{[] { return 3; }, [] { return 1; }, [&](int i) { refreshed.append(i); }};

    EXPECT_TRUE(BhavcopyCMUpdate(ctx(), kData + "bhavcm/cm.csv", recorder(), &hook));
    // NEWCO, absent before, is added with lot 100 and 6.0 and 1.0 in the third and fourth columns;
    // RELIANCE and TCS take their closing prices.
    EXPECT_EQ(script(), QStringList({"text:NEWCO|integer:100|real:6.0|real:1.0|real:45.5|real:0.0",
                                     "text:RELIANCE|integer:250|real:5.0|real:12.0|real:1251.45|real:2885.0",
                                     "text:TCS|integer:175|real:5.0|real:12.0|real:4100.0|real:11536.0"}));
    // The equity row of the RELIANCE sheet takes the same closing price; the NIFTY sheet's equity
    // row finds none and stays 0.
    EXPECT_DOUBLE_EQ(ltp(reliance, "E"), 1251.45);
    EXPECT_DOUBLE_EQ(ltp(reliance, "F"), 0);
    EXPECT_DOUBLE_EQ(ltp(nifty, "E"), 0);
    EXPECT_EQ(panels.value(1), "5");
    EXPECT_EQ(panels.value(2), "CM Done!");
    EXPECT_EQ(refreshed, QList<int>({0, 1, 2, 1}));
    EXPECT_EQ(f.ui().panels[1], "2 : 2");
    EXPECT_TRUE(f.ui().shown.isEmpty());
}

TEST_F(Updates, CashMarketBhavcopyRefusals)
{
    const QString upper = f.file("CM.CSV");
    // Same content under an upper-case name: the extension check refuses ".CSV", so only a
    // lower-case extension passes.
    ASSERT_TRUE(QFile::copy(kData + "bhavcm/cm.csv", upper));
    struct Case {
        QString path, message;
    } cases[] = {
        {"", "Select Bhavcopy File First"},
        {f.file("none.csv"), "File doesn't Exists"},
        {upper, "this is not \".CSV \" File"},
    };
    for (const auto &c : cases) {
        f.ui().shown.clear();
        EXPECT_FALSE(BhavcopyCMUpdate(ctx(), c.path, recorder(), nullptr)) << c.path.toStdString();
        EXPECT_EQ(f.ui().texts(), QStringList({c.message})) << c.path.toStdString();
    }
    // None of the refusals wrote anything.
    EXPECT_EQ(script(), QStringList());

    // A line of an equity series without a closing price fails the whole file.
    const QString bad = f.file("bad.csv");
    // AAA's line is valid, yet after BBB's "-" ScriptMaster is still empty, so no line of a failed
    // file is written.
    kav::test::writeBytes(bad, "SYMBOL,SERIES,O,H,L,CLOSE\r\nAAA,EQ,1,1,1,10\r\nBBB,EQ,1,1,1,-\r\n");
    f.ui().shown.clear();
    EXPECT_FALSE(BhavcopyCMUpdate(ctx(), bad, recorder(), nullptr));
    EXPECT_EQ(f.ui().texts(), QStringList({"Line 3: closing price \"-\" of BBB is not a number"}));
    EXPECT_EQ(script(), QStringList());
}

TEST_F(Updates, SettlementPriceOfACurrencyPairReadsNothing)
{
    QString error;
    // Asked for symbol USDINR, the call returns 0 and writes no row.
    EXPECT_EQ(GetSettlementPriceCM(ctx(), kData + "bhavcm/cm.csv", "all", "USDINR", "all", "all", "all", recorder(),
                                   &error),
              0);
    EXPECT_EQ(script(), QStringList());
    // With every filter "all" the call returns -999 here while writing the file's three rows and
    // leaving the error text empty.
    EXPECT_EQ(GetSettlementPriceCM(ctx(), kData + "bhavcm/cm.csv", "all", "all", "all", "all", "all", recorder(),
                                   &error),
              -999);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(script().size(), 3);
}

TEST_F(Updates, ExposureMarginFile)
{
    ASSERT_TRUE(InsertScriptMaster(ctx().db, "RELIANCE", 250, 5, 12, 1200, 2885));
    ASSERT_TRUE(InsertScriptMaster(ctx().db, "TCS", 175, 5, 12, 4000, 11536));

    // RELIANCE's margin becomes 3.5; TCS has no usable line and keeps 5.0; NIFTY and NEWEXP are
    // added with lot 100 and 1.0 in the fourth column.
    EXPECT_TRUE(LoadExposureMarginFile(ctx(), kData + "exposure/ael.csv"));
    EXPECT_EQ(script(), QStringList({"text:NEWEXP|integer:100|real:6.0|real:1.0|real:0.0|real:0.0",
                                     "text:NIFTY|integer:100|real:2.0|real:1.0|real:0.0|real:0.0",
                                     "text:RELIANCE|integer:250|real:3.5|real:12.0|real:1200.0|real:2885.0",
                                     "text:TCS|integer:175|real:5.0|real:12.0|real:4000.0|real:11536.0"}));
    EXPECT_EQ(ctx().strLastFilePath, kData + "exposure/ael.csv");
    // Panel 0 shows the last symbol applied with its margin.
    EXPECT_EQ(f.ui().panels[0], "Updated : NIFTY : 2");
    EXPECT_TRUE(f.ui().statusHistory.contains("Looking For : " + kData + "exposure/ael.csv"));
    // BROKEN's margin "n/a" is counted, not applied.
    EXPECT_EQ(f.ui().texts(), QStringList({"Updated Exposure Margin\r\nSymbols updated 1, added 2\r\nLines whose "
                                           "margin is no number, their symbols left as they were: 1"}));

    // Without the margin column's name the margin is the second column.
    EXPECT_TRUE(LoadExposureMarginFile(ctx(), kData + "exposure/plain.csv"));
    EXPECT_EQ(rows(ctx().db, "SELECT Symbol, ExpMargin FROM ScriptMaster WHERE Symbol IN ('RELIANCE', 'TCS')"),
              QStringList({"text:RELIANCE|real:4.25", "text:TCS|real:7.0"}));
    // The panel keeps the file's lower-case "tcs" while the TCS row is the one updated.
    EXPECT_EQ(f.ui().panels[0], "Updated : tcs : 7");
}

// A file saved again by a spreadsheet as UTF-8 opens with a byte-order mark: its first symbol is
// still the one it names.
TEST_F(Updates, AByteOrderMarkHidesNotTheFirstSymbolOfAnExposureFile)
{
    ASSERT_TRUE(InsertScriptMaster(ctx().db, "RELIANCE", 250, 5, 12, 1200, 2885));
    ASSERT_TRUE(InsertScriptMaster(ctx().db, "TCS", 175, 5, 12, 4000, 11536));
    const QString marked = f.file("marked.csv");
    // The three bytes are the UTF-8 byte-order mark; the first line, with no header before it,
    // must still match RELIANCE.
    kav::test::writeBytes(marked, "\xEF\xBB\xBF" "RELIANCE,4.25\r\nTCS,7\r\n"); // no header line
    EXPECT_TRUE(LoadExposureMarginFile(ctx(), marked));
    EXPECT_EQ(rows(ctx().db, "SELECT Symbol, ExpMargin FROM ScriptMaster"),
              QStringList({"text:RELIANCE|real:4.25", "text:TCS|real:7.0"}));
}

// An exposure file that applies nothing says so, and what was applied is counted: an empty file,
// its header alone, a margin column named otherwise, a margin "-"; CR-only line ends are lines.
TEST_F(Updates, AnExposureFileSaysWhatItApplied)
{
    ASSERT_TRUE(InsertScriptMaster(ctx().db, "RELIANCE", 250, 3, 12, 1200, 2885));
    const QByteArray header = "Sr.No.,Symbol,Instrument Type,Normal Exposure Margin%,Additional Exposure Margin%,"
                              "Total applicable exposure margin%\r\n";
    const QString none = "No Exposure Margin Applied!\r\nNo line of %1 gives a symbol and its margin (the columns "
                         "\"Symbol\" and \"Total applicable exposure margin%\", else the first two).";
    const struct {
        const char *what;
        QByteArray text;
        // %1 is replaced by the case's path before comparing.
        QString told; // %1: the file
        double reliance;
    } cases[] = {
        {"empty", "", none, 3},
        {"its header alone", header, none, 3},
        // The margin is then looked for in the second column, which holds the symbol.
        {"a margin column named otherwise",
         "Sr.No.,Symbol,Instrument Type,Total Exposure Margin %\r\n1,RELIANCE,OTH,3.5\r\n",
         none + "\r\nLines whose margin is no number, their symbols left as they were: 1", 3},
        {"a margin \"-\"", header + "1,RELIANCE,OTH,-,-,-\r\n",
         none + "\r\nLines whose margin is no number, their symbols left as they were: 1", 3},
        {"a last line cut inside its margin", header + "1,RELIANCE,OTH,3.5,0,3.5\r\n2,NEWEXP,OTH,5,1,6\r\n3,RELIANCE,OTH,3.5,0,3",
         "Updated Exposure Margin\r\nSymbols updated 1, added 1\r\nLines of %1 passed over, nothing taken from "
         "them:\r\nline 4: no line end, the file ends inside it",
         3.5},
        {"CR-only line ends", QByteArray(header + "1,RELIANCE,OTH,4,0,4.25\r\n").replace("\r\n", "\r"),
         "Updated Exposure Margin\r\nSymbols updated 1, added 0", 4.25},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from RELIANCE alone at margin 3, so the added count and the result do
        // not carry over between cases.
        ASSERT_TRUE(f.ctx().db.exec("UPDATE ScriptMaster SET ExpMargin = 3 WHERE Symbol = 'RELIANCE'"));
        ASSERT_TRUE(f.ctx().db.exec("DELETE FROM ScriptMaster WHERE Symbol <> 'RELIANCE'"));
        f.ui().shown.clear();
        const QString path = f.file("ael.csv");
        kav::test::writeBytes(path, c.text);
        // The load reports true exactly when RELIANCE's margin moved away from 3 in that case.
        EXPECT_EQ(LoadExposureMarginFile(ctx(), path), c.reliance != 3);
        EXPECT_EQ(f.ui().texts(), QStringList({QString(c.told).replace("%1", path)}));
        EXPECT_DOUBLE_EQ(f.value("SELECT ExpMargin FROM ScriptMaster WHERE Symbol = 'RELIANCE'").toDouble(), c.reliance);
    }
}

TEST_F(Updates, ExposureMarginFileMissing)
{
    // An empty path and a missing file give the same not-found message, naming the date that
    // exposureMarginFileName's name carries.
    for (const QString &path : {QString(), f.file("20261214.csv")}) {
        f.ui().shown.clear();
        EXPECT_FALSE(LoadExposureMarginFile(ctx(), path));
        EXPECT_EQ(f.ui().texts(), QStringList({"Exposure Multiplier FILE For Date : 20261214 : NOT FOUND"}));
    }
    // A failed load leaves the last-file path unset.
    EXPECT_TRUE(ctx().strLastFilePath.isEmpty());
    EXPECT_EQ(exposureMarginFileName(ctx()), "20261214.csv");
}
