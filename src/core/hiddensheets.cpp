#include "core/hiddensheets.h"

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
    if (m_ids.contains(to))
        m_ids.removeAt(at);
    else
        m_ids[at] = to;
    return true;
}

} // namespace kav
