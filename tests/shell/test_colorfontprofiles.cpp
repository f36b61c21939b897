/*
 * Checks the colour and font profiles, each kept in its own bar-separated text file of a header
 * line, a column line, one data line and a blank line, all with CR LF ends. A first load fills
 * missing profiles from their defaults and writes their files, except TradeTrack, which only Apply
 * writes. Grid profiles carry more fields than the others, the reader tolerates short lines,
 * missing headers, LF ends and padded fields, and a value the grid cannot use falls back to its
 * default with a log line. An unreadable file leaves earlier values in place, shows an error and
 * records a trace.
 */
#include "shell/colorfontprofiles.h"
#include "support/fixtures.h"
#include "support/qtprint.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace kav;
using kav::test::readBytes;
using kav::test::TempRoot;
using kav::test::writeBytes;

namespace {

// Each profile's file path comes from the context's paths and the profile name.
QString path(TempRoot &root, const char *profile) { return ColorFontFilePath(root.ctx().paths, QLatin1String(profile)); }

} // namespace

TEST(ColorFontProfiles, FirstStartGivesDefaultsAndWritesFourFiles)
{
    TempRoot root;
    AppContext &ctx = root.open();
    ctx.colorFont = ColorFontProfiles{};
    // Emptying StrikeList forces the load to fill it from defaults instead of keeping values
    // already held.
    ctx.colorFont.StrikeList = {}; // as if nothing were known yet
    ASSERT_TRUE(LoadColorFontProfiles(ctx));

    EXPECT_EQ(ctx.colorFont.StrikeList, ColorFontProfiles::defaults(QStringLiteral("StrikeList")));
    EXPECT_EQ(ctx.colorFont.StrikeList.Font, QStringLiteral("Microsoft Sans Serif,10,True,False,False,False,"));
    EXPECT_EQ(ctx.colorFont.ShortLoss.ForeColor, QStringLiteral("65535"));
    EXPECT_EQ(ctx.colorFont.SheetList.PutColor, QStringLiteral("16777215"));
    // A non-grid profile's data line holds only the font and two colours, while StrikeList's
    // carries eight values after the font.
    EXPECT_EQ(readBytes(path(root, "LongGain")),
              QByteArray("Kaviron|1.0.0|1|\r\nProfile|Font|BackColor|ForeColor|ColSpacing|RowSpacing\r\n"
                         "LongGain|Microsoft Sans Serif,8.25,True,False,False,False,|0|16776960|\r\n\r\n"));
    EXPECT_EQ(readBytes(path(root, "StrikeList")),
              QByteArray("Kaviron|1.0.0|1|\r\nProfile|Font|BackColor|ForeColor|ColSpacing|RowSpacing\r\n"
                         "StrikeList|Microsoft Sans Serif,10,True,False,False,False,|0|65535|65535|65280|16776960|255|"
                         "10|3|\r\n\r\n"));
    EXPECT_TRUE(QFile::exists(path(root, "ShortLoss")));
    EXPECT_TRUE(QFile::exists(path(root, "SheetList")));
    EXPECT_FALSE(QFile::exists(path(root, "TradeTrack"))) << "only \"&Apply\" writes it";
}

