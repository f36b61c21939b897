/*
 * Reads back what tests check of a saved .xlsx. readXlsxSheet pulls the first sheet, the styles
 * and, when present, the shared strings out of the zip through unzipMember. It then streams the
 * sheet XML once, turning each cell's style index and shared-string index into text, bold and
 * alignment. The XlsxSheet helpers then look up the collected cells by reference.
 */
#include "support/xlsxreader.h"

#include <QProcess>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <vector>

namespace kav::test {

bool unzipMember(const QString &file, const QString &member, QByteArray *out, QString *error)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), file, member});
    // Waits up to 30 seconds; a process that never started also fails this test, and out is left
    // untouched on any failure.
    if (!unzip.waitForFinished(30000) || unzip.exitStatus() != QProcess::NormalExit || unzip.exitCode() != 0) {
        *error = QStringLiteral("unzip %1 %2: %3").arg(file, member, QString::fromLocal8Bit(unzip.readAllStandardError()));
        return false;
    }
    *out = unzip.readAllStandardOutput();
    return true;
}

namespace {

// Shared strings in file order, so a cell's index picks its text; several t runs inside one si are
// joined. An empty input yields an empty list.
QStringList sharedStrings(const QByteArray &xml)
{
    QStringList strings;
    QXmlStreamReader r(xml);
    QString current;
    bool inSi = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == u"si") {
            inSi = true;
            current.clear();
        } else if (r.isStartElement() && r.name() == u"t" && inSi) {
            current += r.readElementText();
        } else if (r.isEndElement() && r.name() == u"si") {
            inSi = false;
            strings << current;
        }
    }
    return strings;
}

struct Style {
    bool bold = false;
    QString align;
};

// Resolves each cellXfs entry, in order, to its font's bold flag and its horizontal alignment, so
// a cell's s attribute indexes the result directly. xf elements under cellStyleXfs are skipped
// because only cellXfs sets the flag.
std::vector<Style> styles(const QByteArray &xml)
{
    std::vector<bool> fontBold;
    std::vector<Style> xfs;
    QXmlStreamReader r(xml);
    bool inFonts = false, inCellXfs = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            if (r.name() == u"fonts")
                inFonts = true;
            else if (r.name() == u"cellXfs")
                inCellXfs = true;
            else if (inFonts && r.name() == u"font")
                fontBold.push_back(false);
            else if (inFonts && r.name() == u"b")
                fontBold.back() = true;
            else if (inCellXfs && r.name() == u"xf") {
                const int font = r.attributes().value(QLatin1String("fontId")).toInt();
                // A fontId past the fonts that were read counts as not bold.
                xfs.push_back({font < int(fontBold.size()) && fontBold[size_t(font)], {}});
            } else if (inCellXfs && r.name() == u"alignment")
                xfs.back().align = r.attributes().value(QLatin1String("horizontal")).toString();
        } else if (r.isEndElement()) {
            if (r.name() == u"fonts")
                inFonts = false;
            else if (r.name() == u"cellXfs")
                inCellXfs = false;
        }
    }
    return xfs;
}

} // namespace

// Bijective base 26: col 27 gives n = 28, so the first letter is 'B', then n = 1 gives 'A', and
// ref(27, 7) is "AB7".
QString XlsxSheet::ref(int col, int row)
{
    QString letters;
    for (int n = col + 1; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    return letters + QString::number(row);
}

bool XlsxSheet::rowBold(int row, int cols) const
{
    for (int c = 0; c < cols; ++c) {
        const QString ref = XlsxSheet::ref(c, row);
        // A missing cell counts as not bold, so a short row fails.
        if (!cells.contains(ref) || !cells[ref].bold)
            return false;
    }
    return true;
}

// Strips the leading letters from each key and compares the row number left, so "AB7" gives 7; any
// stored cell counts, even one with empty text.
bool XlsxSheet::rowEmpty(int row) const
{
    static const QRegularExpression digits(QStringLiteral("^[A-Z]+"));
    for (auto it = cells.begin(); it != cells.end(); ++it) {
        QString ref = it.key();
        ref.remove(digits);
        if (ref.toInt() == row)
            return false;
    }
    return true;
}

XlsxSheet readXlsxSheet(const QString &file)
{
    XlsxSheet sheet;
    QByteArray sheetXml, stringsXml, stylesXml;
    if (!unzipMember(file, QStringLiteral("xl/worksheets/sheet1.xml"), &sheetXml, &sheet.error)
        || !unzipMember(file, QStringLiteral("xl/styles.xml"), &stylesXml, &sheet.error))
        return sheet;
    QString ignored;
    // A workbook of no text cells has no shared strings.
    unzipMember(file, QStringLiteral("xl/sharedStrings.xml"), &stringsXml, &ignored);
    const QStringList strings = sharedStrings(stringsXml);
    const std::vector<Style> xfs = styles(stylesXml);

    // One pass over the sheet: the attributes of c start a cell, its children fill it, and its end
    // element stores it under its r reference.
    QXmlStreamReader r(sheetXml);
    QString ref;
    XlsxSheet::Cell cell;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            if (r.name() == u"c") {
                ref = r.attributes().value(QLatin1String("r")).toString();
                cell = {};
                cell.type = r.attributes().value(QLatin1String("t")).toString();
                // A missing s reads as 0, the first style; an index past the styles leaves the
                // cell plain.
                const int s = r.attributes().value(QLatin1String("s")).toInt();
                if (s < int(xfs.size())) {
                    cell.bold = xfs[size_t(s)].bold;
                    cell.align = xfs[size_t(s)].align;
                }
            } else if (r.name() == u"f") {
                cell.formula = true;
            } else if (r.name() == u"v") {
                const QString v = r.readElementText();
                // Only type s maps the value through the shared table; other values, such as
                // numbers or cached formula results, are kept as written.
                cell.text = cell.type == u"s" ? strings.value(v.toInt()) : v;
            } else if (r.name() == u"t") {
                // Inline strings carry their text in t elements, which are appended in order.
                cell.text += r.readElementText();
            } else if (r.name() == u"mergeCell") {
                sheet.merges << r.attributes().value(QLatin1String("ref")).toString();
            } else if (r.name() == u"col") {
                // col ranges are 1-based and inclusive, so min 2 and max 3 fill widths 1 and 2.
                const int min = r.attributes().value(QLatin1String("min")).toInt();
                const int max = r.attributes().value(QLatin1String("max")).toInt();
                for (int c = min; c <= max; ++c)
                    sheet.widths[c - 1] = r.attributes().value(QLatin1String("width")).toDouble();
            }
        } else if (r.isEndElement() && r.name() == u"c") {
            sheet.cells.insert(ref, cell);
        }
    }
    // A parse error still returns the cells read so far, with ok left false.
    if (r.hasError()) {
        sheet.error = r.errorString();
        return sheet;
    }
    sheet.ok = true;
    return sheet;
}

} // namespace kav::test
