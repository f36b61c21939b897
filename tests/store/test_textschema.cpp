/*
 * Tests the Schema.ini writers and helpers that describe a delimited data file to a reader. Each
 * writer takes a data file's path and writes Schema.ini in the same folder, and its bytes must
 * match a golden file. Names that would break the section's lines are refused. The pipe writer
 * keeps a file already there. Deletion works on one folder or on a list of folders. A folder named
 * Schema.ini shows that a failed write does not stop the data file from being read with a section
 * built in memory.
 */
#include "store/delimitedreader.h"
#include "store/textschema.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kav;
using kav::test::readBytes;
using kav::test::writeBytes;

namespace {

// Path of a golden section under the compiled-in KAVIRON_TEST_DATA folder; for example "pipe.ini"
// gives ".../schemaini/pipe.ini".
QString golden(const char *name)
{
    return QStringLiteral(KAVIRON_TEST_DATA "/schemaini/") + QString::fromLatin1(name);
}

// One writer under test: a label for failure messages, the call, and the golden file its output
// must equal.
struct WriterCase {
    const char *what;
    bool (*write)(const QString &path, QString *error);
    const char *golden;
};

// Adapters give every writer the same signature so one table can drive them all; the CSV header
// flag is fixed here.
bool writeCsvHeader(const QString &p, QString *e) { return WriteSchemaIniCSV(p, true, e); }
bool writeCsvNoHeader(const QString &p, QString *e) { return WriteSchemaIniCSV(p, false, e); }
bool writePipe(const QString &p, QString *e) { return WriteSchemaIniPipe(p, e); }
bool writePipeHeader(const QString &p, QString *e) { return WriteSchemaIniPipeHeader(p, e); }

const WriterCase kWriters[] = {
    {"WriteSchemaIniCSV header", writeCsvHeader, "csv_header.ini"},
    {"WriteSchemaIniCSV no header", writeCsvNoHeader, "csv_noheader.ini"},
    {"WriteSchemaIniPipe", writePipe, "pipe.ini"},
    {"WriteSchemaIniPipeHeader", writePipeHeader, "pipe_header.ini"},
};

} // namespace

TEST(SchemaIni, WritersProduceTheSectionByteForByte)
{
    // Each case gets its own temporary folder, so one writer's Schema.ini cannot carry into the
    // next comparison.
    for (const auto &c : kWriters) {
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("a.csv"));
        QString error;
        ASSERT_TRUE(c.write(data, &error)) << c.what << ": " << error.toStdString();
        // The writer gets a.csv but writes Schema.ini beside it, and a.csv itself is never
        // created.
        EXPECT_EQ(readBytes(dir.filePath(QStringLiteral("Schema.ini"))), readBytes(golden(c.golden))) << c.what;
    }
}

TEST(SchemaIni, CsvSectionHasThirtyFourLinesAndOneEmptyLine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(WriteSchemaIniCSV(dir.filePath(QStringLiteral("a.csv")), true));
    const QByteArray bytes = readBytes(dir.filePath(QStringLiteral("Schema.ini")));
    // chopped(4) drops the closing "\r\n\r\n", and splitting on '\n' leaves each line ending in
    // '\r' except the last; 4 header lines plus Col1 to Col30 give 34.
    ASSERT_TRUE(bytes.endsWith("\r\n\r\n"));
    const QList<QByteArray> lines = bytes.chopped(4).split('\n');
    ASSERT_EQ(lines.size(), 34);
    EXPECT_EQ(lines[0], "[a.csv]\r");
    EXPECT_EQ(lines[1], "ColNameHeader = True\r");
    EXPECT_EQ(lines[2], "Format = CSVDelimited\r");
    EXPECT_EQ(lines[3], "CharacterSet = ANSI\r");
    EXPECT_EQ(lines[4], "Col1=FieldName1 Char\r");
    EXPECT_EQ(lines[33], "Col30=FieldName30 Char");
}

TEST(SchemaIni, PipeHeaderSectionListsEightyColumns)
{
    QTemporaryDir dir;
    ASSERT_TRUE(WriteSchemaIniPipeHeader(dir.filePath(QStringLiteral("span.txt"))));
    const QByteArray bytes = readBytes(dir.filePath(QStringLiteral("Schema.ini")));
    // Counting "=FieldName" counts the column entries; the last one is followed by the blank line
    // that ends the section.
    EXPECT_EQ(bytes.count("=FieldName"), 80);
    EXPECT_TRUE(bytes.contains("Col80=FieldName80 Char\r\n\r\n"));
}

TEST(SchemaIni, PipeWriterLeavesAnExistingFileUntouchedTheOthersReplaceIt)
{
    const QByteArray existing = "[other.txt]\r\nColNameHeader = True\r\nFormat = Delimited(|)\r\n";
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("Schema.ini"));
    const QString data = dir.filePath(QStringLiteral("a.csv"));
    writeBytes(ini, existing);

    // The pipe writer reports success yet keeps the existing file, while the CSV and pipe-header
    // writers replace it with their own section alone.
    EXPECT_TRUE(WriteSchemaIniPipe(data));
    EXPECT_EQ(readBytes(ini), existing);

    EXPECT_TRUE(WriteSchemaIniCSV(data, true));
    EXPECT_EQ(readBytes(ini), readBytes(golden("csv_header.ini")));

    writeBytes(ini, existing);
    EXPECT_TRUE(WriteSchemaIniPipeHeader(data));
    EXPECT_EQ(readBytes(ini), readBytes(golden("pipe_header.ini")));
}

