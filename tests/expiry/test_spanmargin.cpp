#include "expiry/spancalculator.h"
#include "expiry/spanfiles.h"
#include "expiry/spanmargin.h"
#include "expiry/triplets.h"
#include "support/dbhelpers.h"
#include "support/spanstandin.h"
#include "support/valuationfixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTest>

#include <algorithm>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace kav;
using kav::test::StandInLeaves;
using kav::test::StandInMode;
using kav::test::ValuationFixture;

namespace {

const QDate kDec(2026, 12, 31);
const QDate kJan(2027, 1, 28);
const QDate kFeb(2027, 2, 25);

QByteArray crlf(const QStringList &lines)
{
    return (lines.join("\r\n") + "\r\n").toLatin1();
}

QByteArray positionFile(ValuationFixture &f)
{
    QByteArray out;
    QString error;
    EXPECT_TRUE(CreateSpanPosFile(f.ctx().db, f.clock().today(), &out, &error)) << error.toStdString();
    return out;
}

// Figures of the working sheets: "sheet=margin".
QStringList margins(ValuationFixture &f)
{
    QStringList out;
    QSqlQuery q = f.ctx().db.query();
    q.exec("SELECT Sheet, \"SPAN Margin\" FROM TempSheetList ORDER BY Sheet");
    while (q.next())
        out << q.value(0).toString() + "=" + QString::number(q.value(1).toDouble());
    return out;
}

// A contract file of three futures, A, B and C, each with a call and a put at one strike.
void writeThreeTriplets(const QString &path)
{
    QStringList lines{"header"};
    for (const char *symbol : {"A", "B", "C"}) {
        QStringList fields(80);
        fields[2] = "FUTSTK";
        fields[3] = symbol;
        fields[30] = "1";
        fields[53] = QString(symbol) + "FUT";
        lines << fields.join('|');
        fields[2] = "OPTSTK";
        fields[7] = "10000";
        fields[8] = "CE";
        lines << fields.join('|');
        fields[8] = "PE";
        lines << fields.join('|');
    }
    kav::test::writeBytes(path, (lines.join("\r\n") + "\r\n").toLatin1());
}

bool alive(qint64 pid)
{
    return kav::test::processRuns(pid);
}

std::string pidList(const QList<qint64> &pids)
{
    std::string out;
    for (qint64 pid : pids)
        out += std::to_string(pid) + ' ';
    return out;
}

QStringList reportRows(ValuationFixture &f)
{
    return kav::test::rows(f.ctx().db, "SELECT Date, Sheet, \"SPAN Margin\", \"Exposure Margin\", \"Addition Margin\", "
                                       "DateSort FROM MarginReport ORDER BY DateSort, Sheet");
}

} // namespace

TEST(SpanPositionFile, OneShortCallIsTheWholeFileByteForByte)
{
    ValuationFixture f;
    const QString s = f.addSheet("NIFTY", kDec);
    ASSERT_EQ(s, "NIFTY|31-Dec-2026");
    f.strikeRow(s, 175, "CE", {{"Units", -50}});

    const QByteArray expected = crlf({
        "<?xml version=\"1.0\"?>", "", "<posFile>", "<fileFormat>4.00</fileFormat>", "<created>20261214</created>", "",
        "<pointInTime>", "<date>20261214</date>", "<isSetl>0</isSetl>", "<time>:</time>", "<run>0</run>", "",
        "<portfolio>", "<firm>NSCCL</firm>", "<acctId>*** New Portfolio ***</acctId>", "<acctType>S</acctType>",
        "<isCust>1</isCust>", "<seg>N/A</seg>", "<isNew>1</isNew>", "<pclient>0</pclient>", "<currency>INR</currency>",
        "<ledgerBal>0.00</ledgerBal>", "<ote>0.00</ote>", "<securities>0.00</securities>", "",
        "<ecPort>", "<ec>NSCCL</ec>", "",
        "<ccPort>", "<cc>NIFTY</cc>", "<r>1</r>", "<currency>INR</currency>", "<pss>0</pss>", "",
        "<np>", "<exch>NSE</exch>", "<pfCode>NIFTY</pfCode>", "<pfType>OOP</pfType>", "<pe>20261231</pe>",
        "<undPe>00000000</undPe>", "<o>C</o>", "<k>175.00</k>", "<net>-50</net>", "</np>",
        "</ccPort>", "</ecPort>", "</portfolio>", "</pointInTime>", "</posFile>"});
    EXPECT_EQ(QString::fromLatin1(positionFile(f)).toStdString(), QString::fromLatin1(expected).toStdString());
}

