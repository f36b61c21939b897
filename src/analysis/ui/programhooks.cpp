#include "analysis/ui/programhooks.h"

#include "core/context.h"
#include "import/markers.h"

namespace kav {

ShellHooks ProgramHooks(AppContext &ctx)
{
    ShellHooks hooks;
    hooks.main.ReplaceSavedMarkers = [&ctx](QString *error) { return ReplaceSavedMarkers(ctx.paths, error); };
    return hooks;
}

} // namespace kav
