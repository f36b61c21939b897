#pragma once

#include "core/excelexport.h"

namespace kav {

// Opens a file with the program the desktop has for its kind (a saved workbook in the
// spreadsheet program).
class DesktopDocumentOpener final : public DocumentOpener {
public:
    bool openDocument(const QString &file) override;
};

// The program's one opener.
DocumentOpener &desktopDocumentOpener();

} // namespace kav