TEST(ColorFontProfiles, EveryProfileRoundTripsThroughItsFile)
{
    TempRoot root;
    AppContext &ctx = root.open();
    ColorFontProfiles written;
    // The fields run Font, BackColor, ForeColor, then six more; non-grid profiles get empty values
    // for those six.
    written.LongGain = {QStringLiteral("Arial,10,True,False,False,False,"), QStringLiteral("255"),
                        QStringLiteral("65280"), {}, {}, {}, {}, {}, {}};
    written.ShortLoss = {QStringLiteral("Courier,9,False,True,False,True,"), QStringLiteral("16777215"),
                         QStringLiteral("255"), {}, {}, {}, {}, {}, {}};
    written.SheetList = {QStringLiteral("Tahoma,8,False,False,True,False,"), "1", "2", "3", "4", "5", "6", "7", "8"};
    written.StrikeList = {QStringLiteral("Verdana,12,True,True,False,False,"), "11", "12", "13", "14", "15", "16",
                          "17", "18"};
    written.TradeTrack = {QStringLiteral("Arial,8,False,False,False,False,"), "21", "22", "23", "24", "25", "26", "27",
                          "28"};
    for (const QString &name : ColorFontProfiles::names())
        ASSERT_TRUE(WriteSettingsColorFont(ColorFontFilePath(ctx.paths, name),
                                           ColorFontDataLine(name, *written.byName(name))));
    ColorFontProfiles read;
    for (const QString &name : ColorFontProfiles::names()) {
        *read.byName(name) = {};
        ASSERT_TRUE(ReadSettingsColorFont(read, ColorFontFilePath(ctx.paths, name), &ctx.log, &ctx.ui));
    }
    for (const QString &name : ColorFontProfiles::names()) {
        ColorFontProfile expected = *written.byName(name);
        // Only the font and two colours of a non-grid profile are in its file, so for the
        // comparison the test takes CallColor and ColSpacing from the defaults instead of what was
        // written.
        if (!ColorFontProfiles::isGridProfile(name)) { // their other fields are not in the file: defaults
            const ColorFontProfile d = ColorFontProfiles::defaults(name);
            expected.CallColor = d.CallColor;
            expected.ColSpacing = d.ColSpacing;
        }
        EXPECT_EQ(*read.byName(name), expected) << name.toStdString();
    }
}

// A font whose name holds letters outside Latin-1 (a desktop's localised name) comes back from
// the file by that name; a profile of Latin-1 names keeps its Latin-1 file.
TEST(ColorFontProfiles, AFontNameOutsideLatin1ComesBackByItsName)
{
    TempRoot root;
    AppContext &ctx = root.open();
    const QString file = ColorFontFilePath(ctx.paths, QStringLiteral("StrikeList"));
    // Two names outside Latin-1 and one that fits inside it, all run through the same write and
    // read.
    for (const QString &font : {QStringLiteral("\u6587\u6CC9\u9A5B\u5FAE\u7C73\u9ED1,9,False,False,False,False,"),
                                QStringLiteral("\u0915\u0943\u0924\u093F Dev,10,True,False,False,False,"),
                                QStringLiteral("Caf\u00E9 Sans,8,False,True,False,False,")}) {
        SCOPED_TRACE(font.toStdString());
        ColorFontProfile written = ColorFontProfiles::defaults(QStringLiteral("StrikeList"));
        written.Font = font;
        ASSERT_TRUE(WriteSettingsColorFont(file, ColorFontDataLine(QStringLiteral("StrikeList"), written)));
        ColorFontProfiles read;
        read.StrikeList = {};
        ASSERT_TRUE(ReadSettingsColorFont(read, file, &ctx.log, &ctx.ui));
        EXPECT_EQ(read.StrikeList, written);
        // The font's name is the text before its first comma.
        EXPECT_EQ(ParseFontText(read.StrikeList.Font).name, font.section(u',', 0, 0));
    }
    // A name that fits Latin-1 is still written as single Latin-1 bytes.
    EXPECT_TRUE(readBytes(file).contains("|Caf\xE9 Sans,8,")) << "Latin-1 as it always was";
}

