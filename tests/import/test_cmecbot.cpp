// The CME and CBOT trade files and the contract scaling of CME, into a real database.
#include "core/context.h"
#include "import/cmecontract.h"
#include "import/fileloadcme.h"
#include "store/classifiers.h"
#include "store/symbolmaps.h"
#include "support/importfixture.h"
#include "support/qtprint.h"

#include <QFile>
#include <QSqlQuery>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// Returns the whole file, or the text "<missing>" when it cannot be opened, so a missing file
// fails a byte comparison with a readable value instead of matching an empty one.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Opens with Truncate, so a shorter new content never keeps the tail of an earlier one.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Header of a CME trade file with the AOne column names; cme() lays out its fields in this order.
const QString kCmeHeader = "AOneTradeID,AOneOrderID,ExchangeTradeTime,Symbol,Expiry Date,SecurityType,OptionType,"
                           "Side,Price,StrikePrice,Quantity";

// A CME line in the order of kCmeHeader.
QString cme(const QString &id, const QString &symbol, const QString &type, const QString &side, const QString &price,
            const QString &strike, const QString &qty, const QString &time = "20261214-09:30:15.250")
{
    // The type is split after three characters: "OPTC" gives SecurityType "OPT" and OptionType
    // "C", "FUT" gives "FUT" and an empty option type, "SWAP" gives "SWA" and "P". The order ID is
    // always "2002" and the expiry always 18DEC2026, so tests that need others replace fields or
    // build the line themselves.
    return QStringList{id, "2002", time, symbol, "18DEC2026", type.left(3), type.mid(3), side, price, strike, qty}.join(',');
}

// Sets intAutoCreatePortfolio to 1 and intConfirmAfterLoad to 0 before any load, so every test
// here starts from the same two settings.
struct CmeFixture : ImportFixture {
    CmeFixture()
    {
        ctx().settings.intAutoCreatePortfolio = 1;
        ctx().settings.intConfirmAfterLoad = 0;
    }
    void loadCme(const QStringList &lines, const QString &header = kCmeHeader, const QString &name = "cme.csv")
    {
        // The header goes first, so a test passes only trade lines; the header argument lets a
        // test try other column names or orders.
        QStringList all{header};
        all << lines;
        load(writeTradeFile(name, all), "CME");
    }
    // Lists TempTrack rows as Sheet|F_O|Strike|Units|Traded|TradeNo|TradeNum|Exchange in rowid
    // order, so rows come in insertion order; where is pasted into the SQL as it stands, and "1"
    // selects every row.
    QStringList track(const QString &where = "1")
    {
        QStringList out;
        QSqlQuery q = ctx().db.query();
        q.exec("SELECT Sheet, F_O, Strike, Units, Traded, TradeNo, TradeNum, Exchange FROM TempTrack WHERE " + where
               + " ORDER BY rowid");
        while (q.next()) {
            QStringList r;
            // Eight columns, matching the SELECT. A Sheet such as "CL DEC26|18-Dec-2026" holds a
            // '|' of its own, so a joined row has nine sections: TradeNo is section 6 and TradeNum
            // section 7.
            for (int i = 0; i < 8; ++i)
                r << q.value(i).toString();
            out << r.join('|');
        }
        return out;
    }
    // Counts only the shown boxes that asked for an answer, leaving plain message boxes out.
    int inputBoxes() const
    {
        int n = 0;
        // The const_cast lets this const member call ui() to read the shown list.
        for (const auto &s : const_cast<CmeFixture *>(this)->ui().shown)
            n += s.question ? 1 : 0;
        return n;
    }
};

} // namespace

// ---- The contract file ----

TEST(CmeContractFile, WithoutAFileTheBuiltInContractsAreUsedAndWritten)
{
    ImportFixture f;
    AppContext &ctx = f.ctx();
    // With no contract file present, the load succeeds with the built-in contracts and writes them
    // out under the standard header with CRLF line ends.
    ASSERT_TRUE(LoadCMEContractFile(ctx));
    // Each value is symbol, StrikeDivide, PriceDivide, QtyMultiply, e.g. CL divides strike and
    // price by 100 and multiplies quantity by 1000.
    EXPECT_EQ(ctx.CMEContractMap.values(), QStringList({"CL,100,100,1000", "GC,10,100,100", "IU,1,1,200"}));
    EXPECT_EQ(fileBytes(CMEContractFilePath(ctx)),
              QByteArray("Symbol,StrikeDivide,PriceDivide,QtyMultiply\r\nCL,100,100,1000\r\nGC,10,100,100\r\n"
                         "IU,1,1,200\r\n"));
}

TEST(CmeContractFile, ColumnsByNameLaterLinesWinAndBadLinesAreSkippedWithALogLine)
{
    struct Case {
        const char *file;
        QStringList map;
        int logged;
    } cases[] = {
        // Columns in another order; 0 or less reads as 1; the later ES wins.
        {"QtyMultiply,Symbol,PriceDivide,StrikeDivide\r\n50,ES,100,0\r\n-3,NQ,0,20\r\n75,ES,25,4\r\n",
         {"NQ,20,1,1", "ES,4,25,75"}, 0},
        {"Symbol,StrikeDivide,PriceDivide,QtyMultiply\r\n", {}, 0},
        {"", {}, 0},
        // A header without one of the four names: none of the lines.
        {"Symbol,StrikeDivide,QtyMultiply\r\nES,1,1\r\n", {}, 0},
        // Among other columns, LF line ends; short, non-numeric and too large lines skipped.
        {"Note,Symbol,StrikeDivide,PriceDivide,QtyMultiply\nx,ZN,1,1,1\nx,ZB,1,1\nx,YM,one,1,1\nx,ZF,40000,1,1\n"
         "x,ZT,2,32767,1.4\n",
         {"ZN,1,1,1", "ZT,2,32767,1"}, 3},
    };
    // First case traced: 50,ES,100,0 gives ES,1,100,50 since StrikeDivide 0 reads as 1; -3,NQ,0,20
    // gives NQ,20,1,1; the later 75,ES,25,4 replaces ES, which the values then list after NQ. Last
    // case: ZB has three fields, YM a word and ZF a StrikeDivide of 40000, so three lines are
    // logged, while 32767 is kept and 1.4 reads as 1.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        ImportFixture f;
        // A fresh fixture per case, so no map or file carries over between cases.
        writeFile(CMEContractFilePath(f.ctx()), c.file);
        // Drains the log lines written so far, so the call after the load returns only what the
        // load wrote.
        f.newLogLines();
        ASSERT_TRUE(LoadCMEContractFile(f.ctx()));
        EXPECT_EQ(f.ctx().CMEContractMap.values(), c.map);
        const QStringList log = f.newLogLines();
        EXPECT_EQ(log.size(), c.logged) << log.join('\n').toStdString();
        // Every skipped-line log entry must name LoadCMEContractFile.
        for (const QString &l : log)
            EXPECT_TRUE(l.contains("LoadCMEContractFile")) << l.toStdString();
    }
}

