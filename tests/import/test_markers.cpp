#include "import/dispatcher.h"
#include "import/markers.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace kav;
using kav::test::readBytes;
using kav::test::TempRoot;
using kav::test::writeBytes;

TEST(LoadedFileMarkers, SavedMarkersOfEveryKindFollowTheirWorkingCopies)
{
    TempRoot t;
    auto &ctx = t.open();
    const auto &paths = ctx.paths;
    EXPECT_EQ(savedMarkerFile(paths, "EQ"), t.root() + "/KavirontrdFileLoadedEQ.txt");
    EXPECT_EQ(workingMarkerFile(paths, "FO"), t.root() + "/KavirontrdFileLoadedFOCopy.txt");

    // A working copy replaces the saved file; without one the saved file goes; with neither none
    // appears. EQBSE is no load's marker and not the save's business.
    const QStringList withCopy = {"EQ", "BSX", "BSEEQ", "MCX"};
    for (const QString &kind : loadedFileMarkerKinds()) {
        if (withCopy.contains(kind))
            writeBytes(workingMarkerFile(paths, kind), ("/t/" + kind + ".txt=1418000000=77\r\n\r\n").toLatin1());
        if (kind != "CD")
            writeBytes(savedMarkerFile(paths, kind), "/t/old.txt=1417000000=5\r\n\r\n");
    }
    writeBytes(savedMarkerFile(paths, "EQBSE"), "bse\r\n\r\n");
    writeBytes(workingMarkerFile(paths, "EQBSE"), "bse copy\r\n\r\n");

    QString error;
    ASSERT_TRUE(ReplaceSavedMarkers(paths, &error)) << error.toStdString();
    EXPECT_EQ(loadedFileMarkerKinds(),
              QStringList({"EQ", "FO", "CD", "BSX", "BSEFO", "BSEEQ", "BCD", "MCX", "NCO"}));
    for (const QString &kind : loadedFileMarkerKinds()) {
        if (withCopy.contains(kind)) {
            EXPECT_EQ(readBytes(savedMarkerFile(paths, kind)), readBytes(workingMarkerFile(paths, kind)))
                << kind.toStdString();
            EXPECT_TRUE(readBytes(savedMarkerFile(paths, kind)).startsWith("/t/" + kind.toLatin1())) << kind.toStdString();
        } else {
            EXPECT_FALSE(QFileInfo::exists(savedMarkerFile(paths, kind))) << kind.toStdString();
            EXPECT_FALSE(QFileInfo::exists(workingMarkerFile(paths, kind))) << kind.toStdString();
        }
    }
    EXPECT_EQ(readBytes(savedMarkerFile(paths, "EQBSE")), "bse\r\n\r\n");
}

// A layout whose marker is left out of the save keeps it from run to run while the history goes
// back to the save, and its next load passes trades by.
TEST(LoadedFileMarkers, EveryLayoutsMarkerFollowsTheSave)
{
    using L = TradeFileLayout;
    QStringList used;
    for (L layout : {L::TradeFileNFO, L::TradeFileNEQ, L::TradeFileNCD, L::TradeFileBSX, L::TradeFileBSEEQ,
                     L::TradeFileBSEFO, L::TradeFileBCD, L::TradeFileMCX, L::TradeFileMCXGets, L::TradeFileNCO}) {
        const QString kind = markerKindOf(layout);
        EXPECT_TRUE(loadedFileMarkerKinds().contains(kind)) << kind.toStdString();
        if (!used.contains(kind))
            used << kind;
    }
    EXPECT_EQ(used.size(), loadedFileMarkerKinds().size());
    // The CME and CBOT loads keep no marker.
    EXPECT_EQ(markerKindOf(L::TradeFileCME), "");
    EXPECT_EQ(markerKindOf(L::TradeFileCBOT), "");
}

TEST(LoadedFileMarkers, UnreadableWorkingCopyIsReportedAndTheSavedFileKept)
{
    TempRoot t;
    auto &ctx = t.open();
    // A folder where the working copy should be cannot be read as a file.
    ASSERT_TRUE(QDir().mkpath(workingMarkerFile(ctx.paths, "EQ")));
    writeBytes(savedMarkerFile(ctx.paths, "EQ"), "saved\r\n\r\n");
    QString error;
    EXPECT_FALSE(ReplaceSavedMarkers(ctx.paths, &error));
    EXPECT_TRUE(error.contains("KavirontrdFileLoadedEQCopy.txt")) << error.toStdString();
    EXPECT_EQ(readBytes(savedMarkerFile(ctx.paths, "EQ")), "saved\r\n\r\n");
}

namespace {

QString markerText(const QString &path)
{
    return QString::fromLatin1(readBytes(path));
}

} // namespace

