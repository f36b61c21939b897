#pragma once

#include <QList>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace kav::test {

// A row of a workbook: each cell a text (QString), a number, a date cell (QDate), a time of day
// shown as hh:mm:ss (QTime), no cell (an invalid QVariant) or a formula with the result stored
// with it (QVariantMap {"formula", "result"}: a number, a text, a date shown as one or, in an .xls,
// a boolean).
using Row = QVariantList;

// Where an .xlsx keeps its texts: in the shared table, or in each cell (inline strings).
enum class XlsxTexts { Shared, Inline };

// Writes the headers in row 1 and the rows below them into the first sheet of a new .xlsx
// (libxlsxwriter), dates shown as dd/mm/yyyy.
bool writeXlsx(const QString &path, const QStringList &headers, const QList<Row> &rows,
               XlsxTexts texts = XlsxTexts::Shared);

// Rewrites the part `part` of the .xlsx at `path` (such as "xl/worksheets/sheet1.xml") through
// `edit`, for the forms libxlsxwriter never writes: read with unzip, packed again with python3's
// zipfile; false when either cannot be run.
bool editXlsxPart(const QString &path, const QString &part, const std::function<QByteArray(QByteArray)> &edit);

// The same as an old .xls, written by python3-xlwt; false when it cannot be run. A cell may also
// hold an error value by its code ("#VALUE!" is 0x0F, "#N/A" 0x2A): typed in (QVariantMap
// {"error", code}) or left by a formula (QVariantMap {"formulaError", code}).
bool writeXls(const QString &path, const QStringList &headers, const QList<Row> &rows);

// The same, after a first sheet "Notes" that holds the headers and `notesRows`: the book is saved
// with its second tab, the trades, active.
bool writeXlsOpeningOnSecondSheet(const QString &path, const QStringList &headers, const QList<Row> &rows,
                                  const QList<Row> &notesRows);

// A compound file (the container of an .xls) holding `workbook` as its "Workbook" stream: in
// sectors of 64 bytes in the mini stream when it is shorter than 4096 bytes, as writers keep small
// streams, else in sectors of 512. Up to 50 KB.
QByteArray compoundFile(const QByteArray &workbook);

} // namespace kav::test
