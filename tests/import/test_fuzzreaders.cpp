// A short fuzz run of the readers of outside files: good files with random damage (bytes
// flipped, cut, repeated, long numbers and line breaks thrown in) must be read or refused
// without a crash, and leave the database usable. The seed is fixed, so a failure repeats;
// `KAVIRON_FUZZ_ROUNDS` runs more rounds (the sanitizer build does).
#include "import/markers.h"
#include "import/positionfile.h"
#include "import/workbookreader.h"
#include "import/xlsrecordcells.h"
#include "shell/colorfontprofiles.h"
#include "store/contracts.h"
#include "store/settings.h"
#include "support/importfixture.h"
#include "support/workbooks.h"

#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

int rounds()
{
    const int n = qEnvironmentVariableIntValue("KAVIRON_FUZZ_ROUNDS");
    return n > 0 ? n : 40;
}

QByteArray fixture(const char *relative)
{
    QFile f(QStringLiteral(KAVIRON_TEST_DATA "/") + QLatin1String(relative));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << relative;
    return f.readAll();
}

// One to eight kinds of damage at random places.
QByteArray damaged(QByteArray bytes, QRandomGenerator &rng)
{
    static const QByteArray inserts[] = {"\r\n", "\n", ",", "|", "=", "\"", "\xEF\xBB\xBF", "99999999999999999999999",
                                         "1e308", "-0", "NaN", "\xff\xfe", "31FEB2026", "Trade No", QByteArray(1, '\0')};
    const int steps = 1 + int(rng.bounded(8));
    for (int i = 0; i < steps; ++i) {
        const qsizetype at = bytes.isEmpty() ? 0 : qsizetype(rng.bounded(quint32(bytes.size())));
        switch (rng.bounded(5)) {
        case 0:
            if (!bytes.isEmpty())
                bytes[at] = char(rng.bounded(256));
            break;
        case 1:
            bytes.truncate(at);
            break;
        case 2:
            bytes.insert(at, inserts[rng.bounded(quint32(std::size(inserts)))]);
            break;
        case 3:
            bytes.insert(at, bytes.mid(at, qsizetype(rng.bounded(200))));
            break;
        default:
            bytes.remove(at, qsizetype(rng.bounded(20)));
            break;
        }
    }
    return bytes;
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

TEST(FuzzReaders, DamagedTradeFilesAreBookedOrRefusedWhole)
{
    const QByteArray good = fixture("TradeFileNFO/basic/fo.txt");
    QRandomGenerator rng(20261214);
    ImportFixture f;
    f.setSetting("[AutoCreatePortfolio]", "1");
    for (int i = 0; i < rounds(); ++i) {
        const QString name = QStringLiteral("fo%1.txt").arg(i);
        write(f.tradeFile(name), damaged(good, rng));
        f.load(f.tradeFile(name));
        ASSERT_FALSE(f.ctx().longWriteOpen()) << "round " << i;
        // Every booked trade has its readable position.
        EXPECT_EQ(f.count("SELECT count(*) FROM TempSheets WHERE Traded IS NULL OR Units IS NULL"), 0) << i;
    }
}

TEST(FuzzReaders, DamagedSettingsColourAndMarkerFilesAreReadOrRefused)
{
    const QByteArray settings = fixture("settings/default-settings.txt");
    const QByteArray colours = "Kaviron|1.0.0|1|\r\nProfile|Font|BackColor|ForeColor|ColSpacing|RowSpacing\r\n"
                               "StrikeList|Arial,9,False,False,False,False,|0|16777215|65535|65280|16776960|255|2|3|"
                               "\r\n\r\n";
    QRandomGenerator rng(1214);
    TempRoot t;
    AppContext &ctx = t.open();
    const QString tradeFile = t.file(QStringLiteral("fo.txt"));
    const QByteArray marker = (tradeFile + QStringLiteral("=1481700000=77\r\n\r\n")).toLatin1();
    // A key the damage took out keeps its value from before: the defaults as a read leaves them.
    Settings before;
    SetDefaultSettings(before, ctx.paths);
    ASSERT_TRUE(WriteSettings(before, t.file(QStringLiteral("defaults.txt"))));
    ReadSettings(before, t.file(QStringLiteral("defaults.txt")), ctx.paths, &ctx.log, &ctx.ui);
    for (int i = 0; i < rounds(); ++i) {
        const QString s = t.file(QStringLiteral("settings%1.txt").arg(i));
        write(s, damaged(settings, rng));
        Settings values = before;
        ReadSettings(values, s, ctx.paths, &ctx.log, &ctx.ui);
        // Whatever was read writes back, and reads back as it was: the reader takes no value the
        // writer would refuse or write differently.
        QString error;
        const QString out = t.file(QStringLiteral("out.txt"));
        EXPECT_TRUE(WriteSettings(values, out, &error)) << error.toStdString();
        Settings again = values;
        ReadSettings(again, out, ctx.paths, &ctx.log, &ctx.ui);
        EXPECT_EQ(SettingsFileText(again).toStdString(), SettingsFileText(values).toStdString()) << "round " << i;
        EXPECT_EQ(again.strExpiryTimeNFO, values.strExpiryTimeNFO) << "round " << i;
        EXPECT_EQ(again.strExpiryTimeNCD, values.strExpiryTimeNCD) << "round " << i;

        const QString c = t.file(QStringLiteral("colours%1.txt").arg(i));
        write(c, damaged(colours, rng));
        ColorFontProfiles profiles;
        ReadSettingsColorFont(profiles, c, &ctx.log, &ctx.ui);
        const ColorFontProfile &p = profiles.StrikeList;
        const int spacing = p.ColSpacing.toInt();
        EXPECT_TRUE(spacing >= 0 && spacing <= 200) << p.ColSpacing.toStdString();

        const QString m = t.file(QStringLiteral("marker%1.txt").arg(i));
        write(m, damaged(marker, rng));
        LoadedFileMarker pair;
        GetvLastTimeLoadedFile(ctx, m, tradeFile, pair);
        SetvLastTimeLoadedFile(ctx, m, tradeFile, pair);
    }
}

TEST(FuzzReaders, DamagedContractFilesKeepTheOldTableOrLoad)
{
    const QByteArray good = fixture("contracts/load/contract.txt");
    QRandomGenerator rng(2026);
    TempRoot t;
    AppContext &ctx = t.open();
    for (int i = 0; i < rounds() / 4 + 1; ++i) {
        write(contractFilePath(ctx), damaged(good, rng));
        QString error;
        LoadContractFile(ctx, &error);
        ASSERT_FALSE(ctx.longWriteOpen()) << "round " << i;
        ASSERT_FALSE(ctx.prices.boolContractLoading);
    }
}

// FreeXL (a library outside this code, not built with the sanitizers) reads past a buffer of its
// own on some damaged .xls files; the address sanitizer stops there, so the sanitizer run damages
// only the .xlsx books.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kFreeXlUnderSanitizer = true;
#else
constexpr bool kFreeXlUnderSanitizer = false;
#endif

TEST(FuzzReaders, DamagedPositionFilesAndTradeBooksAreReadOrRefused)
{
    const QByteArray positions[][2] = {
        {"TECHEXCEL890.csv", "x,x,x,x,x,D1,x,NIFTY,x,29-Dec-2026,17500,CE,10,900,4,380\r\n"
                             "x,x,x,x,x,D1,x,INFY,x,,0,EQ,10,15000,0,0\r\n"},
        {"TECHEXCEL_CF.csv", "x,x,NIFTY,29-Dec-2026,x,0,XX,10,x,900,0,x,0,-5,0,-475,x,x\r\n"},
        {"pravix.csv", "x,D1,x,NSE_FO,x,NIFTY,20261229-CE-175,-75,x,150,x,x,x,x\r\n"},
        {"pravixV2.csv", "1,D1,NSE_FO,OPTIDX CE NIFTY 29DEC2026 17500,5,0,500,10,0,1000,4,0,400,0,0,0,100,0,0,0\r\n"
                         "1,D1,NSE_FO,FUTIDX NIFTY 29DEC2026,0,0,0,10,0,1000,4,0,400,0,0,0,100,0,0,0\r\n"},
        {"OdinAltF6.csv", "Exch,Symbol,Ser/Exp,Strike Price,Option Type,Net Qty,Net Val\r\n"
                          "NSE,NIFTY,29DEC2026,0,XX,0,2500\r\nNSE,NIFTY,29DEC2026,17500,CE,-10,300\r\nTotal\r\nEnd\r\n"},
    };
    QRandomGenerator rng(161);
    ImportFixture f;
    PositionFileLoad load(f.imp());
    load.txtDealer = QStringLiteral("D1");
    const QStringList headers = {"Trade No.", "Symbol/ScripID", "Ser/Exp/Group", "Strike", "Option Type", "B/S", "Qty",
                                 "Price", "Pro/Client", "Client", "Exch.Order No", "Time", "GreekClientId"};
    const QList<Row> trades = {{"1", "NIFTY", QDate(2026, 12, 29), 17500, "CE", "Buy", 50, 10.5, "Pro", "C1",
                                1100000012345678.0, "09:15:02 Hrs", "G"}};
    ASSERT_TRUE(writeXlsx(f.file("good.xlsx"), headers, trades));
    const bool xls = writeXls(f.file("good.xls"), headers, trades);
    QByteArray books[2] = {readBytes(f.file("good.xlsx")), xls ? readBytes(f.file("good.xls")) : QByteArray()};
    for (int i = 0; i < rounds(); ++i) {
        const auto &p = positions[i % std::size(positions)];
        load.txtFilePathPRN = f.file(QStringLiteral("pos%1.csv").arg(i));
        write(load.txtFilePathPRN, damaged(p[1], rng));
        load.chkOpen = i % 2;
        load.cmdLoad(QString::fromLatin1(p[0]));
        ASSERT_FALSE(f.ctx().longWriteOpen()) << "round " << i;
        EXPECT_EQ(f.count("SELECT count(*) FROM TempSheets WHERE Traded IS NULL OR Units IS NULL"), 0) << i;

        for (int b = 0; b < 2; ++b) {
            if (books[b].isEmpty() || (b == 1 && kFreeXlUnderSanitizer))
                continue;
            const QString book = f.file(QStringLiteral("book%1.%2").arg(i).arg(b ? "xls" : "xlsx"));
            write(book, damaged(books[b], rng));
            WorkbookSheet sheet;
            QString error;
            if (!ReadWorkbookSheet(book, &sheet, &error)) {
                EXPECT_FALSE(error.isEmpty()) << i;
            }
        }
    }
}

TEST(FuzzReaders, DamagedXlsRecordsAreWalkedForTheirCellsOrRefused)
{
    // The walk of an .xls's own records runs without FreeXL: the sanitizer run damages these too.
    // The book's stream is damaged inside a sound compound file as well, small (in the mini
    // stream) and big.
    ImportFixture f;
    // An error value typed in and left by a formula, and formulas' results: a date, a text, a number.
    const Row trade = {"1",
                       QVariantMap{{"error", 0x2A}},
                       QVariantMap{{"formula", "DATE(2026,12,29)"}, {"result", QDate(2026, 12, 29)}},
                       QVariantMap{{"formulaError", 0x0F}},
                       QVariantMap{{"formula", "\"C\"&\"E\""}, {"result", "CE"}},
                       QVariantMap{{"formula", "5*5"}, {"result", 25}}};
    if (!writeXls(f.file("cells.xls"), {"Trade No.", "Symbol/ScripID", "Ser/Exp/Group", "Strike", "Option Type", "Qty"},
                  {trade}))
        GTEST_SKIP() << "python3-xlwt cannot be run";
    const QByteArray book = readBytes(f.file("cells.xls"));
    // xlwt writes the workbook's stream first, right after the header.
    const QByteArray stream = book.mid(512, 4096);
    auto walk = [](const QByteArray &file, QStringList *cells, QString *error) {
        return ReadXlsRecordCells(
            file,
            [&](const XlsRecordCell &c) {
                const bool number = c.kind == XlsRecordCell::Kind::Number;
                *cells << QStringLiteral("%1,%2 %3%4")
                              .arg(c.row)
                              .arg(c.col)
                              .arg(number ? QString::number(c.number) : c.text,
                                   c.shown == XlsRecordCell::Shown::Date ? " date" : "");
            },
            error);
    };
    for (const QByteArray &sound : {book, compoundFile(stream.left(4000)), compoundFile(stream)}) {
        QStringList cells;
        QString error;
        ASSERT_TRUE(walk(sound, &cells, &error)) << error.toStdString();
        EXPECT_EQ(cells.join(" | "), "1,1 #N/A | 1,2 46385 date | 1,3 #VALUE! | 1,4 CE | 1,5 25");
    }
    QRandomGenerator rng(2605);
    for (int i = 0; i < 4 * rounds(); ++i) {
        const QByteArray damagedBooks[] = {damaged(book, rng), compoundFile(damaged(stream.left(4000), rng)),
                                           compoundFile(damaged(stream, rng))};
        for (const QByteArray &b : damagedBooks) {
            QStringList cells;
            QString error;
            if (!walk(b, &cells, &error)) {
                EXPECT_FALSE(error.isEmpty()) << i;
            }
        }
    }
}