TEST(SchemaIni, NamesThatWouldInjectEntriesAreRefused)
{
    // Each name holds ']' or a line break, which would close the section header early or start an
    // entry of its own.
    const QString names[] = {QStringLiteral("a].csv"), QStringLiteral("a\r\nCol1=x.csv"),
                             QStringLiteral("a\nFormat = TabDelimited.csv"), QStringLiteral("a\rb.csv")};
    for (const QString &name : names) {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("Schema.ini"));
        writeBytes(ini, "kept");
        const QString data = dir.filePath(name);
        QString e1, e2, e3;
        EXPECT_FALSE(WriteSchemaIniCSV(data, true, &e1)) << name.toStdString();
        EXPECT_FALSE(WriteSchemaIniPipeHeader(data, &e2)) << name.toStdString();
        // Removed first, so the check below shows the pipe writer created no file for a refused
        // name.
        QFile::remove(ini);
        EXPECT_FALSE(WriteSchemaIniPipe(data, &e3)) << name.toStdString();
        EXPECT_FALSE(QFile::exists(ini)) << name.toStdString();
        for (const QString &e : {e1, e2, e3})
            EXPECT_TRUE(e.contains(QStringLiteral("must not hold"))) << e.toStdString();
        // The in-memory section is refused too, as an empty optional.
        EXPECT_FALSE(SchemaSectionCSV(data, false).has_value());
    }
}

TEST(SchemaIni, AFolderThatCannotTakeTheFileDoesNotStopTheRead)
{
    QTemporaryDir dir;
    // A folder in the way makes the file impossible to write or delete, for any user.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Schema.ini")));
    const QString data = dir.filePath(QStringLiteral("t.csv"));
    writeBytes(data, "1,NIFTY,50\r\n");

    QString error;
    EXPECT_FALSE(WriteSchemaIniCSV(data, false, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(DeleteSchemaIni(data, &error));

    QList<QStringList> rows;
    // The section is built in memory and handed to the reader, so the read does not depend on
    // Schema.ini on disk; only the first three fields are compared.
    ASSERT_TRUE(readDelimitedFile(data, *SchemaSectionCSV(data, false), &rows, &error)) << error.toStdString();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].mid(0, 3), (QStringList{"1", "NIFTY", "50"}));
}

TEST(SchemaIni, DeleteRemovesThePresentFileAndIgnoresAMissingOne)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("a.csv"));
    // With no Schema.ini present, deleting still counts as success.
    EXPECT_TRUE(DeleteSchemaIni(data));
    ASSERT_TRUE(WriteSchemaIniCSV(data, false));
    EXPECT_TRUE(DeleteSchemaIni(data));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("Schema.ini"))));
}

TEST(SchemaIni, DeleteAllPathsTidiesDoubledSeparatorsButKeepsANetworkPrefix)
{
    const struct {
        const char *folder;
        const char *expected;
    } cases[] = {
        {"//server/share//trades", "//server/share/trades/Schema.ini"},
        {"/data/trades/", "/data/trades/Schema.ini"},
        {"/data/trades", "/data/trades/Schema.ini"},
    };
    // Doubled slashes collapse, but the leading "//" of a network path stays, and a trailing slash
    // does not double the separator before Schema.ini.
    for (const auto &c : cases)
        EXPECT_EQ(schemaIniPathInFolder(QString::fromLatin1(c.folder)).toStdString(), c.expected) << c.folder;

    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("fo/eq")));
    const QString fo = dir.filePath(QStringLiteral("fo"));
    const QString eq = dir.filePath(QStringLiteral("fo/eq"));
    writeBytes(fo + QStringLiteral("/Schema.ini"), "x");
    writeBytes(eq + QStringLiteral("/Schema.ini"), "x");
    const QString other = dir.filePath(QStringLiteral("Schema.ini"));
    writeBytes(other, "x");

    // The list mixes doubled separators with a folder that does not exist. The call still succeeds
    // and removes both files, while the parent folder's Schema.ini is left alone. An empty list
    // also returns true.
    EXPECT_TRUE(DeleteSchemaIniAllPaths({fo + QStringLiteral("//"), dir.path() + QStringLiteral("/fo//eq"),
                                         dir.filePath(QStringLiteral("missing"))}));
    EXPECT_FALSE(QFile::exists(fo + QStringLiteral("/Schema.ini")));
    EXPECT_FALSE(QFile::exists(eq + QStringLiteral("/Schema.ini")));
    EXPECT_TRUE(QFile::exists(other));
    EXPECT_TRUE(DeleteSchemaIniAllPaths({}));
}

TEST(SchemaIni, SharedColumnsAreBuiltOnce)
{
    // Built twice to show that a second build leaves the shared text unchanged.
    BuildSchemaColumns();
    const QString first = strSchemaColumns();
    BuildSchemaColumns();
    EXPECT_EQ(strSchemaColumns(), first);
    EXPECT_TRUE(first.startsWith(QStringLiteral("Format = CSVDelimited\r\nCharacterSet = ANSI\r\nCol1=FieldName1 Char\r\n")));
    // 32 line ends: the Format and CharacterSet lines plus 30 column lines, each ending in "\r\n".
    EXPECT_EQ(first.count(QStringLiteral("\r\n")), 32);
}
