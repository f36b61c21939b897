/*
 * Tests how trade files are recognised and how TradeLoadSheetTextALL runs the loader it picks.
 * RecogniseTradeFile reads the leading lines of a file and reports an outcome, a layout, whether a
 * header was found and an exchange. The Recording fixture gives every layout a loader that only
 * notes what it received and the state around it at entry: the schema file, the marker pair and
 * whether a write transaction is open. With that fixture the tests check the order the dispatcher
 * keeps, which is marker read, then the loader inside one transaction, then the marker written and
 * the schema file removed. They also check the cases it refuses before any loader runs. The last
 * tests use the fixture's own loaders through load() to book real trades.
 */
#include "import/dispatcher.h"
#include "support/importfixture.h"

#include "core/database.h"
#include "core/sqlitestatement.h"
#include "store/textschema.h"

#include <QFile>
#include <QFileInfo>

#include <optional>
#include <stdexcept>

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

using L = TradeFileLayout;
using Outcome = TradeFileRecognition::Outcome;

// Gives each layout a short name. It is stored in Call::layout, and layouts are compared by name
// so that a failed check prints readable text instead of an enum value.
const char *layoutName(L l)
{
    switch (l) {
    case L::TradeFileNFO: return "NFO";
    case L::TradeFileNEQ: return "NEQ";
    case L::TradeFileNCD: return "NCD";
    case L::TradeFileBSX: return "BSX";
    case L::TradeFileBSEEQ: return "BSEEQ";
    case L::TradeFileBSEFO: return "BSEFO";
    case L::TradeFileBCD: return "BCD";
    case L::TradeFileMCX: return "MCX";
    case L::TradeFileMCXGets: return "MCXGets";
    case L::TradeFileNCO: return "NCO";
    case L::TradeFileCME: return "CME";
    case L::TradeFileCBOT: return "CBOT";
    }
    // Reached only for a value that no case names.
    return "?";
}

// Twelve layouts, the same twelve the switch names. Recording installs a recording loader only for
// the layouts listed here.
const L kAllLayouts[] = {L::TradeFileNFO, L::TradeFileNEQ,    L::TradeFileNCD, L::TradeFileBSX,
                         L::TradeFileBSEEQ, L::TradeFileBSEFO, L::TradeFileBCD, L::TradeFileMCX,
                         L::TradeFileMCXGets, L::TradeFileNCO,  L::TradeFileCME, L::TradeFileCBOT};

// A dispatcher whose every layout has a loader that only notes what it saw.
struct Recording : ImportFixture {
    // One record for each time a loader is called. It holds the arguments the dispatcher passed
    // and what the loader could see when it started.
    struct Call {
        QString layout;
        QString file;
        int loadDate = 0;
        // True only when the schema ini beside the trade file could be opened for reading while
        // the loader ran.
        bool schemaPresent = false;
        // The second line of the schema file, trimmed. The tests expect a "ColNameHeader =
        // True/False" setting there.
        QString schemaHeaderLine;
        // Filled only for layouts whose markerPairOf is above 0. For the others it stays
        // default-constructed.
        LoadedFileMarker pairOnEntry;
        // Whether the context's long write was open inside the loader. This is how the tests see
        // that the loader runs inside the dispatcher's transaction.
        bool inTransaction = false;
    };
    QList<Call> calls;

    // Each lambda captures the fixture and its own layout, so calls collects the records in the
    // order the loaders were run.
    Recording()
    {
        for (L l : kAllLayouts) {
            imp().setLoader(l, [this, l](const QString &file, int loadDate) {
                Call c;
                c.layout = QLatin1String(layoutName(l));
                c.file = file;
                c.loadDate = loadDate;
                QFile ini(schemaIniPathFor(file));
                c.schemaPresent = ini.open(QIODevice::ReadOnly);
                if (c.schemaPresent) {
                    // Skips the first line, which is the section line, so the next read gets the
                    // header setting.
                    ini.readLine();
                    c.schemaHeaderLine = QString::fromLatin1(ini.readLine()).trimmed();
                }
                // A result of 0 or below means the layout keeps no marker pair, so nothing is
                // copied.
                const int pair = markerPairOf(l);
                if (pair > 0)
                    c.pairOnEntry = imp().markerPair(pair);
                c.inTransaction = ctx().longWriteOpen();
                calls << c;
            });
        }
    }
};

