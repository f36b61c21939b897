/*
 * Reads and writes the hidden-sheets line and keeps the ids as a list without duplicates, in the
 * order they were hidden. WriteSettingsHideSheets checks every id with unkeepable before writing,
 * so each written id can be found again by fromText. An empty list removes the file rather than
 * writing an empty line.
 */
#include "core/hiddensheets.h"

#include "core/context.h"
#include "core/failure.h"
#include "core/textfile.h"

#include <QFile>
#include <QFileInfo>

namespace kav {

HiddenSheetList HiddenSheetList::fromText(const QString &text)
{
    // An id ends at the apostrophe before its comma, so an apostrophe inside it is its own.
    HiddenSheetList list;
    qsizetype at = 0;
    for (;;) {
        const qsizetype open = text.indexOf(u'\'', at);
        if (open < 0)
            break;
        // "'A','B',": open 0, close 2 gives "A"; then at 4, open 4, close 6 gives "B".
        const qsizetype close = text.indexOf(QLatin1String("',"), open + 1);
        if (close < 0) {
            // The last id of a line that lost its closing comma.
            const qsizetype last = text.lastIndexOf(u'\'');
            if (last > open)
                list.hide(text.mid(open + 1, last - open - 1));
            break;
        }
        list.hide(text.mid(open + 1, close - open - 1));
        at = close + 2;
    }
    return list;
}

QString HiddenSheetList::unkeepable(const QString &sheet)
{
    if (sheet.contains(QLatin1String("',")))
        return QStringLiteral("holds \"',\", which ends an id in the hidden-sheets file");
    if (sheet.contains(u'\r') || sheet.contains(u'\n'))
        return QStringLiteral("holds a line break");
    return {};
}

QString HiddenSheetList::text() const
{
    QString out;
    for (const QString &id : m_ids)
        out += u'\'' + id + QStringLiteral("',");
    return out;
}

void HiddenSheetList::hide(const QString &sheet)
{
    // This is also what keeps a repeated id in the file to one entry.
    if (!m_ids.contains(sheet))
        m_ids.append(sheet);
}

void HiddenSheetList::unhide(const QString &sheet)
{
    m_ids.removeAll(sheet);
}

bool HiddenSheetList::rename(const QString &from, const QString &to)
{
    const qsizetype at = m_ids.indexOf(from);
    if (at < 0)
        return false;
    // When `to` is already hidden, the old entry is dropped rather than duplicated, and `to` keeps
    // its own place.
    if (m_ids.contains(to))
        m_ids.removeAt(at);
    else
        m_ids[at] = to;
    return true;
}

QString HideSheetsFilePath(const InstallPaths &paths)
{
    return paths.file(QStringLiteral("KavironHideSheets.txt"));
}

bool WriteSettingsHideSheets(AppContext &ctx, QString *error)
{
    const QString path = HideSheetsFilePath(ctx.paths);
    if (ctx.strHideSheets.isEmpty()) {
        if (QFileInfo::exists(path) && !QFile::remove(path))
            return fail(error, QStringLiteral("Cannot delete ") + path);
        return true;
    }
    // Every id is checked before anything is written, so one refused id leaves the file as it was.
    for (const QString &sheet : ctx.strHideSheets.ids()) {
        if (const QString why = HiddenSheetList::unkeepable(sheet); !why.isEmpty())
            return fail(error, QStringLiteral("The sheet %1 %2: the hidden sheets are not written.").arg(sheet, why));
    }
    // Latin-1, unless an id holds more: then UTF-8, which the reader knows by its mark.
    return writeFileAtomically(path, textFileBytes(ctx.strHideSheets.text() + QStringLiteral("\r\n")), error);
}

} // namespace kav
