/*
 * Exercises TripletMargins, which reads a "|"-separated contract file and pairs each call with the
 * put of the same strike under its future into triplets. It then writes a SPAN position file, runs
 * the calculator at spanit.exe and writes one .req file per future beside the install root. Root
 * builds a temporary install root with a clock fixed at 14 Dec 2026 and a scripted UI that records
 * boxes and status panels. The Triplets fixture adds a risk file and the calculator, and points
 * TMPDIR into the temporary folder for as long as the test runs. Runs with fewer than three
 * futures write nothing, and a failed calculator run leaves earlier request files as they were.
 */
#include "expiry/triplets.h"
#include "core/context.h"
#include "store/installroot.h"
#include "support/fixtures.h"
#include "support/scriptedui.h"
#include "support/shortlist.h"
#include "support/spanstandin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace kav;

namespace {

// 31/12/2026 as seconds after 01/01/1980.
const qint64 kExpiry = qint64(QDate(1980, 1, 1).daysTo(QDate(2026, 12, 31))) * 86400;

// One contract-file line: 80 "|"-separated fields with those the triplets use filled in.
QString contractLine(const QString &instrument, const QString &symbol, qint64 strikePaise, const QString &type,
                     int qty, const QString &name)
{
    // Eighty empty fields, of which only 0 to 3, 6 to 8, 30 and 53 are set. Strikes are in paise,
    // so 10000 reads as 100.00; the contract name goes in both field 1 and field 53.
    QStringList f(80);
    f[0] = "1";
    f[1] = name;
    f[2] = instrument;
    f[3] = symbol;
    f[6] = QString::number(kExpiry);
    f[7] = QString::number(strikePaise);
    f[8] = type;
    f[30] = QString::number(qty);
    f[53] = name;
    return f.join('|');
}

// An install root one folder down in a temporary folder, so that the request files (beside the
// install root) stay inside it too.
struct Root {
    // Members are built in declaration order, so the folder, clock and UI exist before the context
    // that uses them; the install root sits one folder below the temporary folder.
    Root() : clock(QDateTime(QDate(2026, 12, 14), QTime(10, 0))), c(InstallPaths(dir.filePath("Varnex/Kaviron")), clock, u)
    {
        QString error;
        // A failure to open the root is reported but does not stop construction.
        EXPECT_TRUE(OpenInstallRoot(c, &error)) << error.toStdString();
    }
    QString root() const { return dir.path(); }
    QString file(const QString &relative) const { return c.paths.file(relative); }
    AppContext &ctx() { return c; }
    const AppContext &ctx() const { return c; }
    kav::test::ScriptedUi &ui() { return u; }

    QTemporaryDir dir;
    FixedClock clock;
    kav::test::ScriptedUi u;
    AppContext c;
};

struct Triplets : ::testing::Test {
    // engine takes t's context and busy, both declared before it and so built first.
    Triplets() : engine(t.ctx(), busy)
    {
        t.ctx().settings.lngSpanTimeout = 30;
        // TMPDIR is saved and pointed at the temporary folder so that files the run makes there go
        // away with it; the destructor puts it back.
        m_tmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", t.root().toLocal8Bit());
        risk = t.file("risk.spn");
        kav::test::writeBytes(risk, "risk");
        // Writes the calculator that engine runs.
        kav::test::writeSpanStandIn(t.file("spanit.exe"));
    }
    ~Triplets() override
    {
        // A saved value that was empty counts as unset, so TMPDIR is removed rather than set
        // blank.
        if (m_tmp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_tmp);
    }

    // Futures of the given symbols, each with a call and a put at five strikes (the puts listed
    // first, the strikes backwards, so the reading must order them); `strikes` gives the first
    // symbols other counts.
    void writeContracts(const QStringList &symbols, const QStringList &extra = {}, const QList<int> &strikes = {})
    {
        // A "header" line comes first. With strikes {1000, 1, 1} for A, B and C, A gets 1000
        // strikes and B and C one each, which makes 1002 triplets.
        QStringList lines{"header"};
        for (qsizetype i = 0; i < symbols.size(); ++i) {
            const QString &s = symbols[i];
            // Futures carry a strike of -1 and the type XX.
            lines << contractLine("FUTSTK", s, -1, "XX", 100, s + "26DECFUT");
            // Counts down from the symbol's strike count, 5 by default, so the highest strike
            // comes first and each put comes before its call; k = 3 gives strike 30000 paise named
            // "300".
            for (int k = strikes.value(i, 5); k >= 1; --k) {
                lines << contractLine("OPTSTK", s, k * 10000, "PE", 100, s + "26DEC" + QString::number(k * 100) + "PE");
                lines << contractLine("OPTSTK", s, k * 10000, "CE", 100, s + "26DEC" + QString::number(k * 100) + "CE");
            }
        }
        lines << extra;
        kav::test::writeBytes(t.file("contract.txt"), (lines.join("\r\n") + "\r\n").toLatin1());
    }

