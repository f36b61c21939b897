#pragma once

#include "app/programhooks.h"
#include "support/bookfixture.h"

#include <memory>

namespace kav::test {

// The program on the fixture's install root as a user starts it: the splash, then the log-in as
// "merlo" with the password "tiger" (set as the default password before). The program's root
// object, or null after failing the current test when a step does not come.
Program *startProgram(BookFixture &f, std::unique_ptr<StartupChain> &chain);

} // namespace kav::test
