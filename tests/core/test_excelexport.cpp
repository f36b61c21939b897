/*
 * Checks ExportTextToExcel, which takes tab-separated text with CRLF line ends, lays it out in a
 * workbook under one or two title rows, and reports its progress and failures through a UI object.
 * Each test exports into its own QTemporaryDir and reads the result back with readXlsxSheet to
 * compare cell texts, cell types, merges, bold, alignment and column widths. ScriptedUi records
 * what is shown, the status history, the panel texts and the yields. A RecordingOpener logs each
 * file handed to the desktop opener and returns a fixed answer. The folder listing shows exactly
 * which files an export left behind.
 */
#include "core/excelexport.h"
#include "support/scriptedui.h"
#include "support/xlsxreader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using kav::DocumentOpener;
using kav::ExportTextToExcel;
using kav::test::readXlsxSheet;
using kav::test::ScriptedUi;
using kav::test::XlsxSheet;

namespace {

// Logs each path passed to openDocument in opened and returns the answer fixed at construction, so
// a test can make opening succeed or fail.
class RecordingOpener : public DocumentOpener {
public:
    explicit RecordingOpener(bool can) : m_can(can) {}
    bool openDocument(const QString &file) override
    {
        opened << file;
        return m_can;
    }
    QStringList opened;

private:
    bool m_can;
};

class ExcelExport : public ::testing::Test {
protected:
    QString path(const QString &name) const { return dir.filePath(name); }
    // Hidden and system files are listed too, so a temporary file left over by a failed save would
    // appear here.
    QStringList folder() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }

    QTemporaryDir dir;
    ScriptedUi ui;
};

// A header, one data row and a total row, each line ending in a tab before CRLF. Under the two
// titles and the empty row 3 they land in rows 4, 5 and 6.
const QString kSmall = QStringLiteral("H1\tH2\t\r\na\t1\t\r\nTotal : \t3\t\r\n");

} // namespace

TEST_F(ExcelExport, WritesTitlesHeaderAndTextCellsUnderTheLayout)
{
    struct Case {
        bool lastRowBold;
        int boldRow;
        int plainRow;
    };
    // With lastRowBold the total row 6 is bold and row 5 is plain. Without it the two swap, so the
    // flag picks which of the two rows gets the bold.
    for (const Case &c : {Case{true, 6, 5}, Case{false, 5, 6}}) {
        SCOPED_TRACE(c.lastRowBold ? "last row bold" : "row 5 bold");
        const QString file = path(c.lastRowBold ? "last.xlsx" : "first.xlsx");
        ASSERT_TRUE(ExportTextToExcel(ui, nullptr, file, kSmall, "T1", "T2", c.lastRowBold, false));
        const XlsxSheet s = readXlsxSheet(file);
        ASSERT_TRUE(s.ok) << s.error.toStdString();

        // The text has two columns, so each title is merged across A and B.
        EXPECT_EQ(s.merges, (QStringList{"A1:B1", "A2:B2"}));
        for (const char *ref : {"A1", "A2"}) {
            EXPECT_TRUE(s.cell(ref).bold) << ref;
            EXPECT_EQ(s.cell(ref).align, "center") << ref;
        }
        EXPECT_EQ(s.cell("A1").text, "T1");
        EXPECT_EQ(s.cell("A2").text, "T2");
        EXPECT_TRUE(s.rowEmpty(3));

        // Each text cell is read back with a space after its text, and the total's "Total : " ends
        // with two.
        EXPECT_EQ(s.cell("A4").text, "H1 ");
        EXPECT_EQ(s.cell("B4").text, "H2 ");
        EXPECT_TRUE(s.rowBold(4, 2));
        EXPECT_EQ(s.cell("A5").text, "a ");
        EXPECT_EQ(s.cell("B5").text, "1 ");
        EXPECT_EQ(s.cell("B5").type, "s"); // a number arrives as text
        EXPECT_EQ(s.cell("A6").text, "Total :  ");
        EXPECT_EQ(s.cell("B6").text, "3 ");
        EXPECT_TRUE(s.rowBold(c.boldRow, 2));
        EXPECT_FALSE(s.cell(QStringLiteral("A%1").arg(c.plainRow)).bold);
        EXPECT_FALSE(s.has("C4"));
        EXPECT_FALSE(s.has("A7"));
        // Columns are fitted by us: the longer texts of column A make it the wider.
        EXPECT_GT(s.widths.value(0), s.widths.value(1));
        EXPECT_GT(s.widths.value(1), 0);
    }
    // A successful export shows no message. The first status text is the header's first cell, and
    // the panel ends on the total row's first cell.
    EXPECT_TRUE(ui.shown.isEmpty()) << ui.texts().join(" | ").toStdString();
    EXPECT_EQ(ui.statusHistory.first(), "H1");
    EXPECT_EQ(ui.panels[0], "Total : ");
    // Every progress text is painted as it comes.
    EXPECT_EQ(ui.heldYields, ui.statusHistory.size());
}

