/*
 * Asks the user for a Gets F8 Excel trade book, through the given chooser or a file dialog of its
 * own, and hands it to ExcelToNSETradeFile, showing the result or the error as a message.
 */
#include "import/ui/tradebookcommand.h"

#include "core/context.h"
#include "import/tradebook.h"

#include <QFileDialog>
#include <QFileInfo>

namespace kav {

void mnuGetsF8ExcelToNSETradeFile_Click(AppContext &ctx, QWidget *dialogParent,
                                         const std::function<QString()> &chooseFile)
{
    ctx.ui.message(QStringLiteral("Select Excel (.xls) file of Gets F8"));
    QString path;
    if (chooseFile) {
        path = chooseFile();
    } else {
        QFileDialog dialog(dialogParent, QString(), QString());
        dialog.setObjectName(QStringLiteral("CMDialog1"));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilter(QStringLiteral("Excel Files (*.xls *.xlsx)"));
        dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
        dialog.selectFile(QStringLiteral("Trades.xls"));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            path = dialog.selectedFiles().first();
    }
    // A cancelled choice, or a path that is not an existing regular file, ends the command
    // silently, with nothing converted and nothing logged.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    // The path is remembered before the conversion runs, so it stays remembered even when the
    // conversion fails.
    ctx.strLastFilePath = path;
    ctx.ui.setStatus(1, QStringLiteral("Looking For : ") + path);
    QString outFile, error;
    if (!ExcelToNSETradeFile(ctx, path, &outFile, &error)) {
        ctx.log.LogError(error, QStringLiteral("EXCELTONSETRADEFILE"));
        ctx.ui.message(error);
        return;
    }
    ctx.ui.message(QStringLiteral("converted"));
}

} // namespace kav
