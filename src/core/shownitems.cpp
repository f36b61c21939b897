/*
 * Keeps a box's list short: the first `shown` items, then one line counting those left out.
 */
#include "core/shownitems.h"

namespace kav {

QStringList shownItems(const QStringList &items, qsizetype shown)
{
    if (items.size() <= shown)
        return items;
    QStringList lines = items.first(shown);
    lines << QStringLiteral("and %1 more, listed in the log").arg(items.size() - shown);
    return lines;
}

} // namespace kav