    // Request files go to the install root's parent folder as <contract name>.req.
    QString reqFile(const QString &name) const { return QDir(t.ctx().paths.parentFolder()).filePath(name + ".req"); }

    Root t;
    SpanCalculatorUse busy;
    TripletMargins engine;
    QString risk;
    QByteArray m_tmp;
};

} // namespace

TEST_F(Triplets, ThreeFuturesFiveStrikesEachMakeThreeRequestFiles)
{
    writeContracts({"NIFTY", "BANKNIFTY", "INFY"});
    engine.CreateTripletReqFiles(risk);
    // Three futures with five strikes each make 15 triplets.
    ASSERT_EQ(engine.triplets().size(), 15);
    // Futures are ordered by symbol, so BANKNIFTY comes first even though NIFTY is written first.
    EXPECT_EQ(engine.futures().first().col(TripletLeg::Symbol), "BANKNIFTY");
    for (const QString s : {"BANKNIFTY", "INFY", "NIFTY"}) {
        const QString text = QString::fromLatin1(kav::test::readBytes(reqFile(s + "26DECFUT")));
        // One line per strike, lowest first.
        const QStringList lines = text.split("\r\n", Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 5) << s.toStdString();
        // WIND and UNWIND: 1000 x (100 + 100 + 100) - 10 each side.
        EXPECT_EQ(lines.first(), s + "26DEC100CE\t" + s + "26DEC100PE\t" + s + "26DECFUT\t~WWW~\t299990\t299990");
        EXPECT_TRUE(lines.last().startsWith(s + "26DEC500CE\t" + s + "26DEC500PE\t"));
    }
    EXPECT_EQ(t.ui().status(2), "triplets done!");
    // No box is shown on success.
    EXPECT_TRUE(t.ui().texts().isEmpty()) << t.ui().texts().join("\n").toStdString();
}

// The status bar follows every option row as the triplets form, and every thousandth triplet
// and portfolio while the files are written and read.
TEST_F(Triplets, ProgressShowsEachOptionRowAndEveryThousandTriplets)
{
    writeContracts({"A", "B", "C"}, {}, {1000, 1, 1}); // 1002 triplets
    engine.CreateTripletReqFiles(risk);
    ASSERT_EQ(engine.triplets().size(), 1002);
    EXPECT_EQ(t.ui().status(2), "triplets done!");
    const QStringList &shown = t.ui().statusHistory;
    // 2004 is twice 1002, matching the two blocks per triplet seen in the position file; 2000 is
    // the option rows of A alone.
    for (const char *text : {"1/A26DEC100CE/2000", "1/A26DEC100000PE/2000", "1/C26DEC100PE/2", // panel 1, per row
                             "0/2", "2/2",                                                   // panel 2, per future
                             "1000/1002",                                                    // position file
                             "1000/2004", "2000/2004"})                                      // output
        EXPECT_TRUE(shown.contains(text)) << text;
    // The position-file count stops at 1002, so "2000/1002" never appears.
    EXPECT_FALSE(shown.contains("2000/1002"));
    // 2000 option rows for A plus 2 each for B and C make 2004.
    EXPECT_GE(t.ui().yields, 2004) << "the event loop runs once per option row";
}

