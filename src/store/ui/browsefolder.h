#pragma once

#include <QString>

class QWidget;

namespace kav {

// Lets the user pick a folder. The dialog opens in `startFolder` when that folder exists, else in
// the program folder. Returns the chosen folder, or empty text when the user cancels.
QString BrowseFolder(QWidget *parent, const QString &startFolder, const QString &programFolder);

} // namespace kav