TEST(CmeContractFile, ReadOnceAndAddedContractsAppendToAnExistingFileOnly)
{
    ImportFixture f;
    AppContext &ctx = f.ctx();
    const QString path = CMEContractFilePath(ctx);
    // The last line has no line end, so the append must add one before ZB's line, as the expected
    // bytes "50\r\nZB" show.
    writeFile(path, "Symbol,StrikeDivide,PriceDivide,QtyMultiply\r\nES,1,1,50"); // no line end at the end
    ASSERT_TRUE(LoadCMEContractFile(ctx));
    writeFile(path + ".x", "");
    // With a file under the standard header, the added contract goes into both the map and the
    // file.
    ASSERT_TRUE(AddCMEContract(ctx, SymbolScaling{"ZB", 1, 1, 1000}));
    EXPECT_EQ(fileBytes(path), QByteArray("Symbol,StrikeDivide,PriceDivide,QtyMultiply\r\nES,1,1,50\r\nZB,1,1,1000\r\n"));
    // A second load adds nothing, not even what the file says now.
    writeFile(path, "Symbol,StrikeDivide,PriceDivide,QtyMultiply\r\nNQ,1,1,20\r\n");
    // The file is read once per context: this second load keeps ES and ZB and takes nothing from
    // the NQ line now in the file.
    ASSERT_TRUE(LoadCMEContractFile(ctx));
    EXPECT_EQ(ctx.CMEContractMap.values(), QStringList({"ES,1,1,50", "ZB,1,1,1000"}));

    // No file: the map takes the contract, no file is made.
    QFile::remove(path);
    // With the file gone, the add still succeeds and the map holds ZC, but no file is created.
    ASSERT_TRUE(AddCMEContract(ctx, SymbolScaling{"ZC", 1, 1, 5000}));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(ctx.CMEContractMap.value("ZC"), "ZC,1,1,5000");
}

TEST(CmeContractFile, AnAddedContractIsReadBackWhateverTheHeadersColumns)
{
    // The answer to the scaling question used to be appended as Symbol,StrikeDivide,... whatever
    // the header said, so the next start read it wrong or not at all and asked again.
    const char *headers[] = {"Symbol,StrikeDivide,PriceDivide,QtyMultiply",
                             "QtyMultiply,Symbol,PriceDivide,StrikeDivide",
                             "Note,Symbol,StrikeDivide,PriceDivide,QtyMultiply,Desk"};
    // Three headers carrying the four names in other places, the last with extra columns on both
    // sides.
    for (const char *header : headers) {
        SCOPED_TRACE(header);
        ImportFixture f;
        writeFile(CMEContractFilePath(f.ctx()), QByteArray(header) + "\r\n");
        ASSERT_TRUE(LoadCMEContractFile(f.ctx()));
        // The symbol "E%1X" checks that a '%' in a symbol stays text when the line is written.
        ASSERT_TRUE(AddCMEContract(f.ctx(), SymbolScaling{"ZB", 4, 32, 1000}));
        ASSERT_TRUE(AddCMEContract(f.ctx(), SymbolScaling{"E%1X", 2, 3, 5}));
        // The next start.
        f.ctx().CMEContractMap = {};
        f.newLogLines();
        ASSERT_TRUE(LoadCMEContractFile(f.ctx()));
        EXPECT_EQ(f.ctx().CMEContractMap.values(), QStringList({"ZB,4,32,1000", "E%1X,2,3,5"}));
        // No skipped-line log, so each appended line matched the header's own column order.
        EXPECT_TRUE(f.newLogLines().filter("LoadCMEContractFile").isEmpty());
    }
    // A "%" in a symbol is part of its text, not a place for the next number.
    EXPECT_EQ((SymbolScaling{"A%2B%1", 7, 8, 9}).text(), "A%2B%1,7,8,9");
}

TEST(CmeContractFile, AFileWithAByteOrderMarkReadsAsWithoutOne)
{
    const QByteArray file = "QtyMultiply,Symbol,PriceDivide,StrikeDivide\n50,ES,1,4\n20,NQ,1,1\n";
    QStringList maps[2];
    for (int marked = 0; marked < 2; ++marked) {
        ImportFixture f;
        // The marked copy has the UTF-8 byte-order mark before the header; both copies must give
        // one map, so the mark never joins the first column name "QtyMultiply".
        writeFile(CMEContractFilePath(f.ctx()), marked ? "\xEF\xBB\xBF" + file : file);
        ASSERT_TRUE(LoadCMEContractFile(f.ctx()));
        maps[marked] = f.ctx().CMEContractMap.values();
    }
    // Columns are taken by name: 50,ES,1,4 under QtyMultiply,Symbol,PriceDivide,StrikeDivide gives
    // ES,4,1,50.
    EXPECT_EQ(maps[0], QStringList({"ES,4,1,50", "NQ,1,1,20"}));
    EXPECT_EQ(maps[1], maps[0]);
}

TEST(CmeContractFile, AByteOrderMarkAnEmptyFileOrOneWithoutItsHeaderKeepWhatIsAdded)
{
    // The answer to the scaling question was written where the next start did not read it, and
    // asked again at every start.
    struct Case {
        const char *what;
        QByteArray file;
        QStringList read;     // the map after the first start
        QStringList readBack; // after a scaling was added and the program started again
    } cases[] = {
        {"byte-order mark", "\xEF\xBB\xBFSymbol,StrikeDivide,PriceDivide,QtyMultiply\r\nES,1,1,50\r\n", {"ES,1,1,50"},
         {"ES,1,1,50", "ZB,4,32,1000"}},
        {"empty", "", {}, {"ZB,4,32,1000"}},
        {"lines of ours without their header", "ES,1,1,50\r\nNQ,1,1,20", {}, {"ES,1,1,50", "NQ,1,1,20", "ZB,4,32,1000"}},
        {"a mark and no header", "\xEF\xBB\xBF" "ES,1,1,50\r\n", {}, {"ES,1,1,50", "ZB,4,32,1000"}},
        {"a blank first line", "\r\nES,1,1,50\r\n", {}, {"ES,1,1,50", "ZB,4,32,1000"}},
    };
    // Each case: load, check the map, add ZB, empty the map as a new start and load again;
    // readBack must hold the file's earlier lines and ZB. Lines without a header, or behind a
    // blank first line, are not read at first, yet after the add they come back with ZB.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ImportFixture f;
        const QString path = CMEContractFilePath(f.ctx());
        writeFile(path, c.file);
        ASSERT_TRUE(LoadCMEContractFile(f.ctx()));
        EXPECT_EQ(f.ctx().CMEContractMap.values(), c.read);
        ASSERT_TRUE(AddCMEContract(f.ctx(), SymbolScaling{"ZB", 4, 32, 1000}));
        // The next start.
        f.ctx().CMEContractMap = {};
        ASSERT_TRUE(LoadCMEContractFile(f.ctx()));
        // On failure the file's bytes are printed, to show what the add left behind.
        EXPECT_EQ(f.ctx().CMEContractMap.values(), c.readBack) << fileBytes(path).toStdString();
    }
}

