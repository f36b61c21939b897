#pragma once

#include <QString>

namespace kav {

class AppContext;

// Brings the install root to a usable state: folders, the database file with every table, and
// the settings (defaults, then the file when it exists; the file is written when it is missing).
// Returns false with the reason when the program cannot run on this root.
bool OpenInstallRoot(AppContext &ctx, QString *error);

} // namespace kav