TEST_F(Triplets, PositionFileOfOneTriplet)
{
    // M&M checks that & is escaped as &amp; in the XML.
    writeContracts({"M&M", "A", "B"});
    ASSERT_TRUE(engine.readContracts(t.file("contract.txt")));
    const QString text = QString::fromLatin1(engine.CreateTripletPosFile());
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\"?>\r\n\r\n<posFile>\r\n<fileFormat>4.00</fileFormat>\r\n"
                                "<created>20261214</created>\r\n\r\n<pointInTime>\r\n<date>20261214</date>\r\n"));
    // Two blocks per triplet, so 15 triplets give 30.
    EXPECT_EQ(text.count("<pointInTime>"), 30);
    EXPECT_EQ(text.count("</pointInTime>"), 30);
    const QString wind = "<acctId>10|WIND</acctId>";
    ASSERT_TRUE(text.contains(wind));
    // The WIND block runs from its account id to the next </portfolio>.
    const QString block = text.mid(text.indexOf(wind), text.indexOf("</portfolio>", text.indexOf(wind)) - text.indexOf(wind));
    // In the WIND block the future and the put are long 100 and the call is short 100.
    for (const char *lines : {"<cc>M&amp;M</cc>",
                              "<pfCode>M&amp;M</pfCode>\r\n<pfType>FUT</pfType>\r\n<pe>20261231</pe>\r\n<net>100</net>",
                              "<pfType>OOP</pfType>\r\n<pe>20261231</pe>\r\n<undPe>00000000</undPe>\r\n<o>C</o>\r\n"
                              "<k>100.00</k>\r\n<net>-100</net>",
                              "<o>P</o>\r\n<k>100.00</k>\r\n<net>100</net>"})
        EXPECT_TRUE(block.contains(lines)) << lines;
    EXPECT_TRUE(text.contains("<acctId>10|UNWIND</acctId>"));
    EXPECT_TRUE(text.endsWith("</pointInTime>\r\n</posFile>\r\n"));
}

TEST_F(Triplets, StrikesPairOnlyACallWithAPutOfTheSameStrike)
{
    // A lone call at 600 and a lone put at 700 make nothing; the limits are not reached.
    writeContracts({"A", "B", "C"}, {contractLine("OPTSTK", "A", 60000, "CE", 100, "A600CE"),
                                     contractLine("OPTSTK", "A", 70000, "PE", 100, "A700PE")});
    ASSERT_TRUE(engine.readContracts(t.file("contract.txt")));
    // Still 15, from the five paired strikes of each future.
    ASSERT_EQ(engine.triplets().size(), 15);
    for (const Triplet &tr : engine.triplets())
        EXPECT_EQ(tr.call.col(TripletLeg::StrikePaise), tr.put.col(TripletLeg::StrikePaise));
    // A second command starts afresh.
    writeContracts({"A", "B", "C"});
    // Reading again replaces the earlier triplets rather than adding to them, so the count stays
    // 15.
    ASSERT_TRUE(engine.readContracts(t.file("contract.txt")));
    EXPECT_EQ(engine.triplets().size(), 15);
    EXPECT_TRUE(t.ui().texts().isEmpty());
}

TEST_F(Triplets, TwoFuturesRunNothing)
{
    writeContracts({"A", "B"});
    // The calculator is removed and panel 2 preset, so both the absence of any box and the new
    // status show that the run stopped before looking for it.
    QFile::remove(t.file("spanit.exe"));
    t.ui().setStatus(2, "SPAN Finished");
    engine.CreateTripletReqFiles(risk);
    EXPECT_TRUE(t.ui().texts().isEmpty()) << "no calculator looked for";
    EXPECT_FALSE(QFileInfo::exists(reqFile("A26DECFUT")));
    EXPECT_EQ(t.ui().status(2),
              "No triplet [.Req] file written: contract.txt has 2 future(s), triplets need at least 3");
}

TEST_F(Triplets, ContractNamesThatLeaveTheFolderAreRefused)
{
    // Names with a parent reference, a slash, a NUL or nothing at all are refused.
    EXPECT_FALSE(TripletMargins::safeFileName("../x"));
    EXPECT_FALSE(TripletMargins::safeFileName("a/b"));
    EXPECT_FALSE(TripletMargins::safeFileName(QString("a") + QChar(0)));
    EXPECT_FALSE(TripletMargins::safeFileName(""));
    EXPECT_TRUE(TripletMargins::safeFileName("NIFTY26DECFUT"));

    // C has a future but no options; three futures still let the run go on, and A and B get their
    // files.
    writeContracts({"A", "B"}, {contractLine("FUTSTK", "C", -1, "XX", 100, "../x")});
    engine.CreateTripletReqFiles(risk);
    EXPECT_TRUE(QFileInfo::exists(reqFile("A26DECFUT")));
    // Nothing is written outside the folder.
    EXPECT_FALSE(QFileInfo::exists(QDir(t.ctx().paths.parentFolder()).filePath("../x.req")));
    ASSERT_EQ(t.ui().texts().size(), 1);
    EXPECT_TRUE(t.ui().texts().first().contains("../x"));
}