TEST(SpanPositionFile, EntriesOfEachKind)
{
    ValuationFixture f;
    const QString usd = f.addSheet("USDINR", QDate(2026, 12, 26));
    f.setSheet(usd, {{"Future", 5000}});
    f.strikeRow(usd, 84.5, "PE", {{"Units", 2500}});
    const QString mm = f.addSheet("M&M", kDec);
    f.setSheet(mm, {{"Future", 700}});
    // The position rebuild repeats the future's and the equity's units on the "F" and "E" rows.
    f.strikeRow(mm, 0, "F", {{"Units", 700}});
    const QString infy1 = f.addSheet("INFY", kDec);
    const QString infy2 = f.addSheet("INFY", kJan);
    f.setSheet(infy1, {{"Equity", 100}});
    f.strikeRow(infy1, 0, "E", {{"Units", 100}});
    f.setSheet(infy2, {{"Equity", -40}});
    const QString tcs1 = f.addSheet("TCS", kDec);
    const QString tcs2 = f.addSheet("TCS", kJan);
    f.setSheet(tcs1, {{"Equity", 30}});
    f.setSheet(tcs2, {{"Equity", -30}});

    const QString text = QString::fromLatin1(positionFile(f));
    // Each row: a run of lines that must appear together.
    const QStringList together[] = {
        {"<pfType>FUT</pfType>", "<pe>202612</pe>", "<net>5</net>"},                            // currency lots
        {"<pe>202612</pe>", "<undPe>000000</undPe>", "<o>P</o>", "<k>84.50</k>", "<net>2.5</net>"}, // fractional lots
        {"<cc>M&amp;M</cc>"},
        {"<pfCode>M&amp;M</pfCode>", "<pfType>FUT</pfType>", "<pe>20261231</pe>", "<net>700</net>"},
        {"<pfCode>INFY</pfCode>", "<pfType>PHY</pfType>", "<pe>000000</pe>", "<net>60</net>"},
    };
    for (const QStringList &lines : together)
        EXPECT_TRUE(text.contains(lines.join("\r\n"))) << lines.join(" ").toStdString();
    EXPECT_EQ(text.count("<pfType>PHY</pfType>"), 1) << "TCS nets to 0 and gets no equity entry";
    EXPECT_EQ(text.count("<net>700</net>"), 1) << "the future is listed once";
    EXPECT_EQ(text.count("<net>100</net>"), 0) << "the equity only in its PHY entry";
    EXPECT_EQ(text.count("<pfType>OOP</pfType>"), 1);
    EXPECT_FALSE(text.contains("M&M"));
    // Symbols in order, each block once.
    EXPECT_LT(text.indexOf("<cc>INFY</cc>"), text.indexOf("<cc>M&amp;M</cc>"));
    EXPECT_LT(text.indexOf("<cc>M&amp;M</cc>"), text.indexOf("<cc>TCS</cc>"));
    EXPECT_LT(text.indexOf("<cc>TCS</cc>"), text.indexOf("<cc>USDINR</cc>"));
}

TEST(SpanPositionFile, NoSheetsNoCommodityBlock)
{
    ValuationFixture f;
    const QString text = QString::fromLatin1(positionFile(f));
    EXPECT_FALSE(text.contains("<ecPort>"));
    EXPECT_TRUE(text.endsWith("<securities>0.00</securities>\r\n\r\n</portfolio>\r\n</pointInTime>\r\n</posFile>\r\n"));
}

TEST(SpanOutput, LinesThatCountAndLinesThatDoNot)
{
    ValuationFixture f;
    const QString path = f.file("out.oun");
    kav::test::writeBytes(path, crlf({"<spanFile>", "<ccPort>", "<cc>OUTSIDE</cc>", "</ccPort>",
                                      "  <PORTFOLIO>  ", "<acctId>7|WIND</acctId>",
                                      "<ccPort>", "<cc>NIFTY</cc>", "<lfv>1</lfv>", "<spanReq>100</spanReq>",
                                      "<spanReq>250</spanReq>", "<anov>10</anov>", "</ccPort>",
                                      "<ccPort>", "<cc>M&amp;M</cc>", "<SPANREQ>75</SpanReq>",
                                      "  <anov>5</anov>", "</ccPort>",
                                      "</portfolio>"}));
    QString error;
    const auto read = ReadSpanOutput(path, &error);
    ASSERT_TRUE(read) << error.toStdString();
    ASSERT_EQ(read->size(), 1);
    EXPECT_EQ(read->first().acctId, "7|WIND");
    ASSERT_EQ(read->first().commodities.size(), 2);
    const SpanCommodity nifty = read->first().commodities[0];
    const SpanCommodity mm = read->first().commodities[1];
    EXPECT_EQ(nifty.symbol, "NIFTY");
    EXPECT_EQ(nifty.margin(), 240) << "the last of a repeated tag wins";
    EXPECT_EQ(mm.symbol, "M&M");
    EXPECT_EQ(mm.margin(), 75) << "tags in capitals count, an indented line does not";
}

