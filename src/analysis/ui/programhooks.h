#pragma once

#include "shell/ui/startupchain.h"

namespace kav {

class AppContext;

// The shell's hooks filled with what this build of the program offers: the one place that sees
// every subsystem and ties their operations to the start-up, the main window and the quit.
ShellHooks ProgramHooks(AppContext &ctx);

} // namespace kav
