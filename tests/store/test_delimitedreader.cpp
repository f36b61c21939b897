#include "store/delimitedreader.h"
#include "support/fixtures.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

using namespace kav;

namespace {

// Each folder of tests/data/delimited holds one data file, "schema" (csv, csv header, pipe or
// pipeheader) and "expected.txt": one line per row, its fields joined by a tab, trailing empty
// fields left off.
std::optional<SchemaSection> sectionFor(const QString &kind, const QString &path)
{
    if (kind == QLatin1String("csv"))
        return SchemaSectionCSV(path, false);
    if (kind == QLatin1String("csv header"))
        return SchemaSectionCSV(path, true);
    if (kind == QLatin1String("pipe"))
        return SchemaSectionPipe(path);
    if (kind == QLatin1String("pipeheader"))
        return SchemaSectionPipeHeader(path);
    return std::nullopt;
}

QStringList withoutTrailingEmpties(QStringList row)
{
    while (!row.isEmpty() && row.last().isEmpty())
        row.removeLast();
    return row;
}

} // namespace

TEST(DelimitedReader, ReadsEveryFixtureShape)
{
    const QDir root(QStringLiteral(KAVIRON_TEST_DATA "/delimited"));
    const QStringList cases = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_GE(cases.size(), 7);
    for (const QString &name : cases) {
        const QDir dir(root.filePath(name));
        const QString kind = QString::fromUtf8(test::readBytes(dir.filePath(QStringLiteral("schema")))).trimmed();
        QStringList dataFiles = dir.entryList(QDir::Files);
        dataFiles.removeAll(QStringLiteral("schema"));
        dataFiles.removeAll(QStringLiteral("expected.txt"));
        ASSERT_EQ(dataFiles.size(), 1) << name.toStdString();
        const QString data = dir.filePath(dataFiles.first());

        const auto section = sectionFor(kind, data);
        ASSERT_TRUE(section) << name.toStdString() << ": schema " << kind.toStdString();
        QList<QStringList> rows;
        QString error;
        ASSERT_TRUE(readDelimitedFile(data, *section, &rows, &error)) << error.toStdString();

        QStringList expected = QString::fromUtf8(test::readBytes(dir.filePath(QStringLiteral("expected.txt"))))
                                   .split(u'\n');
        expected.removeLast(); // after the last line's end
        ASSERT_EQ(rows.size(), expected.size()) << name.toStdString();
        for (int i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].size(), section->columnCount) << name.toStdString() << " row " << i;
            const QStringList want = expected[i].isEmpty() ? QStringList() : expected[i].split(u'\t');
            EXPECT_EQ(withoutTrailingEmpties(rows[i]), want)
                << name.toStdString() << " row " << i << ": got [" << rows[i].join(u'|').toStdString()
                << "] want [" << want.join(u'|').toStdString() << "]";
        }
    }
}

TEST(DelimitedReader, AddressesColumnsByFieldNameAndKnowsTheLine)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.csv"));
    test::writeBytes(path, "head,er\r\n\r\n7,NIFTY,\"24,000\"\r\n");
    DelimitedReader r(*SchemaSectionCSV(path, true));
    ASSERT_TRUE(r.open(path));
    ASSERT_TRUE(r.next());
    EXPECT_EQ(r.lineNumber(), 3);
    EXPECT_EQ(r.value(QStringLiteral("FieldName2")), QStringLiteral("NIFTY"));
    EXPECT_EQ(r.value(QStringLiteral("fieldname3")), QStringLiteral("24,000"));
    EXPECT_EQ(r.field(1).toInt(), 7);
    EXPECT_TRUE(r.value(QStringLiteral("FieldName31")).isEmpty()); // not a listed column
    EXPECT_TRUE(r.value(QStringLiteral("Symbol")).isEmpty());
    EXPECT_TRUE(r.field(0).isEmpty());
    EXPECT_FALSE(r.next());
}

TEST(DelimitedReader, MissingFileIsAnErrorNotAnEmptyTable)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("none.csv"));
    DelimitedReader r(*SchemaSectionCSV(path, false));
    QString error;
    EXPECT_FALSE(r.open(path, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("none.csv"))) << error.toStdString();
    EXPECT_FALSE(r.next());
}

TEST(DelimitedReader, HeaderOnlyFileHasNoRows)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("h.txt"));
    test::writeBytes(path, "a|b|c");
    QList<QStringList> rows;
    ASSERT_TRUE(readDelimitedFile(path, *SchemaSectionPipeHeader(path), &rows));
    EXPECT_TRUE(rows.isEmpty());
}

