#include "import/markers.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace kav;
using kav::test::readBytes;
using kav::test::TempRoot;
using kav::test::writeBytes;

TEST(LoadedFileMarkers, SavedMarkersFollowTheirWorkingCopies)
{
    TempRoot t;
    auto &ctx = t.open();
    const auto &paths = ctx.paths;
    EXPECT_EQ(savedMarkerFile(paths, "EQ"), t.root() + "/KavirontrdFileLoadedEQ.txt");
    EXPECT_EQ(workingMarkerFile(paths, "FO"), t.root() + "/KavirontrdFileLoadedFOCopy.txt");

    // EQ: a working copy replaces the saved file. FO: no working copy, the saved file goes.
    // CD: neither exists and neither appears. The BSE markers are not the save's business.
    writeBytes(workingMarkerFile(paths, "EQ"), "/t/eq0412.txt=1418000000=77\r\n\r\n");
    writeBytes(savedMarkerFile(paths, "EQ"), "/t/eq0411.txt=1417000000=5\r\n\r\n");
    writeBytes(savedMarkerFile(paths, "FO"), "/t/fo0411.txt=1417000000=5\r\n\r\n");
    writeBytes(savedMarkerFile(paths, "EQBSE"), "bse\r\n\r\n");
    writeBytes(workingMarkerFile(paths, "EQBSE"), "bse copy\r\n\r\n");

    QString error;
    ASSERT_TRUE(ReplaceSavedMarkers(paths, &error)) << error.toStdString();
    EXPECT_EQ(readBytes(savedMarkerFile(paths, "EQ")), "/t/eq0412.txt=1418000000=77\r\n\r\n");
    EXPECT_EQ(readBytes(workingMarkerFile(paths, "EQ")), "/t/eq0412.txt=1418000000=77\r\n\r\n");
    EXPECT_FALSE(QFileInfo::exists(savedMarkerFile(paths, "FO")));
    EXPECT_FALSE(QFileInfo::exists(savedMarkerFile(paths, "CD")));
    EXPECT_FALSE(QFileInfo::exists(workingMarkerFile(paths, "CD")));
    EXPECT_EQ(readBytes(savedMarkerFile(paths, "EQBSE")), "bse\r\n\r\n");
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