TEST(SpanOutput, BrokenFilesFailTheWholeRead)
{
    struct Case {
        const char *what;
        QStringList lines;
    } cases[] = {
        {"ends inside a commodity", {"<portfolio>", "<ccPort>", "<cc>NIFTY</cc>"}},
        {"ends inside a portfolio", {"<portfolio>"}},
        {"closing tag on the next line", {"<portfolio>", "<ccPort>", "<spanReq>5", "</spanReq>", "</ccPort>", "</portfolio>"}},
        {"figure not a number", {"<portfolio>", "<ccPort>", "<anov>ten</anov>", "</ccPort>", "</portfolio>"}},
        {"margin beyond a double",
         {"<portfolio>", "<ccPort>", "<spanReq>1e308</spanReq>", "<anov>-1e308</anov>", "</ccPort>", "</portfolio>"}},
        {"no portfolio at all", {"Unable to load risk parameter file"}},
        {"empty", {}},
    };
    ValuationFixture f;
    for (const Case &c : cases) {
        const QString path = f.file("bad.oun");
        kav::test::writeBytes(path, crlf(c.lines));
        QString error;
        EXPECT_FALSE(ReadSpanOutput(path, &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
}

TEST(SpanOutput, AnOutputLargerThanTheBooksIsRefusedWithItsSizeAndAnEndlessLineUnread)
{
    ValuationFixture f;
    // 300 MB of nothing, made sparse at once: refused before a byte of it is read.
    const QString huge = f.file("huge.oun");
    {
        QFile out(huge);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_TRUE(out.resize(300000000));
    }
    QString error;
    SpanOutputRead how;
    how.maxBytes = spanOutputLimit(4096);
    int turns = 0;
    how.turn = [&](qint64, qint64, qsizetype) { return ++turns > 0; };
    EXPECT_FALSE(ReadSpanOutput(huge, &error, how));
    EXPECT_TRUE(error.contains("is 300000000 bytes, more than any answer for this book can be (67174400 bytes)"))
        << error.toStdString();
    EXPECT_EQ(turns, 0);

    // Within the bound, a line no element comes near fails the read where it starts.
    const QString oneLine = f.file("one-line.oun");
    kav::test::writeBytes(oneLine, "<portfolio>\r\n<ccPort>\r\n" + QByteArray(2 * 1024 * 1024, '9'));
    EXPECT_FALSE(ReadSpanOutput(oneLine, &error, how));
    EXPECT_TRUE(error.contains("line 3: a line longer than 65536 characters")) << error.toStdString();
}

TEST(SpanOutput, TheReadGivesTheWindowTurnsWithItsProgressAndStopsWhenTold)
{
    ValuationFixture f;
    QStringList lines;
    for (int i = 0; i < 3000; ++i)
        lines << "<portfolio>" << QString("<acctId>%1|WIND</acctId>").arg(i) << "<ccPort>" << "<cc>NIFTY</cc>"
              << "<spanReq>5</spanReq>" << "</ccPort>" << "</portfolio>";
    const QString path = f.file("out.oun");
    kav::test::writeBytes(path, crlf(lines));
    const qint64 size = QFileInfo(path).size();

    QList<qint64> reads;
    QList<qsizetype> portfolios;
    SpanOutputRead how;
    how.turnMs = 0;
    how.turn = [&](qint64 read, qint64 total, qsizetype n) {
        EXPECT_EQ(total, size);
        reads << read;
        portfolios << n;
        return true;
    };
    QString error;
    const auto read = ReadSpanOutput(path, &error, how);
    ASSERT_TRUE(read) << error.toStdString();
    EXPECT_EQ(read->size(), 3000);
    // A turn every 256 lines, from the start of the file, each further on.
    ASSERT_EQ(reads.size(), 21000 / 256);
    EXPECT_LT(reads.first(), size / 50);
    EXPECT_TRUE(std::is_sorted(reads.begin(), reads.end()));
    EXPECT_EQ(portfolios.first(), 37);
    EXPECT_LT(reads.last(), size);

    // A turn that says stop ends the read there, as a failure.
    int turns = 0;
    how.turn = [&](qint64, qint64, qsizetype) { return ++turns < 3; };
    EXPECT_FALSE(ReadSpanOutput(path, &error, how));
    EXPECT_EQ(turns, 3);
    EXPECT_TRUE(error.contains("was stopped")) << error.toStdString();
}

// A working book of three NIFTY sheets and one INFY sheet, the stand-in calculator in the install
// root and a risk-parameter file.
struct SpanRun : ::testing::Test {
    SpanRun() : engine(f.ctx())
    {
        // Folders of failed runs stay for inspection: keep them inside the test's root.
        m_tmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", f.root().toLocal8Bit());
        near = f.addSheet("NIFTY", kDec);
        mid = f.addSheet("NIFTY", kJan);
        far = f.addSheet("NIFTY", kFeb);
        infy = f.addSheet("INFY", kDec);
        f.strikeRow(near, 175, "CE", {{"Units", -50}});
        f.setSheet(mid, {{"Future", 25}});
        f.setSheet(infy, {{"Equity", 300}, {"Exposure Margin", 50000}});
        // Figures of an earlier run that a failed run must leave alone.
        f.setSheet(near, {{"SPAN Margin", 7}});
        risk = f.file("nsccl.20261214.s.spn");
        kav::test::writeBytes(risk, "risk parameters");
        kav::test::writeSpanStandIn(f.file("spanit.exe"));
        insertReportRow("14/12/2026", "20261214", "OLD|TODAY");
        insertReportRow("13/12/2026", "20261213", "OLD|YESTERDAY");
    }

    void insertReportRow(const QString &date, const QString &dateSort, const QString &sheet)
    {
        QSqlQuery q = f.ctx().db.query();
        q.prepare("INSERT INTO MarginReport (Date, Sheet, DateSort, \"SPAN Margin\") VALUES (?, ?, ?, 1)");
        q.addBindValue(date);
        q.addBindValue(sheet);
        q.addBindValue(dateSort);
        ASSERT_TRUE(q.exec());
    }

    ~SpanRun() override
    {
        if (m_tmp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_tmp);
    }

    ValuationFixture f;
    SpanMargins engine;
    QString near, mid, far, infy, risk;
    QByteArray m_tmp;
};

TEST_F(SpanRun, MarginsOnTheNearestSheetAndOneReportRowPerSheet)
{
    ASSERT_TRUE(engine.RunSpanCalculation(risk)) << f.ui().texts().join("\n").toStdString();
    // NIFTY: 1000 x (50 + 25) - 10 on the nearest sheet; INFY: 1000 x 300 - 10.
    EXPECT_EQ(margins(f), QStringList({"INFY|31-Dec-2026=299990", "NIFTY|25-Feb-2027=0", "NIFTY|28-Jan-2027=0",
                                       "NIFTY|31-Dec-2026=74990"}));
    EXPECT_EQ(reportRows(f).join("\n").toStdString(),
              QStringList({"text:13/12/2026|text:OLD|YESTERDAY|real:1.0|null|null|text:20261213",
                           "text:14/12/2026|text:INFY|31-Dec-2026|real:299990.0|real:50000.0|real:25000.0|text:20261214",
                           "text:14/12/2026|text:NIFTY|25-Feb-2027|real:0.0|real:0.0|real:0.0|text:20261214",
                           "text:14/12/2026|text:NIFTY|28-Jan-2027|real:0.0|real:0.0|real:0.0|text:20261214",
                           "text:14/12/2026|text:NIFTY|31-Dec-2026|real:74990.0|real:0.0|real:0.0|text:20261214"})
                  .join("\n")
                  .toStdString());
    EXPECT_TRUE(f.ui().texts().isEmpty()) << f.ui().texts().join("\n").toStdString();
    EXPECT_EQ(f.ui().status(1), "SPAN Finished");
    EXPECT_TRUE(f.ui().statusHistory.contains("SPAN Run Finished"));

    // A second run of the day replaces the day's rows; a deleted sheet has none any more.
    QSqlQuery q = f.ctx().db.query();
    ASSERT_TRUE(q.exec("DELETE FROM TempSheetList WHERE Sheet = 'NIFTY|25-Feb-2027'"));
    ASSERT_TRUE(engine.RunSpanCalculation(risk));
    EXPECT_EQ(kav::test::scalar(f.ctx().db, "SELECT count(*) FROM MarginReport WHERE DateSort = '20261214'").toInt(), 3);
    EXPECT_EQ(kav::test::scalar(f.ctx().db, "SELECT count(*) FROM MarginReport WHERE DateSort = '20261213'").toInt(), 1);
}

TEST_F(SpanRun, FailuresAreShownAndChangeNothing)
{
    struct Case {
        const char *mode;
        bool calculator;
        const char *message;
        const char *unrunnable = nullptr; // the calculator file holds this instead of the stand-in
    } cases[] = {
        {"", false, "SPAN Exe Not Found!"},
        {"nooutput", true, "SPAN Run Failed : the calculator wrote no output file (exit code 0)"},
        {"hang", true, "SPAN Run Failed : the calculator did not finish within 1 seconds"},
        {"bad", true, "SPAN Run Failed : "},
        {"empty", true, "SPAN Run Failed : "},
        {"garbage", true, "SPAN Run Failed : "},
        {"huge", true, "SPAN Run Failed : "},
        {"", true, "SPAN Run Failed : the calculator could not be started (Exec format error)", "\x7f" "ELF junk"},
    };
    const QStringList before = margins(f);
    const QStringList rowsBefore = reportRows(f);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        // Only the hanging calculator runs into the timeout: a loaded machine may take over a
        // second to start the others.
        f.ctx().settings.lngSpanTimeout = QByteArray(c.mode) == "hang" ? 1 : 60;
        QFile::remove(f.file("spanit.exe"));
        if (c.calculator)
            kav::test::writeSpanStandIn(f.file("spanit.exe"));
        if (c.unrunnable)
            kav::test::writeBytes(f.file("spanit.exe"), c.unrunnable);
        StandInMode mode(c.mode);
        f.ui().shown.clear();
        EXPECT_FALSE(engine.RunSpanCalculation(risk));
        ASSERT_EQ(f.ui().texts().size(), 1);
        EXPECT_TRUE(f.ui().texts().first().startsWith(c.message)) << f.ui().texts().first().toStdString();
        EXPECT_EQ(margins(f), before);
        EXPECT_EQ(reportRows(f), rowsBefore);
    }
    EXPECT_TRUE(QFileInfo(f.file("LogKaviron.txt")).size() > 0);
}

// A calculator that ends with an exit code other than 0 has failed, whatever output it left: a
// part of one (NIFTY written, out of memory on the next symbol) or the whole of one. No margin of
// it is taken, the box says so with the exit code and the first lines of its error output, and
// its folder stays with its log for inspection.
TEST_F(SpanRun, ACalculatorThatEndsWithAFailureIsAFailedRunWhateverItWrote)
{
    const struct {
        const char *mode;
        const char *told;
    } cases[] = {
        {"partial", "SPAN Run Failed : the calculator ended with exit code 3\r\nIts error output begins:\r\n"
                    "out of memory while processing "},
        {"exit1", "SPAN Run Failed : the calculator ended with exit code 1\r\nIts error output begins:\r\n"
                  "licence check failed\r\n"},
        {"nooutput3", "SPAN Run Failed : the calculator ended with exit code 3\r\nIts error output begins:\r\n"
                      "cannot open the risk parameter file\r\n"},
    };
    const QStringList before = margins(f);
    const QStringList rowsBefore = reportRows(f);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        StandInMode mode(c.mode);
        f.ui().shown.clear();
        f.ui().statusHistory.clear();
        EXPECT_FALSE(engine.RunSpanCalculation(risk));
        ASSERT_EQ(f.ui().texts().size(), 1);
        const QString told = f.ui().texts().first();
        EXPECT_TRUE(told.startsWith(c.told)) << told.toStdString();
        EXPECT_TRUE(told.endsWith("\r\nNo margin of this run was taken: the SPAN margins are those of the last run."))
            << told.toStdString();
        EXPECT_EQ(margins(f), before);
        EXPECT_EQ(reportRows(f), rowsBefore);
        EXPECT_EQ(f.ui().status(1), "SPAN Run Failed");
        for (const char *success : {"SPAN Run Finished", "Read OUN", "SPAN Finished"})
            EXPECT_FALSE(f.ui().statusHistory.contains(success)) << success;
        // The run's folder stays, its log with it, and the box and the log of the program name it.
        const QStringList kept = QDir(f.root()).entryList({"kaviron-span-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
        ASSERT_EQ(kept.size(), 1);
        EXPECT_TRUE(told.contains("\r\nIts log is kept: " + f.file(kept[0] + "/calculator.log") + "\r\n"))
            << told.toStdString();
        const QString logged = QString::fromLatin1(kav::test::readBytes(f.file(kept[0] + "/calculator.log")));
        EXPECT_TRUE(logged.startsWith(told.section("\r\n", 2, 2) + "\n")) << logged.toStdString();
        EXPECT_TRUE(kav::test::readBytes(f.file("LogKaviron.txt")).contains(f.file(kept[0]).toLocal8Bit()));
    }
    // The next good run takes its margins as ever.
    f.ui().shown.clear();
    ASSERT_TRUE(engine.RunSpanCalculation(risk)) << f.ui().texts().join("\n").toStdString();
    EXPECT_TRUE(margins(f).contains("NIFTY|31-Dec-2026=74990"));
}

// The first lines of the error output only, each whole up to a length, unprintable bytes shown as
// "?": a calculator that floods its error output gives a box that still fits the screen.
TEST_F(SpanRun, TheErrorOutputToldIsItsFirstShortPrintableLines)
{
    QString lines;
    for (int i = 1; i <= 8; ++i)
        lines += QString("printf 'line %1 \\033[31m\\n' >&2\n").arg(i);
    QFile::remove(f.file("spanit.exe"));
    const QString script = "#!/bin/sh\nprintf '%0300d\\n' 0 >&2\n" + lines + "exit 2\n";
    kav::test::writeBytes(f.file("spanit.exe"), script.toLatin1());
    QFile::setPermissions(f.file("spanit.exe"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_FALSE(engine.RunSpanCalculation(risk));
    ASSERT_EQ(f.ui().texts().size(), 1);
    const QStringList told = f.ui().texts().first().split("\r\n");
    ASSERT_EQ(told.size(), 9) << told.join(" / ").toStdString();
    EXPECT_EQ(told[0], "SPAN Run Failed : the calculator ended with exit code 2");
    EXPECT_EQ(told[1], "Its error output begins:");
    EXPECT_EQ(told[2], QString(100, '0') + "...");
    EXPECT_EQ(told[3], "line 1 ?[31m");
    EXPECT_EQ(told[6], "line 4 ?[31m");
    const QStringList kept = QDir(f.root()).entryList({"kaviron-span-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(told[7], "Its log is kept: " + f.file(kept[0] + "/calculator.log"));
    EXPECT_EQ(told[8], "No margin of this run was taken: the SPAN margins are those of the last run.");
}

TEST_F(SpanRun, OutputSymbolWithoutSheetIsLoggedAndPassedOver)
{
    StandInMode mode("unknown");
    ASSERT_TRUE(engine.RunSpanCalculation(risk));
    EXPECT_TRUE(margins(f).contains("NIFTY|31-Dec-2026=74990"));
    EXPECT_TRUE(kav::test::readBytes(f.file("LogKaviron.txt")).contains("UNKNOWNSYM"));
}

TEST_F(SpanRun, OddTagsAreReadAsTheLinesSay)
{
    StandInMode mode("tags");
    ASSERT_TRUE(engine.RunSpanCalculation(risk));
    // SPANREQ counts; the indented anov does not.
    EXPECT_TRUE(margins(f).contains("NIFTY|31-Dec-2026=75000"));
}

TEST_F(SpanRun, OneRunAtATime)
{
    // The shown sheet's summary is recomputed while the run still holds its place.
    f.ctx().sheetWindow.arySheetFormFree = 0;
    f.ctx().sheetWindow.txtSymbol = [this] { return near; };
    bool second = true, automatic = true;
    int refreshed = 0;
    engine.RefreshMainForm = [&] {
        ++refreshed;
        EXPECT_TRUE(engine.running());
        second = engine.RunSpanCalculation(risk);
        automatic = engine.RunSpanCalculation(risk, true);
    };
    ASSERT_TRUE(engine.RunSpanCalculation(risk));
    EXPECT_EQ(refreshed, 1);
    EXPECT_FALSE(second);
    EXPECT_FALSE(automatic);
    // The refused menu run is told; the skipped automatic one only logged.
    EXPECT_EQ(f.ui().texts().size(), 1);
    EXPECT_FALSE(engine.running());
}

TEST_F(SpanRun, MenuCommandKeepsTheRiskFileApartFromOtherLoads)
{
    f.ctx().strLastFilePath = f.file("tradebook.xls");
    QString proposed, filter;
    int refreshes = 0;
    f.ui().answer(MsgAnswer::No); // no triplets
    engine.mnuSpanLoad_Click(
        [&](const QString &p, const QString &fl) {
            proposed = p;
            filter = fl;
            return risk;
        },
        nullptr, [&] { ++refreshes; });
    EXPECT_EQ(proposed, "nsccl.20261214.s.spn");
    EXPECT_EQ(engine.lastRiskFile(), risk);
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(f.ui().statusHistory.contains("Looking For : " + risk));
    EXPECT_TRUE(margins(f).contains("NIFTY|31-Dec-2026=74990"));

    // Another load's file in the shared value does not move the SPAN run's.
    f.ctx().strLastFilePath = f.file("exposure.csv");
    EXPECT_EQ(engine.lastRiskFile(), risk);

    f.ui().shown.clear();
    engine.mnuSpanLoad_Click([](const QString &, const QString &) { return QString(); }, nullptr, [] {});
    EXPECT_EQ(f.ui().texts(), QStringList({"SPAN FILE For Date : 20261214 : NOT FOUND"}));
}

TEST_F(SpanRun, CalculatorFromTheSettingMustBeSafe)
{
    QFile::remove(f.file("spanit.exe"));
    QDir().mkpath(f.file("span4"));
    const QString configured = f.file("span4/spanit");
    kav::test::writeSpanStandIn(configured);
    f.ctx().settings.strSpanCalculator = configured;
    QString why;
    EXPECT_EQ(FindSpanCalculator(f.ctx(), &why), configured);
    QFile::setPermissions(configured, QFile::permissions(configured) | QFile::WriteOther);
    EXPECT_TRUE(FindSpanCalculator(f.ctx(), &why).isEmpty());
    EXPECT_TRUE(why.startsWith("SPAN Exe Not Usable : ")) << why.toStdString();
    // The one in the install root wins.
    kav::test::writeSpanStandIn(f.file("spanit.exe"));
    EXPECT_EQ(FindSpanCalculator(f.ctx(), &why), f.file("spanit.exe"));
}

// A bare name is looked for in the current folder, and that file is the one started: never a
// program of that name on PATH.
TEST_F(SpanRun, ARelativeCalculatorNameStartsTheFileThatWasChecked)
{
    QFile::remove(f.file("spanit.exe"));
    QDir().mkpath(f.file("here"));
    QDir().mkpath(f.file("onpath"));
    kav::test::writeSpanStandIn(f.file("here/spanit"));
    const QString marker = f.file("onpath-ran");
    kav::test::writeBytes(f.file("onpath/spanit"), ("#!/bin/sh\ntouch '" + marker + "'\n").toLocal8Bit());
    QFile::setPermissions(f.file("onpath/spanit"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString cwd = QDir::currentPath();
    const QByteArray path = qgetenv("PATH");
    QDir::setCurrent(f.file("here"));
    qputenv("PATH", f.file("onpath").toLocal8Bit() + ":" + path);
    f.ctx().settings.strSpanCalculator = "spanit";
    QString why;
    const QString found = FindSpanCalculator(f.ctx(), &why);
    const bool ran = engine.RunSpanCalculation(risk);
    QDir::setCurrent(cwd);
    qputenv("PATH", path);
    EXPECT_EQ(found, f.file("here/spanit")) << why.toStdString();
    EXPECT_TRUE(ran) << f.ui().texts().join("\n").toStdString();
    EXPECT_FALSE(QFile::exists(marker)) << "the program on PATH ran";
    EXPECT_TRUE(margins(f).contains("NIFTY|31-Dec-2026=74990"));
}

// A quit while the SPAN command runs stops it at its next turn: its calculator and what that
// started end, nothing is written after the quit's save, nothing more is asked or shown.
TEST_F(SpanRun, AQuitStopsTheRunQuietlyAtItsNextTurn)
{
    writeThreeTriplets(f.file("contract.txt"));
    const QStringList before = margins(f);
    const QStringList rowsBefore = reportRows(f);
    auto runFolders = [this] {
        return QDir(f.root()).entryList({"kaviron-span-*"}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    };
    qint64 child = 0;
    auto calculatorWaits = [&] {
        const QStringList left = runFolders();
        if (left.size() != 1)
            return false;
        child = kav::test::readBytes(f.file(left[0] + "/child.pid")).trimmed().toLongLong();
        return child > 0;
    };
    auto tripletsAsked = [&] { return f.ui().texts() == QStringList{"Create 3L Triplet [.Req] file"}; };
    struct Case {
        const char *phase;
        bool marginRunHangs, tripletRunHangs;
        std::function<bool()> quitNow;
    };
    TripletMargins triplets(f.ctx(), engine.calculatorBusy());
    // Every run of the calculator leaves a child in the background and one in a session of its own.
    StandInLeaves leaves(f.file("left.pids"));
    for (const Case &c : {Case{"the calculator of the margin run", true, false, calculatorWaits},
                          Case{"the triplets' contract file", false, false, tripletsAsked},
                          Case{"the calculator of the triplets", false, true,
                               [&] { return tripletsAsked() && calculatorWaits(); }}}) {
        SCOPED_TRACE(c.phase);
        child = 0;
        f.ui().shown.clear();
        f.ui().statusHistory.clear();
        int refreshes = 0;
        bool quit = false, endedAtOnce = false;
        QList<qint64> leftAtQuit;
        std::optional<StandInMode> mode;
        if (c.marginRunHangs)
            mode.emplace("hang");
        f.ui().onYield = [&] {
            // The triplets' calculator hangs, the margin run's before it did not.
            if (c.tripletRunHangs && !mode && tripletsAsked())
                mode.emplace("hang");
            if (!quit && c.quitNow()) {
                quit = true;
                engine.stopForQuit();
                // The quit saves next: by then the calculator and its child have ended.
                endedAtOnce = child > 0 && !alive(child);
                leftAtQuit = leaves.running();
            }
        };
        engine.mnuSpanLoad_Click([&](const QString &, const QString &) { return risk; }, &triplets,
                                 [&] { ++refreshes; });
        f.ui().onYield = {};
        mode.reset();
        ASSERT_TRUE(quit);
        EXPECT_FALSE(engine.running());
        EXPECT_EQ(refreshes, 0);
        if (c.marginRunHangs) {
            EXPECT_TRUE(f.ui().texts().isEmpty()) << f.ui().texts().join("\n").toStdString();
            EXPECT_EQ(margins(f), before);
            EXPECT_EQ(reportRows(f), rowsBefore);
        } else {
            EXPECT_TRUE(tripletsAsked()) << f.ui().texts().join("\n").toStdString();
            EXPECT_FALSE(f.ui().statusHistory.contains("triplets done!")) << "no request file is written";
        }
        if (child > 0) {
            EXPECT_TRUE(endedAtOnce) << "the calculator's child ran on after the quit's stop";
        }
        EXPECT_FALSE(leaves.pids().isEmpty());
        EXPECT_TRUE(leftAtQuit.isEmpty()) << "ran on after the quit's stop: " << pidList(leftAtQuit);
        EXPECT_TRUE(runFolders().isEmpty()) << "a stopped run keeps nothing";
        EXPECT_TRUE(kav::test::readBytes(f.file("LogKaviron.txt")).contains("the program is quitting"));
    }
    // A run after a quit that did not go through goes as usual.
    f.ui().shown.clear();
    EXPECT_TRUE(engine.RunSpanCalculation(risk)) << f.ui().texts().join("\n").toStdString();
}

// Whoever may replace the calculator, the link to it or a folder on the way could run their own
// program as the user: such a calculator is refused. A sticky folder others may write (such as
// /tmp) is safe for the user's own files.
TEST_F(SpanRun, ACalculatorOthersMayReplaceIsRefused)
{
    QFile::remove(f.file("spanit.exe"));
    const QString safe = f.file("safe/spanit");
    QDir().mkpath(f.file("safe"));
    kav::test::writeSpanStandIn(safe);
    const bool root = ::geteuid() == 0;
    struct Case {
        const char *name;
        const char *folder;
        mode_t folderMode;
        bool link;        // the setting names a link in the folder to the safe calculator
        bool otherOwner;  // the file (or the link) belongs to another user
        bool usable;
    };
    for (const Case &c : {Case{"folder others may write", "open", 0777, false, false, false},
                          Case{"folder of the group", "group", 0775, false, false, false},
                          Case{"sticky folder", "sticky", 01777, false, false, true},
                          Case{"link in a folder others may write", "openlink", 0777, true, false, false},
                          Case{"link in a sticky folder", "stickylink", 01777, true, false, true},
                          Case{"file of another user", "other", 0755, false, true, false},
                          Case{"link of another user in a sticky folder", "otherlink", 01777, true, true, false}}) {
        SCOPED_TRACE(c.name);
        if (c.otherOwner && !root)
            continue; // only root can give a file away
        const QString folder = f.file(c.folder);
        QDir().mkpath(folder);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.folderMode), 0);
        const QString path = folder + "/spanit";
        if (c.link)
            ASSERT_TRUE(QFile::link(safe, path));
        else
            kav::test::writeSpanStandIn(path);
        if (c.otherOwner) {
            ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        }
        f.ctx().settings.strSpanCalculator = path;
        QString why;
        const QString found = FindSpanCalculator(f.ctx(), &why);
        EXPECT_EQ(found, c.usable ? path : QString()) << why.toStdString();
        if (!c.usable) {
            EXPECT_TRUE(why.startsWith("SPAN Exe Not Usable : " + path)) << why.toStdString();
        }
    }
}

// The triplets' run and the margin run use the one calculator: neither starts while the other
// holds it.
TEST_F(SpanRun, TheTripletRunTakesTurnsWithTheMarginRun)
{
    TripletMargins triplets(f.ctx(), engine.calculatorBusy());
    const QString refused = "A SPAN run is going on already; try again when it has finished.";
    f.ctx().sheetWindow.arySheetFormFree = 0;
    f.ctx().sheetWindow.txtSymbol = [this] { return near; };
    engine.RefreshMainForm = [&] { triplets.CreateTripletReqFiles(risk); };
    ASSERT_TRUE(engine.RunSpanCalculation(risk));
    EXPECT_EQ(f.ui().texts(), QStringList{refused});

    // Asked for while the triplets' command reads its contract file.
    engine.RefreshMainForm = {};
    f.ui().shown.clear();
    writeThreeTriplets(f.file("contract.txt"));
    int asked = 0;
    bool second = true, automatic = true;
    f.ui().onYield = [&] {
        if (asked++ == 0) {
            second = engine.RunSpanCalculation(risk);
            automatic = engine.RunSpanCalculation(risk, true);
        }
    };
    triplets.CreateTripletReqFiles(risk);
    f.ui().onYield = {};
    EXPECT_GT(asked, 0);
    EXPECT_FALSE(second);
    EXPECT_FALSE(automatic);
    EXPECT_EQ(f.ui().texts(), QStringList{refused});
    EXPECT_FALSE(engine.running());
    EXPECT_TRUE(engine.RunSpanCalculation(risk));
}

// A timeout ends the calculator with what it started; the folder it leaves (as any folder a
// killed program leaves) goes at the next run, and only this install root's.
TEST_F(SpanRun, ATimeoutEndsEveryProcessOfTheRunAndTheNextRunClearsItsFolder)
{
    auto runFolders = [this] {
        return QDir(f.root()).entryList({"kaviron-span-*"}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    };
    f.ctx().settings.lngSpanTimeout = 1;
    {
        StandInMode mode("hang");
        EXPECT_FALSE(engine.RunSpanCalculation(risk));
    }
    const QStringList left = runFolders();
    ASSERT_EQ(left.size(), 1);
    const qint64 child = kav::test::readBytes(f.file(left[0] + "/child.pid")).trimmed().toLongLong();
    ASSERT_GT(child, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !alive(child); }, 3000)) << "the calculator's own child runs on";

    const QString otherRoot = "kaviron-span-000000000000-abcdef";
    ASSERT_TRUE(QDir(f.root()).mkdir(otherRoot));
    f.ctx().settings.lngSpanTimeout = 60;
    ASSERT_TRUE(engine.RunSpanCalculation(risk));
    EXPECT_EQ(runFolders(), QStringList{otherRoot});
}

// Whatever the calculator starts ends with its run, however the run ends: a child left in the
// background and one that left the calculator's process group and session alike.
TEST_F(SpanRun, NoProcessTheCalculatorStartedOutlivesTheRun)
{
    struct Case {
        const char *end;
        const char *mode;
        int timeout;
        bool succeeds;
    } cases[] = {
        {"the calculator ends", "", 60, true},
        {"the calculator ends without an output", "nooutput", 60, false},
        // Time enough for the stand-in to start both on a loaded machine.
        {"the run times out", "hang", 5, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.end);
        f.ctx().settings.lngSpanTimeout = c.timeout;
        StandInMode mode(c.mode);
        StandInLeaves leaves(f.file(QString("left-%1.pids").arg(c.mode)));
        f.ui().shown.clear();
        EXPECT_EQ(engine.RunSpanCalculation(risk), c.succeeds) << f.ui().texts().join("\n").toStdString();
        ASSERT_EQ(leaves.pids().size(), 2);
        // They have ended when the run returns; the wait only spares a slow machine a false alarm.
        EXPECT_TRUE(QTest::qWaitFor([&] { return leaves.running().isEmpty(); }, 10000))
            << "still running: " << pidList(leaves.running());
    }
}

TEST_F(SpanRun, ReadFiguresGoToTheNearestSheetOfEachSymbol)
{
    ASSERT_TRUE(engine.ReadSpanOutputFile({{"NIFTY", 250, 10}, {"nowhere", 5, 0}}));
    EXPECT_EQ(margins(f), QStringList({"INFY|31-Dec-2026=0", "NIFTY|25-Feb-2027=0", "NIFTY|28-Jan-2027=0",
                                       "NIFTY|31-Dec-2026=240"}));
    // A figure beyond a double is refused, not stored as infinity.
    QString error;
    EXPECT_FALSE(engine.ReadSpanOutputFile({{"INFY", 1e308, -1e308}}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(margins(f).contains("INFY|31-Dec-2026=0"));
}

// A margin goes into a sheet only as far as the sheet's own figures may go, either way; past that
// the read fails with the sheet that would have held it, and stores nothing of that symbol.
TEST_F(SpanRun, AMarginPastWhatASheetHoldsIsRefusedWithTheSheetNamed)
{
    const double limit = kSheetFigureLimit;
    struct Case {
        double spanReq, anov;
        bool stored;
    } cases[] = {
        {limit, 0, true},
        {0, limit, true},
        {limit + 1, 0, false},
        {1e20, 0, false},
        {0, 1e20, false},
        {limit, -1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString("spanReq %1, anov %2").arg(c.spanReq, 0, 'f', 0).arg(c.anov, 0, 'f', 0).toStdString());
        ASSERT_TRUE(engine.ReadSpanOutputFile({{"INFY", 0, 0}}));
        QString error;
        EXPECT_EQ(engine.ReadSpanOutputFile({{"INFY", c.spanReq, c.anov}}, &error), c.stored) << error.toStdString();
        const double held =
            kav::test::scalar(f.ctx().db, "SELECT \"SPAN Margin\" FROM TempSheetList WHERE Sheet = '" + infy + "'")
                .toDouble();
        if (c.stored) {
            EXPECT_EQ(held, c.spanReq - c.anov);
        } else {
            EXPECT_EQ(held, 0);
            EXPECT_TRUE(error.startsWith(infy + " : the SPAN margin ")) << error.toStdString();
            EXPECT_TRUE(error.endsWith(" of INFY is past the limit of 922337203685477")) << error.toStdString();
        }
    }
}

// A whole run whose output holds such a margin is a failed run: told with the sheet, the last
// margins and today's rows as they were.
TEST_F(SpanRun, ARunWithAMarginPastTheLimitKeepsTheLastGoodMargins)
{
    ASSERT_TRUE(engine.RunSpanCalculation(risk));
    const QStringList good = margins(f);
    const QStringList rows = reportRows(f);
    StandInMode mode("past");
    f.ui().shown.clear();
    EXPECT_FALSE(engine.RunSpanCalculation(risk));
    ASSERT_EQ(f.ui().texts().size(), 1);
    const QString told = f.ui().texts().first();
    EXPECT_TRUE(told.startsWith("SPAN Run Failed : ") && told.contains(" : the SPAN margin 1")
                && told.contains(" is past the limit of 922337203685477"))
        << told.toStdString();
    EXPECT_TRUE(told.contains(infy) || told.contains(near)) << told.toStdString();
    EXPECT_EQ(margins(f), good);
    EXPECT_EQ(reportRows(f), rows);
}

// A quit whose save fails does not end the program: the run it stopped says so, and the command
// goes on as after any failed run (the triplet question, the refresh).
TEST_F(SpanRun, ARunStoppedByAQuitThatDidNotGoThroughIsTold)
{
    writeThreeTriplets(f.file("contract.txt"));
    const QString stopped = "SPAN Run Stopped : the quit ended the calculator; no margins were read";
    const QString question = "Create 3L Triplet [.Req] file";
    auto calculatorWaits = [this] {
        const QStringList left = QDir(f.root()).entryList({"kaviron-span-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
        return left.size() == 1 && QFile::exists(f.file(left[0] + "/child.pid"));
    };
    struct Case {
        const char *phase;
        bool tripletRunHangs;
        QStringList told;
    };
    TripletMargins triplets(f.ctx(), engine.calculatorBusy());
    for (const Case &c : {Case{"the calculator of the margin run", false, {stopped, question}},
                          Case{"the calculator of the triplets", true, {question, stopped}}}) {
        SCOPED_TRACE(c.phase);
        const QStringList before = margins(f);
        f.ui().shown.clear();
        std::optional<StandInMode> mode;
        if (!c.tripletRunHangs)
            mode.emplace("hang");
        f.ui().answer(c.tripletRunHangs ? MsgAnswer::Yes : MsgAnswer::Ok);
        f.ui().answer(c.tripletRunHangs ? MsgAnswer::Ok : MsgAnswer::No);
        bool quit = false;
        f.ui().onYield = [&] {
            if (c.tripletRunHangs && !mode && f.ui().texts().contains(question))
                mode.emplace("hang");
            if (quit || !calculatorWaits())
                return;
            quit = true;
            engine.stopForQuit();
            engine.quitAbandoned();
        };
        int refreshes = 0;
        engine.mnuSpanLoad_Click([&](const QString &, const QString &) { return risk; }, &triplets,
                                 [&] { ++refreshes; });
        f.ui().onYield = {};
        mode.reset();
        ASSERT_TRUE(quit);
        EXPECT_EQ(f.ui().texts(), c.told);
        EXPECT_EQ(refreshes, 1);
        // The log says what became of the run (one line for each case so far): its calculator was
        // ended, it goes on no more.
        const QByteArray log = kav::test::readBytes(f.file("LogKaviron.txt"));
        EXPECT_EQ(log.count("The quit did not go through"), c.tripletRunHangs ? 2 : 1);
        EXPECT_EQ(log.count("The quit did not go through: the SPAN run it stopped has ended without reading any "
                            "margin"),
                  c.tripletRunHangs ? 2 : 1);
        if (!c.tripletRunHangs) {
            EXPECT_EQ(margins(f), before);
        }
    }
}