TEST(ColorFontProfiles, ReaderTakesShortFormsAndEveryLine)
{
    struct Case {
        const char *why;
        const char *file;
        const char *colSpacing;
        const char *rowSpacing;
        const char *putColor;
    };
    // Traced: the first case has six values after the font, so spacing keeps 44 and 55 and
    // PutColor is the fourth value, 4. The SheetList short form has four, so its third and fourth
    // give spacing 7 and 8 and PutColor keeps 99. The last case trims the blanks around every
    // field.
    const Case cases[] = {
        {"StrikeList without spacing keeps what was there",
         "Kaviron|1.0.0|1|\r\nStrikeList|F,9,False,False,False,False,|1|2|3|4|5|6|\r\n\r\n", "44", "55", "4"},
        {"SheetList short form: spacing from fields 4 and 5",
         "Kaviron|1.0.0|1|\r\nSheetList|F,9,False,False,False,False,|1|2|7|8|\r\n\r\n", "7", "8", "99"},
        {"no trailing bar on the last field",
         "StrikeList|F,9,False,False,False,False,|1|2|3|4|5|6|12|13\r\n\r\n", "12", "13", "4"},
        {"a last line without its line end is read like the others",
         "Kaviron|1.0.0|1|\r\nStrikeList|F,9,False,False,False,False,|1|2|3|4|5|6|12|13|", "12", "13", "4"},
        {"LF line ends and blanks around fields", " StrikeList | F | 1 | 2 | 3 | 4 | 5 | 6 | 8 | 9 |\n\n", "8", "9",
         "4"},
    };
    for (const Case &c : cases) {
        TempRoot root;
        AppContext &ctx = root.open();
        const QString file = root.file(QStringLiteral("KavironColorFontX.txt"));
        writeBytes(file, QByteArray(c.file));
        ColorFontProfiles p;
        // Marker values show which fields the reader left untouched.
        for (ColorFontProfile *g : {&p.StrikeList, &p.SheetList}) {
            g->ColSpacing = QStringLiteral("44");
            g->RowSpacing = QStringLiteral("55");
            g->PutColor = QStringLiteral("99");
        }
        ASSERT_TRUE(ReadSettingsColorFont(p, file, &ctx.log, &ctx.ui)) << c.why;
        // Only the SheetList case names that profile; every other case reads into StrikeList.
        const ColorFontProfile &g = QByteArray(c.file).contains("SheetList") ? p.SheetList : p.StrikeList;
        EXPECT_EQ(g.ColSpacing, QLatin1String(c.colSpacing)) << c.why;
        EXPECT_EQ(g.RowSpacing, QLatin1String(c.rowSpacing)) << c.why;
        EXPECT_EQ(g.PutColor, QLatin1String(c.putColor)) << c.why;
    }
}

TEST(ColorFontProfiles, ValuesTheGridCannotUseAreRefusedForTheDefault)
{
    struct Case {
        const char *field;
        const char *line;
    };
    // Each line spoils one field: a huge number, a value past the 32-bit range, nan, one over the
    // largest int, a negative spacing, or a huge font size.
    const Case cases[] = {
        {"BackColor", "StrikeList|Arial,9,False,False,False,False,|1e300|2|3|4|5|6|7|8|"},
        {"BackColor", "StrikeList|Arial,9,False,False,False,False,|99999999999|2|3|4|5|6|7|8|"},
        {"PutColor", "StrikeList|Arial,9,False,False,False,False,|1|2|3|nan|5|6|7|8|"},
        {"ColSpacing", "StrikeList|Arial,9,False,False,False,False,|1|2|3|4|5|6|2147483648|8|"},
        {"RowSpacing", "StrikeList|Arial,9,False,False,False,False,|1|2|3|4|5|6|7|-1|"},
        {"Font", "StrikeList|Arial,1e300,False,False,False,False,|1|2|3|4|5|6|7|8|"},
    };
    const ColorFontProfile d = ColorFontProfiles::defaults(QStringLiteral("StrikeList"));
    for (const Case &c : cases) {
        TempRoot root;
        AppContext &ctx = root.open();
        const QString file = path(root, "StrikeList");
        writeBytes(file, QByteArray(c.line) + "\r\n\r\n");
        ColorFontProfiles p;
        ASSERT_TRUE(ReadSettingsColorFont(p, file, &ctx.log, &ctx.ui)) << c.line;
        const QString field = QLatin1String(c.field);
        // Maps the case's field name onto the matching member, with Font as the remaining case.
        const QString got = field == "BackColor"    ? p.StrikeList.BackColor
                            : field == "PutColor"   ? p.StrikeList.PutColor
                            : field == "ColSpacing" ? p.StrikeList.ColSpacing
                            : field == "RowSpacing" ? p.StrikeList.RowSpacing
                                                    : p.StrikeList.Font;
        const QString want = field == "BackColor"    ? d.BackColor
                             : field == "PutColor"   ? d.PutColor
                             : field == "ColSpacing" ? d.ColSpacing
                             : field == "RowSpacing" ? d.RowSpacing
                                                     : d.Font;
        EXPECT_EQ(got, want) << c.line;
        // Only the refused field is reset; the rest of the same line is still taken.
        EXPECT_EQ(p.StrikeList.ForeColor, "2") << "the rest of the line is kept";
        // The log names the refused field and its profile.
        EXPECT_TRUE(readBytes(ctx.log.fileName()).contains(QByteArray(c.field) + " of profile StrikeList refused"))
            << c.line;
    }
}

