/*
 * Tests for the trade-file path list. It writes the list file as CRLF lines ending in an empty
 * line, reads the file back, and keeps offline folders, malformed lines and non-Latin-1 text
 * across rewrites. When no file exists it builds rows from the legacy SETTINGS folders, it
 * searches drives for terminal trade folders, and it checks whether a drive is ready. Each test
 * starts an ImportFixture and builds a TradeFilePathList on its context, and that list reads and
 * writes TradeFilePathList.txt under the fixture root.
 */
#include "core/datetimeformat.h"
#include "import/tradefilepathlist.h"
#include "support/importfixture.h"

#include <QDir>
#include <QSqlQuery>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// Creates the folder under the fixture root before returning it, so a row pointing at it reads as
// present rather than offline.
QString folder(TempRoot &f, const QString &name)
{
    const QString path = f.file(name);
    QDir().mkpath(path);
    return path;
}

QStringList logLines(ImportFixture &f)
{
    return f.newLogLines();
}

} // namespace

TEST(OldDateFormat, TheOldLettersNameTheMonthWithM)
{
    // Day 7 and month 3 differ, so a swapped or misread letter shows: "dmyy" gives 7, 3 and 26,
    // hence "7326", and lower-case "mm" names the month, not minutes.
    const QDate d(2026, 3, 7);
    const struct {
        const char *format;
        const char *expected;
    } cases[] = {
        {"mmdd", "0307"},       {"ddMMyyyy", "07032026"}, {"MMDD", "0307"},  {"dmyy", "7326"},
        {"dd-mmm-yyyy", "07-Mar-2026"}, {"yyyymmdd", "20260307"}, {"_x_", "_x_"}, {"y", "66"},
    };
    // Streaming the format names the failing case.
    for (const auto &c : cases)
        EXPECT_EQ(formatOldDate(d, QLatin1String(c.format)), QLatin1String(c.expected)) << c.format;
}

TEST(TradeFilePathList, WrittenWithCrLfAndAClosingEmptyLineAndReadBack)
{
    ImportFixture f;
    const QString a = folder(f, "t/a");
    TradeFilePathList list(f.ctx());
    TradeFilePathRow row;
    row.Exchange = "NSE";
    row.Segment = "FO";
    row.FolderPath = a;
    // Prefix and Index are left unset; add numbers the row 1, and the empty Prefix shows as the
    // empty fifth field of the written line.
    row.DateFormat = "mmdd";
    row.PostFix = "trd";
    row.Button = "F8";
    row.Load = "1";
    list.add(row);
    ASSERT_TRUE(list.WriteTradeFilePathListToFile());
    // Field order is Index, Exchange, Segment, FolderPath, Prefix, DateFormat, PostFix, Button,
    // Load, and the last row is followed by an extra CRLF.
    EXPECT_EQ(readBytes(f.file("TradeFilePathList.txt")), ("1,NSE,FO," + a + ",,mmdd,trd,F8,1\r\n\r\n").toLatin1());

    TradeFilePathList again(f.ctx());
    again.readTradeFilePathListFromFile(again.filePath());
    ASSERT_EQ(again.count(), 1);
    EXPECT_EQ(again.rows()[0].FolderPath, a);
    EXPECT_TRUE(again.rows()[0].loadable());
    EXPECT_EQ(again.tradeFileOf(again.rows()[0], QDate(2026, 12, 14), ".TXT"), QString()); // no file yet
    // With "mmdd" for 14 Dec the stem is "1214" and the postfix is "trd", so "1214TRD.txt" is
    // matched despite its letter case and the path comes back spelled as on disk.
    writeBytes(a + "/1214TRD.txt", "x");
    EXPECT_EQ(again.tradeFileOf(again.rows()[0], QDate(2026, 12, 14), ".TXT"), a + "/1214TRD.txt");
}

TEST(TradeFilePathList, AnOfflineFolderAndAMalformedLineStayInTheListAndTheFile)
{
    ImportFixture f;
    const QString a = folder(f, "t/a");
    // Never created, so this row stands for a folder that is offline.
    const QString gone = f.file("t/offline");
    const QByteArray text = ("1,NSE,FO," + gone + ",,mmdd,trd,F8,1\r\n"
                             "2,NSE,FO,half a line\r\n"
                             "3,NSE,CM," + a + ",,mmdd,trd,F8,1\r\n"
                             "4,NSE,CM," + a.toUpper().toLower() + ",,MMDD,TRD,Ctr+F8,1\r\n"
                             "\r\n")
                                .toLatin1();
    writeBytes(f.file("TradeFilePathList.txt"), text);

    TradeFilePathList list(f.ctx());
    list.readTradeFilePathListFromFile(list.filePath());
    ASSERT_EQ(list.count(), 3); // the fourth line repeats the third in other letter case
    // The first row is inactive because its folder is missing, and the second because the line
    // stops after four fields; its text is kept in rawLine.
    EXPECT_TRUE(list.rows()[0].inactive);
    EXPECT_FALSE(list.rows()[0].loadable());
    EXPECT_TRUE(list.rows()[1].inactive);
    EXPECT_EQ(list.rows()[1].rawLine, "2,NSE,FO,half a line");
    EXPECT_TRUE(list.rows()[2].loadable());
    // The malformed line goes to the log only, with no message box.
    EXPECT_TRUE(f.ui().shown.isEmpty());
    EXPECT_TRUE(logLines(f).join('\n').contains("half a line"));

    // The next write (a restart, the settings) keeps both rows for the day the folder is back.
    ASSERT_TRUE(list.WriteTradeFilePathListToFile());
    TradeFilePathList restarted(f.ctx());
    restarted.readTradeFilePathListFromFile(restarted.filePath());
    ASSERT_EQ(restarted.count(), 3);
    EXPECT_EQ(restarted.rows()[0].FolderPath, gone);
    EXPECT_EQ(restarted.rows()[1].rawLine, "2,NSE,FO,half a line");
    // Re-reading the same list after the folder appears makes the row loadable again, without a
    // new write.
    QDir().mkpath(gone);
    restarted.readTradeFilePathListFromFile(restarted.filePath());
    EXPECT_TRUE(restarted.rows()[0].loadable());
}

