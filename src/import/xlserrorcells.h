#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace kav {

// A cell of an .xls sheet that holds an error value.
struct XlsErrorCell {
    int row = 0; // from 0
    int col = 0; // from 0
    QString text; // as the spreadsheet shows it: "#VALUE!", "#N/A"
};

// The cells of the first sheet of an .xls workbook (BIFF5 or BIFF8, in a compound file) that hold
// an error value, typed in or left by a formula. FreeXL hands the one over as the number 0 or 1
// and the other as an empty cell; this walk of the workbook's records tells them apart. False
// with the reason when the file is no compound file or its workbook cannot be walked. The bytes
// come from an outside file: every offset is checked against them.
bool ReadXlsErrorCells(const QByteArray &file, std::vector<XlsErrorCell> *cells, QString *error);

} // namespace kav