TEST(CmeContractFile, AnotherHeaderStaysAsItIsAndTheScalingIsSaidToHoldForThisRunOnly)
{
    ImportFixture f;
    const QString path = CMEContractFilePath(f.ctx());
    // A header with none of the four expected names.
    const QByteArray file = "Root,Strike,Price,Qty\r\nES,1,1,50\r\n";
    writeFile(path, file);
    ASSERT_TRUE(LoadCMEContractFile(f.ctx()));
    QString why;
    // The add returns false and fills why, since the header gives the values no place; the file
    // stays byte for byte as it was, while the map still takes ZB for this run.
    EXPECT_FALSE(AddCMEContract(f.ctx(), SymbolScaling{"ZB", 4, 32, 1000}, &why));
    EXPECT_TRUE(why.contains("ZB,4,32,1000 holds for this run only")) << why.toStdString();
    EXPECT_EQ(fileBytes(path), file);
    EXPECT_EQ(f.ctx().CMEContractMap.value("ZB"), "ZB,4,32,1000");
}

TEST(CmeContractFile, AnEndlessLineIsPassedOverAndTheMapHoldsABoundedNumberOfSymbols)
{
    ImportFixture f;
    QByteArray file = "Symbol,StrikeDivide,PriceDivide,QtyMultiply\r\nES,1,1,50\r\n";
    file += "NQ," + QByteArray(100000, '1') + ",1,1\r\n";
    // Twenty-five malformed lines, which with NQ make 26 skipped lines.
    for (int i = 0; i < 25; ++i)
        file += "BAD,x,1,1\r\n";
    // ES plus S0 to S99998 fill the 100000-symbol bound, so S99999 is the one line over it, hence
    // "1 lines" in why.
    for (int i = 0; i < 100000; ++i)
        file += "S" + QByteArray::number(i) + ",1,1,1\r\n";
    file += "ES,2,2,2\r\n"; // a symbol the map holds already still takes its later line
    writeFile(CMEContractFilePath(f.ctx()), file);
    f.newLogLines();
    QString why;
    // Passing the bound makes the load return false with a reason, while the map keeps what it
    // read.
    EXPECT_FALSE(LoadCMEContractFile(f.ctx(), &why));
    EXPECT_TRUE(why.contains("more than 100000 symbols: 1 lines")) << why.toStdString();
    const CMEContracts &map = f.ctx().CMEContractMap;
    EXPECT_EQ(map.size(), 100000);
    EXPECT_EQ(map.value("ES"), "ES,2,2,2");
    EXPECT_FALSE(map.contains("NQ"));
    EXPECT_TRUE(map.contains("S99998"));
    EXPECT_FALSE(map.contains("S99999"));
    // Twenty skipped lines one by one, then their count.
    const QStringList log = f.newLogLines();
    // The 26 skipped lines give 20 log lines one by one and a 21st naming the other 6.
    ASSERT_EQ(log.size(), 21) << log.join('\n').toStdString();
    EXPECT_TRUE(log[0].contains("line 3 of") && log[0].contains("longer than 4096 characters")) << log[0].toStdString();
    EXPECT_TRUE(log[20].contains("6 more lines")) << log[20].toStdString();
}

// ---- CME ----

TEST(CmeLoader, AFirstTradeTimeWithoutADashIsToldAndNothingIsLoaded)
{
    // Only the first line's time lacks the dash between date and time; the whole load is refused,
    // so the good second line books nothing and no sheet is made.
    CmeFixture f;
    f.loadCme({cme("1", "CL DEC26", "FUT", "Buy", "7512", "", "1", "20261214 09:30:15"),
               cme("2", "CL DEC26", "FUT", "Buy", "7512", "", "1")});
    // The message is matched exactly as the loader words it.
    EXPECT_TRUE(f.ui().texts().contains("Invalid Date 20261214 09:30:15 Expected - Seperated"));
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), 0);
    EXPECT_EQ(f.count("SELECT count(*) FROM TempSheetList"), 0);
}

TEST(CmeLoader, StrikePriceAndQuantityAreScaledWhateverTheHeadersOrder)
{
    // Traced with the built-in CL,100,100,1000: strike 7500/100 = 75, quantity 2*1000 = 2000,
    // price 7512/100 = 75.12; TradeNo 2001, TradeNum 2002, and OPT with C becomes CE.
    const QString expected = "CL DEC26|18-Dec-2026|CE|75|2000|75.12|2001|2002|CME";
    // {header, line}: the AOne names, the MAIN names with an unused last column, and the quantity
    // placed last, where it used to keep its default field.
    const std::pair<QString, QString> cases[] = {
        {kCmeHeader, cme("2001", "CL DEC26", "OPTC", "Buy", "7512", "7500", "2")},
        {"MAINTradeID,MAINOrderID,ExchangeTradeTime,Symbol,Expiry Date,SecurityType,OptionType,Side,Price,"
         "StrikePrice,Quantity,Account",
         cme("2001", "CL DEC26", "OPTC", "Buy", "7512", "7500", "2") + ",A1"},
        {"Side,Price,StrikePrice,AOneTradeID,AOneOrderID,ExchangeTradeTime,Symbol,Expiry Date,SecurityType,"
         "OptionType,Quantity",
         "Buy,7512,7500,2001,2002,20261214-09:30:15,CL DEC26,18DEC2026,OPT,C,2"},
    };
    // The third header moves Side, Price and StrikePrice to the front and Quantity to the end, so
    // its line is written out by hand.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first.toStdString());
        CmeFixture f;
        f.loadCme({c.second}, c.first);
        EXPECT_EQ(f.track(), QStringList{expected});
        EXPECT_TRUE(f.ui().texts().isEmpty()) << f.ui().texts().join('\n').toStdString();
        // The same file again books nothing.
        f.loadCme({c.second}, c.first);
        EXPECT_EQ(f.track().size(), 1);
    }
}

