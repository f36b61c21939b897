#pragma once

#include <QDateTime>
#include <QString>

#include <vector>

namespace kav {

// One cell of a workbook's sheet as the trade-book conversion needs it.
struct WorkbookCell {
    enum class Kind { Empty, Text, Number, Date };
    Kind kind = Kind::Empty;
    QString text;      // Text
    double number = 0; // Number
    QDateTime date;    // Date (a date cell, with its time of day)
};

// The used cells of one sheet, row by row from the first row.
struct WorkbookSheet {
    std::vector<std::vector<WorkbookCell>> rows;
    int columns = 0;
    const WorkbookCell &cell(int row, int col) const;
};

// Reads the active sheet of a workbook: .xls (FreeXL, the first sheet) or .xlsx (the first sheet
// or the one the workbook opens on). False with the reason in `error` for any other file and for a
// workbook that cannot be read.
bool ReadWorkbookSheet(const QString &path, WorkbookSheet *sheet, QString *error);

} // namespace kav
