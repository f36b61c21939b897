#pragma once

#include <QString>

namespace kav {

class AppContext;
struct SymbolScaling;

// `CMEcontract.txt` in the install root: a header naming "Symbol", "StrikeDivide", "PriceDivide"
// and "QtyMultiply" (any order, among other columns), then one line per root symbol.
QString CMEContractFilePath(const AppContext &ctx);

// `LoadCMEContractFile`: fills the context's `CMEContractMap` from the file, once per run (a
// second call adds nothing). Without the file the built-in CL, GC and IU go into the map and the
// file is written with them. A later line of a symbol replaces an earlier one; a number of 0 or
// less reads as 1; a line too short for the header's columns, or with a number that is not a
// whole number up to 32767, is skipped with a log line. False with the reason when the file
// cannot be read or written (the map keeps what it got).
bool LoadCMEContractFile(AppContext &ctx, QString *error = nullptr);

// `AddCMEContract`: puts the record into the map and appends its line to the file. A missing file
// is not created. False with the reason when the file exists but cannot be written.
bool AddCMEContract(AppContext &ctx, const SymbolScaling &record, QString *error = nullptr);

} // namespace kav
