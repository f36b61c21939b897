/*
 * Checks how FillSheetArray turns the rows of TempSheetList, added through the fixture's addSheet,
 * into the in-memory SheetArray, and how that array is searched. Records are ordered by expiry,
 * then symbol. Each record carries the sheet of the same symbol with the nearest expiry, with that
 * sheet's expiry text and days. A plain call rebuilds the array from nothing, while
 * Notes::KeepForExistingSheets carries over what a load noted on sheets that were already there. A
 * failed read of the sheet list returns false with a reason and logs a FillSheetArray line; the
 * keep mode leaves the array as it was and a plain build empties it.
 */
#include "import/sheetarray.h"
#include "support/importfixture.h"

#include <QSqlQuery>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

TEST(SheetIndex, RecordsFollowExpiryThenSymbolAndKnowTheirNearestSheet)
{
    ImportFixture f;
    // This sheet is added first though it expires later, so the order checked below comes from the
    // build and not from the order of insertion.
    f.addSheet("NIFTY", QDate(2027, 1, 28), 20, 22, 45);
    f.addSheet("NIFTY", QDate(2026, 12, 31), 20, 22, 17);
    f.addSheet("BANKNIFTY", QDate(2026, 12, 31));
    f.imp().FillSheetArray();
    const SheetArray &a = f.imp().sheetArray();
    ASSERT_EQ(a.size(), 3);
    // Within the same December expiry, BANKNIFTY sorts before NIFTY by symbol; the January NIFTY
    // sheet comes last by expiry.
    EXPECT_EQ(a[0].Sheet, "BANKNIFTY|31-Dec-2026");
    EXPECT_EQ(a[1].Sheet, "NIFTY|31-Dec-2026");
    EXPECT_EQ(a[2].Sheet, "NIFTY|28-Jan-2027");
    // The January sheet's nearest sheet is the December NIFTY sheet, given with its expiry as
    // dd/MM/yyyy and with the 17 days passed to the December addSheet call.
    EXPECT_EQ(a[2].NearSheet, "NIFTY|31-Dec-2026");
    EXPECT_EQ(a[2].NearExpiry, "31/12/2026");
    EXPECT_EQ(a[2].NearDays, 17);
    EXPECT_EQ(a[2].Days, 45);
    // The nearest sheet of the nearest sheet is that sheet itself.
    EXPECT_EQ(a[1].NearSheet, "NIFTY|31-Dec-2026");
    // ExpSort is the expiry written as yyyyMMdd, so 28 Jan 2027 gives 20270128; findByExpSort
    // matches it together with the symbol.
    EXPECT_EQ(a[2].ExpSort, 20270128);
    EXPECT_EQ(a.findByExpSort("NIFTY", 20270128), 2);
    EXPECT_EQ(a.findByExpiry("NIFTY", "31/12/2026"), 1);
    EXPECT_EQ(a.findByExpSort("NIFTY", 20270225), -1);
    // The symbol match is case-sensitive: lowercase finds nothing and gives -1, the same as an
    // expiry with no sheet.
    EXPECT_EQ(a.findByExpSort("nifty", 20270128), -1);
    // The window's only call during the build disables Combo1.
    EXPECT_EQ(f.windowCalls, QStringList{"Combo1.Enabled=0"});
}

TEST(SheetIndex, ARebuildInTheMiddleOfALoadKeepsTheNotesOfTheSheetsThatWereThere)
{
    ImportFixture f;
    f.addSheet("NIFTY", QDate(2026, 12, 31));
    f.imp().FillSheetArray();
    SheetArray &a = f.imp().sheetArray();
    // These are the notes a load leaves on a record, which a keep-notes rebuild has to carry over.
    a[0].TradesAdded = true;
    a[0].MarketChanged = true;
    a[0].Market = 24020.75;
    a[0].DaysChanged = true;
    a[0].Days = 21;

    f.addSheet("BANKNIFTY", QDate(2026, 12, 30));
    // The new sheet sorts ahead of NIFTY, so records are looked up by sheet name, since positions
    // can shift in a rebuild.
    f.imp().FillSheetArray(SheetArray::Notes::KeepForExistingSheets);
    ASSERT_EQ(a.size(), 2);
    const int nifty = a.indexOfSheet("NIFTY|31-Dec-2026");
    const int bank = a.indexOfSheet("BANKNIFTY|30-Dec-2026");
    EXPECT_TRUE(a[nifty].TradesAdded);
    EXPECT_TRUE(a[nifty].MarketChanged);
    EXPECT_EQ(a[nifty].Market, 24020.75);
    EXPECT_TRUE(a[nifty].DaysChanged);
    EXPECT_EQ(a[nifty].Days, 21);
    EXPECT_FALSE(a[bank].TradesAdded);

    // The next load command starts afresh.
    f.imp().FillSheetArray();
    // A plain rebuild drops the notes, so Market goes back to 100 instead of the noted 24020.75.
    EXPECT_FALSE(a[a.indexOfSheet("NIFTY|31-Dec-2026")].TradesAdded);
    EXPECT_EQ(a[a.indexOfSheet("NIFTY|31-Dec-2026")].Market, 100);
}

