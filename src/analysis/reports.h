#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace kav {

class AppContext;

// The six reports of the working position.
enum class ReportKind { SheetSummaryOnePage, SheetSummary, SheetReport, OpenPosition, Simulation, Expenses };

struct ReportDef {
    ReportKind kind;
    const char *option;        // the option button's caption in "Reports"
    const char *optionName;    // its object name
    const char *viewerCaption; // the viewer window's caption
    const char *viewerName;    // the viewer window's object name
    const char *title;         // printed at the top of every page
    bool landscape;
};

const ReportDef &reportDef(ReportKind kind);
inline constexpr int kReportCount = 6;
const ReportDef &reportDefAt(int i);

// Fills the expense working table TempExp for every sheet; false (with the reason) when it failed.
using ExpenseReportRunner = std::function<bool(QString *error)>;

// A table drawn straight onto the pages, without rich-text layout: a long report of many plain
// tables would take seconds to lay out as HTML.
struct ReportGrid {
    QStringList headers;
    std::vector<bool> right;        // per column: numbers to the right
    std::vector<QStringList> rows;
    QStringList total;              // the bold total row: its label, then a text per column after the span
    int totalSpan = 1;              // columns the label covers
};

// One sheet of the Sheet Report: its id, its parameters (label and value, four to a line) and its
// strike table. Each starts on a page of its own.
struct ReportSheetPage {
    QString sheet;
    QStringList labels;
    QStringList values;
    ReportGrid strikes;
};

struct ReportBuild {
    bool ok = true;   // false: `error` says what failed; nothing is shown
    QString error;
    bool empty = false; // no sheet to report: nothing is shown, nothing said
    QString html;       // the report body, when it is laid out as HTML
    std::vector<ReportSheetPage> sheetPages; // the Sheet Report's body instead
};

// The Sheet Report's pages from the working tables as they are.
std::vector<ReportSheetPage> SheetReportPages(AppContext &ctx, const QString &sheet);

// Refills TempSheet, the report copy of the strike rows: the option rows with Units not 0 of every
// working sheet (ordered by Symbol, then Strike, C_P), or of `sheet` alone when it is given, and a
// zero row for a reported sheet without any. `empty` when there is no sheet to report.
ReportBuild PrepareTempSheet(AppContext &ctx, const QString &sheet);

// Prepares the data of a report (TempSheet; TempSim through the simulation for the simulation
// report; TempExp through `expenses` for every sheet for the expense report) and writes its body
// as HTML. `sheet` empty: all sheets; else the report is narrowed to that sheet.
ReportBuild PrepareReport(AppContext &ctx, ReportKind kind, const QString &sheet, const ExpenseReportRunner &expenses);

// Between two parts of a report body that each begin on a new page.
inline constexpr char kReportPageBreak[] = "<!--newpage-->";

// The body of a report from the working tables as they are. Every text from the tables is escaped.
QString ReportHtml(AppContext &ctx, ReportKind kind, const QString &sheet);

// The SheetId part of a TempExp key "SheetId|F_O|B" (the id itself may hold "|").
QString expenseKeySheet(const QString &key);

} // namespace kav