TEST(CmeLoader, ANewRootIsAskedForOnceAndItsAnswerKeptInTheContractFile)
{
    CmeFixture f;
    // Queued answers are taken in order: "1,1" has two numbers and "0,1,1" a value below 1, so
    // both lead to the question again.
    f.ui().answerInput("1,1");   // two numbers: asked again
    f.ui().answerInput("0,1,1"); // below 1: asked again
    f.ui().answerInput("1,1,1000");
    // Cancel answers the confirmation of the first "1,1,1000" and sends the question back; the
    // last "1,1,1000" is kept.
    f.ui().answer(MsgAnswer::Cancel); // not these values: asked again
    f.ui().answerInput("1,1,1000");
    f.loadCme({cme("1", "ZB MAR27", "FUT", "Buy", "113.5", "", "2"), cme("2", "ZB MAR27", "FUT", "Sell", "114", "", "1")});

    // Four input boxes, one for each queued input answer; the confirmation boxes are not
    // questions.
    EXPECT_EQ(f.inputBoxes(), 4);
    const auto &first = f.ui().shown.first();
    EXPECT_EQ(first.title, "For Symbol ZB");
    // The current values are the first line's price 113.5 and quantity 2; a future has no strike,
    // hence the empty strike before " - to - 0".
    EXPECT_EQ(first.text, "Values in StrikeDivide, PriceDivide , QtyMultiply format\r\ncurrent values  - 113.5 - 2");
    EXPECT_TRUE(f.ui().texts().contains("New Values will be \r\nStrike =  - to - 0\r\nPrice = 113.5 - to - 113.5\r\n"
                                        "Qty = 2 - to - 2000"));
    // With ZB,1,1,1000 the buy of 2 books 2000 units and the sell of 1 books -1000; both lines use
    // the one answer, as ZB is asked only once.
    EXPECT_EQ(f.track(), QStringList({"ZB MAR27|18-Dec-2026|FUT|0|2000|113.5|1|2002|CME",
                                      "ZB MAR27|18-Dec-2026|FUT|0|-1000|114|2|2002|CME"}));
    EXPECT_EQ(f.ctx().CMEContractMap.value("ZB"), "ZB,1,1,1000");
    // The answer is appended after the built-in contracts the load wrote.
    EXPECT_TRUE(fileBytes(CMEContractFilePath(f.ctx())).endsWith("IU,1,1,200\r\nZB,1,1,1000\r\n"));

    // The sheet counts its quantities in the contract's units while the Ctrl+I entry shows.
    QString error;
    // GetLotSize gives ZB's QtyMultiply 1000 while boolForeignExchangeEntryVisible is set, and 1
    // once it is cleared.
    EXPECT_EQ(GetLotSize(f.ctx(), SymbolMaps(), "ZB MAR27|18-Dec-2026", &error), 1000) << error.toStdString();
    f.ctx().boolForeignExchangeEntryVisible = false;
    EXPECT_EQ(GetLotSize(f.ctx(), SymbolMaps(), "ZB MAR27|18-Dec-2026", &error), 1);
}

TEST(CmeLoader, GivingNoScalingEndsTheLoadAndKeepsWhatWasBooked)
{
    CmeFixture f;
    // An empty answer stands for a cancelled box.
    f.ui().answerInput(""); // cancelled
    f.loadCme({cme("1", "CL DEC26", "FUT", "Buy", "7512", "", "1"), cme("2", "ZB MAR27", "FUT", "Buy", "113", "", "1"),
               cme("3", "CL DEC26", "FUT", "Buy", "7513", "", "1")});
    EXPECT_EQ(f.track(), QStringList({"CL DEC26|18-Dec-2026|FUT|0|1000|75.12|1|2002|CME"}));
    EXPECT_FALSE(f.ctx().CMEContractMap.contains("ZB"));
    const QStringList log = f.newLogLines();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString &l) { return l.contains("no scaling given for ZB"); }))
        << log.join('\n').toStdString();
}

TEST(CmeLoader, BadLinesAreToldAndPassedOverAndTheMarketIsTheNewestFuturePrice)
{
    CmeFixture f;
    // A trade ID that is no number, and next a line whose order ID "O9" takes the place of 2002.
    const QString badId = cme("x1", "CL DEC26", "FUT", "Buy", "7500", "", "1");
    const QString badOrder = cme("5", "CL DEC26", "FUT", "Buy", "7500", "", "1").replace(",2002,", ",O9,");
    // The first line is the newest trade, at 10:00, and the last line the oldest, at 09:00.
    f.loadCme({cme("1", "CL DEC26", "FUT", "Buy", "7520", "", "1", "20261214-10:00:00"), badId, badOrder,
               cme("2", "CL DEC26", "FUT", "Hold", "7500", "", "1"), cme("3", "CL DEC26", "SWAP", "Buy", "7500", "", "1"),
               cme("4", "CL DEC26", "FUT", "Sell", "7510", "", "1", "20261214-09:00:00")});
    // One text per refused line in file order: the two IDs with their lines, "Not valid." for the
    // side Hold, and the SWAP line, whose type cme() cut to "SWA".
    EXPECT_EQ(f.ui().texts(), QStringList({"TradeNo not Numericx1\r\n" + badId, "OrderNo not NumericO9\r\n" + badOrder,
                                           "Not valid.", "Not valid. SWA  Traders in FO Trade File"}));
    // Only trades 1 and 4 are booked.
    EXPECT_EQ(f.track("1").size(), 2);
    const int at = f.imp().sheetArray().indexOfSheet("CL DEC26|18-Dec-2026");
    ASSERT_GE(at, 0);
    // Market follows the trade with the latest time, 7520/100 = 75.2, not the 09:00 sell at 75.1
    // on the last line.
    EXPECT_DOUBLE_EQ(f.imp().sheetArray()[at].Market, 75.2); // 10:00, not the file's last line
    const QStringList &status = f.ui().statusHistory;
    EXPECT_TRUE(std::any_of(status.begin(), status.end(), [](const QString &t) {
        return t.startsWith("Last Loaded : ") && t.endsWith(" [CL DEC26|18-Dec-2026]");
    }));
    EXPECT_TRUE(f.ui().statusHistory.contains("Loading File...6/7"));
}