TEST(SheetIndex, NoSheetsNoRecords)
{
    ImportFixture f;
    f.imp().FillSheetArray();
    EXPECT_TRUE(f.imp().sheetArray().isEmpty());
    EXPECT_EQ(f.imp().sheetArray().findByExpSort("NIFTY", 20261231), -1);
}

TEST(SheetIndex, ABuildThatCannotReadTheSheetListSaysSo)
{
    ImportFixture f;
    f.addSheet("NIFTY", QDate(2026, 12, 31));
    f.imp().FillSheetArray();
    SheetArray &a = f.imp().sheetArray();
    a[0].TradesAdded = true;
    // Renaming the Expiry column makes the next read of the sheet list fail.
    ASSERT_TRUE(f.ctx().db.exec("ALTER TABLE TempSheetList RENAME COLUMN Expiry TO ExpiryGone"));

    // During a load the index keeps what the load noted so far; a build afresh keeps nothing.
    QString why;
    EXPECT_FALSE(f.imp().FillSheetArray(SheetArray::Notes::KeepForExistingSheets, &why));
    // The reason names the column that could not be read.
    EXPECT_TRUE(why.contains("Expiry")) << why.toStdString();
    ASSERT_EQ(a.size(), 1);
    EXPECT_TRUE(a[0].TradesAdded);
    EXPECT_FALSE(f.imp().FillSheetArray());
    EXPECT_TRUE(a.isEmpty());
    // Each of the two failed builds writes one log line naming FillSheetArray.
    EXPECT_EQ(f.newLogLines().filter("FillSheetArray").size(), 2);
}

namespace {

// The sheet list can no longer be read once the portfolio list is refilled after new sheets.
struct IndexLostAfterNewSheets : ImportFixture {
    // The base refresh runs first, and only then is ExpSort broken, so the index build that
    // follows the new sheet cannot read the list.
    void Form1_RefreshFlexGrid() override
    {
        ImportFixture::Form1_RefreshFlexGrid();
        EXPECT_TRUE(ctx().db.exec("ALTER TABLE TempSheetList RENAME COLUMN ExpSort TO ExpSortGone"));
    }
};

} // namespace

TEST(SheetIndex, ALoadWhoseIndexCannotBeRebuiltAfterNewSheetsEndsThere)
{
    // Every trade would be passed over: the load ends with its error box and the reason.
    IndexLostAfterNewSheets f;
    // Lets the load create a sheet for the trade, which leads to the refresh above and the rebuild
    // that fails.
    f.setSetting("[AutoCreatePortfolio]", "1");
    f.load(f.writeTradeFile("fo.txt", {nfoLine(1, "FUTIDX", "NIFTY", "31DEC2026", "0", "XX", 1, "50", "24000",
                                               "14/12/2026 09:30:00", 7001)}));
    // Nothing reaches TempTrack because the load stops before any booking.
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), 0);
    ASSERT_EQ(f.ui().shown.size(), 1);
    EXPECT_EQ(f.ui().shown[0].text, "Error: Exitting...\rUnsaved Data Will Be Lost TradeLoadSheetTextALLFO");
    // The box title carries the reason the index could not be built.
    EXPECT_TRUE(f.ui().shown[0].title.startsWith("The sheet index cannot be built")) << f.ui().shown[0].title.toStdString();
}