TEST(LoadedFileMarkers, AFileIsMarkedFromItsSecondLoadOn)
{
    TempRoot t;
    auto &ctx = t.open();
    const QString marker = workingMarkerFile(ctx.paths, "FO");
    const QString fo = "/trades/fo.txt";
    LoadedFileMarker pair{5, 6};
    GetvLastTimeLoadedFile(ctx, marker, fo, pair);
    EXPECT_EQ(pair.vLastTimeLoaded, 0);
    EXPECT_EQ(pair.vLastTradeNoLoaded, 0);

    // No marker file yet: only the line is put in place.
    pair = {1481700000, 77};
    SetvLastTimeLoadedFile(ctx, marker, fo, pair);
    EXPECT_EQ(markerText(marker), fo + "=0=0\r\n\r\n");
    GetvLastTimeLoadedFile(ctx, marker, fo, pair);
    EXPECT_EQ(pair.vLastTimeLoaded, 0);

    pair = {1481700000, 77};
    SetvLastTimeLoadedFile(ctx, marker, fo, pair);
    EXPECT_EQ(markerText(marker), fo + "=1481700000=77\r\n\r\n");

    // A second file of the same kind gets its own line; the first keeps its own.
    pair = {1481709999, 12};
    SetvLastTimeLoadedFile(ctx, marker, "/trades/fo2.txt", pair);
    EXPECT_EQ(markerText(marker), fo + "=1481700000=77\r\n/trades/fo2.txt=1481709999=12\r\n\r\n");
    GetvLastTimeLoadedFile(ctx, marker, fo, pair);
    EXPECT_EQ(pair.vLastTimeLoaded, 1481700000);
    EXPECT_EQ(pair.vLastTradeNoLoaded, 77);
    EXPECT_TRUE(t.ui().shown.isEmpty());
    EXPECT_EQ(ctx.settings.strProcTrace, "out_GetvLastTimeLoadedFile");
}

TEST(LoadedFileMarkers, LinesAreMatchedByTheWholePathWithLetterCase)
{
    TempRoot t;
    auto &ctx = t.open();
    const QString marker = workingMarkerFile(ctx.paths, "CD");
    // A path holding "=" finds its own line: the values are the last two fields.
    const QString odd = "/trades/a=b/cd.txt";
    writeBytes(marker, (odd + "=100=7\r\n/trades/CD.TXT=300=9\r\n\r\n").toLatin1());
    LoadedFileMarker pair;
    GetvLastTimeLoadedFile(ctx, marker, odd, pair);
    EXPECT_EQ(pair.vLastTimeLoaded, 100);
    EXPECT_EQ(pair.vLastTradeNoLoaded, 7);
    pair = {200, 8};
    SetvLastTimeLoadedFile(ctx, marker, odd, pair);
    EXPECT_EQ(markerText(marker), odd + "=200=8\r\n/trades/CD.TXT=300=9\r\n\r\n");

    GetvLastTimeLoadedFile(ctx, marker, "/trades/cd.txt", pair);
    EXPECT_EQ(pair.vLastTimeLoaded, 0);
    pair = {400, 10};
    SetvLastTimeLoadedFile(ctx, marker, "/trades/cd.txt", pair);
    EXPECT_EQ(markerText(marker), odd + "=200=8\r\n/trades/CD.TXT=300=9\r\n/trades/cd.txt=400=10\r\n\r\n");
}

// A marker file written by another tool, without the closing empty line: its last line is read
// and kept like every other.
TEST(LoadedFileMarkers, ALastLineWithoutItsLineEndIsReadAndKept)
{
    TempRoot t;
    auto &ctx = t.open();
    const QString marker = workingMarkerFile(ctx.paths, "FO");
    writeBytes(marker, "/t/a.txt=1=2\r\n/t/b.txt=3=4");
    LoadedFileMarker pair;
    GetvLastTimeLoadedFile(ctx, marker, "/t/b.txt", pair);
    EXPECT_EQ(pair.vLastTimeLoaded, 3);
    EXPECT_EQ(pair.vLastTradeNoLoaded, 4);
    pair = {5, 6};
    SetvLastTimeLoadedFile(ctx, marker, "/t/a.txt", pair);
    EXPECT_EQ(markerText(marker), "/t/a.txt=5=6\r\n/t/b.txt=3=4\r\n\r\n");
    // The writer's own file, its closing empty line not taken for a line of its own.
    SetvLastTimeLoadedFile(ctx, marker, "/t/b.txt", LoadedFileMarker{7, 8});
    EXPECT_EQ(markerText(marker), "/t/a.txt=5=6\r\n/t/b.txt=7=8\r\n\r\n");
    EXPECT_TRUE(t.ui().shown.isEmpty());
}