// A sheet deleted after its trades were loaded is not made again by the next load of the file,
// which reads it whole: neither its trades nor an empty sheet come back. A later trade of the
// contract is a new one, booked as any.
TEST(CmeLoader, ADeletedSheetIsNotMadeAgainFromItsTrades)
{
    CmeFixture f;
    const QString sheet = "CL DEC26|18-Dec-2026";
    const QStringList lines = {cme("1", "CL DEC26", "FUT", "Buy", "7520", "", "1", "20261214-10:00:00"),
                               cme("2", "CL DEC26", "FUT", "Sell", "7530", "", "1", "20261214-10:05:00")};
    f.loadCme(lines);
    ASSERT_EQ(f.track().size(), 2);
    // Deletes the sheet's rows while its two trades stay known as loaded.
    ASSERT_TRUE(f.sheets().removeSheetRows(sheet));
    // Reading the same file whole again brings back neither trade nor an empty sheet.
    f.loadCme(lines);
    EXPECT_TRUE(f.track().isEmpty());
    EXPECT_EQ(f.count("SELECT count(*) FROM TempSheetList WHERE Sheet = '" + sheet + "'"), 0);
    // Trade 3 is new, so it alone is booked, into the sheet made again for it: 1 contract scaled
    // to 1000 at 7540/100 = 75.4.
    f.loadCme(lines + QStringList{cme("3", "CL DEC26", "FUT", "Buy", "7540", "", "1", "20261214-11:00:00")});
    EXPECT_EQ(f.track(), QStringList({sheet + "|FUT|0|1000|75.4|3|2002|CME"}));
}

TEST(CmeLoader, ALaterTimeWithoutADashEndsTheLoadThroughItsErrorBox)
{
    CmeFixture f;
    const QString path = f.writeTradeFile("cme.csv", {kCmeHeader, cme("1", "CL DEC26", "FUT", "Buy", "7512", "", "1"),
                                                      cme("2", "CL DEC26", "FUT", "Buy", "7512", "", "1", "20261214 09:31:00"),
                                                      cme("3", "CL DEC26", "FUT", "Buy", "7512", "", "1")});
    // Calls the CME loader directly after filling the sheet array, so the error box and trace of
    // TradeLoadSheetTextALLCME itself can be checked.
    f.imp().FillSheetArray();
    f.imp().poLoadCME().TradeLoadSheetTextALLCME(path);
    // The first trade stays booked; the third line is never booked.
    EXPECT_EQ(f.track().size(), 1);
    ASSERT_FALSE(f.ui().shown.isEmpty());
    // The box text ends with its own title, which names the line and the trade number.
    EXPECT_EQ(f.ui().shown.last().text,
              "Error: Exitting...\rUnsaved Data Will Be Lost TradeLoadSheetTextALLCME\r\n" + f.ui().shown.last().title);
    EXPECT_TRUE(f.ui().shown.last().title.endsWith(" on line 3 (trade number 2) of " + path));
    // strProcTrace is left at the procedure's exit mark.
    EXPECT_EQ(f.ctx().settings.strProcTrace, "out_TradeLoadSheetTextALLCME");
}

TEST(CmeLoader, AStrikeTheSheetsCannotHoldEndsTheLoadAtItsLine)
{
    CmeFixture f;
    const QString path = f.writeTradeFile("cme.csv", {kCmeHeader, cme("1", "CL DEC26", "FUT", "Buy", "7512", "", "1"),
                                                      cme("2", "CL DEC26", "OPTC", "Buy", "25", "300000000000", "1")});
    f.imp().FillSheetArray();
    f.imp().poLoadCME().TradeLoadSheetTextALLCME(path);
    EXPECT_EQ(f.track().size(), 1);
    ASSERT_FALSE(f.ui().shown.isEmpty());
    EXPECT_EQ(f.ui().shown.last().title, "Overflow: strike \"300000000000\" on line 3 (trade number 2) of " + path);
    EXPECT_EQ(f.ui().shown.last().text,
              "Error: Exitting...\rUnsaved Data Will Be Lost TradeLoadSheetTextALLCME\r\n" + f.ui().shown.last().title);
}

// ---- CBOT ----

namespace {

// CBOT header; Date and Time are separate columns here, where CME has one ExchangeTradeTime.
const QString kCbotHeader =
    "ID,Order ID,Date,Time,Underlying,Last Trading Day,Security Type,Put/Call,Action,Price,Strike,Quantity";

QString cbot(const QString &id, const QString &order, const QString &underlying, const QString &ltd,
             const QString &type, const QString &action, const QString &price, const QString &qty,
             const QString &putCall = "", const QString &strike = "")
{
    // Date and time are always 20261214 and 09:30:00; put/call and strike come last among the
    // arguments, as only options need them.
    return QStringList{id, order, "20261214", "09:30:00", underlying, ltd, type, putCall, action, price, strike, qty}
        .join(',');
}

} // namespace

TEST(CbotLoader, IdsAreCleanedFuturesCountInHundredsAndEquityGoesToTheNearestSheet)
{
    CmeFixture f;
    // Two ZC sheets exist before the load; the stock line without a last trading day goes to the
    // nearer one, 18-Dec-2026.
    f.addSheet("ZC", QDate(2026, 12, 18));
    f.addSheet("ZC", QDate(2027, 3, 19));
    // IDs traced: "U1.c4.01" keeps its middle part c4, with c read as 12, so TradeNo 124; order
    // "O.1.a0" keeps a0, with a as 10, so 100; "O.1.8" gives 8.
    const QStringList lines = {cbot("U1.c4.01", "O.1.a0", "ZC", "20261218", "FUT", "SLD", "450", "3"),
                               cbot("U1.7.01", "O.1.8", "ZC", "", "STK", "BOT", "12.5", "50"),
                               cbot("U1.9.01", "O.1.9", "ZC", "20270319", "OPT", "BOT", "20", "1", "P", "440")};
    f.load(f.writeTradeFile("cbot.csv", QStringList{kCbotHeader} + lines), "CBOT");
    // A future or option counts 100 units per contract, so the sell of 3 gives -300 and the option
    // of 1 gives 100; the put with strike 440 becomes PE.
    EXPECT_EQ(f.track(), QStringList({"ZC|18-Dec-2026|FUT|0|-300|450|124|100|CBOT",
                                      "ZC|18-Dec-2026|EQ|0|50|12.5|7|8|CBOT",
                                      "ZC|19-Mar-2027|PE|440|100|20|9|9|CBOT"}));
    EXPECT_TRUE(f.ui().texts().isEmpty()) << f.ui().texts().join('\n').toStdString();
    // Loading the same lines again adds no row.
    f.load(f.writeTradeFile("cbot.csv", QStringList{kCbotHeader} + lines), "CBOT");
    EXPECT_EQ(f.track().size(), 3);
}

