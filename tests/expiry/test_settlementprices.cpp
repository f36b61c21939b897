/*
 * Checks how SettlementPrices takes a contract's settlement price from a bhav CSV or, for currency
 * contracts, from dBase tables. GetSettlementPrice shows a message for a contract it cannot find,
 * while find answers with no value and leaves that unsaid. Helpers build classic and 34-field CSV
 * lines and write small dBase III files byte by byte. Messages are checked through
 * root.ui().shown, and file reads through filesRead().
 */
#include "expiry/settlementprices.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace kav;
using kav::test::TempRoot;

namespace {

// A classic line: instrument, symbol, expiry, strike, option type, price in field 9.
QString classic(const QString &instrument, const QString &symbol, const QString &expiry, const QString &strike,
                const QString &type, const QString &price)
{
    // Zeros fill fields 5–8 and 10–13, and a marker closes the line, giving 15 fields, more than
    // the header's 10.
    return QStringList{instrument, symbol, expiry, strike, type, "0", "0", "0", "0", price, "0", "0", "0", "0", "x"}
        .join(',');
}

// A 34-field line: symbol in field 7, expiry 9, strike 11, option type 12, price 17.
QString wide(const QString &symbol, const QString &expiry, const QString &strike, const QString &type,
             const QString &price)
{
    // Every unset field is "0", so each line from this helper has exactly 34 fields.
    QStringList f(34, "0");
    f[7] = symbol;
    f[9] = expiry;
    f[11] = strike;
    f[12] = type;
    f[17] = price;
    return f.join(',');
}

// A dBase III table with CONTRACT_D (C 40) and SETTLEMENT (N 12.4).
void writeDbf(const QString &path, const QList<std::pair<QString, QString>> &rows)
{
    // A record is one deletion-flag byte followed by the two fields: 1 + 40 + 12 = 53 bytes.
    const int recordLength = 1 + 40 + 12;
    QByteArray h(32, '\0');
    h[0] = 0x03;
    h[1] = 126, h[2] = 12, h[3] = 26;
    const quint32 n = quint32(rows.size());
    for (int i = 0; i < 4; ++i)
        h[4 + i] = char((n >> (8 * i)) & 0xFF);
    // The header length is the 32-byte file header, one 32-byte descriptor per field and the 0x0D
    // terminator: 97.
    const int headerLength = 32 + 2 * 32 + 1;
    h[8] = char(headerLength & 0xFF), h[9] = char(headerLength >> 8);
    h[10] = char(recordLength & 0xFF), h[11] = char(recordLength >> 8);
    // Builds a 32-byte field descriptor with the name NUL-padded from byte 0, the type at 11, the
    // length at 16 and the decimal count at 17.
    auto field = [](const char *name, char type, int length, int decimals) {
        QByteArray d(32, '\0');
        for (int i = 0; name[i]; ++i)
            d[i] = name[i];
        d[11] = type;
        d[16] = char(length);
        d[17] = char(decimals);
        return d;
    };
    QByteArray out = h + field("CONTRACT_D", 'C', 40, 0) + field("SETTLEMENT", 'N', 12, 4) + '\x0D';
    for (const auto &[key, price] : rows)
        out += ' ' + key.toLatin1().leftJustified(40, ' ') + price.toLatin1().rightJustified(12, ' ');
    out += '\x1A';
    kav::test::writeBytes(path, out);
}

class SettlementPricesTest : public ::testing::Test {
protected:
    // Writes the lines, each ended by CR LF, under one fixed bhav name in the temporary root, so a
    // second call overwrites the same file.
    QString bhav(const QStringList &lines)
    {
        const QString path = root.file("fo31DEC2026bhav.csv");
        kav::test::writeBytes(path, ("INSTRUMENT,SYMBOL,EXPIRY_DT,STRIKE_PR,OPTION_TYP,OPEN,HIGH,LOW,CLOSE,SETTLE_PR\r\n"
                                     + lines.join("\r\n") + "\r\n")
                                        .toLatin1());
        return path;
    }

