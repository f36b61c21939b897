// The GETS trade book (.xls and .xlsx) turned into the NSE futures-and-options trade file, and that
// file loaded.
#include "import/tradebook.h"
#include "import/ui/tradebookcommand.h"
#include "import/workbookreader.h"
#include "support/importfixture.h"
#include "support/qtprint.h"
#include "support/workbooks.h"

#include <QDir>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QtEndian>

#include <cstring>
#include <unistd.h>
#include <xlsxwriter.h>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

const QStringList kHeaders = {"Trade No.", "Symbol/ScripID", "Ser/Exp/Group", "Strike", "Option Type",
                              "B/S",       "Qty",            "Price",         "Pro/Client", "Client",
                              "Exch.Order No", "Time",       "GreekClientId"};

using test::editXlsxPart;
using test::Row;
using test::writeXlsOpeningOnSecondSheet;
using test::writeXlsx;
using test::XlsxTexts;

Row bankNiftyTrade()
{
    return {"123", "BANKNIFTY", QDate(2019, 6, 27), 30000, "CE", "Buy", 25, 150.5, "Pro", "C1",
            1100000012345678.0, "09:15:02 Hrs", "G1"};
}

const QByteArray kExpectedLine =
    "123     ,11,OPTIDX,BANKNIFTY ,27JUN2019,30000     ,CE,BANKNIFTY27JUN201930000CE,1 ,RL ,1 ,29681,1  ,1,25       "
    ",150.5       ,2,C1        ,C1        ,OPEN ,UNCOVER,01 DEC 2026 09:15:02,01 DEC 2026 09:15:02,1100000012345678,"
    "Nil  ,01 DEC 2026 09:15:02\r\n";

// An error value: as a cell shows it, and its code in an .xls.
struct ErrorValue {
    const char *text;
    int code;
};
const ErrorValue kValueError{"#VALUE!", 0x0F};
const ErrorValue kNotAvailable{"#N/A", 0x2A};

// A number that stands in a test book only until the sheet's XML is edited.
constexpr double kPlaceholder = 700000000;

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
    // The BANKNIFTY trade and, in row 3 below it, `trade` with the error value `e` in `column`:
    // typed in, or left by a formula.
    QString bookWithError(Row trade, int column, const ErrorValue &e, bool formula)
    {
        if (GetParam() == "xls") {
            trade[column] = QVariantMap{{formula ? "formulaError" : "error", e.code}};
            return book(kHeaders, {bankNiftyTrade(), trade});
        }
        // libxlsxwriter writes no error value: the cell is made one in the sheet's XML.
        trade[column] = kPlaceholder;
        const QString path = book(kHeaders, {bankNiftyTrade(), trade});
        const bool edited = editXlsxPart(path, "xl/worksheets/sheet1.xml", [&](const QByteArray &xml) {
            const QRegularExpression cell(
                QStringLiteral(R"((<c r="[A-Z]+3"[^>]*)><v>%1</v>)").arg(qint64(kPlaceholder)));
            QString edited = QString::fromUtf8(xml);
            EXPECT_TRUE(edited.contains(cell));
            edited.replace(cell, QStringLiteral(R"(\1 t="e">%1<v>%2</v>)")
                                     .arg(formula ? "<f>NA()</f>" : "", QString::fromLatin1(e.text)));
            return edited.toUtf8();
        });
        if (!edited)
            ADD_FAILURE() << "the test book could not be edited";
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

TEST_P(TradeBook, ATimeOfDayCellGivesTheTimeItShows)
{
    // A time typed into a cell formatted hh:mm:ss is a fraction of a day: an .xlsx once gave
    // "0.385439814814815" as the trade's time.
    Row early = bankNiftyTrade();
    early[11] = QTime(9, 15, 2);
    Row late = bankNiftyTrade();
    late[0] = "124";
    late[11] = QTime(15, 29, 59);
    convert(book(kHeaders, {early, late}));
    ASSERT_EQ(f.ui().texts(), (QStringList{"Select Excel (.xls) file of Gets F8", "converted"}));
    const QList<QByteArray> lines = readBytes(output()).split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0] + '\n', kExpectedLine);
    EXPECT_EQ(lines[1].split(',').value(21), "01 DEC 2026 15:29:59");
    EXPECT_EQ(lines[1].split(',').value(25), "01 DEC 2026 15:29:59\r");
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
    // The line is written without quotes: a comma shifted the fields after it, a line break made
    // one row into several trade lines.
    auto with = [](int column, const QString &text) {
        Row r = bankNiftyTrade();
        r[column] = text;
        return r;
    };
    auto unwritable = [](const char *column) {
        return QStringLiteral("Row 3: the cell of column \"%1\" holds a comma, a quote or a line break, which a "
                              "trade file line cannot carry")
            .arg(QLatin1String(column));
    };
    const QList<Case> cases = {
        {"no GreekClientId", kHeaders.mid(0, 12), bankNiftyTrade(), "Column \"GreekClientId\" not found in the first row"},
        {"a strike that is no number", kHeaders, badStrike, "Row 3: \"30000CE\" is not a number in column \"Strike\""},
        {"a comma in the client", kHeaders, with(9, "Shah, R"), unwritable("Client")},
        {"a line break in the symbol", kHeaders, with(1, "BANK\nNIFTY\n1"), unwritable("Symbol/ScripID")},
        {"a quote in the time", kHeaders, with(11, "\"09:15:02"), unwritable("Time")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        f.ui().shown.clear();
        // The good row first: nothing of it may stay behind either.
        convert(book(c.headers, {bankNiftyTrade(), c.row}));
        EXPECT_EQ(f.ui().texts(), (QStringList{"Select Excel (.xls) file of Gets F8", c.message}))
            << f.ui().texts().join("|").toStdString();
        EXPECT_FALSE(QFile::exists(output()));
        EXPECT_EQ(QDir(f.root()).entryList({"trade*"}, QDir::Files | QDir::CaseSensitive), QStringList());
    }
}

