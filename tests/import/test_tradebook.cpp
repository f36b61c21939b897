// The GETS trade book (.xls and .xlsx) turned into the NSE futures-and-options trade file, and that
// file loaded.
#include "import/tradebook.h"
#include "import/ui/tradebookcommand.h"
#include "import/workbookreader.h"
#include "support/importfixture.h"
#include "support/workbooks.h"

#include <QSqlQuery>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

const QStringList kHeaders = {"Trade No.", "Symbol/ScripID", "Ser/Exp/Group", "Strike", "Option Type",
                              "B/S",       "Qty",            "Price",         "Pro/Client", "Client",
                              "Exch.Order No", "Time",       "GreekClientId"};

using test::Row;
using test::writeXlsx;

Row bankNiftyTrade()
{
    return {"123", "BANKNIFTY", QDate(2019, 6, 27), 30000, "CE", "Buy", 25, 150.5, "Pro", "C1",
            1100000012345678.0, "09:15:02 Hrs", "G1"};
}

const QByteArray kExpectedLine =
    "123     ,11,OPTIDX,BANKNIFTY ,27JUN2019,30000     ,CE,BANKNIFTY27JUN201930000CE,1 ,RL ,1 ,29681,1  ,1,25       "
    ",150.5       ,2,C1        ,C1        ,OPEN ,UNCOVER,01 DEC 2026 09:15:02,01 DEC 2026 09:15:02,1100000012345678,"
    "Nil  ,01 DEC 2026 09:15:02\r\n";

class TradeBook : public ::testing::TestWithParam<QString> {
protected:
    ImportFixture f{QDateTime(QDate(2026, 12, 1), QTime(16, 0))};

    QString book(const QStringList &headers, const QList<Row> &rows)
    {
        const QString path = f.file("Trades." + GetParam());
        const bool written = GetParam() == "xls" ? writeXls(path, headers, rows) : writeXlsx(path, headers, rows);
        if (!written)
            ADD_FAILURE() << "the test book could not be written (python3-xlwt for .xls)";
        return path;
    }
    // The menu command with the dialog answered.
    void convert(const QString &path)
    {
        mnuGetsF8ExcelToNSETradeFile_Click(f.ctx(), nullptr, [&] { return path; });
    }
    QString output() const { return f.root() + "/trade20261201.txt"; }
};

TEST_P(TradeBook, ATradeBecomesOneLineOfTheNseTradeFile)
{
    const QString path = book(kHeaders, {bankNiftyTrade()});
    convert(path);
    EXPECT_EQ(f.ui().texts(), (QStringList{"Select Excel (.xls) file of Gets F8", "converted"}));
    EXPECT_EQ(readBytes(output()), kExpectedLine);
    EXPECT_EQ(f.ctx().strLastFilePath, path);
    EXPECT_EQ(f.ui().status(1), "Looking For : " + path);
}

TEST_P(TradeBook, FieldsFollowTheRowsCells)
{
    // Headers in another order, a stock future, a long symbol, a sell of a client, a text expiry.
    QStringList headers = kHeaders;
    std::reverse(headers.begin(), headers.end());
    const QList<Row> rows = {
        {"G", "10:00:00 Hrs", 1.0, "C22", "Client", 7.25, 500, "Sell", "XX", 0, "27-Jun-2019", "INFY", 9},
        {"G", "10:00:01", 2.0, "C3", "cli", 10, 1, "b", "PE", 100, QDate(2019, 6, 27), "LONGSYMBOLNAME", 10},
    };
    convert(book(headers, rows));
    const QList<QByteArray> lines = readBytes(output()).split('\n');
    ASSERT_EQ(lines.size(), 3);
    const QList<QByteArray> fut = lines[0].split(',');
    EXPECT_EQ(fut[0], "9       ");
    EXPECT_EQ(fut[2], "FUTSTK");
    EXPECT_EQ(fut[4], "27-Jun-2019");
    EXPECT_EQ(fut[5], "0         ");
    EXPECT_EQ(fut[7], "INFY27-Jun-20190XX       ");
    EXPECT_EQ(fut[13], "2");
    EXPECT_EQ(fut[14], "500      ");
    EXPECT_EQ(fut[15], "7.25        ");
    EXPECT_EQ(fut[16], "1");
    EXPECT_EQ(fut[21], "01 DEC 2026 10:00:00");
    EXPECT_EQ(fut[23], "1");
    const QList<QByteArray> opt = lines[1].split(',');
    EXPECT_EQ(opt[2], "OPTSTK");
    EXPECT_EQ(opt[3], "LONGSYMBOL");
    EXPECT_EQ(opt[7], "LONGSYMBOLNAME27JUN201910");
    EXPECT_EQ(opt[13], "1");
    EXPECT_EQ(opt[25], "01 DEC 2026 10:00:01\r");
}

