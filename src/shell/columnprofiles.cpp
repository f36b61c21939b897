/*
 * Reads, builds and edits column profiles: comma-separated "Name|Width" entries that say which
 * columns a grid shows and how wide. ParseColumnProfile is the one reader; ColumnProfileSelected
 * and SaveColumnProfile build on it. RecordColumnProfile writes a grid's live layout.
 * ColumnProfileLists holds the editor's state, a selected list and a current index that every move
 * keeps in range.
 */
#include "shell/columnprofiles.h"

#include "core/numbertext.h"
#include "core/rounding.h"

namespace kav {

QList<ColumnProfileEntry> ParseColumnProfile(const QString &profile)
{
    QList<ColumnProfileEntry> out;
    if (profile.isEmpty())
        return out;
    // "Symbol|1200,Expiry|0," gives Symbol at position 0 with width 1200, Expiry at 1 with width
    // 0; the empty last entry is skipped.
    const QStringList entries = profile.split(u',');
    for (int i = 0; i < entries.size(); ++i) {
        const QString &e = entries[i];
        const qsizetype bar = e.indexOf(u'|');
        if (bar < 0)
            continue;
        ColumnProfileEntry entry;
        entry.position = i;
        entry.name = e.left(bar);
        // Everything after the first "|" is the width: "A|B|5" has name "A" and width 0; a number
        // outside int range also gives 0.
        const std::optional<double> w = numberOf(e.mid(bar + 1));
        entry.width = w ? toInt32(*w).value_or(0) : 0;
        entry.text = e;
        out << entry;
    }
    return out;
}

const QStringList &ColumnProfileColumns(ColumnProfileKind kind)
{
    static const QStringList sheetList = {
        QStringLiteral("Symbol"),     QStringLiteral("Expiry"),       QStringLiteral("Sheet"),
        QStringLiteral("Days"),       QStringLiteral("Market"),       QStringLiteral("CallIV"),
        QStringLiteral("PutIV"),      QStringLiteral("IntRate"),      QStringLiteral("Balance"),
        QStringLiteral("DNeutral"),   QStringLiteral("Gamma"),        QStringLiteral("Vega"),
        QStringLiteral("Theta"),      QStringLiteral("Expense"),      QStringLiteral("NetBalance"),
        QStringLiteral("Exposure"),   QStringLiteral("Equity"),       QStringLiteral("ETraded"),
        QStringLiteral("Future"),     QStringLiteral("Traded"),       QStringLiteral("Prim"),
        QStringLiteral("PrimR"),      QStringLiteral("Stock"),        QStringLiteral("SPAN Margin"),
        QStringLiteral("P/L Realised"), QStringLiteral("ShortOpt"),   QStringLiteral("VAR_+"),
        QStringLiteral("VAR_-")};
    static const QStringList strikeList = {
        QStringLiteral("Strike"), QStringLiteral("C_P"),   QStringLiteral("Units"), QStringLiteral("Traded"),
        QStringLiteral("Price"),  QStringLiteral("IV"),    QStringLiteral("Delta"), QStringLiteral("Gamma"),
        QStringLiteral("Theta"),  QStringLiteral("Vega"),  QStringLiteral("Rho"),   QStringLiteral("DVal"),
        QStringLiteral("GVal"),   QStringLiteral("TVal"),  QStringLiteral("VVal"),  QStringLiteral("RVal")};
    // Any kind other than SheetList gets the strike grid's columns.
    return kind == ColumnProfileKind::SheetList ? sheetList : strikeList;
}

QStringList ColumnProfileSelected(const QString &profile)
{
    QStringList out;
    // A negative width counts as hidden, like 0.
    for (const ColumnProfileEntry &e : ParseColumnProfile(profile))
        if (e.width > 0)
            out << e.name;
    return out;
}

QString SaveColumnProfile(const QString &oldProfile, const QStringList &selected, const QStringList &available)
{
    const QList<ColumnProfileEntry> old = ParseColumnProfile(oldProfile);
    QString shown;
    for (const QString &name : selected) {
        bool found = false;
        // No break: each old entry of that name adds one entry, so old "Gamma|300,Gamma|0" with
        // Gamma selected gives "Gamma|300,Gamma|200,".
        for (const ColumnProfileEntry &e : old) {
            if (e.name != name)
                continue;
            found = true;
            shown += name + u'|' + QString::number(e.width > 0 ? e.width : 200) + u',';
        }
        if (!found)
            shown += name + QStringLiteral("|200,");
    }
    // With nothing shown, no profile at all is built, not even the hidden part.
    if (shown.isEmpty())
        return {};
    QString hidden;
    // Hidden names follow the available order; a selected name that is not available still stays
    // in the shown part.
    for (const QString &name : available)
        if (!selected.contains(name))
            hidden += name + QStringLiteral("|0,");
    return shown + hidden;
}

QString RecordColumnProfile(const QStringList &headers, const QList<int> &widthsTwips)
{
    QStringList entries;
    for (int i = 0; i < headers.size(); ++i)
        entries << headers[i] + u'|' + QString::number(widthsTwips.value(i));
    return entries.join(u',');
}

void ColumnProfileLists::add(const QString &name)
{
    if (name.isEmpty() || selected.contains(name))
        return;
    selected << name;
}

void ColumnProfileLists::remove()
{
    if (selected.isEmpty())
        return;
    // Index clamped to the selected list, e.g. [A,B,C] with current 2 removes C and leaves current
    // 1.
    const int i = current >= 0 && current < selected.size() ? current : 0;
    selected.removeAt(i);
    current = selected.isEmpty() ? -1 : std::min<int>(i, selected.size() - 1);
}

void ColumnProfileLists::moveUp()
{
    // Current moves with its item, so repeated moves carry the same name.
    if (selected.size() < 2 || current <= 0 || current >= selected.size())
        return;
    selected.swapItemsAt(current, current - 1);
    --current;
}

void ColumnProfileLists::moveDown()
{
    if (selected.size() < 2 || current < 0 || current >= selected.size() - 1)
        return;
    selected.swapItemsAt(current, current + 1);
    ++current;
}

} // namespace kav
