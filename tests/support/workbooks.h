#pragma once

#include <QList>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace kav::test {

// A row of a workbook: each cell a text (QString), a number, a date cell (QDate) or, in .xlsx, a
// formula with its stored result (QVariantMap {"formula", "result"}).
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

// The same as an old .xls, written by python3-xlwt; false when it cannot be run.
bool writeXls(const QString &path, const QStringList &headers, const QList<Row> &rows);

} // namespace kav::test
