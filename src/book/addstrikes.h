#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace kav {

class AppContext;
class SheetBook;

// The working sheet ids ordered by ExpSort, then Symbol.
bool ReadWorkingSheetsByExpiry(AppContext &ctx, QStringList *sheets, QString *error = nullptr);
// The sheet's strike step (`PriceDiff`); 0 when the sheet is not in the working set.
bool ReadSheetPriceDiff(AppContext &ctx, const QString &sheet, double *priceDiff, QString *error = nullptr);

// The highest and lowest option strike of a working sheet (rows with a strike above 0).
struct SheetStrikeRange {
    bool found = false;
    double highest = 0;
    double lowest = 0;
};
bool ReadSheetStrikeRange(AppContext &ctx, const QString &sheet, SheetStrikeRange *range, QString *error = nullptr);

// The strikes that widen a sheet by `count` steps of `step` above its highest or below its lowest
// strike, in increasing order. A range that would reach 0 or below starts at one step.
QList<double> StrikesToAdd(bool above, double highest, double lowest, int count, double step);

// Adds a call and a put row of each strike to the saved and the working strike tables, each row
// only where that table lacks it, all in one transaction. `added` counts the rows written. A sheet
// missing from the working sheets gets nothing: false, saying so.
bool AddStrikes(AppContext &ctx, SheetBook &sheets, const QString &sheet, const QList<double> &strikes, int *added,
                QString *error = nullptr);

} // namespace kav