// A list saved by an editor as UTF-8 may name a folder, or hold a line, in letters outside
// Latin-1: the next write keeps them as they were, not as "?".
TEST(TradeFilePathList, LinesOutsideLatin1ComeBackAsTheyWereRead)
{
    ImportFixture f;
    const QString khata = f.file(QStringLiteral("t/\u0916\u093E\u0924\u093E"));
    const QString text = "1,NSE,FO," + khata + ",,mmdd,trd,F8,1\r\n2,NSE,FO,\u0906\u0927\u0940\r\n\r\n";
    // The UTF-8 byte-order mark comes first, so reading must skip it and decode the rest as UTF-8.
    writeBytes(f.file("TradeFilePathList.txt"), "\xEF\xBB\xBF" + text.toUtf8());
    TradeFilePathList list(f.ctx());
    list.readTradeFilePathListFromFile(list.filePath());
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.rows()[0].FolderPath, khata);
    ASSERT_TRUE(list.WriteTradeFilePathListToFile());
    TradeFilePathList restarted(f.ctx());
    restarted.readTradeFilePathListFromFile(restarted.filePath());
    ASSERT_EQ(restarted.count(), 2);
    EXPECT_EQ(restarted.rows()[0].FolderPath, khata);
    EXPECT_EQ(restarted.rows()[1].rawLine, QStringLiteral("2,NSE,FO,\u0906\u0927\u0940"));
}

TEST(TradeFilePathList, WithoutAFileTheLegacyFoldersOfTheSettingsTableBecomeRows)
{
    ImportFixture f;
    const QString nseD = folder(f, "legacy/nsed");
    const QString bseE = folder(f, "legacy/bsee");
    QSqlQuery q(f.ctx().db.sql());
    ASSERT_TRUE(q.exec("DELETE FROM SETTINGS"));
    // The NSEE path points at a folder that does not exist, and BSEEFORMAT leaves Prefix and
    // PostFix empty, so only the first and third paths become rows.
    q.prepare("INSERT INTO SETTINGS (NSEDPATH, NSEEPATH, BSEEPATH, NSEDFORMAT, BSEEFORMAT) VALUES (?, ?, ?, ?, ?)");
    q.addBindValue(nseD);
    q.addBindValue(f.file("legacy/missing"));
    q.addBindValue(bseE);
    q.addBindValue("NF,mmdd,trd");
    q.addBindValue(",ddMMyyyy,");
    ASSERT_TRUE(q.exec());

    TradeFilePathList list(f.ctx());
    LegacyTradeFolders legacy;
    QString error;
    ASSERT_TRUE(list.ChangePath(legacy, &error)) << error.toStdString();
    ASSERT_TRUE(list.ChangeFormat(legacy, &error)) << error.toStdString();
    // ChangePath fills legacy from SETTINGS before ChangeFormat builds rows from it.
    EXPECT_EQ(legacy.varSettingPath[0], nseD);
    ASSERT_EQ(list.count(), 2);
    const TradeFilePathRow &r1 = list.rows()[0];
    EXPECT_EQ(QStringList({r1.Index, r1.Exchange, r1.Segment, r1.Prefix, r1.DateFormat, r1.PostFix, r1.Button, r1.Load}),
              QStringList({"1", "NSE", "FO", "NF", "mmdd", "trd", "F8", "1"}));
    // The second row comes from BSEEPATH with segment CM and button Ctr+F8; its Index is 2 because
    // the missing NSEE folder got no row.
    const TradeFilePathRow &r2 = list.rows()[1];
    EXPECT_EQ(QStringList({r2.Index, r2.Segment, r2.DateFormat, r2.Button}), QStringList({"2", "CM", "ddMMyyyy", "Ctr+F8"}));
    EXPECT_TRUE(QFileInfo::exists(list.filePath()));

    // Once the file is there it is what counts.
    ASSERT_TRUE(q.exec("UPDATE SETTINGS SET NSEEPATH = '" + bseE + "x'"));
    TradeFilePathList next(f.ctx());
    ASSERT_TRUE(next.ChangeFormat(legacy, &error));
    EXPECT_EQ(next.count(), 2);
}

