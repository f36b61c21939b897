#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace kav {

// One cell of a workbook's sheet as the trade-book conversion needs it.
struct WorkbookCell {
    enum class Kind { Empty, Text, Number, Date, Error };
    Kind kind = Kind::Empty;
    QString text;      // Text; for a Number, the digits of a whole number past 2^53, which the
                       // double holds only to its nearest (empty otherwise); for an Error, the
                       // error value as the spreadsheet shows it ("#VALUE!", "#N/A")
    double number = 0; // Number, the nearest double to what the cell holds
    QDateTime date;    // Date (a date cell, with its time of day)
};

// The used cells of one sheet, by row and column from 0. Only used cells are kept: a cell far to
// the right or far down costs one cell, not the empty ones before it.
struct WorkbookSheet {
    std::map<int, std::map<int, WorkbookCell>> rows;
    int columns = 0;   // one past the rightmost used column
    int cellCount = 0; // cells kept
    const WorkbookCell &cell(int row, int col) const;
};

// What a workbook may make the reader hold, as the memory its sheet takes: the reader child's
// share of memory, less the room the library takes to read the workbook. Every kept cell costs
// its node, every text its characters and a header; a dealer's day of 250,000 trades takes
// about two thirds of it.
inline constexpr qint64 kWorkbookMaxSheetBytes = qint64(768) * 1024 * 1024;
inline constexpr qint64 kWorkbookCellBytes = 128;
inline constexpr qint64 kWorkbookTextBytes = 32; // and two a character
inline constexpr qint64 kWorkbookMaxFileSize = 64 * 1024 * 1024; // bytes

// Reads the active sheet of a workbook in this process: .xls (FreeXL, the first sheet) or .xlsx
// (the first sheet or the one the workbook opens on). False with the reason in `error` for any
// other file, for a workbook that cannot be read and for one larger than the bounds above. The
// libraries trust the file: the program reads outside workbooks through ReadWorkbookCellsApart.
bool ReadWorkbookSheet(const QString &path, WorkbookSheet *sheet, QString *error);

// Takes the cells of a sheet one at a time, in order of row and, within a row, of column. False
// with the reason stops the read.
using WorkbookCellSink = std::function<bool(int row, int col, WorkbookCell &&cell, QString *error)>;

// The longest text a workbook cell holds; a cell with more refuses the book.
inline constexpr int kWorkbookMaxCellChars = 32767;

// Reads the sheet as ReadWorkbookSheet does, in a child process of this program held to limits of
// memory, processor time and wall time, so that a fault of the libraries or a workbook built to
// exhaust them costs the child, not the program. The cells go to `sink` as they come: the program
// holds one at a time, never the sheet. False with the reason when the child refuses the
// workbook, fails or is stopped, or when the sink stops the read; the cells handed over before
// then are no sheet and are to be dropped.
bool ReadWorkbookCellsApart(const QString &path, const WorkbookCellSink &sink, QString *error);

// The reader child's side: when the program was started as a workbook reader ("--read-workbook"
// and a path), reads the sheet, writes it to the standard output and gives the exit code;
// nothing otherwise. Every main() of the project calls it first.
std::optional<int> RunWorkbookReaderIfAsked(int argc, char **argv);

} // namespace kav
