#pragma once

#include <QList>
#include <QStringList>
#include <QVariant>

namespace kav::test {

// A row of a workbook: each cell a text (QString), a number, a date cell (QDate) or, in .xlsx, a
// formula with its stored result (QVariantMap {"formula", "result"}).
using Row = QVariantList;

// Writes the headers in row 1 and the rows below them into the first sheet of a new .xlsx
// (libxlsxwriter), dates shown as dd/mm/yyyy.
bool writeXlsx(const QString &path, const QStringList &headers, const QList<Row> &rows);

// The same as an old .xls, written by python3-xlwt; false when it cannot be run.
bool writeXls(const QString &path, const QStringList &headers, const QList<Row> &rows);

} // namespace kav::test
