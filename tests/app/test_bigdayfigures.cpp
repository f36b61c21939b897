// The figures of a busy day through the roads a trader takes, against those the program gave
// before its list, its sheets and its reports read only each sheet's own history: the portfolio
// list, every sheet opened in the sheet window (its boxes and its strike grid), the positions
// the openings rebuilt, and every report of all sheets. The figures of before are in
// tests/data/bigday/figures.txt.
#include "analysis/reports.h"
#include "app/programhooks.h"
#include "core/ui/flexgrid.h"
#include "expiry/expensereport.h"
#include "shell/accounts.h"
#include "shell/ui/frmSheetList.h"
#include "shell/ui/portfoliolistwindow.h"
#include "store/workingtables.h"
#include "support/bigday.h"
#include "support/bookfixture.h"
#include "support/fixtures.h"
#include "support/programstart.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>

namespace kav {
namespace {

// Each grid row becomes one line: the name, a space, then every column's displayed text joined by
// bars. A grid of three rows gives three lines, and an empty grid gives none, so each line can be
// set against one line of the figures file.
QStringList gridLines(const FlexGrid &g, const QString &name)
{
    QStringList out;
    for (int r = 0; r < g.rows(); ++r) {
        QStringList cells;
        for (int c = 0; c < g.cols(); ++c)
            cells << g.displayText(r, c);
        out << name + u' ' + cells.join(u'|');
    }
    return out;
}

// Each result row becomes the name plus its cells joined by bars, in the order the query gives. A
// failed query is a non-fatal failure naming the SQL and adds no lines, so the later size check
// fails instead.
QStringList tableLines(Database &db, const QString &sql, const QString &name)
{
    QStringList out;
    QSqlQuery q(db.sql());
    EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
    while (q.next()) {
        QStringList cells;
        for (int i = 0; i < q.record().count(); ++i)
            cells << q.value(i).toString();
        out << name + u' ' + cells.join(u'|');
    }
    return out;
}

// Every text of a report body, a table row's cells between bars.
QStringList reportLines(AppContext &ctx, ReportKind kind, const ExpenseReportRunner &expenses)
{
    // The report is built with no parameters. A failed build is recorded but not fatal; its body
    // still gives lines, which the comparison then checks. The name is "report" plus the kind's
    // number, so kind 3 gives "report3".
    const ReportBuild built = PrepareReport(ctx, kind, {}, expenses);
    EXPECT_TRUE(built.ok) << built.error.toStdString();
    const QString name = QStringLiteral("report%1").arg(int(kind));
    QStringList out;
    for (const ReportBlock &b : built.body) {
        switch (b.kind) {
        case ReportBlock::Heading:
        case ReportBlock::Text:
            // simplified() folds line breaks and runs of spaces into one space, so a block of text
            // stays on one line.
            out << name + u' ' + b.text.simplified();
            break;
        case ReportBlock::Params:
            for (qsizetype i = 0; i < b.labels.size(); ++i)
                out << name + u' ' + b.labels[i] + QStringLiteral(": ") + b.values.value(i);
            break;
        case ReportBlock::Table:
            out << name + u' ' + b.table.headers.join(u'|');
            for (const ReportRow &r : b.table.rows)
                out << name + u' ' + r.cells.join(u'|');
            break;
        // Page breaks add no line, so only the visible figures are compared.
        case ReportBlock::NewPage:
            break;
        }
    }
    return out;
}

QStringList figuresOfBefore()
{
    QFile file(QStringLiteral(KAVIRON_TEST_DATA "/bigday/figures.txt"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    // A file ending in a newline splits with an empty last element. For example, "a\nb\n" gives
    // "a", "b", "" and keeps two lines.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

TEST(BigDayFigures, TheListTheSheetsAndTheReportsShowTheFiguresOfBefore)
{
    test::BookFixture f;
    QString error;
    // Five symbols, 15 sheets, 3,000 trades; brokerage on futures and options.
    ASSERT_TRUE(test::BigDay::build(f.ctx(), 3000, &error, 5)) << error.toStdString();
    f.addChargesRow({{"BROK_F", 0.0003}, {"BROK_O_P", 0.0005}, {"STT_O_SP", 0.0001}}, QVariant(), 0);
    ASSERT_TRUE(SaveAllSheets(f.ctx(), {}));
    ASSERT_TRUE(LoginAccounts(f.ctx()).SetDefaultPassword("tiger", "tiger"));
    // The chain is kept alive to the end of the test, because the program, its windows and the
    // list pointer come from it.
    std::unique_ptr<StartupChain> chain;
    Program *program = test::startProgram(f, chain);
    ASSERT_NE(program, nullptr);
    frmSheetList &window = *program->sheetWindow();

    QStringList lines;
    Form1 *list = program->portfolioList();
    ASSERT_NE(list, nullptr);
    // The list is read before any sheet is opened, and again after all of them, so both states are
    // checked against the figures.
    ASSERT_TRUE(list->RefreshFlexGrid());
    lines << gridLines(*list->grid(), QStringLiteral("list"));

    // Every sheet in turn, as Ctrl+Tab opens them.
    QComboBox *sheets = window.sheetCombo();
    ASSERT_EQ(sheets->count(), 15);
    QList<QLineEdit *> boxes = window.findChildren<QLineEdit *>();
    // Boxes are sorted by object name once, so each sheet's line lists them in the same order
    // whatever order findChildren returns.
    std::sort(boxes.begin(), boxes.end(), [](QLineEdit *a, QLineEdit *b) { return a->objectName() < b->objectName(); });
    for (int i = 0; i < sheets->count(); ++i) {
        QTest::keyClick(&window, Qt::Key_Tab, Qt::ControlModifier);
        // Events are processed so the window acts on the key before its boxes and grid are read.
        QApplication::processEvents();
        const QString shown = window.box(QStringLiteral("txtSymbol"))->text();
        QStringList texts;
        for (QLineEdit *b : boxes)
            if (b->objectName().startsWith(QLatin1String("txt")))
                texts << b->objectName() + u'=' + b->text();
        lines << QStringLiteral("sheet ") + shown + u' ' + texts.join(u' ');
        lines << gridLines(*window.grid(), QStringLiteral("strikes ") + shown);
    }
    ASSERT_TRUE(list->RefreshFlexGrid());
    lines << gridLines(*list->grid(), QStringLiteral("list"));
    lines << tableLines(f.ctx().db,
                        "SELECT Sheet, Future, Traded, Equity, ETraded, FutR, EquR, CallR, PutR, Expense, Balance "
                        "FROM TempSheetList ORDER BY Sheet",
                        "positions")
          << tableLines(f.ctx().db,
                        "SELECT Sheet, Strike, C_P, Units, Traded FROM TempSheets WHERE Units <> 0 OR Traded <> 0 "
                        "ORDER BY Sheet, Strike, C_P",
                        "strikerows");

    // Reports that need expenses call this runner over every symbol. Its error comes back through
    // why, and its result says whether it worked.
    const ExpenseReportRunner expenses = [&f](QString *why) {
        const ExpenseReport run = CalcExpenseReport(f.ctx(), f.charges(), "ALL", "ALL", false);
        *why = run.error;
        return run.ok;
    };
    // The charges are changed before any report is built, so every report's expense figures use
    // the same charges.
    ASSERT_TRUE(f.charges().ChangeCharges(f.ctx().db, 20261214, nullptr));
    for (int k = 0; k < kReportCount; ++k)
        lines << reportLines(f.ctx(), reportDefAt(k).kind, expenses);

    const QStringList before = figuresOfBefore();
    ASSERT_EQ(lines.size(), before.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        ASSERT_EQ(lines[i], before[i]) << "line " << i + 1;
}

} // namespace
} // namespace kav
