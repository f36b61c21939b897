// The error values of an .xls sheet, found in the workbook's own records.
#include "import/xlserrorcells.h"
#include "support/workbooks.h"

#include <QtEndian>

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

QByteArray cellData(quint16 row, quint16 col, const QByteArray &rest)
{
    QByteArray d(6, '\0'); // row, column, format
    qToLittleEndian(row, d.data());
    qToLittleEndian(col, d.data() + 2);
    return d + rest;
}

QByteArray bof(quint16 kind) // 5 the workbook's globals, 0x10 a sheet, 0x20 a chart
{
    QByteArray d(16, '\0');
    qToLittleEndian(quint16(0x0600), d.data());
    qToLittleEndian(kind, d.data() + 2);
    return record(0x0809, d);
}

const QByteArray kEof = record(0x000A, {});

QByteArray typedIn(quint16 row, quint16 col, quint8 value, bool error)
{
    QByteArray valueAndKind(2, '\0');
    valueAndKind[0] = char(value);
    valueAndKind[1] = char(error);
    return record(0x0205, cellData(row, col, valueAndKind));
}

// A formula whose stored result is an error (its code), or the number 0 (no code).
QByteArray formula(quint16 row, quint16 col, std::optional<quint8> errorCode)
{
    QByteArray result(8, '\0');
    if (errorCode) {
        result[0] = 2;
        result[2] = char(*errorCode);
        result[6] = result[7] = '\xff';
    }
    return record(0x0006, cellData(row, col, result + QByteArray(6, '\0') + QByteArray("\x03\x00\x1e\x01\x00", 5)));
}

// A workbook of two sheets: only the first one's error cells count, not those of the chart
// embedded in it.
QByteArray twoSheets()
{
    const QByteArray first = bof(0x10) + typedIn(2, 3, 0x2A, true) + typedIn(2, 4, 1, false)
                             + formula(5, 1, 0x0F) + formula(5, 2, std::nullopt) + bof(0x20)
                             + typedIn(7, 7, 0x07, true) + kEof + formula(9, 0, 0x17) + kEof;
    const QByteArray second = bof(0x10) + typedIn(0, 0, 0x2A, true) + kEof;
    auto boundSheet = [](quint32 offset) {
        QByteArray d(4, '\0');
        qToLittleEndian(offset, d.data());
        return record(0x0085, d + QByteArray("\x00\x00\x02\x00S1", 6));
    };
    const qsizetype globals = bof(5).size() + 2 * boundSheet(0).size() + kEof.size();
    return bof(5) + boundSheet(quint32(globals)) + boundSheet(quint32(globals + first.size())) + kEof + first
           + second;
}

TEST(XlsErrorCells, TheFirstSheetsErrorValuesTypedInOrLeftByAFormula)
{
    // A small workbook lies in the mini stream, a big one in the file's own sectors.
    const QByteArray small = twoSheets();
    const QByteArray big = small + QByteArray(5000, '\0');
    for (const QByteArray &workbook : {small, big}) {
        SCOPED_TRACE(workbook.size());
        std::vector<XlsErrorCell> cells;
        QString error;
        ASSERT_TRUE(ReadXlsErrorCells(test::compoundFile(workbook), &cells, &error)) << error.toStdString();
        QStringList found;
        for (const XlsErrorCell &c : cells)
            found << QStringLiteral("%1,%2 %3").arg(c.row).arg(c.col).arg(c.text);
        EXPECT_EQ(found.join(" | ").toStdString(), "2,3 #N/A | 5,1 #VALUE! | 9,0 #REF!");
    }
}

TEST(XlsErrorCells, AFileThatIsNoWorkbookIsRefusedWithTheReason)
{
    const QByteArray good = test::compoundFile(twoSheets());
    QByteArray circle = good;
    qToLittleEndian(quint32(1), circle.data() + 512 + 4 * 1); // the directory's sector leads to itself
    QByteArray noWorkbook = good;
    noWorkbook[512 + 512 + 128] = 'X'; // the stream's name
    const std::pair<QByteArray, QString> cases[] = {
        {"not a compound file", "not a compound file"},
        {good.left(700), "the file is cut short"},
        {circle, "a chain of sectors is broken"},
        {noWorkbook, "the file holds no workbook"},
        {test::compoundFile(kEof + twoSheets()), "the workbook does not begin as one"},
    };
    for (const auto &[file, reason] : cases) {
        std::vector<XlsErrorCell> cells;
        QString error;
        EXPECT_FALSE(ReadXlsErrorCells(file, &cells, &error));
        EXPECT_EQ(error.toStdString(), reason.toStdString());
        EXPECT_TRUE(cells.empty());
    }
}

} // namespace
