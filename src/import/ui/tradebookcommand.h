#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace kav {

class AppContext;

// `Form1.mnuGetsF8ExcelToNSETradeFile_Click`: asks for the GETS trade book and converts it into
// today's NSE futures-and-options trade file. `chooseFile` stands in for the file dialog (tests).
void mnuGetsF8ExcelToNSETradeFile_Click(AppContext &ctx, QWidget *dialogParent,
                                         const std::function<QString()> &chooseFile = {});

} // namespace kav