TEST_P(TradeBook, AnErrorValueWhereTheLineTakesAValueStopsTheConversionAndNamesItsCell)
{
    // The readers dropped an error value and it counted as an empty cell: a NIFTY call whose strike
    // was #VALUE! was written as a NIFTY future, an order number of #N/A as 0.
    Row call = bankNiftyTrade();
    call[1] = "NIFTY";
    call[3] = 17500;
    struct Case {
        const char *name;
        int column;
        ErrorValue error;
        bool formula;
    };
    const Case cases[] = {
        {"#VALUE! left by a formula as the strike", 3, kValueError, true},
        {"#VALUE! typed in as the strike", 3, kValueError, false},
        {"#N/A typed in as the order number", 10, kNotAvailable, false},
        {"#N/A left by a formula as the order number", 10, kNotAvailable, true},
        // As a text the error would be booked: a symbol "#N/A", a sell for the buy.
        {"#N/A as the symbol", 1, kNotAvailable, true},
        {"#N/A as the side", 5, kNotAvailable, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        f.ui().shown.clear();
        convert(bookWithError(call, c.column, c.error, c.formula));
        EXPECT_EQ(f.ui().texts(), (QStringList{"Select Excel (.xls) file of Gets F8",
                                               QStringLiteral("Row 3: the cell of column \"%1\" holds the error value \"%2\"")
                                                   .arg(kHeaders[c.column], QLatin1String(c.error.text))}));
        EXPECT_FALSE(QFile::exists(output()));
    }
    // The one column the line leaves out may hold one.
    f.ui().shown.clear();
    convert(bookWithError(bankNiftyTrade(), 12, kNotAvailable, true));
    EXPECT_EQ(f.ui().texts(), (QStringList{"Select Excel (.xls) file of Gets F8", "converted"}));
    EXPECT_EQ(readBytes(output()), kExpectedLine + kExpectedLine);
}

TEST_P(TradeBook, ANumberLongerThanItsFieldStopsTheConversionAndNamesItsCell)
{
    // Cut to its field's width a quantity of 9e15 was written as 900000000 and a price of 1e12 as
    // 100000000000, and the book said "converted".
    struct Case {
        const char *name;
        int column;
        QVariant value;
        const char *shown;
        int width;
    };
    const Case cases[] = {
        {"a quantity of 9e15", 6, 9e15, "9000000000000000", 9},
        {"a price of 1e12", 7, 1e12, "1000000000000", 12},
        {"a trade number of nine digits", 0, "123456789", "123456789", 8},
        {"a strike of eleven characters", 3, 12345678.25, "12345678.25", 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Row trade = bankNiftyTrade();
        trade[c.column] = c.value;
        f.ui().shown.clear();
        convert(book(kHeaders, {bankNiftyTrade(), trade}));
        EXPECT_EQ(f.ui().texts(),
                  (QStringList{"Select Excel (.xls) file of Gets F8",
                               QStringLiteral("Row 3: the cell of column \"%1\" holds %2, longer than the %3 characters "
                                              "its field of the trade file takes")
                                   .arg(kHeaders[c.column], QLatin1String(c.shown))
                                   .arg(c.width)}));
        EXPECT_FALSE(QFile::exists(output()));
    }
    // What fits its field is written whole.
    Row widest = bankNiftyTrade();
    widest[0] = "12345678";
    widest[6] = 123456789;
    widest[7] = 12345678.125;
    f.ui().shown.clear();
    convert(book(kHeaders, {widest}));
    EXPECT_EQ(f.ui().texts(), (QStringList{"Select Excel (.xls) file of Gets F8", "converted"}));
    const QList<QByteArray> fields = readBytes(output()).split(',');
    ASSERT_GT(fields.size(), 15);
    EXPECT_EQ(fields[0], "12345678");
    EXPECT_EQ(fields[14], "123456789");
    EXPECT_EQ(fields[15], "12345678.125");
}

TEST_P(TradeBook, AnOrderNumberWithAFractionIsTheWholeNumberFormatHashZeroShows)
{
    // Format "#0" rounds the cell's value, the double its text denotes, halves away from zero.
    // Rounded as a whole-number conversion, 1100000012345677.1 became 1100000012345678: from 2^48
    // on every fraction passed for a half and went to the even neighbour.
    struct Case {
        QByteArray text;
        QByteArray written;
    };
    const QList<Case> cases = {
        {"1100000012345677.1", "1100000012345677"}, // the double 1100000012345677.125
        {"999999999999999.4", "999999999999999"},   // the double 999999999999999.375
        {"1100000012345677.9", "1100000012345678"}, // the double 1100000012345677.875
        {"70000000000001.4", "70000000000001"},
        {"999999999999999.5", "1000000000000000"}, // a half, away from zero
        {"1100000012345678.5", "1100000012345679"},
        {"900000002.5", "900000003"},
    };
    QList<Row> rows;
    for (int i = 0; i < cases.size(); ++i) {
        Row trade = bankNiftyTrade();
        trade[10] = GetParam() == "xls" ? cases[i].text.toDouble() : kPlaceholder + i;
        rows.append(trade);
    }
    // An order number kept as text is rounded the same way.
    Row text = bankNiftyTrade();
    text[10] = "900000002.5";
    rows.append(text);
    const QString path = book(kHeaders, rows);
    if (GetParam() == "xlsx") {
        // A number cell holds the text its writer gave it: libxlsxwriter gives 16 digits at most.
        ASSERT_TRUE(editXlsxPart(path, "xl/worksheets/sheet1.xml", [&](QByteArray xml) {
            for (int i = 0; i < cases.size(); ++i)
                xml.replace("<v>" + QByteArray::number(kPlaceholder + i, 'f', 0) + "</v>",
                            "<v>" + cases[i].text + "</v>");
            return xml;
        }));
    }
    convert(path);
    ASSERT_EQ(f.ui().texts(), (QStringList{"Select Excel (.xls) file of Gets F8", "converted"}));
    const QList<QByteArray> lines = readBytes(output()).split('\n');
    ASSERT_EQ(lines.size(), cases.size() + 2);
    for (int i = 0; i < cases.size(); ++i)
        EXPECT_EQ(lines[i].split(',').value(23).toStdString(), cases[i].written.toStdString())
            << cases[i].text.constData();
    EXPECT_EQ(lines[cases.size()].split(',').value(23), "900000003");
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

TEST_P(TradeBook, AnOrderNumberKeptAsTextKeepsEveryDigitIntoTheHistory)
{
    // Read through a double, 9100000012345679 became 9100000012345680.
    Row trade = bankNiftyTrade();
    trade[2] = QDate(2026, 12, 29);
    trade[1] = "NIFTY";
    trade[3] = 17500;
    trade[10] = "9100000012345679";
    convert(book(kHeaders, {trade}));
    const QList<QByteArray> fields = readBytes(output()).split(',');
    ASSERT_GT(fields.size(), 23);
    EXPECT_EQ(fields[23], "9100000012345679");
    f.load(output());
    EXPECT_EQ(f.value("SELECT TradeNum FROM TempTrack").toString(), "9100000012345679");
}

TEST_P(TradeBook, WholeNumbersInNumberCellsKeepEveryDigitIntoTheHistory)
{
    // Order numbers of 15 and 16 digits in number cells: every odd one from 2^48 on went to its even
    // neighbour, half the lines of a day's book.
    const QList<QByteArray> orders = {"999999999999999", "1100000012345679", "4503599627370497", "9007199254740992",
                                      "900000001"};
    QList<Row> rows;
    for (int i = 0; i < orders.size(); ++i) {
        Row trade = bankNiftyTrade();
        trade[0] = QString::number(i + 1);
        trade[1] = "NIFTY";
        trade[2] = QDate(2026, 12, 29);
        trade[3] = 17500;
        trade[10] = orders[i].toDouble();
        rows.append(trade);
    }
    convert(book(kHeaders, rows));
    const QList<QByteArray> lines = readBytes(output()).split('\n');
    ASSERT_EQ(lines.size(), orders.size() + 1);
    for (int i = 0; i < orders.size(); ++i) {
        const QList<QByteArray> fields = lines[i].split(',');
        ASSERT_EQ(fields.size(), 26);
        EXPECT_EQ(fields[23].toStdString(), orders[i].toStdString());
        EXPECT_EQ(fields[14], "25       ");
        EXPECT_EQ(fields[15], "150.5       ");
    }
    f.load(output());
    QStringList loaded;
    QSqlQuery q(f.ctx().db.sql());
    ASSERT_TRUE(q.exec("SELECT TradeNum FROM TempTrack ORDER BY TradeNo"));
    while (q.next())
        loaded << q.value(0).toString();
    EXPECT_EQ(loaded.join(' ').toStdString(), orders.join(' ').toStdString());

    // Any other cell's whole number is written as it stands too, never in exponent form.
    Row trade = bankNiftyTrade();
    trade[4] = 1100000012345679.0;
    convert(book(kHeaders, {trade}));
    const QList<QByteArray> fields = readBytes(output()).split(',');
    ASSERT_EQ(fields.size(), 26);
    EXPECT_EQ(fields[6].toStdString(), "1100000012345679");
}

// The child reader may take seconds over a big book: the window has its turns meanwhile, from
// the start, and is told what is being done.
TEST_P(TradeBook, TheWindowKeepsItsTurnsWhileTheBookIsReadAndIsToldWhatIsDone)
{
    const QString path = book(kHeaders, {bankNiftyTrade()});
    f.ui().setStatus(2, "before");
    int turns = 0;
    bool fileAtFirstTurn = true;
    f.ui().onYield = [&] {
        if (turns++ == 0)
            fileAtFirstTurn = QFile::exists(output());
    };
    convert(path);
    f.ui().onYield = {};
    EXPECT_GE(turns, 1);
    EXPECT_FALSE(fileAtFirstTurn) << "the first turn comes before the book is read";
    EXPECT_TRUE(f.ui().statusHistory.contains("Reading Trades." + GetParam() + " : 0 s"))
        << f.ui().statusHistory.join(" | ").toStdString();
    EXPECT_EQ(f.ui().status(2), "before");
    EXPECT_EQ(readBytes(output()), kExpectedLine);
}

// The forms writers give a whole number in a number cell's text, made from its digits.
QByteArray exponentForm(const QByteArray &digits, int significant, const char *mark)
{
    QByteArray rest = digits.mid(1);
    if (significant > 0)
        rest = rest.leftJustified(significant - 1, '0');
    else
        while (rest.endsWith('0'))
            rest.chop(1);
    return digits.left(1) + (rest.isEmpty() ? "" : "." + rest) + mark + QByteArray::number(digits.size() - 1);
}

TEST_P(TradeBook, OrderNumbersInNumberCellsConvertDigitForDigitInEveryFormTheyAreWritten)
{
    // Read through the spreadsheet library's own conversion, 12 of every 100 such numbers written
    // with ".0" or with 17 digits came out one off: 1847850320662571.0 became 1847850320662572.
    QList<QByteArray> numbers = {"1847850320662571", "8024082712349844", "1000000000000000", "999999999999999",
                                 "9007199254740992", "900000001"};
    const bool xls = GetParam() == "xls";
    // An .xls cell holds a double; past 2^53 only an .xlsx cell's text holds every digit.
    if (!xls)
        numbers << "9007199254740993" << "9999999999999999";
    QRandomGenerator rng(20261201);
    const qint64 highest = xls ? qint64(1) << 53 : 9999999999999999;
    while (numbers.size() < 250)
        numbers << QByteArray::number(rng.bounded(qint64(1000000000000000), highest + 1));

    struct Form {
        const char *name;
        std::function<QByteArray(const QByteArray &)> text; // none: the number as the writer stores it
    };
    const QList<Form> forms =
        xls ? QList<Form>{{"a number cell", {}}}
            : QList<Form>{
                  {"plain digits", [](const QByteArray &d) { return d; }},
                  {"with .0", [](const QByteArray &d) { return d + ".0"; }},
                  {"shortest exponent form", [](const QByteArray &d) { return exponentForm(d, 0, "E+"); }},
                  {"17 significant digits", [](const QByteArray &d) { return exponentForm(d, 17, "E+"); }},
                  {"lower-case e, no sign", [](const QByteArray &d) { return exponentForm(d, 0, "e"); }},
              };
    ASSERT_EQ(exponentForm("8024082712349844", 17, "E+"), "8.0240827123498440E+15");
    ASSERT_EQ(exponentForm("1000000000000000", 0, "e"), "1e15");
    for (const Form &form : forms) {
        SCOPED_TRACE(form.name);
        // Each order number stands in the book as a placeholder first, replaced by its form.
        QList<Row> rows;
        for (int i = 0; i < numbers.size(); ++i) {
            Row trade = bankNiftyTrade();
            trade[10] = form.text ? 700000000.0 + i : numbers[i].toDouble();
            rows.append(trade);
        }
        const QString path = book(kHeaders, rows);
        if (form.text) {
            ASSERT_TRUE(editXlsxPart(path, "xl/worksheets/sheet1.xml", [&](QByteArray xml) {
                for (int i = 0; i < numbers.size(); ++i) {
                    const QByteArray placeholder = "<v>" + QByteArray::number(700000000 + i) + "</v>";
                    EXPECT_EQ(xml.count(placeholder), 1) << placeholder.constData();
                    xml.replace(placeholder, "<v>" + form.text(numbers[i]) + "</v>");
                }
                return xml;
            }));
        }
        f.ui().shown.clear();
        convert(path);
        ASSERT_EQ(f.ui().texts(), (QStringList{"Select Excel (.xls) file of Gets F8", "converted"}));
        const QList<QByteArray> lines = readBytes(output()).split('\n');
        ASSERT_EQ(lines.size(), numbers.size() + 1);
        QStringList wrong;
        for (int i = 0; i < numbers.size(); ++i) {
            const QList<QByteArray> fields = lines[i].split(',');
            const QByteArray written = fields.value(23);
            if (fields.size() != 26 || written != numbers[i])
                wrong << QString::fromLatin1((form.text ? form.text(numbers[i]) : numbers[i]) + " -> " + written);
        }
        EXPECT_TRUE(wrong.isEmpty()) << wrong.size() << " of " << numbers.size() << ": "
                                     << wrong.join(", ").toStdString();
    }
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

TEST(TradeBookFiles, FormulaCellsCountByTheirStoredResultsInEitherFormat)
{
    // FreeXL read every formula cell of an .xls as empty: an option whose strike a formula computed
    // was written as a future, a computed quantity, price or order number as 0.
    auto formula = [](const char *f, const QVariant &result) {
        return QVariant(QVariantMap{{"formula", f}, {"result", result}});
    };
    const Row future = {"7", "INFY", "27JUN2019", 0, "XX", "Sell", 300, 1450.25, "Client", "C22",
                        1100000012345679.0, "10:00:00 Hrs", "G2"};
    const Row put = {"8", "NIFTY", QDate(2019, 6, 27), 11000, "PE", "Buy", 75, 20, "Pro", QVariant(),
                     1100000012345680.0, "11:00:00 Hrs", "G3"};
    const QList<Row> typed = {bankNiftyTrade(), future, put};
    QList<Row> computed = typed;
    // Numbers, a date shown as one, texts and an empty text (no cell, as in an .xlsx).
    computed[0][1] = formula("\"BANK\"&\"NIFTY\"", "BANKNIFTY");
    computed[0][2] = formula("DATE(2019,6,27)", QDate(2019, 6, 27));
    computed[0][3] = formula("25000+5000", 30000);
    computed[0][6] = formula("5*5", 25);
    computed[0][7] = formula("301/2", 150.5);
    computed[0][10] = formula("1100000012345600+78", 1100000012345678.0);
    computed[1][3] = formula("0*1", 0);
    computed[1][4] = formula("\"X\"&\"X\"", "XX");
    computed[1][9] = formula("\"C\"&\"22\"", "C22");
    computed[1][11] = formula("\"10:00:00\"&\" Hrs\"", "10:00:00 Hrs");
    computed[2][3] = formula("10000+1000", 11000);
    computed[2][9] = formula("IF(1,\"\",\"X\")", "");
    ImportFixture f{QDateTime(QDate(2026, 12, 1), QTime(16, 0))};
    ASSERT_TRUE(writeXls(f.file("Typed.xls"), kHeaders, typed)) << "python3-xlwt cannot be run";
    ASSERT_TRUE(writeXls(f.file("Computed.xls"), kHeaders, computed));
    ASSERT_TRUE(writeXlsx(f.file("Computed.xlsx"), kHeaders, computed));
    const QString output = f.root() + "/trade20261201.txt";
    auto convert = [&](const QString &book) {
        f.ui().shown.clear();
        QFile::remove(output);
        mnuGetsF8ExcelToNSETradeFile_Click(f.ctx(), nullptr, [&] { return f.file(book); });
        EXPECT_EQ(f.ui().texts(), (QStringList{"Select Excel (.xls) file of Gets F8", "converted"}))
            << book.toStdString();
        return readBytes(output);
    };
    const QByteArray fromTyped = convert("Typed.xls");
    const QList<QByteArray> lines = fromTyped.split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0] + '\n', kExpectedLine);
    EXPECT_EQ(lines[1].split(',').value(2), "FUTSTK");
    EXPECT_EQ(lines[2].split(',').value(2), "OPTIDX");
    EXPECT_EQ(lines[2].split(',').value(17), "          ");
    EXPECT_EQ(convert("Computed.xls").toStdString(), fromTyped.toStdString());
    EXPECT_EQ(convert("Computed.xlsx").toStdString(), fromTyped.toStdString());
}

TEST(TradeBookFiles, AWorkbookCountingItsDaysFrom1904GivesTheDatesItShows)
{
    // A workbook saved with the 1904 date system holds 27/06/2019 as day 42181, not 43643: read
    // as the 1900 system the expiry came out four years and a day early.
    ImportFixture f{QDateTime(QDate(2026, 12, 1), QTime(16, 0))};
    Row trade = bankNiftyTrade();
    trade[11] = QTime(9, 15, 2);
    const QString path = f.file("Trades.xlsx");
    ASSERT_TRUE(writeXlsx(path, kHeaders, {trade}));
    const qint64 day1900 = QDate(1899, 12, 30).daysTo(QDate(2019, 6, 27));
    const qint64 day1904 = QDate(1904, 1, 1).daysTo(QDate(2019, 6, 27));
    ASSERT_TRUE(editXlsxPart(path, "xl/worksheets/sheet1.xml", [&](QByteArray xml) {
        EXPECT_TRUE(xml.contains("<v>" + QByteArray::number(day1900) + "</v>"));
        return xml.replace("<v>" + QByteArray::number(day1900) + "</v>", "<v>" + QByteArray::number(day1904) + "</v>");
    }));
    ASSERT_TRUE(editXlsxPart(path, "xl/workbook.xml", [](QByteArray xml) {
        EXPECT_TRUE(xml.contains("<workbookPr "));
        return xml.replace("<workbookPr ", "<workbookPr date1904=\"1\" ");
    }));
    mnuGetsF8ExcelToNSETradeFile_Click(f.ctx(), nullptr, [&] { return path; });
    EXPECT_EQ(f.ui().texts(), (QStringList{"Select Excel (.xls) file of Gets F8", "converted"}));
    EXPECT_EQ(readBytes(f.root() + "/trade20261201.txt"), kExpectedLine);
}

TEST(TradeBookFiles, TextsInTheirCellsOrInTheSharedTableAreReadWithTheirRuns)
{
    // A book of inline strings was refused: 'Column "Trade No." not found in the first row'.
    // Each book has its "Trade No." header in runs, with a phonetic guide that is no part of its text.
    const QByteArray runs = "<r><rPr><b/></rPr><t>Trade</t></r><r><t xml:space=\"preserve\"> No.</t></r>"
                            "<rPh sb=\"0\" eb=\"5\"><t>TORE-DO</t></rPh>";
    struct Case {
        const char *name;
        XlsxTexts texts;
        const char *part; // where the header's text is kept
        std::function<QByteArray(QByteArray)> alsoEdit;
    };
    // Some writers give no cell or row its reference: each follows the one before.
    const auto withoutReferences = [](QByteArray xml) {
        return QString::fromUtf8(xml).remove(QRegularExpression(" r=\"[A-Z]*[0-9]+\"")).toUtf8();
    };
    const QList<Case> cases = {
        {"inline strings", XlsxTexts::Inline, "xl/worksheets/sheet1.xml", {}},
        {"shared strings", XlsxTexts::Shared, "xl/sharedStrings.xml", {}},
        {"inline strings, cells without references", XlsxTexts::Inline, "xl/worksheets/sheet1.xml", withoutReferences},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImportFixture f{QDateTime(QDate(2026, 12, 1), QTime(16, 0))};
        const QString path = f.file("Trades.xlsx");
        ASSERT_TRUE(writeXlsx(path, kHeaders, {bankNiftyTrade()}, c.texts));
        ASSERT_TRUE(editXlsxPart(path, c.part, [&](QByteArray xml) {
            EXPECT_TRUE(xml.contains("<t>Trade No.</t>"));
            xml.replace("<t>Trade No.</t>", runs);
            if (c.alsoEdit) {
                xml = c.alsoEdit(xml);
                EXPECT_FALSE(xml.contains(" r=\"A1\""));
            }
            return xml;
        }));
        mnuGetsF8ExcelToNSETradeFile_Click(f.ctx(), nullptr, [&] { return path; });
        EXPECT_EQ(f.ui().texts(), (QStringList{"Select Excel (.xls) file of Gets F8", "converted"}))
            << f.ui().texts().join(" | ").toStdString();
        EXPECT_EQ(readBytes(f.root() + "/trade20261201.txt"), kExpectedLine);
    }
}

namespace {

// The header row and the BANKNIFTY trade below it, as a terminal's book holds them.
void writeHeaderAndTrade(lxw_worksheet *ws)
{
    const Row trade = bankNiftyTrade();
    for (int c = 0; c < kHeaders.size(); ++c) {
        worksheet_write_string(ws, 0, lxw_col_t(c), kHeaders[c].toUtf8().constData(), nullptr);
        if (trade[c].typeId() == QMetaType::QString)
            worksheet_write_string(ws, 1, lxw_col_t(c), trade[c].toString().toUtf8().constData(), nullptr);
        else if (trade[c].typeId() == QMetaType::QDate)
            worksheet_write_string(ws, 1, lxw_col_t(c), "27JUN2019", nullptr);
        else
            worksheet_write_number(ws, 1, lxw_col_t(c), trade[c].toDouble(), nullptr);
    }
}

} // namespace

TEST(TradeBookFiles, TheSheetTheBookOpensOnIsConverted)
{
    ImportFixture f{QDateTime(QDate(2026, 12, 1), QTime(16, 0))};
    const QString path = f.file("Trades.xlsx");
    {
        lxw_workbook *wb = workbook_new(path.toLocal8Bit().constData());
        ASSERT_TRUE(wb);
        lxw_worksheet *notes = workbook_add_worksheet(wb, "Notes");
        worksheet_write_string(notes, 0, 0, "Trade No.", nullptr);
        lxw_worksheet *ws = workbook_add_worksheet(wb, "Trades");
        writeHeaderAndTrade(ws);
        worksheet_activate(ws);
        ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
    }
    mnuGetsF8ExcelToNSETradeFile_Click(f.ctx(), nullptr, [&] { return path; });
    EXPECT_EQ(readBytes(f.root() + "/trade20261201.txt"), kExpectedLine) << f.ui().texts().join(" | ").toStdString();
}

// An .xls saved with its second tab active converts that tab, as an .xlsx does.
TEST(TradeBookFiles, AnXlsConvertsTheSheetItOpensOn)
{
    ImportFixture f{QDateTime(QDate(2026, 12, 1), QTime(16, 0))};
    const QString path = f.file("Trades.xls");
    Row other = bankNiftyTrade();
    other[0] = "999";
    ASSERT_TRUE(writeXlsOpeningOnSecondSheet(path, kHeaders, {bankNiftyTrade()}, {other}))
        << "python3-xlwt cannot be run";
    mnuGetsF8ExcelToNSETradeFile_Click(f.ctx(), nullptr, [&] { return path; });
    EXPECT_EQ(f.ui().texts(), (QStringList{"Select Excel (.xls) file of Gets F8", "converted"}));
    EXPECT_EQ(readBytes(f.root() + "/trade20261201.txt"), kExpectedLine);
}

// A book of Excel 4 or older keeps its error values where FreeXL reads a number: it is refused
// with a word, not read with "#VALUE!" as 0.
TEST(TradeBookFiles, AnExcel4BookIsRefusedWithAWord)
{
    ImportFixture f{QDateTime(QDate(2026, 12, 1), QTime(16, 0))};
    auto record = [](quint16 type, const QByteArray &data) {
        QByteArray r(4, '\0');
        qToLittleEndian(type, r.data());
        qToLittleEndian(quint16(data.size()), r.data() + 2);
        return r + data;
    };
    auto u16 = [](quint16 v) {
        QByteArray b(2, '\0');
        qToLittleEndian(v, b.data());
        return b;
    };
    // A bare BIFF4 worksheet: its beginning, its size, the header "Trade No." cell is left out;
    // one number and a #VALUE! cell.
    double number = 25;
    QByteArray value(8, '\0');
    memcpy(value.data(), &number, 8);
    const QByteArray biff4 = record(0x0409, u16(0) + u16(0x0010) + u16(0))
                             + record(0x0200, u16(0) + u16(2) + u16(0) + u16(2) + u16(0))
                             + record(0x0203, u16(0) + u16(0) + u16(0) + value)
                             + record(0x0205, u16(1) + u16(0) + u16(0) + QByteArray("\x0f\x01", 2))
                             + record(0x000A, {});
    const QString path = f.file("Old.xls");
    writeBytes(path, biff4);
    WorkbookSheet sheet;
    QString error;
    EXPECT_FALSE(ReadWorkbookSheet(path, &sheet, &error));
    EXPECT_EQ(error, "A workbook of Excel 4 or older is not read: save it as an .xls of Excel 97-2003 or as an "
                     ".xlsx (Old.xls)");
    mnuGetsF8ExcelToNSETradeFile_Click(f.ctx(), nullptr, [&] { return path; });
    EXPECT_EQ(f.ui().texts(), (QStringList{"Select Excel (.xls) file of Gets F8", error}));
    EXPECT_FALSE(QFile::exists(f.root() + "/trade20261201.txt"));
}

namespace {

// The memory this process holds now, in bytes.
qint64 residentBytes()
{
    QFile f("/proc/self/statm");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> pages = f.readAll().split(' ');
    return pages.size() > 1 ? pages[1].toLongLong() * sysconf(_SC_PAGESIZE) : -1;
}

} // namespace

TEST(TradeBookFiles, ACellFarToTheRightCostsOneCellAndARowWithoutATradeIsNoLine)
{
    // One cell in the last column on each of 3,000 rows below the trade: every row used to be
    // widened up to that column (a 22.8 KB book grew to gigabytes) and each became a trade line.
    ImportFixture f{QDateTime(QDate(2026, 12, 1), QTime(16, 0))};
    const QString path = f.file("Wide.xlsx");
    {
        lxw_workbook *wb = workbook_new(path.toLocal8Bit().constData());
        ASSERT_TRUE(wb);
        lxw_worksheet *ws = workbook_add_worksheet(wb, "Trades");
        writeHeaderAndTrade(ws);
        for (int r = 2; r < 3002; ++r)
            worksheet_write_string(ws, lxw_row_t(r), 16383, "x", nullptr);
        ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
    }
    const qint64 before = residentBytes();
    WorkbookSheet sheet;
    QString error;
    ASSERT_TRUE(ReadWorkbookSheet(path, &sheet, &error)) << error.toStdString();
    EXPECT_LT(residentBytes() - before, qint64(100) << 20);
    EXPECT_EQ(sheet.columns, 16384);

    mnuGetsF8ExcelToNSETradeFile_Click(f.ctx(), nullptr, [&] { return path; });
    EXPECT_EQ(readBytes(f.root() + "/trade20261201.txt"), kExpectedLine);
}

namespace {

// Sets the size that a zip archive's directory and local header give for the entry `name` once
// uncompressed; the entry's data stays as it is.
bool claimUncompressedSize(QByteArray &zip, const QByteArray &name, quint32 size)
{
    auto put = [&](qsizetype at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            zip[at + i] = char((v >> (8 * i)) & 0xff);
    };
    auto get = [&](qsizetype at, int bytes) {
        quint32 v = 0;
        for (int i = bytes - 1; i >= 0; --i)
            v = (v << 8) | quint8(zip[at + i]);
        return v;
    };
    bool found = false;
    for (qsizetype at = zip.indexOf("PK\x01\x02"); at >= 0; at = zip.indexOf("PK\x01\x02", at + 4)) {
        const quint32 length = get(at + 28, 2);
        if (zip.mid(at + 46, length) != name)
            continue;
        put(at + 24, size);
        put(get(at + 42, 4) + 22, size);
        found = true;
    }
    return found;
}

} // namespace

TEST(TradeBookFiles, ABookThatMakesTheLibraryAskForGigabytesIsRefusedAndTheProgramStaysSmall)
{
    // A small book whose sheet claims 4 GB once unpacked: the spreadsheet library set that much
    // aside before it found the data short. The reader child runs out of its share instead.
    ImportFixture f{QDateTime(QDate(2026, 12, 1), QTime(16, 0))};
    const QString path = f.file("Trades.xlsx");
    ASSERT_TRUE(writeXlsx(path, kHeaders, {bankNiftyTrade()}));
    QByteArray bytes = readBytes(path);
    ASSERT_TRUE(claimUncompressedSize(bytes, "xl/worksheets/sheet1.xml", 0xFFFFFF00u));
    writeBytes(path, bytes);
    ASSERT_LT(bytes.size(), 10 * 1024);

    const qint64 before = residentBytes();
    QString outFile, error;
    EXPECT_FALSE(ExcelToNSETradeFile(f.ctx(), path, &outFile, &error));
#ifdef __SANITIZE_ADDRESS__
    // The address sanitizer cannot start under a limit of address space: its own allocator's
    // limit stops the child instead, which ends it rather than letting the library see no memory.
    EXPECT_TRUE(error.endsWith("(Trades.xlsx)")) << error.toStdString();
#else
    EXPECT_EQ(error, "The workbook asks for more memory than a trade book may take (Trades.xlsx)");
#endif
    EXPECT_LT(residentBytes() - before, qint64(100) << 20);
    EXPECT_FALSE(QFile::exists(f.root() + "/trade20261201.txt"));
}

namespace {

// A dealer's day of trades as GETS saves it: trade numbers from 1, options and futures of two
// symbols, a date cell for the expiry, texts in the shared table.
bool writeTradeDay(const QString &path, int trades)
{
    lxw_workbook *wb = workbook_new(path.toLocal8Bit().constData());
    if (!wb)
        return false;
    lxw_worksheet *ws = workbook_add_worksheet(wb, "Trades");
    lxw_format *date = workbook_add_format(wb);
    format_set_num_format(date, "dd/mm/yyyy");
    for (int c = 0; c < kHeaders.size(); ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c), kHeaders[c].toUtf8().constData(), nullptr);
    lxw_datetime expiry = {2026, 12, 29, 0, 0, 0};
    for (int i = 1; i <= trades; ++i) {
        const lxw_row_t r = lxw_row_t(i);
        const bool option = i % 3 != 0;
        worksheet_write_number(ws, r, 0, i, nullptr);
        worksheet_write_string(ws, r, 1, i % 2 ? "BANKNIFTY" : "RELIANCE", nullptr);
        worksheet_write_datetime(ws, r, 2, &expiry, date);
        worksheet_write_number(ws, r, 3, option ? 30000 + 100 * (i % 40) : 0, nullptr);
        worksheet_write_string(ws, r, 4, option ? (i % 2 ? "CE" : "PE") : "XX", nullptr);
        worksheet_write_string(ws, r, 5, i % 4 < 2 ? "Buy" : "Sell", nullptr);
        worksheet_write_number(ws, r, 6, 25 * (1 + i % 8), nullptr);
        worksheet_write_number(ws, r, 7, 150.5 + i % 100, nullptr);
        worksheet_write_string(ws, r, 8, i % 5 ? "Cli" : "Pro", nullptr);
        worksheet_write_string(ws, r, 9, ("C" + std::to_string(i % 50)).c_str(), nullptr);
        worksheet_write_number(ws, r, 10, 900000000 + i, nullptr);
        worksheet_write_string(ws, r, 11, "09:15:02 Hrs", nullptr);
        worksheet_write_string(ws, r, 12, "G1", nullptr);
    }
    return workbook_close(wb) == LXW_NO_ERROR;
}

} // namespace

TEST(TradeBookFiles, ADealersDayOf250000TradesConvertsWithTheWindowKeepingItsTurns)
{
    // A million cells used to be the limit: an 80,000-trade book was refused.
    ImportFixture f{QDateTime(QDate(2026, 12, 1), QTime(16, 0))};
    const QString path = f.file("Trades.xlsx");
#ifdef __SANITIZE_ADDRESS__
    // The sanitized reader is several times slower than the processor time a day's book may take;
    // 80,000 trades still lie past the old limit.
    const int trades = 80000;
#else
    const int trades = 250000;
#endif
    ASSERT_TRUE(writeTradeDay(path, trades));
    int turns = 0;
    f.ui().onYield = [&] { ++turns; };
    mnuGetsF8ExcelToNSETradeFile_Click(f.ctx(), nullptr, [&] { return path; });
    f.ui().onYield = {};
    EXPECT_EQ(f.ui().texts(), (QStringList{"Select Excel (.xls) file of Gets F8", "converted"}))
        << f.ui().texts().join(" | ").toStdString();
    EXPECT_GT(turns, 10);
    const QByteArray out = readBytes(f.root() + "/trade20261201.txt");
    EXPECT_EQ(out.count("\r\n"), trades);
    const QList<QByteArray> first = out.left(out.indexOf("\r\n")).split(',');
    ASSERT_EQ(first.size(), 26);
    EXPECT_EQ(first[0], "1       ");
    EXPECT_EQ(first[2], "OPTIDX");
    EXPECT_EQ(first[4], "29DEC2026");
    EXPECT_EQ(first[23], "900000001");
    const QByteArray lastLine = out.mid(out.lastIndexOf("\r\n", out.size() - 3) + 2);
    EXPECT_TRUE(lastLine.startsWith(QByteArray::number(trades).leftJustified(8) + ",11,OPTSTK,RELIANCE  ,29DEC2026,"))
        << lastLine.toStdString();
    EXPECT_TRUE(lastLine.contains("," + QByteArray::number(900000000 + trades) + ",")) << lastLine.toStdString();
}

TEST(TradeBookFiles, ABookPastTheReadersMemoryIsRefusedWithItsSize)
{
    // Each cell holds the same long text: small on disk, but every cell is a text of its own once
    // read, and the reader's memory would not hold them all.
    ImportFixture f{QDateTime(QDate(2026, 12, 1), QTime(16, 0))};
    const QString path = f.file("Big.xlsx");
    {
        lxw_workbook *wb = workbook_new(path.toLocal8Bit().constData());
        ASSERT_TRUE(wb);
        lxw_worksheet *ws = workbook_add_worksheet(wb, "Trades");
        for (int c = 0; c < kHeaders.size(); ++c)
            worksheet_write_string(ws, 0, lxw_col_t(c), kHeaders[c].toUtf8().constData(), nullptr);
        const std::string text(30000, 'x');
        for (int r = 1; r <= 1200; ++r)
            for (int c = 0; c < 13; ++c)
                worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), text.c_str(), nullptr);
        ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
    }
    mnuGetsF8ExcelToNSETradeFile_Click(f.ctx(), nullptr, [&] { return path; });
    const QStringList texts = f.ui().texts();
    ASSERT_EQ(texts.size(), 2);
    // Refused with its size: the cells read by then, each a 30,000-character text.
    const QRegularExpression message("^The workbook is too large to convert: (\\d+) cells read of its 0.0 MB took the "
                                     "768 MB a trade book may take \\(Big.xlsx\\)$");
    const QRegularExpressionMatch m = message.match(texts[1]);
    ASSERT_TRUE(m.hasMatch()) << texts[1].toStdString();
    EXPECT_NEAR(m.captured(1).toDouble(), 768.0 * 1024 * 1024 / (128 + 32 + 60000), 20);
    EXPECT_FALSE(QFile::exists(f.root() + "/trade20261201.txt"));
}