TEST(CbotLoader, AnotherSecurityTypeStopsTheLoadAfterItsTwoBoxes)
{
    CmeFixture f;
    f.addSheet("ZC", QDate(2026, 12, 18));
    const QString bond = cbot("U1.2.01", "O.1.2", "ZC", "20261218", "BND", "BOT", "99", "1");
    const QString badId = cbot("U1.zz.01", "O.1.3", "ZC", "20261218", "FUT", "BOT", "450", "1");
    // Lines in order: a good future, a bad ID, a HOLD action, a bond, another good future.
    f.load(f.writeTradeFile("cbot.csv",
                            {kCbotHeader, cbot("U1.1.01", "O.1.1", "ZC", "20261218", "FUT", "BOT", "450", "1"), badId,
                             cbot("U1.4.01", "O.1.4", "ZC", "20261218", "FUT", "HOLD", "450", "1"), bond,
                             cbot("U1.5.01", "O.1.5", "ZC", "20261218", "FUT", "BOT", "450", "1")}),
           "CBOT");
    // The bond gives two texts and ends the load, so the last future is not booked and trade 1 is
    // the only row.
    EXPECT_EQ(f.ui().texts(),
              QStringList({"TradeNo not NumericU1.zz.01\r\n" + badId,
                           "Not valid.Buy/Sell = HOLDin " + f.tradeFile("cbot.csv"),
                           "Not valid. BND  Traders in FO Trade File", "Invalid trade data " + bond}));
    EXPECT_EQ(f.track(), QStringList({"ZC|18-Dec-2026|FUT|0|100|450|1|1|CBOT"}));
}

TEST(CmeCbotLoader, OrderIdsAreWholeNumbersAboveZeroAndARefusalSaysWhy)
{
    // "0", "-5" and "2.5" were booked, though the expense report leaves such trades out and an
    // order ID is a whole number.
    const QString digits20 = "91000000123456791234";
    struct Case {
        QString order;
        QString told; // before the order as written; empty: booked
    } cases[] = {
        {"2002", ""},
        {digits20, ""},
        {"0", "OrderNo is not above 0: "},
        {"-5", "OrderNo is not above 0: "},
        {"2.5", "OrderNo is not a whole number: "},
        {"O9", "OrderNo not Numeric"},
        {"", "OrderNo not Numeric"},
        {QString(51, u'7'), "OrderNo is longer than 50 characters: "},
    };
    CmeFixture f;
    QStringList lines, told, booked;
    // Each case gets its own trade number i+1 on an otherwise equal CL line, with field 1, the
    // order ID, replaced.
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case &c = cases[i];
        QStringList fields = cme(QString::number(i + 1), "CL DEC26", "FUT", "Buy", "7500", "", "1").split(',');
        fields[1] = c.order;
        lines << fields.join(',');
        // The expected text is the reason, the order ID as written, CRLF and the whole line.
        if (c.told.isEmpty())
            booked << c.order;
        else
            told << c.told + c.order + "\r\n" + lines.last();
    }
    f.loadCme(lines);
    EXPECT_EQ(f.ui().texts(), told);
    QStringList tradeNums;
    // Section 7 is TradeNum, since the Sheet takes sections 0 and 1.
    for (const QString &row : f.track())
        tradeNums << row.section('|', 7, 7);
    EXPECT_EQ(tradeNums, booked);

    // CBOT: the cleaned third part of the order ID; hexadecimal letters keep it a whole number
    // of any length, a part of zeros is not above 0.
    CmeFixture g;
    g.addSheet("ZC", QDate(2026, 12, 18));
    // In "ffffffffffff" each f reads as 15, giving twelve "15"s as TradeNum; "000" is zero and
    // refused.
    g.load(g.writeTradeFile("cbot.csv", {kCbotHeader,
                                         cbot("U1.1.01", "O.1.ffffffffffff", "ZC", "20261218", "FUT", "BOT", "450", "1"),
                                         cbot("U1.2.01", "O.1.000", "ZC", "20261218", "FUT", "BOT", "450", "1")}),
           "CBOT");
    EXPECT_EQ(g.track(), QStringList{"ZC|18-Dec-2026|FUT|0|100|450|1|151515151515151515151515|CBOT"});
    ASSERT_EQ(g.ui().texts().size(), 1);
    EXPECT_TRUE(g.ui().texts()[0].startsWith("OrderNo is not above 0: O.1.000\r\n")) << g.ui().texts()[0].toStdString();
}

TEST(CbotLoader, EquityOnlyUnderlyingsWithoutASheetAreAskedForTheirExpiry)
{
    CmeFixture f;
    // Equity lines may make sheets of their own.
    f.ctx().settings.intAutoCreatePortfolioEQ = 1;
    f.addSheet("ZC", QDate(2026, 12, 18));
    // The one answer goes to IBM, the only stock here with neither a sheet nor a future line.
    f.ui().answerInput("29/12/2026");
    f.load(f.writeTradeFile("cbot.csv", {kCbotHeader, cbot("1.1.1", "1.1.1", "IBM", "", "STK", "BOT", "150", "10"),
                                         cbot("1.2.1", "1.1.2", "AAPL", "", "STK", "BOT", "190", "5"),
                                         cbot("1.3.1", "1.1.3", "AAPL", "20261218", "FUT", "BOT", "191", "1"),
                                         cbot("1.4.1", "1.1.4", "ZC", "", "STK", "BOT", "5", "1")}),
           "CBOT");
    ASSERT_FALSE(f.ui().shown.isEmpty());
    EXPECT_TRUE(f.ui().shown.first().question);
    EXPECT_TRUE(f.ui().shown.first().text.contains("\r\nIBM\r\n for Which")) << f.ui().shown.first().text.toStdString();
    // AAPL is not in the question, since its future on a later line gives it a sheet.
    EXPECT_FALSE(f.ui().shown.first().text.contains("AAPL"));
    // AAPL's sheet comes from its future's line.
    EXPECT_EQ(f.track("F_O = 'EQ'"), QStringList({"IBM|29-Dec-2026|EQ|0|10|150|1|1|CBOT",
                                                  "AAPL|18-Dec-2026|EQ|0|5|190|2|2|CBOT",
                                                  "ZC|18-Dec-2026|EQ|0|1|5|4|4|CBOT"}));
    // The future of 1 contract counts 100 units.
    EXPECT_EQ(f.track("F_O = 'FUT'"), QStringList({"AAPL|18-Dec-2026|FUT|0|100|191|3|3|CBOT"}));
}

