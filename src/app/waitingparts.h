#pragma once

#include <array>

#include <QString>
#include <QStringList>

namespace kav {

struct LoginHooks;
struct MainWindowHooks;
struct SheetWindowHooks;
struct SheetWindowServices;

// The one list of the program's hooks that wait for a part not built yet, with the part that
// will fill each. Every other hook is wired: the check at start refuses a hook that is unset
// and not listed here, and one that is listed here but wired.
struct WaitingHook {
    const char *hook;
    const char *part;
};

// Every hook is wired today; a hook that waits is listed as {"group.Name", "the feature that fills it"}.
inline constexpr std::array<WaitingHook, 0> kWaitingHooks{};

// The names of kWaitingHooks that begin with `prefix` ("main.", "sheetWindow." ...).
QStringList waitingHooks(const QString &prefix = {});

// Compares the unset hooks of a group with the waiting list: one line per hook that is unset
// but not waiting, and per hook that is waiting but set. Empty when the wiring is complete.
QStringList wiringFaults(const QString &prefix, const QStringList &unset, const QStringList &waitingButSet = {});

// The hooks of each group that are unset, by name ("main.startup.ShowPortfolioList"). Hooks with
// a plain default of their own (the backup's folder choice) are not counted.
QStringList unsetHooks(const LoginHooks &h);
QStringList unsetHooks(const MainWindowHooks &h);
QStringList unsetHooks(const SheetWindowHooks &h);
QStringList unsetHooks(const SheetWindowServices &s);

} // namespace kav
