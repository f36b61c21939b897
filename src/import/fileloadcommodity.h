#pragma once

#include "import/fileload.h"

#include <QHash>

namespace kav {

// The commodity trade files come in two terminals' column layouts, ODIN and GETS. The loader
// switches its map only when the layout asked for differs from the one in force, so the map
// carries over from one load to the next. Mini contracts are booked into their main
// commodity's sheet, lots turned into units by the script master's lot size.
class CommodityFileLoad : public DerivativesFileLoad {
public:
    void SetFileTypeAsGets(bool yes) { m_fileTypeGets = yes; }
    void SetColumnsForOdin();
    void SetColumnsForGETS();

    bool boolGetsLayout() const { return m_getsLayout; }
    // The fields the ODIN or the GETS layout reads of a line.
    static int fieldsReadAs(bool gets);
    bool boolFileTypeGets() const { return m_fileTypeGets; }
    // How often the column map was switched in this run.
    int mapSwitches() const { return m_switches; }

protected:
    CommodityFileLoad(TradeImport &owner, LoadRules rules, bool gets);
    void loadFile(const QString &file);

    // Whether the lot size of the script master applies to this file.
    virtual bool quantityInLots(const QString &file) const = 0;

    void chooseColumns(int u) override;
    bool acceptFirstRow(const FirstDataRow &first) override;
    double quantityFactor(const QString &sheet, const QString &symbolAsWritten) override;
    void loadEnded() override;

private:
    bool m_getsLayout = false;
    bool m_fileTypeGets = false;
    int m_switches = 0;
    // Per load.
    bool m_inLots = true;
    QHash<QString, int> m_lotSizes;
    QStringList m_notCommodity;
};

// `poLoadMCX`: loads the MCX trade files in the layout the dispatcher announces.
class clsFileLoadMCX : public CommodityFileLoad {
public:
    explicit clsFileLoadMCX(TradeImport &owner);
    void TradeLoadSheetTextALLMCX(const QString &strFile) { loadFile(strFile); }

protected:
    bool quantityInLots(const QString &file) const override;
};

// `poLoadNCO`: loads the NSE commodity trade files, always in the GETS layout.
class clsFileLoadNCO : public CommodityFileLoad {
public:
    explicit clsFileLoadNCO(TradeImport &owner);
    void TradeLoadSheetTextALLNCO(const QString &strFile) { loadFile(strFile); }

protected:
    bool quantityInLots(const QString &) const override { return true; }
};

} // namespace kav