// ---- Both ----

TEST(CmeCbotLoader, SeventeenDigitFillsOfOneOrderAreEachBooked)
{
    // Two fills of one order whose trade IDs differ only in the last digit: through a double they
    // became one number and the second fill was taken for a duplicate.
    const QString order = "98765432109876543";
    // firstUnits is the first fill's units, 1*1000 for CME and 1*100 for CBOT; the second fill
    // gives 3000 in both, 3*1000 and 30*100.
    struct Case {
        const char *hint;
        QString file;
        int firstUnits;
    } cases[] = {
        {"CME", (QStringList{kCmeHeader, cme("12345678901234567", "CL DEC26", "FUT", "Buy", "7512", "", "1"),
                             cme("12345678901234568", "CL DEC26", "FUT", "Buy", "7513", "", "3")})
                    .join("\r\n")
                    .replace(",2002,", "," + order + ","),
         1000},
        {"CBOT", QStringList{kCbotHeader, cbot("U1.12345678901234567.01", "O.1." + order, "ZC", "20261218", "FUT",
                                               "BOT", "450", "1"),
                             cbot("U1.12345678901234568.01", "O.1." + order, "ZC", "20261218", "FUT", "BOT", "451",
                                  "30")}
                     .join("\r\n"),
         100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hint);
        CmeFixture f;
        const QString path = f.tradeFile("ids.csv");
        // The lines are written as Latin-1 with CRLF ends and a last line end.
        writeFile(path, c.file.toLatin1() + "\r\n");
        f.load(path, c.hint);
        QSqlQuery q(f.ctx().db.sql());
        ASSERT_TRUE(q.exec("SELECT TradeNo, TradeNum, Units FROM TempTrack ORDER BY rowid"));
        QStringList rows;
        while (q.next())
            rows << QStringLiteral("%1|%2|%3").arg(q.value(0).toLongLong()).arg(q.value(1).toString()).arg(q.value(2).toInt());
        EXPECT_EQ(rows, QStringList({"12345678901234567|" + order + "|" + QString::number(c.firstUnits), "12345678901234568|" + order + "|3000"}));
        // Loaded again, each fill is found by its exact number.
        f.load(path, c.hint);
        EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), 2);
    }
}

TEST(CmeCbotLoader, ASymbolThatCannotNameASheetIsLoggedWithItsLineAndNotLoaded)
{
    // Each case has lines whose symbol is empty or holds '|', which would break the Symbol|Date
    // sheet name, and one good line that must still book.
    struct Case {
        const char *hint;
        QString header;
        QStringList bad;
        QString good;
    } cases[] = {
        {"CME", kCmeHeader,
         {cme("1", "", "FUT", "Buy", "7512", "", "1"), cme("2", "A|B", "FUT", "Buy", "7512", "", "1")},
         cme("3", "CL DEC26", "FUT", "Buy", "7512", "", "1")},
        {"CBOT", kCbotHeader,
         {cbot("U1.1.01", "O.1.1", "", "20261218", "FUT", "BOT", "450", "1"),
          cbot("U1.2.01", "O.1.2", "A|B", "20261218", "FUT", "BOT", "450", "1"),
          cbot("U1.4.01", "O.1.4", "A|B", "", "STK", "BOT", "450", "1")},
         cbot("U1.3.01", "O.1.3", "ZC", "20261218", "FUT", "BOT", "450", "1")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hint);
        CmeFixture f;
        f.ctx().settings.intAutoCreatePortfolioEQ = 1;
        f.newLogLines();
        f.load(f.writeTradeFile("sym.csv", QStringList{c.header} + c.bad + QStringList{c.good}), c.hint);
        EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack"), 1);
        // No sheet may have an empty symbol, a second '|' or a leading '|'.
        EXPECT_EQ(f.count("SELECT count(*) FROM TempSheetList WHERE Symbol = '' OR Sheet LIKE '%|%|%' OR Sheet LIKE '|%'"),
                  0);
        const QStringList log = f.newLogLines();
        // Each bad line must appear whole at the end of a log line saying it cannot name a sheet.
        for (const QString &line : c.bad)
            EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const QString &l) {
                return l.contains("cannot name a sheet") && l.endsWith(line);
            })) << line.toStdString() << "\n" << log.join('\n').toStdString();
        // No question for a symbol that can have no sheet.
        EXPECT_TRUE(f.ui().texts().isEmpty()) << f.ui().texts().join('\n').toStdString();
    }
}

TEST(CmeCbotLoader, AQuotedSymbolWithBlanksBooksIntoTheSheetOfTheSymbol)
{
    // The blanks of a quoted field stay in it: the CBOT underlying once named a sheet " ZC ".
    struct Case {
        const char *hint;
        QString header;
        QString line;
        QString expected;
    } cases[] = {
        {"CME", kCmeHeader, cme("1", "\" CL DEC26 \"", "FUT", "Buy", "7512", "", "1"),
         "CL DEC26|18-Dec-2026|FUT|0|1000|75.12|1|2002|CME"},
        {"CBOT", kCbotHeader, cbot("U1.1.01", "O.1.1", "\" ZC \"", "20261218", "FUT", "BOT", "450", "1"),
         "ZC|18-Dec-2026|FUT|0|100|450|1|1|CBOT"},
    };
    // Quotes come off and the blanks inside are trimmed, so " CL DEC26 " books into the sheet of
    // CL DEC26.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hint);
        CmeFixture f;
        f.load(f.writeTradeFile("quoted.csv", {c.header, c.line}), c.hint);
        EXPECT_EQ(f.track(), QStringList{c.expected});
        // No TempSheetList symbol keeps leading or trailing blanks.
        EXPECT_EQ(f.count("SELECT count(*) FROM TempSheetList WHERE Symbol <> trim(Symbol)"), 0);
        EXPECT_TRUE(f.ui().texts().isEmpty()) << f.ui().texts().join('\n').toStdString();
    }
}

