#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace kav {

// A dBase table file (dBase III and its FoxPro successors) read whole into text cells: each
// field as the file holds it, trimmed; numbers stored in binary (FoxPro's B, I, Y) come back
// as plain decimal text. Deleted records are left out. Memo fields read as empty.
class DbfTable {
public:
    // False with the reason when the file cannot be read or is not a dBase table.
    bool read(const QString &path, QString *error = nullptr);

    const QStringList &fieldNames() const { return m_names; }
    // The column of a field by name, without letter case; -1 when the table has none.
    int field(const QString &name) const;
    int rowCount() const { return int(m_rows.size()); }
    const QStringList &row(int r) const { return m_rows[r]; }

private:
    QStringList m_names;
    QList<QStringList> m_rows;
};

} // namespace kav
