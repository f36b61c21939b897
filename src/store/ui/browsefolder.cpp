/*
 * Opens a picker that shows only folders and returns the one chosen; an empty or missing start
 * folder falls back to the program folder.
 */
#include "store/ui/browsefolder.h"

#include <QFileDialog>
#include <QFileInfo>

namespace kav {

QString BrowseFolder(QWidget *parent, const QString &startFolder, const QString &programFolder)
{
    const QString start =
        !startFolder.isEmpty() && QFileInfo(startFolder).isDir() ? startFolder : programFolder;
    QFileDialog dialog(parent, QStringLiteral("Select a directory"), start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    // An accepted dialog with no selection also returns empty text.
    return chosen.isEmpty() ? QString() : chosen.first();
}

} // namespace kav
