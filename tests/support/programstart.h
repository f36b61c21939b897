#pragma once

#include "app/programhooks.h"
#include "support/bookfixture.h"

#include <functional>
#include <memory>

namespace kav {
class frmLogin;
}

namespace kav::test {

// The program on the fixture's install root as a user starts it: the splash, then the log-in as
// "merlo" with the password "tiger" (set as the default password before), its live prices aimed
// at ports of the test's own (`ownPricePorts`). `atLogIn` (when given) makes the user's other
// choices in the log-in window before OK. The program's root object, or null after failing the
// current test when a step does not come.
Program *startProgram(BookFixture &f, std::unique_ptr<StartupChain> &chain,
                      const std::function<void(frmLogin &)> &atLogIn = {});

// A sheet of the symbol and expiry: strikes around 1500 by 100, call and put volatility 20 and 22,
// rate 7; false when it cannot be made.
bool addSheetRows(BookFixture &f, const QString &symbol, const QDate &expiry);

// A sheet of the December 2026 series (expiry 29/12/2026) made as above, with its symbol's
// ScriptMaster row; false when either fails.
bool addSeriesSheet(BookFixture &f, const QString &symbol, int lotSize);

// An F8 row of the path list on the folder "terminal/fo" of the install root, in the "mmdd"
// "trd" file naming; the folder.
QString addF8TradeFolder(BookFixture &f, Program &program);

} // namespace kav::test