TEST(DelimitedReader, LinesAcrossTheReadPiecesStayWhole)
{
    // The reader takes the file 1 MiB at a time: a CR LF split over two pieces is one line end,
    // and a line longer than a piece is still one row.
    constexpr int kPiece = 1 << 20;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.csv"));
    QByteArray bytes = "1," + QByteArray(kPiece - 3, 'a') + "\r\n"; // its CR is the piece's last byte
    bytes += "2,second\r\n";
    bytes += "3," + QByteArray(kPiece + 10, 'b') + ",tail\r\n";
    bytes += "4,last";
    test::writeBytes(path, bytes);

    DelimitedReader r(*SchemaSectionCSV(path, false));
    ASSERT_TRUE(r.open(path));
    const struct {
        qsizetype line;
        const char *first;
        qsizetype secondSize;
        const char *third;
    } want[] = {{1, "1", kPiece - 3, ""}, {2, "2", 6, ""}, {3, "3", kPiece + 10, "tail"}, {4, "4", 4, ""}};
    for (const auto &w : want) {
        ASSERT_TRUE(r.next()) << "line " << w.line;
        EXPECT_EQ(r.lineNumber(), w.line);
        EXPECT_EQ(r.value(1), QLatin1String(w.first)) << "line " << w.line;
        EXPECT_EQ(r.field(2).size(), w.secondSize) << "line " << w.line;
        EXPECT_EQ(r.value(3), QLatin1String(w.third)) << "line " << w.line;
    }
    EXPECT_FALSE(r.next());
    EXPECT_TRUE(r.error().isEmpty());
}

TEST(DelimitedReader, RowsAreReadAgainByWhereTheirLinesStart)
{
    // A file of several pieces behind a byte-order mark, with blank lines, a quoted field, a line
    // longer than a piece and a last line the limit cuts short: every row read again, in any
    // order, is the row first read.
    constexpr int kPiece = 1 << 20;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rows.csv"));
    QByteArray bytes = "\xEF\xBB\xBF";
    for (int i = 0; i < 30000; ++i) {
        bytes += QByteArray::number(i) + ",\"x, " + QByteArray::number(i * 7) + "\"," + QByteArray(i % 90, 'c');
        bytes += i % 3 == 0 ? "\r\n" : (i % 3 == 1 ? "\n" : "\r");
        if (i == 100)
            bytes += "\r\n\r\n";
        if (i == 20000)
            bytes += "long," + QByteArray(kPiece + 5000, 'L') + ",end\r\n";
    }
    bytes += "cut,short,line";
    test::writeBytes(path, bytes);
    const qint64 limit = bytes.size() - 3; // "cut,short,l"

    struct Row {
        qint64 offset;
        qsizetype line;
        QStringList fields;
    };
    std::vector<Row> rows;
    DelimitedReader r(*SchemaSectionCSV(path, false));
    ASSERT_TRUE(r.open(path, nullptr, limit, true));
    while (r.next())
        rows.push_back({r.lineOffset(), r.lineNumber(), r.row()});
    ASSERT_TRUE(r.error().isEmpty());
    ASSERT_EQ(rows.size(), 30002u);
    EXPECT_EQ(rows.back().fields.mid(0, 3), (QStringList{"cut", "short", "l"}));

    auto check = [&](const Row &want) {
        ASSERT_TRUE(r.reread(want.offset, want.line)) << want.line << ' ' << r.error().toStdString();
        EXPECT_EQ(r.lineNumber(), want.line);
        EXPECT_EQ(r.row(), want.fields) << "line " << want.line;
    };
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) // newest first through an oldest-first file
        check(*it);
    for (size_t i = 0; i < rows.size(); i += 997) // and jumps forwards
        check(rows[i]);
    check(rows.back());
    check(rows.front());

    // Kept a batch at a time, each read in one pass, rows in no order at all read again as well;
    // a row of no batch in hand is read from the file.
    std::vector<size_t> order(rows.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    for (size_t from = 0; from < order.size(); from += 7000) {
        const size_t to = std::min(order.size(), from + 7000);
        std::vector<qint64> offsets;
        for (size_t i = from; i < to; ++i)
            offsets.push_back(rows[order[i]].offset);
        ASSERT_TRUE(r.keepLines(offsets)) << r.error().toStdString();
        for (size_t i = from; i < to; ++i)
            check(rows[order[i]]);
    }
    check(rows[order.front()]);
    ASSERT_TRUE(r.keepLines({}));

    // A file cut short meanwhile cannot be read again.
    test::writeBytes(path, bytes.left(1000));
    const Row &late = rows[rows.size() - 2];
    EXPECT_FALSE(r.reread(late.offset, late.line));
    EXPECT_FALSE(r.error().isEmpty());
    EXPECT_FALSE(r.keepLines({rows.front().offset, late.offset}));
}