// Builds one comma-separated line of n fields "x0,x1,...", then sets field 0 to "1", field 1 to
// "11", and fields 2 and 3 to f2 and f3. For example, fields(4, "FUTIDX", "NIFTY") gives
// "1,11,FUTIDX,NIFTY". Field counts and the contents of fields 2 and 3 are what the recognition
// cases vary.
QString fields(int n, const QString &f2, const QString &f3)
{
    QStringList f;
    for (int i = 0; i < n; ++i)
        f << QStringLiteral("x%1").arg(i);
    f[0] = QStringLiteral("1");
    f[1] = QStringLiteral("11");
    if (n > 2)
        f[2] = f2;
    if (n > 3)
        f[3] = f3;
    return f.join(u',');
}

// One expected recognition. layout is checked only when outcome is Layout, and exchange is the
// empty string where recognition reports none.
struct RecognitionCase {
    const char *what;
    QStringList lines;
    const char *fileName;
    Outcome outcome;
    L layout;
    bool header;
    const char *exchange;
};

} // namespace

TEST(TradeLoadDispatcher, RecognisesEveryLayoutFromItsFirstDataLine)
{
    // Each row gives a case name, the file's lines, its file name (the odin/ODIN/Odin prefix
    // changes the commodity result), and the expected outcome, layout, header flag and exchange.
    const RecognitionCase cases[] = {
        {"series EQ beats FUTSTK", {fields(26, "FUTSTK", "EQ")}, "t.txt", Outcome::Layout, L::TradeFileNEQ, false, "NSE"},
        {"two-letter series", {fields(26, "SBIN", "BE")}, "t.txt", Outcome::Layout, L::TradeFileNEQ, false, "NSE"},
        {"empty series", {fields(26, "SBIN", " ")}, "t.txt", Outcome::Layout, L::TradeFileNEQ, false, "NSE"},
        // A two-letter (or empty) symbol of an F&O, currency or commodity file is no series.
        {"FUTSTK of a one-letter symbol", {fields(26, "FUTSTK", "M")}, "t.txt", Outcome::Layout, L::TradeFileNFO, false,
         "NSE"},
        {"OPTIDX of a two-letter symbol", {fields(26, "OPTIDX", "MM")}, "t.txt", Outcome::Layout, L::TradeFileNFO, false,
         "NSE"},
        {"FUTSTK of an empty symbol", {fields(26, "FUTSTK", " ")}, "t.txt", Outcome::Layout, L::TradeFileNFO, false, "NSE"},
        {"FUTCUR of a two-letter symbol", {fields(26, "FUTCUR", "US")}, "t.txt", Outcome::Layout, L::TradeFileNCD, false,
         "NSE"},
        {"commodity in field 2, two-letter symbol", {fields(26, "FUTCOM", "ZN")}, "t.txt", Outcome::Layout,
         L::TradeFileMCXGets, false, "NSE"},
        {"LT is no series", {fields(26, "FUTSTK", "lt")}, "t.txt", Outcome::Layout, L::TradeFileNFO, false, "NSE"},
        {"FUTCUR", {fields(26, "FUTCUR", "USDINR")}, "t.txt", Outcome::Layout, L::TradeFileNCD, false, "NSE"},
        {"OPTCUR", {fields(26, " OPTCUR ", "EURINR")}, "t.txt", Outcome::Layout, L::TradeFileNCD, false, "NSE"},
        {"FUTSTK", {fields(26, "FUTSTK", "SBIN")}, "t.txt", Outcome::Layout, L::TradeFileNFO, false, "NSE"},
        {"OPTSTK", {fields(26, "OPTSTK", "SBIN")}, "t.txt", Outcome::Layout, L::TradeFileNFO, false, "NSE"},
        {"FUTIDX", {fields(26, "FUTIDX", "NIFTY")}, "t.txt", Outcome::Layout, L::TradeFileNFO, false, "NSE"},
        {"OPTIDX", {fields(26, "OPTIDX", "NIFTY")}, "t.txt", Outcome::Layout, L::TradeFileNFO, false, "NSE"},
        {"FUTIVX", {fields(26, "FUTIVX", "INDIAVIX")}, "t.txt", Outcome::Layout, L::TradeFileNFO, false, "NSE"},
        {"OPTIVX", {fields(26, "OPTIVX", "INDIAVIX")}, "t.txt", Outcome::Layout, L::TradeFileNFO, false, "NSE"},
        {"31 fields are tested", {fields(31, "FUTIDX", "NIFTY")}, "t.txt", Outcome::Layout, L::TradeFileNFO, false, "NSE"},
        {"commodity in field 3", {fields(20, "GOLD", "FUTCOM")}, "t.txt", Outcome::Layout, L::TradeFileMCX, false, "NSE"},
        {"commodity in field 2, odin", {fields(20, "OPTFUT", "GOLD")}, "odin_t.txt", Outcome::Layout, L::TradeFileNCO, false, "NSE"},
        {"commodity in field 2, ODIN", {fields(20, "OPTCOM", "GOLD")}, "ODIN_t.txt", Outcome::Layout, L::TradeFileNCO, false, "NSE"},
        {"commodity in field 2, Odin", {fields(20, "FUTCOM", "GOLD")}, "Odin_t.txt", Outcome::Layout, L::TradeFileNCO, false, "NSE"},
        {"commodity in field 2", {fields(20, "FUTCOM", "GOLD")}, "t.txt", Outcome::Layout, L::TradeFileMCXGets, false, "NSE"},
        {"Trade Status", {QStringLiteral("Trade Status,a,b,DDD")}, "t.txt", Outcome::Layout, L::TradeFileBCD, false, "NSE"},
        {"BSECDS", {QStringLiteral("1,BSECDS,b,DDD")}, "t.txt", Outcome::Layout, L::TradeFileBCD, false, "NSE"},
        {"BSX", {QStringLiteral("1,2,11,D,e")}, "t.txt", Outcome::Layout, L::TradeFileBSX, false, "NSE"},
        {"no layout", {QStringLiteral("1,2,3,ABC")}, "t.txt", Outcome::NoModule, L::TradeFileNFO, false, "NSE"},
        {"three fields", {QStringLiteral("a,b,c")}, "t.txt", Outcome::NotRecognised, L::TradeFileNFO, false, ""},
        {"32 fields", {fields(32, "FUTIDX", "NIFTY")}, "t.txt", Outcome::NotRecognised, L::TradeFileNFO, false, ""},
        {"pipe IF", {QStringLiteral("123456|a|b|IF|c")}, "t.txt", Outcome::Layout, L::TradeFileBSEFO, false, "BSE"},
        {"pipe EO", {QStringLiteral("12|a|b|EO")}, "t.txt", Outcome::Layout, L::TradeFileBSEFO, false, "BSE"},
        {"pipe, six-character code", {QStringLiteral("500112|a|b|XX")}, "t.txt", Outcome::Layout, L::TradeFileBSEEQ, false, "BSE"},
        {"pipe, unknown", {QStringLiteral("50011|a|b|XX")}, "t.txt", Outcome::NotRecognised, L::TradeFileNFO, false, "BSE"},
        {"short lines passed over", {QStringLiteral("Trades of the day"), QString(), fields(26, "FUTIDX", "NIFTY")}, "t.txt",
         Outcome::Layout, L::TradeFileNFO, false, "NSE"},
        {"only short lines", {QStringLiteral("title"), QStringLiteral("a|b")}, "t.txt", Outcome::NoDataLine,
         L::TradeFileNFO, false, ""},
        {"header", {QStringLiteral("Trade No,b,c,d"), fields(26, "FUTCUR", "USDINR")}, "t.txt", Outcome::Layout,
         L::TradeFileNCD, true, "NSE"},
        {"header after a title", {QStringLiteral("title"), QStringLiteral(" Trade No ,b,c,d"), fields(26, "FUTIDX", "NIFTY")},
         "t.txt", Outcome::Layout, L::TradeFileNFO, true, "NSE"},
        {"header only", {QStringLiteral("Trade No,b,c,d")}, "t.txt", Outcome::HeaderOnly, L::TradeFileNFO, false, ""},
    };
    // One fixture serves every case. Files that share a name are written over by the next case.
    ImportFixture f;
    for (const auto &c : cases) {
        // The trace names the case and its lines joined with " / ", so a failure shows which row
        // broke.
        SCOPED_TRACE(std::string(c.what) + ": " + c.lines.join(" / ").toStdString());
        const QString path = f.writeTradeFile(QLatin1String(c.fileName), c.lines);
        TradeFileRecognition r;
        QString error;
        // Recognition succeeds even for NotRecognised, NoModule, NoDataLine and HeaderOnly
        // outcomes. It returns false only for a file it cannot read through, as the next test
        // shows.
        ASSERT_TRUE(RecogniseTradeFile(path, &r, &error)) << error.toStdString();
        EXPECT_EQ(int(r.outcome), int(c.outcome));
        // The layout is compared only when a layout was recognised. For other outcomes the rows
        // leave it unchecked.
        if (c.outcome == Outcome::Layout) {
            EXPECT_STREQ(layoutName(r.layout), layoutName(c.layout));
        }
        EXPECT_EQ(r.header, c.header);
        EXPECT_EQ(r.exchange.toStdString(), c.exchange);
    }
}

