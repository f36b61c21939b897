#pragma once

#include "shell/ui/startupchain.h"

namespace kav {

class StartupChain;

// The shell's hooks filled with what this build of the program offers: the one place that sees
// every subsystem and ties their operations to the start-up, the main window and the quit. The
// engines it builds (sheets, booking, revaluation, rebuild, day decrement, trade import) live as
// long as the hooks do.
ShellHooks ProgramHooks(StartupChain &chain);

} // namespace kav