TEST(TradeFilePathList, AFreshInstallWritesAFileOfOnlyItsEmptyLine)
{
    ImportFixture f;
    TradeFilePathList list(f.ctx());
    LegacyTradeFolders legacy;
    ASSERT_TRUE(list.ChangePath(legacy));
    ASSERT_TRUE(list.ChangeFormat(legacy));
    EXPECT_EQ(list.count(), 0);
    // With no rows, the file holds only the closing empty line that follows rows elsewhere.
    EXPECT_EQ(readBytes(list.filePath()), QByteArray("\r\n"));
}

TEST(TerminalFolderSearch, FoundFoldersAreAddedSwitchedOffAndTheUserIsTold)
{
    ImportFixture f;
    const QString drive = folder(f, "drive");
    for (const char *sub : {"OdinIntegrated/DIET/OnLineBackup/Nse Derivatives/Trades",
                            "OdinIntegrated/DIET/OnLineBackup/MCX Derivatives/Trades", "AutoOnlineBackup/NSE/FO",
                            "AutoOnlineBackup/BSE/FO"})
        QDir().mkpath(drive + '/' + sub);
    folder(f, "empty-drive");

    TradeFilePathList list(f.ctx());
    // The empty drive and the drive that does not exist add nothing and raise no box.
    const QStringList added = list.FindTerminalFolders({f.file("empty-drive"), drive, f.file("no-such-drive")});
    ASSERT_EQ(added.size(), 4);
    ASSERT_EQ(list.count(), 4);
    EXPECT_EQ(list.rows()[0].FolderPath, drive + "/OdinIntegrated/DIET/OnLineBackup/Nse Derivatives/Trades");
    const TradeFilePathRow &mcx = list.rows()[1];
    EXPECT_EQ(QStringList({mcx.Exchange, mcx.Segment, mcx.Prefix, mcx.DateFormat, mcx.PostFix, mcx.Button}),
              QStringList({"MCX", "FO", "MCX_", "ddMMyyyy", "trd", "F8"}));
    EXPECT_EQ(list.rows()[3].PostFix, "autotrd");
    // Found folders are added switched off, with Load "0", so nothing loads from them until the
    // user turns them on.
    for (const TradeFilePathRow &r : list.rows()) {
        EXPECT_EQ(r.Load, "0") << r.FolderPath.toStdString();
        EXPECT_FALSE(r.loadable());
    }
    ASSERT_EQ(f.ui().shown.size(), 1);
    EXPECT_TRUE(f.ui().shown[0].text.contains(list.rows()[2].FolderPath));

    TradeFilePathList reread(f.ctx());
    reread.readTradeFilePathListFromFile(reread.filePath());
    EXPECT_EQ(reread.count(), 4);
    // Folders already in the list are not added again, and no second box appears.
    EXPECT_TRUE(reread.FindTerminalFolders({drive}).isEmpty());
    EXPECT_EQ(f.ui().shown.size(), 1);
}

TEST(TerminalFolderSearch, AFileWhereATradeFolderShouldBeIsToldAndNotAdded)
{
    ImportFixture f;
    const QString drive = folder(f, "drive");
    const QString base = drive + "/AutoOnlineBackup/NSE";
    QDir().mkpath(base + "/FO");
    // A plain file sits where the EQ folder would be.
    writeBytes(base + "/EQ", "not a folder");
    // A folder the list's file cannot keep is passed over (and logged), not written as "?".
    const QString odd = folder(f, QString::fromUtf8("\u0921\u094d\u0930\u093e\u0907\u0935"));
    QDir().mkpath(odd + "/AutoOnlineBackup/NSE/FO");

    TradeFilePathList list(f.ctx());
    const QStringList added = list.FindTerminalFolders({drive, odd});
    EXPECT_EQ(added, QStringList{base + "/FO"});
    ASSERT_GE(f.ui().shown.size(), 1);
    EXPECT_EQ(f.ui().shown[0].text, "Folder " + base + "/EQ\r\nDoes not Exists!!!");
    EXPECT_TRUE(f.newLogLines().join('\n').contains("holds a character the path list file cannot keep"));
}

TEST(IsDriveReady, AWindowsDriveIsNotOnThisMachine)
{
    ImportFixture f;
    EXPECT_TRUE(IsDriveReady(f.ctx(), f.root(), true));
    EXPECT_FALSE(IsDriveReady(f.ctx(), "E:\\Trades", false));
    EXPECT_TRUE(f.ui().shown.isEmpty());
    // The drive letter is upper-cased in the message, and the third argument decides whether the
    // box is shown; with false above, nothing was shown.
    EXPECT_FALSE(IsDriveReady(f.ctx(), "e:\\Trades", true));
    ASSERT_EQ(f.ui().shown.size(), 1);
    EXPECT_EQ(f.ui().shown[0].text, "The E:-drive is not ready.");
}