TEST_F(ExcelExport, OneColumnAndFormulaLikeTextsStayPlainText)
{
    const QString file = path("one.xlsx");
    const QString text = QStringLiteral("Formula\t\r\n=1+1\t\r\n@SUM(A1)\t\r\n");
    // The second title is empty, yet the header still lands in row 4 and the data rows in rows 5
    // and 6.
    ASSERT_TRUE(ExportTextToExcel(ui, nullptr, file, text, "T1", "", true, false));
    const XlsxSheet s = readXlsxSheet(file);
    ASSERT_TRUE(s.ok) << s.error.toStdString();
    EXPECT_TRUE(s.merges.isEmpty());
    EXPECT_EQ(s.cell("A1").text, "T1");
    EXPECT_TRUE(s.cell("A1").bold);
    EXPECT_EQ(s.cell("A1").align, "center");
    // Texts starting with "=" or "@" are stored as string cells, not formulas, so a spreadsheet
    // will not evaluate them.
    for (const char *ref : {"A5", "A6"}) {
        EXPECT_FALSE(s.cell(ref).formula) << ref;
        EXPECT_EQ(s.cell(ref).type, "s") << ref;
    }
    EXPECT_EQ(s.cell("A5").text, "=1+1 ");
    EXPECT_EQ(s.cell("A6").text, "@SUM(A1) ");
    EXPECT_TRUE(s.cell("A6").bold);
    EXPECT_TRUE(ui.shown.isEmpty()) << ui.texts().join(" | ").toStdString();
}

TEST_F(ExcelExport, AFailedExportLeavesNoFileAndAnOldOneAsItWas)
{
    // The folder is a plain file: nothing can be created in it, whoever runs the test.
    QFile plain(path("notafolder"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // The target folder is a file, so the workbook cannot be created. Exactly one message is
    // shown: the prefix followed by some reason.
    EXPECT_FALSE(ExportTextToExcel(ui, nullptr, path("notafolder/x.xlsx"), kSmall, "T1", "T2", false, false));
    ASSERT_EQ(ui.shown.size(), 1);
    EXPECT_TRUE(ui.shown[0].text.startsWith("Unable to create workbook: ")) << ui.shown[0].text.toStdString();
    EXPECT_GT(ui.shown[0].text.size(), QStringLiteral("Unable to create workbook: ").size());

    // A cell longer than a workbook cell can hold fails the save after the file was begun.
    const QString file = path("old.xlsx");
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("previous export");
    old.close();
    // 40000 characters is more than an xlsx cell holds (32767), so this save fails only after the
    // workbook has been begun.
    const QString tooLong = QStringLiteral("H\t\r\n") + QString(40000, u'x') + QStringLiteral("\t\r\n");
    EXPECT_FALSE(ExportTextToExcel(ui, nullptr, file, tooLong, "T1", "T2", false, true));
    ASSERT_EQ(ui.shown.size(), 2);
    EXPECT_TRUE(ui.shown[1].text.contains("\r\n")) << ui.shown[1].text.toStdString();
    // Only the two files made by the test remain, so the failed save left no partial or temporary
    // file, and the old content is read back unchanged.
    EXPECT_EQ(folder(), (QStringList{"notafolder", "old.xlsx"}));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "previous export");
}

TEST_F(ExcelExport, KeepOpenHandsTheSavedFileToTheDesktopOrSaysWhereItIs)
{
    RecordingOpener opens(true);
    const QString file = path("open.xlsx");
    // With keep-open set, the saved path goes to the opener. When the opener succeeds, the panel
    // keeps the last progress text.
    ASSERT_TRUE(ExportTextToExcel(ui, &opens, file, kSmall, "T1", "T2", false, true));
    EXPECT_EQ(opens.opened, QStringList{file});
    EXPECT_EQ(ui.panels[0], "Total : ");

    // An existing workbook is replaced (the callers asked first).
    RecordingOpener none(false);
    // When the opener answers false, the panel instead shows "Saved " and the path in native
    // separators.
    ASSERT_TRUE(ExportTextToExcel(ui, &none, file, QStringLiteral("Only\t\r\n"), "New", "", false, true));
    EXPECT_EQ(none.opened, QStringList{file});
    EXPECT_EQ(ui.panels[0], "Saved " + QDir::toNativeSeparators(file));
    EXPECT_EQ(readXlsxSheet(file).cell("A1").text, "New");

    RecordingOpener closed(true);
    // Without keep-open the opener is never called and nothing is shown. The same file is simply
    // rewritten.
    ASSERT_TRUE(ExportTextToExcel(ui, &closed, file, kSmall, "T1", "T2", false, false));
    EXPECT_TRUE(closed.opened.isEmpty());
    EXPECT_TRUE(ui.shown.isEmpty());
    EXPECT_EQ(folder(), QStringList{"open.xlsx"});
}