// A header followed by a line too short to be data makes recognition fail. The dispatcher then
// shows its error box, sets its "out_" trace, logs its entry, and calls no loader.
TEST(TradeLoadDispatcher, HeaderFollowedByAShortLineIsAnError)
{
    Recording f;
    const QString path = f.writeTradeFile("t.txt", {"Trade No,b,c,d", "1,2"});
    TradeFileRecognition r;
    EXPECT_FALSE(RecogniseTradeFile(path, &r));

    // An empty exchange hint and a load date of 0.
    f.imp().TradeLoadSheetTextALL(path, {}, 0);
    ASSERT_EQ(f.ui().shown.size(), 1);
    EXPECT_EQ(f.ui().shown[0].text, "Error: Exitting...\rUnsaved Data Will Be Lost TradeLoadSheetTextALL");
    EXPECT_FALSE(f.ui().shown[0].title.isEmpty());
    EXPECT_EQ(f.ctx().settings.strProcTrace, "out_TradeLoadSheetTextALL");
    EXPECT_TRUE(f.newLogLines().join("\n").contains("in TradeLoadSheetTextALL"));
    EXPECT_TRUE(f.calls.isEmpty());
}

// The marker file already holds a pair for this path, so the loader must see that pair at entry,
// with the schema file written and the transaction open.
TEST(TradeLoadDispatcher, RunsTheLoaderBetweenTheMarkerReadAndWriteInsideOneTransaction)
{
    Recording f;
    const QString path = f.writeTradeFile("fo.txt", {"Trade No,b,c,d", fields(26, "FUTIDX", "NIFTY")});
    // A marker entry is "path=last time loaded=last trade number" followed by CR LF, and the file
    // ends with an empty line.
    writeBytes(workingMarkerFile(f.ctx().paths, "FO"), (path + "=1481700000=77\r\n\r\n").toLatin1());

    f.imp().TradeLoadSheetTextALL(path, QStringLiteral("NSE"), 20261214);
    ASSERT_EQ(f.calls.size(), 1);
    const auto &c = f.calls[0];
    EXPECT_EQ(c.layout, "NFO");
    EXPECT_EQ(c.loadDate, 20261214);
    EXPECT_TRUE(c.schemaPresent);
    EXPECT_EQ(c.schemaHeaderLine, "ColNameHeader = True");
    EXPECT_EQ(c.pairOnEntry.vLastTimeLoaded, 1481700000);
    EXPECT_EQ(c.pairOnEntry.vLastTradeNoLoaded, 77);
    // The loader runs inside the transaction, and the transaction has ended by the time the
    // dispatcher returns.
    EXPECT_TRUE(c.inTransaction);
    EXPECT_FALSE(f.ctx().longWriteOpen());
    // The loader moved the pair on; the marker file keeps what it left. The schema file is gone.
    EXPECT_FALSE(QFileInfo::exists(schemaIniPathFor(path)));
    EXPECT_EQ(f.ui().status(2), "Last Loaded : 14/12/2026 15:00:00");
    EXPECT_EQ(f.ctx().settings.strProcTrace, "out_TradeLoadSheetTextAll");
    // The exchange hint passed to the load becomes the current exchange.
    EXPECT_EQ(f.imp().strCurrentExchange(), "NSE");
}