    TempRoot root;
    SettlementPrices prices{root.ui()};
};

TEST_F(SettlementPricesTest, TheFirstMatchingLineOfTheClassicLayoutGivesThePrice)
{
    const QString path = bhav({
        classic("OPTIDX", "NIFTY", "31-Dec-2026", "5000.00", "PA", "40"), // a put: the first letter differs
        classic("OPTSTK", "NIFTY", "31-Dec-2026", "5000.00", "CA", "42.5"),
        classic("OPTIDX", "NIFTY", "31-Dec-2026", "5000", "CE", "43"),
        classic("OPTIDX", "NIFTY", "31-DEC-2026", "5000", "XX", "1"),
        classic("FUTIDX", "NIFTY", "28-Jan-2027", "0", "XX", "99"),
        classic("FUTIDX", "NIFTY", "31-Dec-2026", "", "XX", "106.5"),
        classic("FUTIDX", "NIFTY", "31-Dec-2026", "0", "XX", "107"),
        classic("FUTSTK", "TCS", "31-Dec-2026", "-5", "CE", "3210"),
    });
    // A query for OPTIDX NIFTY 5000 CE takes 42.5 from the earlier OPTSTK line written 5000.00
    // with type CA, not 43 from the exact line below it. Future queries with strike -1, abc or 0,
    // or with type CE, all take 106.5 from the empty-strike line ahead of 107. The date 31/12/2026
    // matches 31-Dec-2026.
    struct Case {
        const char *instrument, *symbol, *expiry, *strike, *cp;
        double price;
    } cases[] = {
        {"OPTIDX", "NIFTY", "31-Dec-2026", "5000", "CE", 42.5}, // "CE" matches "CA"
        {"OPTSTK", "NIFTY", "31-Dec-2026", "5000", "CA", 42.5},
        {"OPTIDX", "NIFTY", "31-Dec-2026", "5000", "PE", 40},
        {"FUTIDX", "NIFTY", "31-Dec-2026", "-1", "XX", 106.5}, // strike -1: a future
        {"FUTIDX", "NIFTY", "31-Dec-2026", "abc", "CE", 106.5},
        {"FUTIDX", "NIFTY", "31/12/2026", "0", "XX", 106.5},
        {"FUTIDX", "NIFTY", "28-Jan-2027", "0", "XX", 99},
        {"FUTSTK", "TCS", "31-Dec-2026", "0", "XX", 3210}, // a negative strike field counts as 0
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(prices.GetSettlementPrice(path, c.instrument, c.symbol, c.expiry, c.strike, c.cp), c.price)
            << c.instrument << ' ' << c.symbol << ' ' << c.expiry << ' ' << c.strike << ' ' << c.cp;
    EXPECT_TRUE(root.ui().shown.isEmpty());
    // Eight lookups on one path read the file only once.
    EXPECT_EQ(prices.filesRead(), 1);
}

TEST_F(SettlementPricesTest, AContractNotInTheFileIsToldOnceAndAnswersZero)
{
    const QString path = bhav({classic("FUTIDX", "NIFTY", "31-Dec-2026", "0", "XX", "106.5")});

    // Lowercase nifty does not match NIFTY.
    EXPECT_EQ(prices.GetSettlementPrice(path, "FUTIDX", "nifty", "31-Dec-2026", "0", "XX"), 0);

    ASSERT_EQ(root.ui().shown.size(), 1);
    // The message joins the five inputs with spaces.
    EXPECT_EQ(root.ui().shown[0].text, "FUTIDX nifty 31-Dec-2026 0 XX");
    EXPECT_EQ(root.ui().shown[0].title, "[NOT FOUND!]");
    // The quiet lookup of the square-off tells nothing.
    EXPECT_FALSE(prices.find(path, "FUTIDX", "nifty", "31-Dec-2026", "0", "XX"));
    EXPECT_EQ(root.ui().shown.size(), 1);
}

TEST_F(SettlementPricesTest, AnExpiryThatIsNoDateReadsNoFile)
{
    const QString path = bhav({classic("FUTIDX", "NIFTY", "31-Dec-2026", "0", "XX", "106.5")});
    // An expiry that is no date answers 0 before any file is opened.
    EXPECT_EQ(prices.GetSettlementPrice(path, "FUTIDX", "NIFTY", "abc", "0", "XX"), 0);
    EXPECT_TRUE(root.ui().shown.isEmpty());
    EXPECT_EQ(prices.filesRead(), 0);
}

TEST_F(SettlementPricesTest, UnreadableFilesAndPricesAnswerZeroQuietly)
{
    EXPECT_EQ(prices.GetSettlementPrice(root.file("none.csv"), "FUTIDX", "NIFTY", "31-Dec-2026", "0", "XX"), 0);
    const QString path = bhav({classic("FUTIDX", "NIFTY", "31-Dec-2026", "0", "XX", "n/a")});
    // The n/a price is read by a second instance; both the missing file and the unparseable price
    // answer 0 with no message.
    SettlementPrices fresh(root.ui());
    EXPECT_EQ(fresh.GetSettlementPrice(path, "FUTIDX", "NIFTY", "31-Dec-2026", "0", "XX"), 0);
    EXPECT_FALSE(fresh.find(path, "FUTIDX", "NIFTY", "31-Dec-2026", "0", "XX"));
    EXPECT_TRUE(root.ui().shown.isEmpty());
}

// Lines end at CR LF, LF or a lone CR; a line with fewer fields than the header, or the last one
// when the file ends inside it, gives no price and is told once, however many lookups follow.
TEST_F(SettlementPricesTest, LinesCutShortGiveNoPriceAndAreToldOnce)
{
    const QString path = root.file("fo31DEC2026bhav.csv");
    const QByteArray header = "INSTRUMENT,SYMBOL,EXPIRY_DT,STRIKE_PR,OPTION_TYP,OPEN,HIGH,LOW,CLOSE,SETTLE_PR\r";
    kav::test::writeBytes(path, header + classic("FUTIDX", "NIFTY", "31-Dec-2026", "0", "XX", "24150.35").toLatin1()
                                    + "\rFUTIDX,BANKNIFTY,31-Dec-2026,0,XX,1\r"
                                    + classic("FUTSTK", "TCS", "31-Dec-2026", "0", "XX", "4100").toLatin1() + "\n"
                                    + classic("OPTIDX", "BANKNIFTY", "31-Dec-2026", "51000", "CE", "512").toLatin1());
    EXPECT_DOUBLE_EQ(*prices.find(path, "FUTIDX", "NIFTY", "31-Dec-2026", "0", "XX"), 24150.35);
    EXPECT_DOUBLE_EQ(*prices.find(path, "FUTSTK", "TCS", "31-Dec-2026", "0", "XX"), 4100);
    EXPECT_FALSE(prices.find(path, "FUTIDX", "BANKNIFTY", "31-Dec-2026", "0", "XX"));
    EXPECT_FALSE(prices.find(path, "OPTIDX", "BANKNIFTY", "31-Dec-2026", "51000", "CE"));
    EXPECT_EQ(root.ui().texts(), QStringList({"Lines of " + path + " passed over, no settlement price taken from "
                                                                   "them:\rline 3: 6 fields where the header has 10\r"
                                                                   "line 5: no line end, the file ends inside it"}));
}

TEST_F(SettlementPricesTest, TheFirst34FieldLineSwitchesTheLayoutForTheRestOfTheFile)
{
    const QString path = bhav({
        classic("FUTIDX", "NIFTY", "31-Dec-2026", "0", "XX", "100"),
        wide("BANKNIFTY", "2026-12-31", "0", "", "200"),
        // Classic-looking lines after the switch are read in the wide layout: symbol field 7.
        classic("FUTSTK", "TCS", "31-Dec-2026", "0", "XX", "300"),
        wide("NIFTY", "31-Dec-2026", "5000", "CE", "42"),
    });
    EXPECT_DOUBLE_EQ(prices.GetSettlementPrice(path, "FUTIDX", "NIFTY", "31-Dec-2026", "0", "XX"), 100);
    EXPECT_DOUBLE_EQ(prices.GetSettlementPrice(path, "FUTIDX", "BANKNIFTY", "31-Dec-2026", "0", "XX"), 200);
    EXPECT_DOUBLE_EQ(prices.GetSettlementPrice(path, "OPTIDX", "NIFTY", "31-Dec-2026", "5000", "CE"), 42);
    EXPECT_EQ(prices.GetSettlementPrice(path, "FUTSTK", "TCS", "31-Dec-2026", "0", "XX"), 0);
    EXPECT_EQ(root.ui().shown.size(), 1);
}

TEST_F(SettlementPricesTest, CurrencyContractsComeFromTheFuturesAndOptionsTables)
{
    const QString fo = root.file("fo_FO_261226.dbf");
    // Futures keys join the instrument, the symbol and the expiry written with no leading zero and
    // an upper-case month, so 05-Dec-2026 finds FUTCURUSDINR5-DEC-2026. Options come from the _OP_
    // table beside the _FO_ path and add the type and strike to the key.
    writeDbf(fo, {{"FUTCURUSDINR5-DEC-2026", "82.1000"}, {"FUTCURUSDINR26-DEC-2026", "83.2525"}});
    writeDbf(root.file("fo_OP_261226.dbf"),
             {{"OPTCURUSDINR26-DEC-2026PE82.25", "0.4100"}, {"OPTCURUSDINR26-DEC-2026CE83.5", "0.0725"}});

    EXPECT_DOUBLE_EQ(prices.GetSettlementPrice(fo, "FUTCUR", "USDINR", "26-Dec-2026", "0", "XX"), 83.2525);
    EXPECT_DOUBLE_EQ(prices.GetSettlementPrice(fo, "FUTCUR", "USDINR", "05-Dec-2026", "0", "XX"), 82.1);
    // PA finds the PE82.25 record.
    EXPECT_DOUBLE_EQ(prices.GetSettlementPrice(fo, "OPTCUR", "USDINR", "26-Dec-2026", "82.25", "PA"), 0.41);
    EXPECT_DOUBLE_EQ(prices.GetSettlementPrice(fo, "OPTCUR", "USDINR", "26-Dec-2026", "83.5", "CE"), 0.0725);
    EXPECT_TRUE(root.ui().shown.isEmpty());

    // The strike is part of the key exactly as written.
    EXPECT_EQ(prices.GetSettlementPrice(fo, "OPTCUR", "USDINR", "26-Dec-2026", "83.50", "CE"), 0);
    ASSERT_EQ(root.ui().shown.size(), 1);
    // The currency message leaves out the expiry.
    EXPECT_EQ(root.ui().shown[0].text, "OPTCUR USDINR 83.50 CE");
    EXPECT_EQ(root.ui().shown[0].title, "[NOT FOUND!]");
}

TEST_F(SettlementPricesTest, AMissingOptionsTableIsToldWithItsReason)
{
    const QString fo = root.file("fo_FO_261226.dbf");
    writeDbf(fo, {{"FUTCURUSDINR26-DEC-2026", "83.25"}});
    // With no fo_OP_ table beside the futures table, the lookup answers 0 and the message names
    // the missing file.
    EXPECT_EQ(prices.GetSettlementPrice(fo, "OPTCUR", "USDINR", "26-Dec-2026", "82.25", "PE"), 0);
    ASSERT_EQ(root.ui().shown.size(), 1);
    EXPECT_TRUE(root.ui().shown[0].text.contains("fo_OP_261226.dbf")) << root.ui().shown[0].text.toStdString();
    // The square-off's quiet lookups tell it once per file.
    EXPECT_FALSE(prices.find(fo, "OPTCUR", "USDINR", "26-Dec-2026", "82.25", "PE"));
    EXPECT_FALSE(prices.find(fo, "OPTCUR", "USDINR", "26-Dec-2026", "82.5", "PE"));
    // The two find calls add one message between them, not one each.
    EXPECT_EQ(root.ui().shown.size(), 2);
}

} // namespace
