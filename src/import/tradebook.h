#pragma once

#include <QChar>
#include <QDate>
#include <QString>

namespace kav {

class AppContext;
struct WorkbookSheet;

// The value's text left-aligned in exactly `width` characters, filled with `fill`, a longer text cut.
QString PadFixed(const QString &value, int width, QChar fill = u' ');

// The lines of the NSE futures-and-options trade file made from a GETS trade book (its F8 window
// saved as a workbook), dated `day`, each ended by CR LF. False with the reason when a header is
// missing or a cell is not the number it must be.
bool TradeBookLines(const WorkbookSheet &book, const QDate &day, QByteArray *lines, QString *error);

// `ExcelToNSETradeFile`: converts the workbook at `path` into "trade<yyyyMMdd>.txt" in the install
// root, dated today. The file appears whole or not at all. False with the reason (not shown).
bool ExcelToNSETradeFile(AppContext &ctx, const QString &path, QString *outFile, QString *error);

} // namespace kav