// The file name itself holds a line break followed by text shaped like a marker entry for another
// file. Writing that name into the marker file would add a second entry for other.txt.
TEST(TradeLoadDispatcher, APathWithALineBreakIsRefusedBeforeAnythingIsReadOrWritten)
{
    Recording f;
    // A real file whose name holds a line break followed by another file's marker line.
    const QString other = f.writeTradeFile("other.txt", {fields(26, "FUTIDX", "NIFTY")});
    const QString path = f.tradeFile("fo.txt\nother.txt=9999999999=99");
    writeBytes(path, (fields(26, "FUTIDX", "NIFTY") + "\r\n").toLatin1());
    const QByteArray marker = (other + "=1481700000=77\r\n\r\n").toLatin1();
    writeBytes(workingMarkerFile(f.ctx().paths, "FO"), marker);

    f.imp().TradeLoadSheetTextALL(path, QStringLiteral("NSE"), 20261214);
    EXPECT_TRUE(f.calls.isEmpty());
    EXPECT_TRUE(f.ui().shown.isEmpty());
    // The marker file is byte for byte what was written before the load.
    EXPECT_EQ(readBytes(workingMarkerFile(f.ctx().paths, "FO")), marker);
    EXPECT_FALSE(QFileInfo::exists(schemaIniPathFor(path)));
    EXPECT_TRUE(f.newLogLines().join('\n').contains("its path holds a line break"));
}

