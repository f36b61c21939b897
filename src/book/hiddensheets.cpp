/*
 * Loads, lists and saves the set of hidden sheets held in ctx.strHideSheets.
 * ReadSettingsHideSheets fills that set from a settings file. ReadHideSheetRows joins the working
 * sheets to their summed option units, applies the zero filters and marks each row from the set.
 * SaveHideSheets applies the window's marks to the set and writes it through
 * WriteSettingsHideSheets, putting the previous set back when the write fails.
 */
#include "book/hiddensheets.h"

#include "book/sheets.h"
#include "core/context.h"
#include "core/failure.h"
#include "core/textfile.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

namespace kav {

bool ReadSettingsHideSheets(AppContext &ctx, const QString &path)
{
    // A missing file succeeds and leaves the list as it was.
    if (!QFileInfo::exists(path))
        return true;
    QString content;
    QString error;
    if (!readTextFile(path, &content, &error)) {
        ctx.ui.messageBox(QStringLiteral("Error: Exitting...\rUnsaved Data Will Be Lost ReadSettingsHideSheets"),
                          MsgButtons::Ok, MsgIcon::Critical, error);
        ctx.log.LogError(ErrorInfo{75, QStringLiteral("Kaviron"), error}, QStringLiteral("ReadSettingsHideSheets"));
        ctx.settings.strProcTrace = QStringLiteral("out_ReadSettingsHideSheets");
        return false;
    }
    QString chosen;
    // Each qualifying line replaces the one before it, so the last one wins.
    for (const QString &line : splitLines(content)) {
        if (!line.section(u',', 0, 0).trimmed().isEmpty())
            chosen = line;
    }
    ctx.strHideSheets = HiddenSheetList::fromText(chosen);
    return true;
}

bool ReadHideSheetRows(AppContext &ctx, const HideSheetFilters &filters, QList<HideSheetRow> *rows, QString *error)
{
    rows->clear();
    QStringList where;
    // Filters combine with AND, so a row must be 0 in every chosen column.
    if (filters.futureZero)
        where << QStringLiteral("l.Future = 0");
    if (filters.equityZero)
        where << QStringLiteral("l.Equity = 0");
    if (filters.dNeutralZero)
        where << QStringLiteral("l.DNeutral = 0");
    // A sheet without strike rows has no sum and never counts as 0. The future and equity rows
    // count as rows but not in the sum: their units are the sheet's Future and Equity.
    if (filters.optionsZero)
        where << QStringLiteral("o.Units = 0");
    QSqlQuery q(ctx.db.sql());
    q.setForwardOnly(true);
    // The LEFT JOIN keeps sheets with no TempSheets rows, whose Units come back Null.
    // OptionRowsOnly fills %1 so that only option rows enter the sum.
    const QString sql =
        QStringLiteral("SELECT l.Sheet, l.Future, l.Equity, o.Units, l.DNeutral FROM TempSheetList l "
                       "LEFT JOIN (SELECT Sheet, sum(CASE WHEN %1 THEN Units ELSE 0 END) AS Units FROM TempSheets "
                       "GROUP BY Sheet) o ON o.Sheet = l.Sheet %2 ORDER BY l.Sheet")
            .arg(OptionRowsOnly(),
                 where.isEmpty() ? QString() : QStringLiteral("WHERE ") + where.join(QLatin1String(" AND ")));
    // The query error text goes to error.
    if (!q.exec(sql))
        return fail(error, q.lastError().text());
    while (q.next()) {
        HideSheetRow r;
        r.Sheet = q.value(0).toString();
        r.hidden = ctx.strHideSheets.contains(r.Sheet);
        // A Null becomes an invalid QVariant, which the window shows as an empty cell.
        auto value = [&q](int i) { return q.value(i).isNull() ? QVariant() : q.value(i); };
        r.Future = value(1);
        r.Equity = value(2);
        r.Options = value(3);
        r.DNeutral = value(4);
        rows->append(r);
    }
    return true;
}

bool SaveHideSheets(AppContext &ctx, const QList<HideSheetRow> &rows, QString *error)
{
    // A list the file refuses is not kept in memory either: the next start would show it otherwise.
    const HiddenSheetList before = ctx.strHideSheets;
    // Sheets not listed in rows keep their current state.
    for (const HideSheetRow &r : rows) {
        if (r.hidden)
            ctx.strHideSheets.hide(r.Sheet);
        else
            ctx.strHideSheets.unhide(r.Sheet);
    }
    if (WriteSettingsHideSheets(ctx, error))
        return true;
    ctx.strHideSheets = before;
    return false;
}

} // namespace kav
