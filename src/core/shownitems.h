#pragma once

#include <QString>
#include <QStringList>

namespace kav {

// How many items a message box names: enough to see what went wrong, few enough that the box
// and its buttons stay on a 768-pixel screen.
constexpr qsizetype kItemsShown = 20;

// The lines of a box that lists `items`: all of them when there are at most `shown`, else the
// first `shown` and a last line "and N more, listed in the log". The caller logs every item.
QStringList shownItems(const QStringList &items, qsizetype shown = kItemsShown);

} // namespace kav
