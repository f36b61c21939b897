#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace kav::test {

// What a test needs to see of a saved workbook's first sheet, read back from the zip with `unzip`.
struct XlsxSheet {
    struct Cell {
        QString text;      // the shared string (or inline text / value)
        QString type;      // the cell's t attribute: "s" for a shared string
        bool formula = false;
        bool bold = false;
        QString align;     // the horizontal alignment of its style, empty for general
    };
    bool ok = false;
    QString error;
    QHash<QString, Cell> cells; // by reference such as "A1"
    QStringList merges;         // such as "A1:B1"
    QHash<int, double> widths;  // column (0-based) to width

    // "A1", "AB7": a 0-based column and a 1-based row.
    static QString ref(int col, int row);
    bool has(const QString &ref) const { return cells.contains(ref); }
    Cell cell(const QString &ref) const { return cells.value(ref); }
    // Columns A.. of a 1-based row all present and bold.
    bool rowBold(int row, int cols) const;
    bool rowEmpty(int row) const;
};

XlsxSheet readXlsxSheet(const QString &file);

// One member of a zip, as `unzip -p` gives it; on failure `error` says why.
bool unzipMember(const QString &file, const QString &member, QByteArray *out, QString *error);

} // namespace kav::test