// A pipe file gets a schema with no header row and the BSE exchange. The BSE currency file gets no
// schema file of its own, and each keeps its own marker file.
TEST(TradeLoadDispatcher, PipeFilesAndTheBseCurrencyFileKeepTheirOwnSchemaRules)
{
    Recording f;
    const QString eq = f.writeTradeFile("bse.txt", {"500112|a|b|XX"});
    f.imp().TradeLoadSheetTextALL(eq, {}, 0);
    ASSERT_EQ(f.calls.size(), 1);
    EXPECT_EQ(f.calls[0].layout, "BSEEQ");
    EXPECT_EQ(f.calls[0].schemaHeaderLine, "ColNameHeader = False");
    EXPECT_EQ(f.imp().strCurrentExchange(), "BSE");
    EXPECT_TRUE(QFileInfo::exists(workingMarkerFile(f.ctx().paths, "BSEEQ")));

    // A schema file another load left in the folder stays: the BSE currency layout has none.
    writeBytes(f.tradeFile("Schema.ini"), "[old.txt]\r\n");
    const QString bcd = f.writeTradeFile("bcd.txt", {"Trade Status,a,b,DDD"});
    f.imp().TradeLoadSheetTextALL(bcd, {}, 0);
    ASSERT_EQ(f.calls.size(), 2);
    EXPECT_EQ(f.calls[1].layout, "BCD");
    // No schema with a header setting is written for this layout, so the header line comes back
    // empty.
    EXPECT_EQ(f.calls[1].schemaHeaderLine, "");
    EXPECT_EQ(readBytes(f.tradeFile("Schema.ini")), "[old.txt]\r\n");
    EXPECT_TRUE(QFileInfo::exists(workingMarkerFile(f.ctx().paths, "BCD")));
}

// The CME and CBOT hints override the recognised NSE F&O layout. These loads write neither a
// schema file nor a marker file, which the KavirontrdFileLoaded pattern would match.
TEST(TradeLoadDispatcher, TheExchangeHintChoosesTheForeignLoaders)
{
    Recording f;
    const QString path = f.writeTradeFile("fo.txt", {fields(26, "FUTIDX", "NIFTY")});
    f.imp().TradeLoadSheetTextALL(path, QStringLiteral("CME"), 0);
    f.imp().TradeLoadSheetTextALL(path, QStringLiteral("CBOT"), 0);
    ASSERT_EQ(f.calls.size(), 2);
    EXPECT_EQ(f.calls[0].layout, "CME");
    EXPECT_EQ(f.calls[1].layout, "CBOT");
    EXPECT_FALSE(f.calls[0].schemaPresent);
    // FillSheetArray before and the refresh after: the selector is freed again.
    EXPECT_EQ(f.windowCalls.count("Combo1.Enabled=1"), 2);
    EXPECT_TRUE(QDir(f.root()).entryList({"KavirontrdFileLoaded*"}).isEmpty());
}

