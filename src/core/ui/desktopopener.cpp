/*
 * Opens a local file with the desktop's handler for its type, through one shared opener.
 */
#include "core/ui/desktopopener.h"

#include <QDesktopServices>
#include <QUrl>

namespace kav {

bool DesktopDocumentOpener::openDocument(const QString &file)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

DocumentOpener &desktopDocumentOpener()
{
    static DesktopDocumentOpener opener;
    return opener;
}

} // namespace kav