// A load that an error ends (a trade time that is none) still names the lines it refused before
// it, once its write has ended.
TEST(CmeCbotLoader, ALoadEndedByAnErrorStillNamesTheIdsItRefused)
{
    CmeFixture f;
    f.addSheet("ZC", QDate(2026, 12, 18));
    const QString path = f.writeTradeFile(
        "trades.csv", {kCmeHeader, cme("11", "CL DEC26", "FUT", "Buy", "7500", "", "1", "20261214-09:30:00"),
                       cme("-1", "CL DEC26", "FUT", "Buy", "7500", "", "1", "20261214-09:31:00"),
                       cme("13", "CL DEC26", "FUT", "Buy", "7500", "", "1", "20261214")});
    QStringList shownInWrite;
    // whileShown is called for each shown text; any shown while the database is still in a
    // transaction is recorded, and the test wants none.
    f.ui().whileShown = [&](const QString &text) {
        if (f.ctx().db.inTransaction())
            shownInWrite << text;
    };
    f.load(path, "CME");
    // Reset, so the hook that captures this test's locals is not called after it.
    f.ui().whileShown = nullptr;
    const QStringList texts = f.ui().texts();
    ASSERT_EQ(texts.size(), 2) << texts.join("\n|").toStdString();
    EXPECT_TRUE(texts[0].startsWith("Error: Exitting...")) << texts[0].toStdString();
    EXPECT_EQ(texts[1], QStringLiteral("1 trade(s) whose trade number is not above 0 not loaded from\r\n%1\r\n"
                                       "line 3: trade number -1")
                            .arg(path));
    EXPECT_TRUE(shownInWrite.isEmpty()) << shownInWrite.join("\n|").toStdString();
}

TEST(CmeCbotLoader, TradeIdsOfZeroOrBelowBookNothingAtAnyLoadAndAreNamed)
{
    // An ID of -1 was booked as the booking's own reversal (the position moved back, no history
    // row), and again at every load; 0 was booked as a trade without a number.
    struct Case {
        const char *hint;
        QString header;
        QStringList lines; // the trades 11, two refused, 14: buys of one future
        QString refused[2];
        QString sheet;
    } cases[] = {
        {"CME",
         kCmeHeader,
         {cme("11", "CL DEC26", "FUT", "Buy", "7500", "", "1", "20261214-09:30:00"),
          cme("-1", "CL DEC26", "FUT", "Buy", "7500", "", "1", "20261214-09:31:00"),
          cme("0", "CL DEC26", "FUT", "Buy", "7500", "", "1", "20261214-09:32:00"),
          cme("14", "CL DEC26", "FUT", "Buy", "7500", "", "1", "20261214-09:33:00")},
         {"-1", "0"},
         "CL DEC26|18-Dec-2026"},
        {"CBOT",
         kCbotHeader,
         {cbot("U1.11.01", "O.1.1", "ZC", "20261218", "FUT", "BOT", "450", "1"),
          cbot("U1.0.01", "O.1.2", "ZC", "20261218", "FUT", "BOT", "450", "1"),
          cbot("U1.000.01", "O.1.3", "ZC", "20261218", "FUT", "BOT", "450", "1"),
          cbot("U1.14.01", "O.1.4", "ZC", "20261218", "FUT", "BOT", "450", "1")},
         {"U1.0.01", "U1.000.01"},
         "ZC|18-Dec-2026"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hint);
        CmeFixture f;
        // The ZC sheet serves the CBOT case; the CME case makes its own sheet.
        f.addSheet("ZC", QDate(2026, 12, 18));
        const QString path = f.writeTradeFile("trades.csv", QStringList{c.header} + c.lines);
        // Two loads of one file: the refused IDs must be refused and named each time, never booked
        // on the second.
        for (int load = 1; load <= 2; ++load) {
            SCOPED_TRACE(load);
            f.load(path, c.hint);
            QStringList numbers;
            // Section 6 is TradeNo.
            for (const QString &row : f.track())
                numbers << row.section('|', 6, 6);
            EXPECT_EQ(numbers, QStringList({"11", "14"}));
            // The sheet's Future position equals the sum of booked units, so no refused line moved
            // it.
            EXPECT_EQ(f.value("SELECT Future FROM TempSheetList WHERE Sheet = ?", {c.sheet}).toLongLong(),
                      f.value("SELECT SUM(Units) FROM TempTrack").toLongLong());
            // One summary box per load names both refused lines with their line numbers.
            EXPECT_EQ(f.ui().texts(),
                      QStringList{QStringLiteral("2 trade(s) whose trade number is not above 0 not loaded from\r\n%1\r\n"
                                                 "line 3: trade number %2\r\nline 4: trade number %3")
                                      .arg(path, c.refused[0], c.refused[1])});
            EXPECT_EQ(f.newLogLines().filter(" not loaded, its trade number ").size(), 2 * load);
            // Cleared, so the next pass compares only its own texts.
            f.ui().shown.clear();
        }
    }
}

TEST(CmeLoader, AnOptionWithAStrikeNotAbove0IsRefusedAndNamed)
{
    CmeFixture f;
    f.loadCme({cme("2001", "CL DEC26", "OPTC", "Buy", "7512", "7500", "2"),
               cme("2003", "CL DEC26", "OPTC", "Buy", "7512", "0", "2")});
    EXPECT_EQ(f.track().size(), 1);
    EXPECT_EQ(f.ui().texts(), QStringList{"1 trade(s) whose strike is not above 0 not loaded from\r\n"
                                          + f.tradeFile("cme.csv") + "\r\nline 3: strike 0"});
}

TEST(CmeLoader, TradesOfASeriesOutsideTheLogInsWindowAreToldAsPassedOver)
{
    // Logged in with "Next 2 Series" from December 2026: no sheet of June 2027 is made, and the
    // trades are told once a run.
    CmeFixture f;
    // Sets the log-in series window from 20261201 to 20270301, so an expiry in June 2027 falls
    // outside it.
    f.ctx().series = {true, 20261201, 20270301};
    // Builds a CL JUN27 line with its own expiry 18JUN2027, which cme() cannot give.
    auto june = [](int id) {
        return QStringList{QString::number(id), "2002", "20261214-09:30:15", "CL JUN27", "18JUN2027", "FUT", "", "Buy",
                           "7512", "", "1"}
            .join(',');
    };
    f.loadCme({june(2001), june(2002)});
    // The second load is in the same run, so its passed-over trades are not told again; the one
    // text counts both trades.
    f.loadCme({june(2001), june(2002)});
    EXPECT_TRUE(f.track().isEmpty());
    EXPECT_EQ(f.ui().texts(), QStringList{"2 trade(s) expiring outside 01/12/2026 to 01/03/2027, the series chosen at "
                                          "log-in, passed over in\r\n"
                                          + f.tradeFile("cme.csv")});
}