TEST_F(Triplets, ManyRefusedContractNamesAreToldInAShortBoxAndLoggedWhole)
{
    QStringList extra;
    QStringList names;
    // Forty futures whose names start with "../", all of them refused.
    for (const QString &symbol : kav::test::numberedNames("C", 40)) {
        names << "../" + symbol + "FUT";
        extra << contractLine("FUTSTK", symbol, -1, "XX", 100, names.last());
    }
    writeContracts({"A", "B"}, extra);
    engine.CreateTripletReqFiles(risk);
    EXPECT_TRUE(QFileInfo::exists(reqFile("A26DECFUT")));
    // One box for all forty.
    ASSERT_EQ(t.ui().texts().size(), 1);
    const QString box = t.ui().texts().first();
    EXPECT_TRUE(box.startsWith("These contract names cannot be file names and get no request file : ../C001FUT, "))
        << box.toStdString();
    // Checks that the box lists only the first names while the log holds every one.
    kav::test::expectShortList(box, names, kav::test::logText(t.ctx().log.fileName()));
}

// How the command's end reads: panel 2 says whether any request file was written, and a box
// names what went wrong. A name that cannot be a file name is refused; a blank one is told by its
// future; a file that cannot be written leaves the command not done.
TEST_F(Triplets, TheEndSaysWhatWasWritten)
{
    struct Case {
        const char *what;
        QStringList names;   // of the futures A, B and C
        bool blockA;         // a folder stands where A's file goes
        const char *panel2;
        QStringList boxes;   // how each box begins
    };
    const Case cases[] = {
        {"all written", {"A26DECFUT", "B26DECFUT", "C26DECFUT"}, false, "triplets done!", {}},
        {"one refused", {"A26DECFUT", "B26DECFUT", "../C"}, false, "triplets done!",
         {"These contract names cannot be file names and get no request file : ../C"}},
        {"all blank", {"", " ", ""}, false, "No triplet [.Req] file written!",
         {"These contract names cannot be file names and get no request file : (no contract name: A future of "
          "31/12/2026), (no contract name: B future of 31/12/2026), (no contract name: C future of 31/12/2026)"}},
        {"not writable", {"A26DECFUT", "B26DECFUT", "C26DECFUT"}, true, "triplets NOT done!",
         {"Triplet [.Req] file NOT written : "}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QStringList lines{"header"};
        for (int i = 0; i < 3; ++i) {
            // Symbols A, B and C, each with one pair at the 100 strike.
            const QString s = QString(QChar(u'A' + i));
            lines << contractLine("FUTSTK", s, -1, "XX", 100, c.names[i]);
            lines << contractLine("OPTSTK", s, 10000, "CE", 100, s + "100CE");
            lines << contractLine("OPTSTK", s, 10000, "PE", 100, s + "100PE");
        }
        kav::test::writeBytes(t.file("contract.txt"), (lines.join("\r\n") + "\r\n").toLatin1());
        // Clears A's path as both a folder and a file so that each case starts clean.
        QDir(reqFile("A26DECFUT")).removeRecursively();
        QFile::remove(reqFile("A26DECFUT"));
        if (c.blockA) {
            // A folder with something in it at A's path makes writing A's file fail.
            ASSERT_TRUE(QDir().mkpath(reqFile("A26DECFUT") + "/inside"));
        }
        t.ui().shown.clear();
        t.ui().statusHistory.clear();
        engine.CreateTripletReqFiles(risk);
        EXPECT_EQ(t.ui().status(2), c.panel2);
        // "triplets done!" appears in the history only when it is also the final status.
        EXPECT_EQ(t.ui().statusHistory.contains("triplets done!"), QString(c.panel2) == "triplets done!");
        const QStringList shown = t.ui().texts();
        ASSERT_EQ(shown.size(), c.boxes.size()) << shown.join("\n").toStdString();
        for (qsizetype i = 0; i < shown.size(); ++i)
            EXPECT_TRUE(shown[i].startsWith(c.boxes[i])) << shown[i].toStdString();
    }
}

// A run that gives no margins writes no request file: files with empty margins would replace
// the last priced ones and read as done. The failure is told once, with the calculator's exit
// code and its first error lines; the files of the last whole command stay as they were.
TEST_F(Triplets, AFailedCalculatorRunWritesNoRequestFile)
{
    const struct {
        const char *what;
        const char *mode;
        bool calculator;
        QString told;
    } cases[] = {
        {"no calculator", "", false, "SPAN Exe Not Found!"},
        {"no output", "nooutput", true, "SPAN Run Failed : the calculator wrote no output file (exit code 0)"},
        {"no output, exit code 3", "nooutput3", true,
         "SPAN Run Failed : the calculator ended with exit code 3\r\nIts error output begins:\r\n"
         "cannot open the risk parameter file"},
        {"part of an output, exit code 3", "partial", true,
         "SPAN Run Failed : the calculator ended with exit code 3\r\nIts error output begins:\r\n"
         "out of memory while processing A"},
        {"a whole output, exit code 1", "exit1", true,
         "SPAN Run Failed : the calculator ended with exit code 1\r\nIts error output begins:\r\n"
         "licence check failed"},
    };
    writeContracts({"A", "B", "C"});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the files left by the previous case so that only this case's writing counts.
        for (const char *name : {"A26DECFUT", "B26DECFUT", "C26DECFUT"})
            QFile::remove(reqFile(name));
        QFile::remove(t.file("spanit.exe"));
        if (c.calculator)
            kav::test::writeSpanStandIn(t.file("spanit.exe"));
        // Sets by mode name how the calculator behaves for this case.
        kav::test::StandInMode mode(c.mode);
        t.ui().shown.clear();
        t.ui().statusHistory.clear();
        engine.CreateTripletReqFiles(risk);
        ASSERT_EQ(t.ui().texts().size(), 1) << t.ui().texts().join(" | ").toStdString();
        const QString told = t.ui().texts().first();
        // The message may also carry a note of where the calculator's log was kept.
        EXPECT_TRUE(told == c.told || told.startsWith(c.told + "\r\nIts log is kept: ")) << told.toStdString();
        for (const char *name : {"A26DECFUT", "B26DECFUT", "C26DECFUT"})
            EXPECT_FALSE(QFileInfo::exists(reqFile(name))) << name;
        EXPECT_FALSE(t.ui().statusHistory.contains("triplets done!"));
        EXPECT_EQ(t.ui().status(2), "triplets NOT done!");
        EXPECT_EQ(t.ui().status(1), "SPAN Run Failed");
    }

    // After a whole command, a failed one leaves its files as they were.
    kav::test::writeSpanStandIn(t.file("spanit.exe"));
    // A whole run writes the priced files first.
    engine.CreateTripletReqFiles(risk);
    const QByteArray priced = kav::test::readBytes(reqFile("A26DECFUT"));
    ASSERT_TRUE(priced.startsWith("A26DEC100CE\tA26DEC100PE\tA26DECFUT\t~WWW~\t299990\t299990\r\n"));
    kav::test::StandInMode mode("nooutput");
    engine.CreateTripletReqFiles(risk);
    // The failed run leaves them unchanged, byte for byte.
    EXPECT_EQ(kav::test::readBytes(reqFile("A26DECFUT")), priced);
}

