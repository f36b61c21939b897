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

// A row of a report table: figures under its columns, a group's title across all of them, or a
// bold total whose label spans the columns before the first sum (a grand total on a darker band).
struct ReportRow {
    enum Kind { Cells, Group, Total, GrandTotal };
    Kind kind = Cells;
    QStringList cells; // Cells: a text per column; Group: its title; totals: the label, then a text
                       // per column after the span
};

// A table drawn straight onto the pages, without rich-text layout: a long report of many plain
// tables would take seconds to lay out as HTML. Its header row heads every page it runs over.
struct ReportGrid {
    QStringList headers;
    std::vector<bool> right; // per column: numbers to the right
    std::vector<ReportRow> rows;
    int totalSpan = 1; // columns a total's label covers
};

// One piece of a report body, placed below the one before; a heading or a line of text stays on
// the page of what follows it.
struct ReportBlock {
    enum Kind { Heading, Text, Params, Table, NewPage };
    Kind kind = Text;
    QString text;               // Heading, Text
    QStringList labels, values; // Params: label and value, four pairs to a line
    ReportGrid table;           // Table
};

struct ReportBuild {
    bool ok = true;   // false: `error` says what failed; nothing is shown
    QString error;
    bool empty = false; // no sheet to report: nothing is shown, nothing said
    std::vector<ReportBlock> body;
};

// Refills TempSheet, the report copy of the strike rows: the option rows with Units not 0 of every
// working sheet (ordered by Symbol, then Strike, C_P), or of `sheet` alone when it is given, and a
// zero row for a reported sheet without any. `empty` when there is no sheet to report.
ReportBuild PrepareTempSheet(AppContext &ctx, const QString &sheet);

// Prepares the data of a report (TempSheet; TempSim through the simulation for the simulation
// report; TempExp through `expenses` for every sheet for the expense report) and writes its body.
// `sheet` empty: all sheets; else the report is narrowed to that sheet.
ReportBuild PrepareReport(AppContext &ctx, ReportKind kind, const QString &sheet, const ExpenseReportRunner &expenses);

// The body of a report from the working tables as they are; the tables' texts as they stand.
std::vector<ReportBlock> ReportBody(AppContext &ctx, ReportKind kind, const QString &sheet);

// The SheetId part of a TempExp key "SheetId|F_O|B" (the id itself may hold "|").
QString expenseKeySheet(const QString &key);

} // namespace kav