TEST(TradeLoadDispatcher, EmptyAndUnknownFilesLoadNothing)
{
    // Plain fixture with its own loaders, except the loader that is removed further down.
    ImportFixture f;
    const QString empty = f.writeTradeFile("empty.txt", {});
    f.imp().TradeLoadSheetTextALL(empty, {}, 0);
    EXPECT_TRUE(f.ui().shown.isEmpty());
    EXPECT_EQ(f.ui().status(2), "");

    // With this setting at 1 an empty file is reported in a box instead of passed over silently.
    f.setSetting("[MsgOn0KBFile]", "1");
    f.imp().TradeLoadSheetTextALL(empty, {}, 0);
    ASSERT_EQ(f.ui().shown.size(), 1);
    EXPECT_EQ(f.ui().shown[0].text, "0 KB file");
    EXPECT_EQ(f.ui().shown[0].title, "while file load");

    const QString three = f.writeTradeFile("three.txt", {"a,b,c"});
    f.imp().TradeLoadSheetTextALL(three, QStringLiteral("NSE"), 0);
    ASSERT_EQ(f.ui().shown.size(), 2);
    EXPECT_EQ(f.ui().shown[1].text, "Load Module Not Available for \r\na,b,c\r\nAsk Developer To Provide ASAP");
    // The title is built from the exchange hint and the path. With no hint, as for the next file,
    // the title is empty.
    EXPECT_EQ(f.ui().shown[1].title, "FILE : NSE => " + three);
    EXPECT_EQ(f.ui().status(2), "Last Loaded : 14/12/2026 15:00:00");

    const QString none = f.writeTradeFile("none.txt", {"1,2,3,ABC"});
    f.imp().TradeLoadSheetTextALL(none, {}, 0);
    ASSERT_EQ(f.ui().shown.size(), 3);
    EXPECT_EQ(f.ui().shown[2].text, "Load Module Not Available for \r\n1,2,3,ABC\r\nAsk Developer To Provide ASAP");
    EXPECT_EQ(f.ui().shown[2].title, "");

    // A layout without a loader is refused the same way, and touches no marker.
    f.imp().setLoader(L::TradeFileNEQ, {});
    const QString eq = f.writeTradeFile("eq.txt", {fields(20, "SBIN", "EQ")});
    f.imp().TradeLoadSheetTextALL(eq, {}, 0);
    ASSERT_EQ(f.ui().shown.size(), 4);
    EXPECT_TRUE(f.ui().shown[3].text.startsWith("Load Module Not Available for \r\n1,11,SBIN,EQ"));
    EXPECT_TRUE(QDir(f.root()).entryList({"KavirontrdFileLoaded*"}).isEmpty());
    EXPECT_TRUE(QDir(f.tradeFile({})).entryList({"Schema.ini"}).isEmpty());
}

