// The cells of an .xls sheet FreeXL cannot tell, read from the workbook's own records: formula
// results, error values and booleans.
#include "import/workbookreader.h"
#include "import/xlsrecordcells.h"
#include "support/fixtures.h"
#include "support/workbooks.h"

#include <QTemporaryDir>
#include <QtEndian>

#include <bit>
#include <optional>

#include <gtest/gtest.h>

using namespace kav;

namespace {

QByteArray record(quint16 type, const QByteArray &data)
{
    QByteArray r(4, '\0');
    qToLittleEndian(type, r.data());
    qToLittleEndian(quint16(data.size()), r.data() + 2);
    return r + data;
}

QByteArray u16(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray u32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray cellData(quint16 row, quint16 col, const QByteArray &rest, quint16 style = 0)
{
    return u16(row) + u16(col) + u16(style) + rest;
}

constexpr quint16 kBiff8 = 0x0600;
constexpr quint16 kBiff5 = 0x0500;

QByteArray bof(quint16 kind, quint16 version = kBiff8) // 5 the workbook's globals, 0x10 a sheet, 0x20 a chart
{
    return record(0x0809, u16(version) + u16(kind) + QByteArray(12, '\0'));
}

const QByteArray kEof = record(0x000A, {});

QByteArray typedIn(quint16 row, quint16 col, quint8 value, bool error)
{
    QByteArray valueAndKind(2, '\0');
    valueAndKind[0] = char(value);
    valueAndKind[1] = char(error);
    return record(0x0205, cellData(row, col, valueAndKind));
}

QByteArray numberResult(double v)
{
    QByteArray b(8, '\0');
    qToLittleEndian(std::bit_cast<quint64>(v), b.data());
    return b;
}

// A result that is no number: 0 a text (in the STRING record after), 1 a boolean, 2 an error, 3
// an empty text.
QByteArray otherResult(quint8 kind, quint8 value = 0)
{
    QByteArray b(8, '\0');
    b[0] = char(kind);
    b[2] = char(value);
    b[6] = b[7] = '\xff';
    return b;
}

QByteArray formula(quint16 row, quint16 col, const QByteArray &result, quint16 style = 0)
{
    const QByteArray flagsAndTokens = QByteArray(6, '\0') + QByteArray("\x03\x00\x1e\x01\x00", 5);
    return record(0x0006, cellData(row, col, result + flagsAndTokens, style));
}

// A formula whose stored result is an error (its code), or the number 0 (no code).
QByteArray formula(quint16 row, quint16 col, std::optional<quint8> errorCode)
{
    return formula(row, col, errorCode ? otherResult(2, *errorCode) : numberResult(0));
}

QByteArray number(quint16 row, quint16 col, double v, quint16 style)
{
    return record(0x0203, cellData(row, col, numberResult(v), style));
}

// A BIFF8 text: its length, flags and characters, one byte each or two.
QByteArray text8(const QString &t, bool wide)
{
    QByteArray chars;
    for (const QChar c : t)
        chars += wide ? u16(c.unicode()) : QByteArray(1, char(c.unicode()));
    return u16(quint16(t.size())) + QByteArray(1, char(wide)) + chars;
}

QByteArray stringRecord(const QByteArray &data)
{
    return record(0x0207, data);
}

QByteArray style(quint16 format) // an XF record
{
    return record(0x00E0, u16(0) + u16(format) + QByteArray(16, '\0'));
}

QByteArray format(quint16 index, const QString &code)
{
    return record(0x041E, u16(index) + text8(code, false));
}

QByteArray boundSheet(quint32 offset)
{
    return record(0x0085, u32(offset) + QByteArray("\x00\x00\x06\x00Trades", 10));
}

// A workbook of one sheet, with the globals' records and the sheet's given.
QByteArray workbook(const QByteArray &globals, const QByteArray &sheet, quint16 version = kBiff8)
{
    const qsizetype at = bof(5, version).size() + globals.size() + boundSheet(0).size() + kEof.size();
    return bof(5, version) + globals + boundSheet(quint32(at)) + kEof + bof(0x10, version) + sheet + kEof;
}

// The cells a walk gives, one text each: "row,col kind value".
QStringList walked(const QByteArray &book, QString *error = nullptr)
{
    QStringList found;
    QString why;
    const bool ok = ReadXlsRecordCells(
        test::compoundFile(book),
        [&](const XlsRecordCell &c) {
            static const char *const kinds[] = {"error", "text", "number"};
            static const char *const shown[] = {"", " date", " date and time", " time"};
            QString value = c.kind == XlsRecordCell::Kind::Number ? QString::number(c.number, 'g', 17) : c.text;
            found << QStringLiteral("%1,%2 %3 %4%5%6")
                         .arg(c.row)
                         .arg(c.col)
                         .arg(QLatin1String(kinds[int(c.kind)]), value, QLatin1String(shown[int(c.shown)]),
                              QLatin1String(c.dates1904 ? " 1904" : ""));
        },
        &why);
    if (error)
        *error = ok ? QString() : why;
    else
        EXPECT_TRUE(ok) << why.toStdString();
    return found;
}

// A workbook of two sheets: only the first one's cells count, not those of the chart embedded in
// it.
QByteArray twoSheets()
{
    const QByteArray first = bof(0x10) + typedIn(2, 3, 0x2A, true) + typedIn(2, 4, 1, false)
                             + formula(5, 1, 0x0F) + formula(5, 2, std::nullopt) + bof(0x20)
                             + typedIn(7, 7, 0x07, true) + kEof + formula(9, 0, 0x17) + kEof;
    const QByteArray second = bof(0x10) + typedIn(0, 0, 0x2A, true) + kEof;
    const qsizetype globals = bof(5).size() + 2 * boundSheet(0).size() + kEof.size();
    return bof(5) + boundSheet(quint32(globals)) + boundSheet(quint32(globals + first.size())) + kEof + first
           + second;
}

TEST(XlsRecordCells, TheFirstSheetsErrorValuesBooleansAndFormulaResults)
{
    // A small workbook lies in the mini stream, a big one in the file's own sectors.
    const QByteArray small = twoSheets();
    const QByteArray big = small + QByteArray(5000, '\0');
    for (const QByteArray &book : {small, big}) {
        SCOPED_TRACE(book.size());
        EXPECT_EQ(walked(book).join(" | ").toStdString(),
                  "2,3 error #N/A | 2,4 text TRUE | 5,1 error #VALUE! | 5,2 number 0 | 9,0 error #REF!");
    }
}

TEST(XlsRecordCells, AFormulasCellIsItsStoredResult)
{
    // A text result follows its formula in a STRING record, after the records of a shared formula;
    // one longer than a record runs on in CONTINUE records, whose characters may take one byte or two.
    const QString longText = QString(8300, u'C') + QStringLiteral("\u20ac\u0100") + QString(10, u'D');
    const QByteArray longRecords = stringRecord(text8(longText, false).left(8224))
                                   + record(0x003C, QByteArray(1, '\0') + QByteArray(8300 + 3 - 8224, 'C'))
                                   + record(0x003C, QByteArray(1, '\1') + u16(0x20ac) + u16(0x0100))
                                   + record(0x003C, QByteArray(1, '\0') + QByteArray(10, 'D'));
    const QByteArray sheet =
        formula(1, 3, numberResult(30000)) + formula(1, 6, numberResult(150.5))
        + formula(1, 1, otherResult(0)) + record(0x04BC, QByteArray(10, '\0')) + stringRecord(text8("BANKNIFTY", false))
        + formula(1, 4, otherResult(0)) + stringRecord(text8(QStringLiteral("C\u00e9"), true))
        + formula(1, 9, otherResult(0)) + longRecords + formula(1, 5, otherResult(1, 1))
        + formula(1, 8, otherResult(1, 0)) + formula(1, 10, otherResult(3)) + formula(1, 11, otherResult(2, 0x07))
        + formula(1, 12, otherResult(0)) + stringRecord(text8("", false));
    const QStringList cells = walked(workbook({}, sheet));
    const QStringList expected = {
        "1,3 number 30000", "1,6 number 150.5", "1,1 text BANKNIFTY", QStringLiteral("1,4 text C\u00e9"),
        "1,9 text " + longText, "1,5 text TRUE", "1,8 text FALSE", "1,11 error #DIV/0!",
        // An empty text gives no cell, as in an .xlsx.
    };
    EXPECT_EQ(cells, expected);
}

TEST(XlsRecordCells, ANumberIsShownAsItsStylesFormatShowsIt)
{
    // Styles 0 to 8: General, the built-in date (14), time (20) and date and time (22), and the
    // workbook's own formats of a date, a time, a date and time, a number and a text with an "s".
    const QByteArray globals = format(164, "dd-mmm-yy") + format(165, "hh:mm:ss") + format(166, "dd/mm/yyyy hh:mm")
                               + format(167, "0.00") + format(168, "\"Rs\" 0") + style(0) + style(14) + style(20)
                               + style(22) + style(164) + style(165) + style(166) + style(167) + style(168);
    QByteArray sheet;
    for (quint16 s = 0; s <= 9; ++s) // 9: no such style
        sheet += formula(s, 0, numberResult(43643.5), s);
    const QStringList expected = {"0,0 number 43643.5",      "1,0 number 43643.5 date",
                                  "2,0 number 43643.5 time", "3,0 number 43643.5 date and time",
                                  "4,0 number 43643.5 date", "5,0 number 43643.5 time",
                                  "6,0 number 43643.5 date and time", "7,0 number 43643.5",
                                  "8,0 number 43643.5", "9,0 number 43643.5"};
    EXPECT_EQ(walked(workbook(globals, sheet)), expected);
    // A workbook that counts its days from 1904 says so.
    const QStringList in1904 = walked(workbook(record(0x0022, u16(1)) + globals, formula(0, 0, numberResult(2), 1)));
    EXPECT_EQ(in1904, QStringList{"0,0 number 2 date 1904"});
}

TEST(XlsRecordCells, AnExcel5BooksTextsAreInItsCodePage)
{
    const QByteArray globals = record(0x0042, u16(1252)) + record(0x041E, u16(164) + QByteArray("\x08" "dd/mm/yy", 9))
                               + style(164);
    const QByteArray sheet = formula(0, 0, otherResult(0)) + record(0x0207, u16(4) + QByteArray("Caf\xe9", 4))
                             + formula(0, 1, otherResult(0)) + record(0x0207, u16(3) + QByteArray("\x80", 1))
                             + record(0x003C, QByteArray("10", 2)) + formula(0, 2, numberResult(43643), 0);
    EXPECT_EQ(walked(workbook(globals, sheet, kBiff5)),
              (QStringList{QStringLiteral("0,0 text Caf\u00e9"), QStringLiteral("0,1 text \u20ac10"),
                           "0,2 number 43643 date"}));
}

TEST(XlsRecordCells, AFileThatIsNoWorkbookIsRefusedWithTheReason)
{
    const QByteArray good = test::compoundFile(twoSheets());
    QByteArray circle = good;
    qToLittleEndian(quint32(1), circle.data() + 512 + 4 * 1); // the directory's sector leads to itself
    QByteArray noWorkbook = good;
    noWorkbook[512 + 512 + 128] = 'X'; // the stream's name
    auto walk = [](const QByteArray &globals, const QByteArray &sheet, quint16 version = kBiff8) {
        return test::compoundFile(workbook(globals, sheet, version));
    };
    const std::pair<QByteArray, QString> cases[] = {
        {"not a compound file", "not a compound file"},
        {good.left(700), "the file is cut short"},
        {circle, "a chain of sectors is broken"},
        {noWorkbook, "the file holds no workbook"},
        {test::compoundFile(kEof + twoSheets()), "the workbook does not begin as one"},
        {walk({}, {}, 0x0400), "the workbook is of a version this reader does not know"},
        {walk(record(0x041E, u16(164) + u16(9) + QByteArray("\0dd/mm", 6)), {}), "a number format is cut short"},
        // A text result's STRING record must follow its formula, whole.
        {walk({}, formula(0, 0, otherResult(0)) + number(0, 1, 5, 0)), "a formula's text result is missing"},
        {walk({}, formula(0, 0, otherResult(0))), "a formula's text result is missing"},
        {walk({}, formula(0, 0, otherResult(0)) + stringRecord(text8("BANKNIFTY", false).left(8))),
         "a formula's text result is cut short"},
        {walk({}, formula(0, 0, otherResult(0)) + stringRecord(u16(3) + QByteArray("\x0c", 1) + "abc")),
         "a text runs past its record"},
        {walk(record(0x0042, u16(1252)),
              formula(0, 0, otherResult(0)) + record(0x0207, u16(2) + QByteArray("\x81\x81", 2)), kBiff5),
         "a text is not in the workbook's code page"},
    };
    for (const auto &[file, reason] : cases) {
        SCOPED_TRACE(reason.toStdString());
        bool anyCell = false;
        QString error;
        EXPECT_FALSE(ReadXlsRecordCells(file, [&](const XlsRecordCell &) { anyCell = true; }, &error));
        EXPECT_EQ(error.toStdString(), reason.toStdString());
        EXPECT_FALSE(anyCell);
    }
}

TEST(XlsRecordCells, AFormulasResultReadsAsATypedInValueOfItsStyle)
{
    // FreeXL reads the typed-in value in column 0, the walk the formula's result beside it: a date,
    // a date and time, a time of day and a number of one style come out alike, in either count of days.
    const QByteArray formats = format(164, "dd-mmm-yy") + format(165, "hh:mm:ss") + format(166, "dd/mm/yyyy hh:mm:ss")
                               + style(0) + style(14) + style(164) + style(165) + style(166) + style(22);
    const double values[] = {43643, 43643.38544, 0.38544, 43643.999, 2.5, 61, 62.75, 1};
    for (const bool in1904 : {false, true}) {
        SCOPED_TRACE(in1904 ? "1904" : "1900");
        QByteArray sheet = record(0x0200, u32(0) + u32(6 * std::size(values)) + u16(0) + u16(2) + u16(0));
        quint16 row = 0;
        for (quint16 s = 0; s < 6; ++s) {
            for (const double v : values) {
                sheet += number(row, 0, v, s) + formula(row, 1, numberResult(v), s);
                ++row;
            }
        }
        // A time a split second before midnight is the next day's midnight, to the second.
        const double lateEvening = 43643.9999999;
        sheet += formula(row, 1, numberResult(lateEvening), 4) + formula(row + 1, 1, numberResult(lateEvening), 3);
        QTemporaryDir dir;
        const QString path = dir.filePath("Styles.xls");
        const QByteArray dateMode = in1904 ? record(0x0022, u16(1)) : QByteArray();
        const QByteArray globals = record(0x0042, u16(1200)) + dateMode + formats;
        test::writeBytes(path, test::compoundFile(workbook(globals, sheet)));
        WorkbookSheet read;
        QString error;
        ASSERT_TRUE(ReadWorkbookSheet(path, &read, &error)) << error.toStdString();
        ASSERT_EQ(read.cellCount, 2 * row + 2);
        const QDate midnight = QDate(2019, 6, 28).addDays(in1904 ? 1462 : 0);
        EXPECT_EQ(read.cell(row, 1).date, QDateTime(midnight, QTime(0, 0), Qt::UTC));
        EXPECT_EQ(read.cell(row + 1, 1).text, "00:00:00");
        // FreeXL's own reading of the typed-in values tells the styles apart.
        const int n = int(std::size(values));
        EXPECT_EQ(read.cell(n, 0).date.date(), QDate(2019, 6, 27).addDays(in1904 ? 1462 : 0));
        EXPECT_EQ(read.cell(3 * n + 1, 0).text, "09:15:02");
        for (int r = 0; r < row; ++r) {
            const WorkbookCell &typed = read.cell(r, 0), &computed = read.cell(r, 1);
            SCOPED_TRACE(QStringLiteral("style %1, %2").arg(r / n).arg(values[r % n], 0, 'f', 5).toStdString());
            EXPECT_EQ(int(computed.kind), int(typed.kind));
            EXPECT_EQ(computed.text, typed.text);
            EXPECT_EQ(computed.number, typed.number);
            EXPECT_EQ(computed.date.date(), typed.date.date());
            EXPECT_EQ(computed.date.time(), typed.date.time());
        }
    }
}

} // namespace
