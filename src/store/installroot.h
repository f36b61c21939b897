#pragma once

#include <QString>

namespace kav {

class AppContext;

// Brings the install root to a usable state: folders, the database file with every table, and
// the settings (defaults, then the file when it exists; the file is written when it is missing).
// Returns false with the reason when the program cannot run on this root.
bool OpenInstallRoot(AppContext &ctx, QString *error);

// Removes the copies that killed replacing writes of the files whose whole name matches the
// regular expression `fileName` left in `folder` (removeLeftWriteCopies), each named in the log.
void RemoveCopiesOfUnendedWrites(AppContext &ctx, const QString &folder, const QString &fileName);

} // namespace kav