TEST_P(TradeBook, ABookThatCannotBeConvertedLeavesNoFile)
{
    struct Case {
        const char *name;
        QStringList headers;
        Row row;
        QString message;
    };
    Row badStrike = bankNiftyTrade();
    badStrike[3] = "30000CE";
    const QList<Case> cases = {
        {"no GreekClientId", kHeaders.mid(0, 12), bankNiftyTrade(), "Column \"GreekClientId\" not found in the first row"},
        {"a strike that is no number", kHeaders, badStrike, "Row 3: \"30000CE\" is not a number in column \"Strike\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        f.ui().shown.clear();
        // The good row first: nothing of it may stay behind either.
        convert(book(c.headers, {bankNiftyTrade(), c.row}));
        EXPECT_EQ(f.ui().texts(), (QStringList{"Select Excel (.xls) file of Gets F8", c.message}))
            << f.ui().texts().join("|").toStdString();
        EXPECT_FALSE(QFile::exists(output()));
    }
}

TEST_P(TradeBook, TheConvertedFileLoadsAsTheDaysTrades)
{
    Row trade = bankNiftyTrade();
    trade[2] = QDate(2026, 12, 29);
    trade[1] = "NIFTY";
    trade[3] = 17500;
    convert(book(kHeaders, {trade}));
    ASSERT_TRUE(QFile::exists(output()));
    f.load(output());
    EXPECT_EQ(f.count("SELECT count(*) FROM TempTrack WHERE Sheet = 'NIFTY|29-Dec-2026' AND F_O = 'CE' AND Strike = "
                      "17500 AND Units = 25 AND Traded = 150.5 AND TradeNo = 123 AND DatedSort = 20261201"),
              1);
}

INSTANTIATE_TEST_SUITE_P(Books, TradeBook, ::testing::Values(QString("xls"), QString("xlsx")),
                         [](const auto &info) { return info.param.toStdString(); });

TEST(TradeBookFiles, OtherFilesAndBrokenBooksAreRefusedPlainly)
{
    ImportFixture f;
    writeBytes(f.file("Trades.csv"), "Trade No.,Symbol\r\n");
    writeBytes(f.file("Broken.xlsx"), "not a zip");
    writeBytes(f.file("Broken.xls"), "not a compound file");
    for (const auto &[file, message] : std::initializer_list<std::pair<QString, QString>>{
             {"Trades.csv", "Only Excel workbooks (.xls, .xlsx) can be converted: Trades.csv"},
             {"Broken.xlsx", "Not a readable Excel workbook (Broken.xlsx)"},
         }) {
        WorkbookSheet sheet;
        QString error;
        EXPECT_FALSE(ReadWorkbookSheet(f.file(file), &sheet, &error));
        EXPECT_EQ(error, message);
    }
    WorkbookSheet sheet;
    QString error;
    EXPECT_FALSE(ReadWorkbookSheet(f.file("Broken.xls"), &sheet, &error));
    EXPECT_TRUE(error.startsWith("Not a readable Excel workbook")) << error.toStdString();
    // Cancel in the dialog converts nothing.
    mnuGetsF8ExcelToNSETradeFile_Click(f.ctx(), nullptr, [] { return QString(); });
    EXPECT_EQ(f.ui().texts(), QStringList{"Select Excel (.xls) file of Gets F8"});
}

TEST(TradeBookFiles, AFormulaCellCountsByItsStoredResult)
{
    ImportFixture f{QDateTime(QDate(2026, 12, 1), QTime(16, 0))};
    Row trade = bankNiftyTrade();
    trade[6] = QVariantMap{{"formula", "=5*5"}, {"result", 25}};
    ASSERT_TRUE(writeXlsx(f.file("Trades.xlsx"), kHeaders, {trade}));
    mnuGetsF8ExcelToNSETradeFile_Click(f.ctx(), nullptr, [&] { return f.file("Trades.xlsx"); });
    EXPECT_EQ(readBytes(f.root() + "/trade20261201.txt"), kExpectedLine);
}

TEST(TradeBookFiles, PadFixedFillsAndCuts)
{
    EXPECT_EQ(PadFixed("123", 8), "123     ");
    EXPECT_EQ(PadFixed("ABCDEFGHIJKL", 10), "ABCDEFGHIJ");
    EXPECT_EQ(PadFixed("", 3, u'*'), "***");
}

} // namespace
