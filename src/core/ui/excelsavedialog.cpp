/*
 * Asks for the file a spreadsheet export is saved to, giving the name the .xlsx suffix, and asks
 * before an existing file is replaced; an empty string means cancelled.
 */
#include "core/ui/excelsavedialog.h"

#include "core/userinterface.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace kav {

QString AskExcelSaveFile(UserInterface &ui, QWidget *parent, const QString &folder, const QString &baseName)
{
    static const QString suffix = QStringLiteral(".xlsx");
    QFileDialog dialog(parent, QString(), folder);
    dialog.setObjectName(QStringLiteral("CommonDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The question is asked in the system's own words below.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setNameFilter(QStringLiteral("Excel Files (*.xlsx)"));
    dialog.setDefaultSuffix(QStringLiteral("xlsx"));
    // The suffix is added once: "report" is proposed as "report.xlsx", and "Report.XLSX" as it is.
    dialog.selectFile(baseName.endsWith(suffix, Qt::CaseInsensitive) ? baseName : baseName + suffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    QString file = dialog.selectedFiles().first();
    // A name typed without the suffix gets it too, so the existence check below tests the file
    // that will be written.
    if (!file.endsWith(suffix, Qt::CaseInsensitive))
        file += suffix;
    if (QFileInfo::exists(file)
        && ui.messageBox(QStringLiteral("File Already Exists : Overwrite ?"), MsgButtons::YesNo, MsgIcon::Question)
               != MsgAnswer::Yes)
        return {};
    return file;
}

} // namespace kav
