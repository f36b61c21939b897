#pragma once

#include <QHash>
#include <QString>

namespace kav {

class AppContext;

// The program's symbol maps: the NSE-BSE exchange-code map read at start. One instance per
// program, owned next to the context. Keys are compared exactly, with letter case. (The foreign
// contracts' scaling lines live in the context: `AppContext::CMEContractMap`.)
class SymbolMaps {
public:
    // Builds both NSE-BSE maps from the mapping file in the install root. A missing file leaves
    // them empty with a status text; a line with fewer than three fields is skipped. Returns false
    // (with a log line) only when the file exists but cannot be read.
    bool LoadNSEBSEMapping(const AppContext &ctx);
    static QString mappingFileName() { return QStringLiteral("final nse bse mapping2.csv"); }

    // BSE scrip code -> NSE symbol; BSE symbol -> NSE symbol. The first line of a key wins.
    const QHash<QString, QString> &NSEBSEMapByCode() const { return m_byCode; }
    const QHash<QString, QString> &NSEBSEMapBySymbol() const { return m_bySymbol; }

private:
    QHash<QString, QString> m_byCode;
    QHash<QString, QString> m_bySymbol;
};

} // namespace kav