TEST(TradeBookFiles, ACellLongerThanAWorkbookCellHoldsRefusesTheBook)
{
    // A workbook cell holds 32,767 characters; a formula's stored result may claim more, and one
    // cell of any length was handed to the program whole.
    struct Case {
        int length;
        bool converts;
    };
    // An .xls keeps a text result in records of 8224 bytes: it runs on in CONTINUE records.
    for (const auto &[c, suffix] : {std::pair{Case{32767, true}, "xlsx"}, std::pair{Case{32768, false}, "xlsx"},
                                    std::pair{Case{32767, true}, "xls"}, std::pair{Case{32768, false}, "xls"}}) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.length).arg(suffix).toStdString());
        ImportFixture f{QDateTime(QDate(2026, 12, 1), QTime(16, 0))};
        const QString path = f.file(QStringLiteral("Trades.") + suffix);
        if (QLatin1String(suffix) == "xls") {
            Row trade = bankNiftyTrade();
            trade[9] = QVariantMap{{"formula", "REPT(\"C\",100000)"}, {"result", QString(c.length, u'C')}};
            ASSERT_TRUE(writeXls(path, kHeaders, {trade}));
        } else {
            lxw_workbook *wb = workbook_new(path.toLocal8Bit().constData());
            ASSERT_TRUE(wb);
            lxw_worksheet *ws = workbook_add_worksheet(wb, "Trades");
            const Row trade = bankNiftyTrade();
            for (int col = 0; col < kHeaders.size(); ++col) {
                worksheet_write_string(ws, 0, lxw_col_t(col), kHeaders[col].toUtf8().constData(), nullptr);
                if (trade[col].typeId() == QMetaType::QString)
                    worksheet_write_string(ws, 1, lxw_col_t(col), trade[col].toString().toUtf8().constData(), nullptr);
                else if (trade[col].typeId() != QMetaType::QDate)
                    worksheet_write_number(ws, 1, lxw_col_t(col), trade[col].toDouble(), nullptr);
            }
            worksheet_write_string(ws, 1, 2, "27JUN2019", nullptr);
            worksheet_write_formula_str(ws, 1, 9, "=REPT(\"C\",100000)", nullptr,
                                        std::string(size_t(c.length), 'C').c_str());
            ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
        }
        QString outFile, error;
        EXPECT_EQ(ExcelToNSETradeFile(f.ctx(), path, &outFile, &error), c.converts) << error.toStdString();
        if (c.converts) {
            const QList<QByteArray> fields = readBytes(outFile).split(',');
            ASSERT_EQ(fields.size(), 26);
            EXPECT_EQ(fields[17], "CCCCCCCCCC");
        } else {
            EXPECT_EQ(error, QStringLiteral("The workbook holds a cell of more than 32767 characters, more than a "
                                            "workbook cell can (Trades.%1)")
                                 .arg(suffix))
                << error.toStdString();
            EXPECT_FALSE(QFile::exists(f.root() + "/trade20261201.txt"));
        }
    }
}

TEST(TradeBookFiles, PadFixedFillsAndCuts)
{
    EXPECT_EQ(PadFixed("123", 8), "123     ");
    EXPECT_EQ(PadFixed("ABCDEFGHIJKL", 10), "ABCDEFGHIJ");
    EXPECT_EQ(PadFixed("", 3, u'*'), "***");
}

} // namespace