TEST(ColorFontProfiles, EmptyFieldsTakeDefaultsAndAnUnreadableFileTakesTheErrorRoad)
{
    TempRoot root;
    AppContext &ctx = root.open();
    const QString file = path(root, "LongGain");
    // Blank fields read as empty and take the profile's defaults, while the given BackColor is
    // kept.
    writeBytes(file, "LongGain| |255| |\r\n\r\n");
    ColorFontProfiles p;
    ASSERT_TRUE(ReadSettingsColorFont(p, file, &ctx.log, &ctx.ui));
    EXPECT_EQ(p.LongGain.BackColor, QStringLiteral("255"));
    EXPECT_EQ(p.LongGain.ForeColor, QStringLiteral("16776960"));
    EXPECT_EQ(p.LongGain.Font, ColorFontProfiles::defaults(QStringLiteral("LongGain")).Font);

    // A folder in the file's place cannot be read as a file, whoever runs the test.
    const QString folder = path(root, "ShortLoss");
    // A folder in the file's place cannot be opened as a file, even by a user who may read
    // everything.
    ASSERT_TRUE(QDir().mkpath(folder));
    p.ShortLoss.ForeColor = QStringLiteral("42");
    QString trace;
    // A failed read returns false, leaves earlier values alone, shows exactly one message and
    // writes the trace out-parameter.
    EXPECT_FALSE(ReadSettingsColorFont(p, folder, &ctx.log, &ctx.ui, &trace));
    EXPECT_EQ(p.ShortLoss.ForeColor, QStringLiteral("42")) << "what was read stays";
    ASSERT_EQ(root.ui().texts().size(), 1);
    EXPECT_EQ(root.ui().texts().first(), QStringLiteral("Error: Exitting...\rUnsaved Data Will Be Lost ReadSettingsColorFont"));
    EXPECT_EQ(trace, QStringLiteral("out_ReadSettingsColorFont"));
    // The log records entering the reader even when it ends on the error path.
    EXPECT_TRUE(readBytes(ctx.log.fileName()).contains("in ReadSettingsColorFont"));
}

TEST(ColorFontProfiles, FontTextTakenApartAndPutTogether)
{
    // Blanks after the commas are allowed, and "True" sets bold.
    const FontParts f = ParseFontText(QStringLiteral("Arial, 10, True, False, False, False,"));
    EXPECT_EQ(f.name, QStringLiteral("Arial"));
    EXPECT_EQ(f.size, 10);
    EXPECT_TRUE(f.bold);
    EXPECT_FALSE(f.italic || f.strikeout || f.underline);
    // Written back, the text matches exactly: the fractional size and the trailing comma survive.
    EXPECT_EQ(FontText(ParseFontText(QStringLiteral("Microsoft Sans Serif,8.25,True,False,False,True,"))),
              QStringLiteral("Microsoft Sans Serif,8.25,True,False,False,True,"));
}
