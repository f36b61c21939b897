#pragma once

#include <QString>

namespace kav {

class UserInterface;

// Opens a saved file with the desktop's own program for its kind. The program opens files on the
// desktop; tests see the call.
class DocumentOpener {
public:
    virtual ~DocumentOpener() = default;
    // False when the desktop has no program for the file.
    virtual bool openDocument(const QString &file) = 0;
};

// Writes a grid handed over as text (every cell followed by a tab, every row by CR LF, the first
// row the headers) into a new workbook: title 1 and title 2 in rows 1 and 2, merged over the used
// columns, centred and bold; row 3 empty; the header row in row 4, bold; the other rows from row 5,
// every cell as its text plus one blank, always as text. The last row is bold with `lastRowBold`,
// else row 5. With `keepOpen` the saved workbook is opened by `opener` (none, or none that can:
// a status note says where it is).
// The workbook is written beside `file` under a temporary name and renamed over `file` only once
// it is complete, so a failed export leaves no partial file and an existing one as it was.
// False when the export failed; the reason has been shown.
bool ExportTextToExcel(UserInterface &ui, DocumentOpener *opener, const QString &file, const QString &text,
                       const QString &title1, const QString &title2, bool lastRowBold, bool keepOpen);

} // namespace kav
