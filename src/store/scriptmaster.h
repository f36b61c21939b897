#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace kav {

class Database;

// One row of `ScriptMaster`: per underlying symbol its lot size, exposure margin, futures margin,
// the equity's last price (`OptMargin`) and the equity's price-feed token (`SecondLine`).
struct ScriptMasterRow {
    QString Symbol;
    int LotSize = 0;
    double ExpMargin = 0;
    double FutMargin = 0;
    double OptMargin = 0;
    double SecondLine = 0;
};

// The fixed lot size of a commodity symbol, matched exactly as given (letter case counts).
std::optional<int16_t> commodityLotSize(const QString &symbol);

// The one way a row gets into `ScriptMaster`: the symbol is stored in upper case, and a commodity
// symbol's lot size is taken from the fixed table (matched before upper-casing).
bool InsertScriptMaster(Database &db, const QString &symbol, int16_t lotSize, double expMargin, double futMargin,
                        double optMargin, double secondLine, QString *error = nullptr);

// Symbols are compared as whole values without letter case; no pattern characters apply.
bool scriptMasterHasSymbol(Database &db, const QString &symbol, QString *error = nullptr);
std::optional<ScriptMasterRow> findScriptMaster(Database &db, const QString &symbol, QString *error = nullptr);
// Every row, ordered by symbol.
QList<ScriptMasterRow> scriptMasterRows(Database &db, QString *error = nullptr);

// Sets the five values of the symbol's row from text as typed (checked and converted as the
// columns store them). Nothing changes when a value is refused.
bool updateScriptMaster(Database &db, const QString &symbol, const QString &lotSize, const QString &expMargin,
                        const QString &futMargin, const QString &optMargin, const QString &secondLine,
                        QString *error = nullptr);
bool deleteScriptMaster(Database &db, const QString &symbol, QString *error = nullptr);
bool deleteAllScriptMaster(Database &db, QString *error = nullptr);

// Whether a working sheet uses the symbol, and whether any working sheet exists.
bool workingSheetUsesSymbol(Database &db, const QString &symbol, QString *error = nullptr);
bool workingSheetsExist(Database &db, QString *error = nullptr);

} // namespace kav
