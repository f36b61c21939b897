#pragma once

#include <QString>

class QWidget;

namespace kav {

class UserInterface;

// The save dialog of a spreadsheet export: starts in `folder` with `baseName` proposed, filter
// "Excel Files (*.xlsx)", the name given ".xlsx" when it lacks it. An existing file is replaced
// only after "File Already Exists : Overwrite ?" was answered Yes. Empty when the user cancelled
// either.
QString AskExcelSaveFile(UserInterface &ui, QWidget *parent, const QString &folder, const QString &baseName);

} // namespace kav
