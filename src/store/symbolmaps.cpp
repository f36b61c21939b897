/*
 * Builds the two NSE-BSE lookup tables from the CSV mapping file in the install root. Both tables
 * are cleared first, so a reload never mixes old entries with new ones, and a missing file leaves
 * them empty.
 */
#include "store/symbolmaps.h"

#include "core/context.h"
#include "core/textfile.h"

#include <QFileInfo>
#include <QStringList>

namespace kav {

bool SymbolMaps::LoadNSEBSEMapping(const AppContext &ctx)
{
    m_byCode.clear();
    m_bySymbol.clear();

    const QString path = ctx.paths.file(mappingFileName());
    if (!QFileInfo::exists(path)) {
        ctx.ui.setStatus(1, QStringLiteral("NSE BSE Mapping file not found ???"));
        return true;
    }
    QString text;
    QString error;
    if (!readTextFile(path, &text, &error)) {
        ctx.log.LogError(mappingFileName() + QStringLiteral(": ") + error, QStringLiteral("LOADNSEBSEMAPPING"));
        return false;
    }
    const QStringList lines = splitLines(text);
    for (const QString &line : lines) {
        const QStringList fields = line.split(u',');
        // The usual empty last line of a CSV (or any short line) maps nothing.
        if (fields.size() < 3)
            continue;
        // Columns are code, NSE symbol and BSE symbol, so the line "A,B,C" maps A to B and C to B.
        // A later line with the same key is ignored.
        if (!m_byCode.contains(fields[0]))
            m_byCode.insert(fields[0], fields[1]);
        if (!m_bySymbol.contains(fields[2]))
            m_bySymbol.insert(fields[2], fields[1]);
    }
    return true;
}

} // namespace kav
