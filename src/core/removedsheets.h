#pragma once

#include <QString>
#include <QStringList>

namespace kav {

// Working sheets deleted or renamed away since the last save of all sheets. Their saved rows stay
// until the next save takes them out with the rest of the run's work: a run that ends without
// saving, or is cut short, starts again from the saved sheets whole, where the saved trade history
// and the saved loaded-file markers stand. A deletion made there at once would leave the markers
// behind it, and the next load would make the sheet again from the trades booked after the save
// alone.
class RemovedSheets {
public:
    // `renamed`: the sheet lives on under another id.
    void add(const QString &sheet, bool renamed)
    {
        if (!contains(sheet))
            m_ids.append(sheet);
        if (renamed && !m_renamed.contains(sheet, Qt::CaseInsensitive))
            m_renamed.append(sheet);
    }
    // Letters in any case count the same, as the database compares sheet ids.
    bool contains(const QString &sheet) const { return m_ids.contains(sheet, Qt::CaseInsensitive); }
    bool isEmpty() const { return m_ids.isEmpty(); }
    const QStringList &ids() const { return m_ids; }
    const QStringList &renamedAway() const { return m_renamed; }
    void clear()
    {
        m_ids.clear();
        m_renamed.clear();
    }

private:
    QStringList m_ids;
    QStringList m_renamed;
};

} // namespace kav
