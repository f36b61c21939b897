#pragma once

#include <QDate>
#include <QStringList>

namespace kav {

class UserInterface;
class clsLog;

// Asks once for the expiry of the sheets to create for symbols that have equity trades but no
// sheet yet, proposing `proposed`. A bad answer is explained and the question comes back; an
// empty answer or a cancel gives an invalid date (create nothing). A list too long for the box
// names the first symbols and goes whole to `log`.
QDate AskExpiryForNewSheets(UserInterface &ui, const clsLog &log, const QStringList &symbols, const QDate &proposed);

} // namespace kav
