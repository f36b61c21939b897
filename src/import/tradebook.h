#pragma once

#include <QChar>
#include <QDate>
#include <QString>

namespace kav {

class AppContext;

// The value's text left-aligned in exactly `width` characters, filled with `fill`, a longer text cut.
QString PadFixed(const QString &value, int width, QChar fill = u' ');

// `ExcelToNSETradeFile`: converts the workbook at `path` into "trade<yyyyMMdd>.txt" in the install
// root, dated today. The file appears whole or not at all. False with the reason (not shown).
bool ExcelToNSETradeFile(AppContext &ctx, const QString &path, QString *outFile, QString *error);

} // namespace kav
