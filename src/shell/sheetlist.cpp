/*
 * Reads the working sheet ids and symbols from TempSheetList, maps sheet ids to tab captions and
 * back, and works out which list entry a key press or a type-ahead search moves to. The database
 * readers clear their output first and return false with the query's error text; the move helpers
 * are plain index arithmetic on a list of the given size.
 */
#include "shell/sheetlist.h"

#include "core/database.h"
#include "core/hiddensheets.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

namespace kav {

QStringList HiddenSheetIds(const QString &strHideSheets)
{
    return HiddenSheetList::fromText(strHideSheets).ids();
}

bool ReadSheetList(Database &db, const QStringList &hidden, QStringList *ids, QString *error)
{
    ids->clear();
    // Hidden ids are filtered here against a set, row by row, rather than in the SQL statement.
    const QSet<QString> hide(hidden.begin(), hidden.end());
    QSqlQuery q(db.sql());
    q.setForwardOnly(true);
    // On failure the output list stays empty.
    if (!q.exec(QStringLiteral("SELECT Sheet FROM TempSheetList ORDER BY Symbol, ExpSort"))) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    while (q.next()) {
        const QString sheet = q.value(0).toString();
        if (!hide.contains(sheet))
            ids->append(sheet);
    }
    return true;
}

bool ReadSymbolList(Database &db, QStringList *symbols, QString *error)
{
    symbols->clear();
    QSqlQuery q(db.sql());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT DISTINCT Symbol FROM TempSheetList ORDER BY Symbol"))) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    while (q.next())
        symbols->append(q.value(0).toString());
    return true;
}

bool ReadSheetOrSymbolList(Database &db, bool symbols, QStringList *out, QString *error)
{
    return symbols ? ReadSymbolList(db, out, error) : ReadSheetList(db, {}, out, error);
}

QString TabCaptionOfSheet(const QString &sheet)
{
    QString caption = sheet;
    // Every "&" becomes ":"; SheetOfTabCaption turns every ":" back into "&", so an id that
    // already holds ":" does not come back the same.
    return caption.replace(u'&', u':');
}

QString SheetOfTabCaption(const QString &caption)
{
    QString sheet = caption;
    return sheet.replace(u':', u'&');
}

int CtrlTabTarget(int selected, int count)
{
    if (count <= 0)
        return -1;
    // With nothing selected (-1) Ctrl+Tab goes to entry 0; from the last entry it wraps to 0.
    return selected + 1 >= count ? 0 : selected + 1;
}

int CtrlPgUpTarget(int selected, int count)
{
    // With nothing selected Ctrl+PgUp also goes to entry 0; unlike Ctrl+Tab it does not wrap at
    // the last.
    if (count <= 0 || selected + 1 >= count)
        return -1;
    return selected + 1;
}

int CtrlPgDnTarget(int selected, int count)
{
    // A selection of -1 or 0, or one past the end, moves nowhere.
    if (count <= 0 || selected <= 0 || selected >= count)
        return -1;
    return selected - 1;
}

int SearchPortfolioTarget(const QStringList &entries, int selected, const QString &search)
{
    if (search.isEmpty())
        return -1;
    // With selected -1 this loop scans the whole list and the second loop runs not at all.
    for (int i = selected + 1; i < entries.size(); ++i)
        if (entries[i].startsWith(search, Qt::CaseSensitive))
            return i;
    for (int i = 0; i < selected && i < entries.size(); ++i)
        if (entries[i].startsWith(search, Qt::CaseSensitive))
            return i;
    return -1;
}

} // namespace kav
