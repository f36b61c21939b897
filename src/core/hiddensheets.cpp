#include "core/hiddensheets.h"

#include <QRegularExpression>

namespace kav {

HiddenSheetList HiddenSheetList::fromText(const QString &text)
{
    static const QRegularExpression quoted(QStringLiteral("'([^']*)'"));
    HiddenSheetList list;
    for (auto it = quoted.globalMatch(text); it.hasNext();)
        list.hide(it.next().captured(1));
    return list;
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