// The loader moves pair 1 forward and then rolls back the transaction it runs in. The dispatcher
// must then show its error box and leave the FO marker file unwritten.
TEST(TradeLoadDispatcher, AMarkerIsNotWrittenForALoadThatWasRolledBack)
{
    Recording f;
    // A loader whose work cannot be committed: its transaction is gone under it.
    f.imp().setLoader(L::TradeFileNFO, [&](const QString &, int) {
        f.imp().markerPair(1) = {1481700000, 99};
        sqlite3_exec(f.ctx().db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    });
    const QString path = f.writeTradeFile("fo.txt", {fields(26, "FUTIDX", "NIFTY")});
    f.imp().TradeLoadSheetTextALL(path, {}, 0);
    EXPECT_FALSE(QFileInfo::exists(workingMarkerFile(f.ctx().paths, "FO")));
    ASSERT_EQ(f.ui().shown.size(), 1);
    EXPECT_EQ(f.ui().shown[0].text, "Error: Exitting...\rUnsaved Data Will Be Lost TradeLoadSheetTextALL");
}

// Real loaders read files whose trades follow blank, title or header lines, in each of three line
// ends. Each file is loaded twice and the trade count must not change.
TEST(TradeLoadDispatcher, BlankAndTitleLinesBeforeTheTradesArePassedOverByTheLoaderToo)
{
    const QString nfo = nfoLine(1, "FUTIDX", "NIFTY", "31DEC2026", "0", "XX", 1, "50", "24000", "14/12/2026 09:15:00", 9001);
    const QString nfo2 = nfoLine(2, "FUTIDX", "NIFTY", "31DEC2026", "0", "XX", 2, "10", "24010", "14/12/2026 09:16:00", 9002);
    const QString bse = "1|0|0|IF|1|BSXDEC2026|B|10|80100.50|0|0|5001|14/12/2026|09:15:00|0|0|9001|END";
    const QString bcd = "11,BSECDS,USDINR,29DEC2026,0,XX,x,x,x,x,x,x,1,5,83.2500,y,y,y,y,y,y,y,8003,z,3003,"
                        "14/12/2026 10:30:00";
    // A header of 26 names beginning with "Trade No", the text recognition takes as a header.
    QStringList names{"Trade No"};
    for (int i = 1; i < 26; ++i)
        names << QStringLiteral("F%1").arg(i);
    const QString header = names.join(',');
    struct Case {
        const char *name;
        QStringList lines;
        int trades;
    } cases[] = {
        {"NSE F&O after a blank line", {"", nfo, nfo2}, 2},
        {"NSE F&O after a title and a blank line", {"Trades of 14/12/2026", "", nfo, nfo2}, 2},
        {"NSE F&O after a title, then its header", {"Trade book, Dealer D1", header, nfo, nfo2}, 2},
        {"BSE F&O after a title", {"BSE trades", bse}, 1},
        {"BSE currency after a blank line", {"", bcd}, 1},
    };
    // The recognition ends its lines where the loaders do, in whichever line end the file has.
    const char *lineEnds[] = {"\r\n", "\n", "\r"};
    for (const Case &c : cases) {
        for (const char *lineEnd : lineEnds) {
            // The label comes from the line end: "\n" is LF, a second character means CR LF,
            // otherwise CR.
            SCOPED_TRACE(std::string(c.name) + (lineEnd[0] == '\n' ? ", LF" : lineEnd[1] ? ", CR LF" : ", CR"));
            ImportFixture f;
            f.setSetting("[AutoCreatePortfolio]", "1");
            const QString path = f.tradeFile("trades.txt");
            // The last line ends with a line end too.
            writeBytes(path, c.lines.join(QLatin1String(lineEnd)).toLatin1() + lineEnd);
            // Every F8 of the day reads the file again.
            for (int load = 0; load < 2; ++load) {
                f.load(path);
                // The same count after the second load means no trade was booked twice.
                EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), c.trades) << "load " << load;
                // No box of any kind is shown, neither an error nor a refusal.
                EXPECT_TRUE(f.ui().texts().isEmpty()) << f.ui().texts().join('\n').toStdString();
            }
        }
    }
}

TEST(TradeLoadDispatcher, EveryEndingOfALoadTakesItsSchemaFileAway)
{
    // The schema file is there while the loader reads, and gone after, however the load ended.
    struct Case {
        const char *ending;
        QString line; // the file's only line: its layout
        L layout;
        // The case's action, run inside the recording loader after it has checked for the schema
        // file.
        std::function<void(Recording &)> loader;
        bool throws;
        bool writeOpen; // another write holds the database when the load starts
    } cases[] = {
        {"booked", fields(26, "FUTIDX", "NIFTY"), L::TradeFileNFO, [](Recording &) {}, false, false},
        {"undone by the database", fields(26, "FUTIDX", "NIFTY"), L::TradeFileNFO,
         [](Recording &f) { sqlite3_exec(f.ctx().db.handle(), "ROLLBACK", nullptr, nullptr, nullptr); }, false, false},
        {"an exception", fields(26, "FUTIDX", "NIFTY"), L::TradeFileNFO,
         [](Recording &) { throw std::runtime_error("out of memory"); }, true, false},
        {"another write open", fields(26, "FUTIDX", "NIFTY"), L::TradeFileNFO, [](Recording &) {}, false, true},
        {"pipe file undone", "500112|a|b|XX", L::TradeFileBSEEQ,
         [](Recording &f) { sqlite3_exec(f.ctx().db.handle(), "ROLLBACK", nullptr, nullptr, nullptr); }, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ending);
        Recording f;
        const QString path = f.writeTradeFile("t.txt", {c.line});
        bool schemaWhileLoading = false;
        f.imp().setLoader(c.layout, [&](const QString &file, int) {
            schemaWhileLoading = QFileInfo::exists(schemaIniPathFor(file));
            c.loader(f);
        });
        // In one case a second write is opened on the database before the load starts and held
        // through it.
        std::optional<Transaction> other;
        if (c.writeOpen)
            other.emplace(f.ctx().db);
        if (c.throws)
            EXPECT_THROW(f.imp().TradeLoadSheetTextALL(path, {}, 0), std::runtime_error);
        else
            f.imp().TradeLoadSheetTextALL(path, {}, 0);
        // The schema file is seen during loading only when no other write holds the database.
        EXPECT_EQ(schemaWhileLoading, !c.writeOpen);
        EXPECT_FALSE(QFileInfo::exists(schemaIniPathFor(path)));
    }
}