TEST(LoadedFileMarkers, ABadLineDeletesTheMarkerFileAndKeepsWhatWasRead)
{
    TempRoot t;
    auto &ctx = t.open();
    const QString marker = workingMarkerFile(ctx.paths, "FO");
    writeBytes(marker, "/t/a.txt=10=20\r\n/t/a.txt=x=4\r\n\r\n");
    LoadedFileMarker pair;
    GetvLastTimeLoadedFile(ctx, marker, "/t/a.txt", pair);
    EXPECT_EQ(pair.vLastTimeLoaded, 10);
    EXPECT_EQ(pair.vLastTradeNoLoaded, 20);
    EXPECT_FALSE(QFileInfo::exists(marker));
    ASSERT_EQ(t.ui().shown.size(), 1);
    EXPECT_EQ(t.ui().shown[0].text, "Error: Exitting...\rUnsaved Data Will Be Lost GetvLastTimeLoadedFile");
    EXPECT_EQ(ctx.settings.strProcTrace, "out_GetvLastTimeLoadedFile");

    // A matching line without its values is as bad.
    writeBytes(marker, "/t/a.txt=10\r\n\r\n");
    GetvLastTimeLoadedFile(ctx, marker, "/t/a.txt", pair);
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_EQ(t.ui().shown.size(), 2);
}

TEST(LoadedFileMarkers, AWriteFailureIsShown)
{
    TempRoot t;
    auto &ctx = t.open();
    const QString marker = t.file("no-such-folder/KavirontrdFileLoadedFOCopy.txt");
    SetvLastTimeLoadedFile(ctx, marker, "/t/a.txt", LoadedFileMarker{1, 2});
    ASSERT_EQ(t.ui().shown.size(), 1);
    EXPECT_EQ(t.ui().shown[0].text, "Error: Exitting...\rUnsaved Data Will Be Lost SetvLastTimeLoadedFile");
    EXPECT_EQ(ctx.settings.strProcTrace, "out_SetvLastTimeLoadedFile");
}

TEST(LoadedFileMarkers, SeventeenDigitTradeNumbersComeBackExactly)
{
    TempRoot t;
    auto &ctx = t.open();
    const QString marker = workingMarkerFile(ctx.paths, "FO");
    writeBytes(marker, "/trades/fo.txt=1481700000=12345678901234567\r\n\r\n");
    LoadedFileMarker pair;
    GetvLastTimeLoadedFile(ctx, marker, "/trades/fo.txt", pair);
    EXPECT_EQ(pair.vLastTradeNoLoaded, 12345678901234567LL);
    SetvLastTimeLoadedFile(ctx, marker, "/trades/fo.txt", pair);
    EXPECT_EQ(markerText(marker), "/trades/fo.txt=1481700000=12345678901234567\r\n\r\n");
}

TEST(LoadedFileMarkers, APathOutsideLatin1FindsItsOwnLine)
{
    // Such a path was written with "?" in place of its letters: it never found its line again,
    // so every load read the file whole and added one more line.
    TempRoot t;
    auto &ctx = t.open();
    const QString marker = workingMarkerFile(ctx.paths, "FO");
    const QString latin = QString::fromUtf8("/trades/caf\u00e9/fo.txt");
    const QString other = QString::fromUtf8("/trades/\u0928\u093f\u092b\u094d\u091f\u0940/fo.txt");
    const QString twin = QString::fromUtf8("/trades/\u0928\u0928\u0928\u0928\u0928/fo.txt"); // the same "?" form
    // A marker file as the older program left it: Latin-1 bytes.
    writeBytes(marker, latin.toLatin1() + "=1481700000=9\r\n\r\n");
    for (int load = 1; load <= 3; ++load) {
        LoadedFileMarker pair;
        GetvLastTimeLoadedFile(ctx, marker, other, pair);
        pair = {1481700000 + load, 100 + load};
        SetvLastTimeLoadedFile(ctx, marker, other, pair);
    }
    LoadedFileMarker pair;
    GetvLastTimeLoadedFile(ctx, marker, other, pair);
    EXPECT_EQ(pair.vLastTimeLoaded, 1481700003);
    EXPECT_EQ(pair.vLastTradeNoLoaded, 103);
    GetvLastTimeLoadedFile(ctx, marker, twin, pair);
    EXPECT_EQ(pair.vLastTimeLoaded, 0);
    GetvLastTimeLoadedFile(ctx, marker, latin, pair);
    EXPECT_EQ(pair.vLastTimeLoaded, 1481700000);
    EXPECT_EQ(QString::fromUtf8(readBytes(marker)),
              latin + "=1481700000=9\r\n" + other + "=1481700003=103\r\n\r\n");
}
