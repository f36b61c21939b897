#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace kav {

// A cell of an .xls sheet as the workbook's own records give it.
struct XlsRecordCell {
    enum class Kind { Error, Text, Number };
    // How the cell's number format shows a number.
    enum class Shown { Number, Date, DateTime, Time };

    int row = 0; // from 0
    int col = 0; // from 0
    Kind kind = Kind::Number;
    QString text;      // Error: as the spreadsheet shows it ("#VALUE!", "#N/A"); Text: the text, a
                       // boolean as "TRUE" or "FALSE"
    double number = 0; // Number
    Shown shown = Shown::Number; // Number
    bool dates1904 = false;      // Number: the workbook counts its days from 1904, not 1900
};

// How a spreadsheet's built-in number format `id` shows a number (the same in .xls and .xlsx).
XlsRecordCell::Shown BuiltInFormatShows(int id);

using XlsCellSink = std::function<void(const XlsRecordCell &)>;

// The cells of the chosen sheet of an .xls workbook (BIFF5 or BIFF8, in a compound file) that FreeXL
// cannot tell, read from the workbook's own records: a formula's cell, which FreeXL reads as empty,
// by the result the workbook stored with it (a number, a text, a boolean or an error value); a cell
// of an error value, which FreeXL hands over as the number 0 or 1; a boolean, which it hands over as
// 0 or 1. A number is told as its style's number format shows it, by the rule FreeXL applies to a
// plain cell, so that a formula's result and a typed-in value of one style read alike. A formula
// whose result is an empty text gives no cell. The cells go to `sink` in the order of the records.
// False with the reason when the file is no compound file or its workbook cannot be walked; the
// cells handed over before then are no sheet. The bytes come from an outside file: every offset is
// checked against them.
bool ReadXlsRecordCells(const QByteArray &file, const XlsCellSink &sink, QString *error);

// The name of the sheet of an .xls workbook (BIFF5 or BIFF8) that is read: the one the workbook
// opens on (its selected tab) when that is a worksheet, else its first worksheet; empty when it
// has none or its name cannot be read. False with the reason when the file is no compound file or
// its workbook's globals cannot be walked.
bool XlsChosenSheetName(const QByteArray &file, QString *name, QString *error);

} // namespace kav