// 4000 trades are booked in one load, and each later load leaves the history whole and indexed.
TEST(TradeLoadDispatcher, ABigLoadBooksEveryTradeOnceAndLeavesTheHistoryIndexedAndWhole)
{
    // Thousands of bookings in one load's transaction, each its own savepoint, over futures and
    // options of one sheet; then the same file again, and a file with a bad line, which books
    // nothing.
    ImportFixture f;
    f.setSetting("[AutoCreatePortfolio]", "1");
    constexpr int kTrades = 4000;
    QStringList lines;
    qint64 units = 0;
    for (int i = 0; i < kTrades; ++i) {
        // Every third trade is a future, and sides alternate between buy (1) and sell (2).
        const bool future = i % 3 == 0;
        const int side = i % 2 ? 2 : 1;
        const int qty = 25 * (1 + i % 4);
        // A buy adds its quantity and a sell subtracts it, giving the net units the sum of Units
        // must match. Quantities cycle through 25, 50, 75 and 100.
        units += side == 1 ? qty : -qty;
        // The time counts i seconds from 09:00:00. For example, i = 3725 gives hour 9 + 1, minute
        // 62 % 60 = 2, second 5, so 10:02:05.
        const QString time = QStringLiteral("14/12/2026 %1:%2:%3")
                                 .arg(9 + i / 3600, 2, 10, QLatin1Char('0'))
                                 .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                                 .arg(i % 60, 2, 10, QLatin1Char('0'));
        lines << nfoLine(100000 + i, future ? "FUTIDX" : "OPTIDX", "NIFTY", "31DEC2026",
                         future ? "0" : QString::number(24000 + 100 * (i % 7)), future ? "XX" : (i % 2 ? "CE" : "PE"),
                         side, QString::number(qty), future ? "24000" : "120.5", time, 500000 + i);
    }
    const QString path = f.writeTradeFile("trades.txt", lines);
    // After each load: the expected row count, an integrity check of "ok", and exactly one
    // TempTrack_IX_SheetDatedTradeNo index.
    auto expectWhole = [&](const char *after, int rows) {
        SCOPED_TRACE(after);
        EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), rows);
        EXPECT_EQ(f.value("PRAGMA integrity_check").toString(), "ok");
        EXPECT_EQ(f.count("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = ?",
                          {"TempTrack_IX_SheetDatedTradeNo"}),
                  1);
    };
    f.load(path);
    expectWhole("the load", kTrades);
    EXPECT_EQ(f.value("SELECT sum(Units) FROM TempTrack").toLongLong(), units);
    // Every trade number is booked exactly once.
    EXPECT_EQ(f.count("SELECT count(DISTINCT TradeNo) FROM TempTrack"), kTrades);
    f.load(path);
    expectWhole("the same file again", kTrades);

    QStringList broken;
    for (int i = 0; i < 500; ++i)
        broken << nfoLine(200000 + i, "FUTIDX", "NIFTY", "31DEC2026", "0", "XX", 1, "25", "24000",
                          "15/12/2026 10:00:00", 600000 + i);
    // The last line's time 99:99:99 cannot be read.
    broken << nfoLine(200500, "FUTIDX", "NIFTY", "31DEC2026", "0", "XX", 1, "25", "24000", "15/12/2026 99:99:99",
                      600500);
    f.load(f.writeTradeFile("broken.txt", broken));
    // The count stays at kTrades, so none of the 500 good lines before the bad one remains.
    expectWhole("a file that breaks off", kTrades);
}