TEST_F(Triplets, MissingContractFileIsTold)
{
    // No contract.txt has been written.
    engine.CreateTripletReqFiles(risk);
    EXPECT_EQ(t.ui().texts(), QStringList({"File doesn't Exists : " + t.file("contract.txt")}));
}

TEST_F(Triplets, TheFuturesLimitIsTold)
{
    QStringList lines{"header"};
    // Zero-padded symbols S000 to S699, so ordering by symbol keeps the file's order.
    for (int i = 0; i < 700; ++i)
        lines << contractLine("FUTSTK", QString("S%1").arg(i, 3, 10, QChar('0')), -1, "XX", 1, QString("S%1FUT").arg(i));
    kav::test::writeBytes(t.file("contract.txt"), (lines.join("\r\n") + "\r\n").toLatin1());
    ASSERT_TRUE(engine.readContracts(t.file("contract.txt")));
    // The limit is 600, going by the message, so the last future kept is S599.
    EXPECT_EQ(engine.futures().size(), TripletMargins::kMaxFutures);
    EXPECT_EQ(engine.futures().last().col(TripletLeg::Symbol), "S599");
    ASSERT_EQ(t.ui().texts().size(), 1);
    EXPECT_TRUE(t.ui().texts().first().contains("only the first 600 of its 700 futures are taken"));
}
