#pragma once

#include <QString>
#include <QStringList>

namespace kav::test {

// `n` names that are none of them part of another: "<stem>001", "<stem>002", …
QStringList numberedNames(const QString &stem, int n);

// Checks a box that names some of `items` (each far more than a box can hold): it names only the
// first ones, in their order, then "and N more, listed in the log" for the rest, and stays under
// 40 lines; `log` holds every item.
void expectShortList(const QString &box, const QStringList &items, const QString &log);

// The text of the log file of `logFile`.
QString logText(const QString &logFile);

} // namespace kav::test
