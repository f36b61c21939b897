/*
 * Builds test workbooks in three ways: an .xlsx through libxlsxwriter, an .xls by piping a JSON
 * description of the sheets into an inline python3-xlwt script, and a bare compound-file container
 * around a caller's Workbook stream. Rows share one cell model, the Row variants. writeXlsx maps
 * them straight to libxlsxwriter calls, and xlsSheetJson turns them into the JSON the script
 * reads. editXlsxPart patches a finished .xlsx by reading one member with unzipMember, passing it
 * through the caller's edit and letting a second script repack the zip.
 */
#include "support/workbooks.h"

#include "support/xlsxreader.h"

#include <QDate>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtEndian>

#include <xlsxwriter.h>

namespace kav::test {

bool writeXlsx(const QString &path, const QStringList &headers, const QList<Row> &rows, XlsxTexts texts)
{
    const QByteArray name = path.toLocal8Bit();
    // Written row by row, libxlsxwriter keeps each text in its cell.
    lxw_workbook_options options = {};
    // With Shared, the default, libxlsxwriter puts texts in its shared string table; Inline
    // switches on its constant-memory mode.
    options.constant_memory = texts == XlsxTexts::Inline ? LXW_TRUE : LXW_FALSE;
    lxw_workbook *wb = workbook_new_opt(name.constData(), &options);
    if (!wb)
        return false;
    lxw_worksheet *ws = workbook_add_worksheet(wb, "Trades");
    lxw_format *date = workbook_add_format(wb);
    format_set_num_format(date, "dd/mm/yyyy");
    lxw_format *time = workbook_add_format(wb);
    format_set_num_format(time, "hh:mm:ss");
    // Headers go in sheet row 0, shown as row 1; data row r goes in sheet row r + 1.
    for (int c = 0; c < headers.size(); ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c), headers[c].toUtf8().constData(), nullptr);
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < rows[r].size(); ++c) {
            const QVariant &v = rows[r][c];
            const auto row = lxw_row_t(r + 1);
            const auto col = lxw_col_t(c);
            if (!v.isValid())
                continue;
            if (v.typeId() == QMetaType::QDate) {
                const QDate d = v.toDate();
                // The time fields are zero, so the cell holds a whole day number shown through the
                // dd/mm/yyyy format.
                lxw_datetime dt{d.year(), d.month(), d.day(), 0, 0, 0};
                worksheet_write_datetime(ws, row, col, &dt, date);
            } else if (v.typeId() == QMetaType::QTime) {
                // A time becomes the fraction of a day: 12:00:00 is 43200000 ms, so 0.5, shown
                // through the hh:mm:ss format.
                worksheet_write_number(ws, row, col, v.toTime().msecsSinceStartOfDay() / 86400000.0, time);
            } else if (v.typeId() == QMetaType::QVariantMap) {
                // A formula cell stores both the formula and a cached result, chosen by the
                // result's type: text, a date as a day serial in the date format (1900-01-01 gives
                // 2), or anything else as a number.
                const QVariantMap m = v.toMap();
                const QByteArray formula = m.value("formula").toString().toUtf8();
                const QVariant result = m.value("result");
                if (result.typeId() == QMetaType::QString)
                    worksheet_write_formula_str(ws, row, col, formula.constData(), nullptr,
                                                result.toString().toUtf8().constData());
                else if (result.typeId() == QMetaType::QDate)
                    worksheet_write_formula_num(ws, row, col, formula.constData(), date,
                                                double(QDate(1899, 12, 30).daysTo(result.toDate())));
                else
                    worksheet_write_formula_num(ws, row, col, formula.constData(), nullptr, result.toDouble());
            } else if (v.typeId() == QMetaType::QString) {
                worksheet_write_string(ws, row, col, v.toString().toUtf8().constData(), nullptr);
            } else {
                worksheet_write_number(ws, row, col, v.toDouble(), nullptr);
            }
        }
    }
    // libxlsxwriter writes the file at close, so a failure to create or save it only shows in this
    // return value.
    return workbook_close(wb) == LXW_NO_ERROR;
}

namespace {

// A date becomes an object holding its yyyy-MM-dd text under the key "date"; the script turns a
// dict with none of its other keys into a date cell.
QJsonObject date(const QDate &d)
{
    return QJsonObject{{"date", d.toString("yyyy-MM-dd")}};
}

// A formula cell for the script: its formula and its stored result, a date as one.
QJsonObject formulaCell(const QVariantMap &m)
{
    // Maps without a formula, the error and formulaError cells, pass through unchanged so the
    // script can read them by their own keys.
    if (!m.contains("formula"))
        return QJsonObject::fromVariantMap(m);
    // A boolean result stays a JSON bool here, which the script stores as a boolean result, while
    // a QDate result becomes a date object that the script converts to a day serial.
    const QVariant result = m.value("result");
    return QJsonObject{{"formula", m.value("formula").toString()},
                       {"result", result.typeId() == QMetaType::QDate ? QJsonValue(date(result.toDate()))
                                                                      : QJsonValue::fromVariant(result)}};
}

} // namespace

namespace {

// One sheet as a JSON array of arrays: the header texts first, then each row cell by cell, with
// null for no cell so the column positions stay aligned.
QJsonArray xlsSheetJson(const QStringList &headers, const QList<Row> &rows)
{
    QJsonArray all;
    all.append(QJsonArray::fromStringList(headers));
    for (const Row &r : rows) {
        QJsonArray cells;
        for (const QVariant &v : r) {
            if (!v.isValid())
                cells.append(QJsonValue::Null);
            else if (v.typeId() == QMetaType::QDate)
                cells.append(date(v.toDate()));
            else if (v.typeId() == QMetaType::QTime)
                cells.append(QJsonObject{{"time", v.toTime().toString("HH:mm:ss")}});
            else if (v.typeId() == QMetaType::QVariantMap)
                cells.append(formulaCell(v.toMap()));
            else if (v.typeId() == QMetaType::QString)
                cells.append(v.toString());
            else
                cells.append(v.toDouble());
        }
        all.append(cells);
    }
    return all;
}

bool runXlwt(const QString &path, const QJsonDocument &sheets);

} // namespace

bool writeXls(const QString &path, const QStringList &headers, const QList<Row> &rows)
{
    return runXlwt(path, QJsonDocument(xlsSheetJson(headers, rows)));
}

// The JSON object form makes the script write a Notes sheet first and then select the Trades sheet
// as the active one.
bool writeXlsOpeningOnSecondSheet(const QString &path, const QStringList &headers, const QList<Row> &rows,
                                  const QList<Row> &notesRows)
{
    return runXlwt(path, QJsonDocument(QJsonObject{{"notes", xlsSheetJson(headers, notesRows)},
                                                   {"rows", xlsSheetJson(headers, rows)}}));
}

namespace {

// Writes the rows (a JSON list), or a first sheet "Notes" and the rows opened on
// ({"notes": ..., "rows": ...}), with python3-xlwt.
bool runXlwt(const QString &path, const QJsonDocument &sheets)
{
    // xlwt stores no formula's result: its record is written here with the result asked for, and a
    // text result's STRING record after it, its characters running on in CONTINUE records past the
    // largest record.
    const char *script = R"(
import datetime, json, struct, sys, xlwt
from xlwt import BIFFRecords
results = {}
def record(kind, data):
    return struct.pack('<2H', kind, len(data)) + data
def string_records(text):
    try:
        chars, flags, width = text.encode('latin-1'), 0, 1
    except UnicodeEncodeError:
        chars, flags, width = text.encode('utf-16-le'), 1, 2
    room = (8224 - 3) // width * width
    out = record(0x0207, struct.pack('<HB', len(text), flags) + chars[:room])
    chars = chars[room:]
    while chars:
        room = (8224 - 1) // width * width
        out += record(0x003C, struct.pack('<B', flags) + chars[:room])
        chars = chars[room:]
    return out
class FormulaRecord(BIFFRecords.BiffRecord):
    _REC_ID = 0x0006
    def __init__(self, row, col, xf_index, rpn, calc_flags=0):
        kind, value = results[(row, col)]
        self.text = None
        if kind == 'error':
            result = (0xFFFF << 48) | (value << 16) | 2
        elif kind == 'boolean':
            result = (0xFFFF << 48) | (int(value) << 16) | 1
        elif kind == 'text' and value == '':
            result = (0xFFFF << 48) | 3
        elif kind == 'text':
            result = 0xFFFF << 48
            self.text = value
        else:
            result = struct.unpack('<Q', struct.pack('<d', value))[0]
        self._rec_data = struct.pack('<3HQHL', row, col, xf_index, result, 0, 0) + rpn
    def get(self):
        data = BIFFRecords.BiffRecord.get(self)
        return data + string_records(self.text) if self.text is not None else data
BIFFRecords.FormulaRecord = FormulaRecord
def serial(text):
    return (datetime.datetime.strptime(text, '%Y-%m-%d') - datetime.datetime(1899, 12, 30)).days
given = json.load(sys.stdin)
wb = xlwt.Workbook()
date = xlwt.easyxf(num_format_str='DD/MM/YYYY')
time = xlwt.easyxf(num_format_str='hh:mm:ss')
sheets = [('Trades', given)]
if isinstance(given, dict):
    sheets = [('Notes', given['notes']), ('Trades', given['rows'])]
for name, rows in sheets:
  ws = wb.add_sheet(name)
  for r, row in enumerate(rows):
    for c, v in enumerate(row):
        if v is None:
            continue
        if isinstance(v, dict) and 'error' in v:
            ws.row(r).set_cell_error(c, int(v['error']))
        elif isinstance(v, dict) and 'formulaError' in v:
            results[(r, c)] = ('error', int(v['formulaError']))
            ws.write(r, c, xlwt.Formula('NA()'))
        elif isinstance(v, dict) and 'formula' in v:
            result = v['result']
            style = xlwt.Style.default_style
            if isinstance(result, dict):
                results[(r, c)] = ('number', serial(result['date']))
                style = date
            elif isinstance(result, bool):
                results[(r, c)] = ('boolean', result)
            elif isinstance(result, str):
                results[(r, c)] = ('text', result)
            else:
                results[(r, c)] = ('number', result)
            ws.write(r, c, xlwt.Formula(v['formula'].lstrip('=')), style)
        elif isinstance(v, dict) and 'time' in v:
            ws.write(r, c, datetime.datetime.strptime(v['time'], '%H:%M:%S').time(), time)
        elif isinstance(v, dict):
            ws.write(r, c, datetime.datetime.strptime(v['date'], '%Y-%m-%d'), date)
        else:
            ws.write(r, c, v)
if len(sheets) > 1:
    wb.get_sheet(0).set_selected(False)
    wb.get_sheet(1).set_selected(True)
    wb.active_sheet = 1
wb.save(sys.argv[1])
)";
    // The script is passed with -c and gets the target path as its argv[1]; the sheets arrive as
    // JSON on standard input, where a list gives one sheet and an object gives two.
    QProcess p;
    // The Debian package of xlwt belongs to the system's own interpreter.
    p.start(QFile::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3", {"-c", script, path});
    if (!p.waitForStarted())
        return false;
    p.write(sheets.toJson());
    p.closeWriteChannel();
    // waitForFinished gives up after its default 30 seconds; any Python error, such as a missing
    // xlwt module, exits nonzero and so returns false.
    return p.waitForFinished() && p.exitCode() == 0;
}

} // namespace

// Wraps the stream in a two-entry container, Root Entry and Workbook, with one allocation sector.
// For example, a 1000-byte stream is small and is padded to 1024 bytes (16 mini sectors) in big
// sectors 3 and 4, giving 3072 bytes in all.
QByteArray compoundFile(const QByteArray &workbook)
{
    constexpr quint32 kEnd = 0xFFFFFFFEu, kFree = 0xFFFFFFFFu, kFatSector = 0xFFFFFFFDu;
    constexpr int kSector = 512;
    auto put16 = [](QByteArray &b, int at, quint16 v) { qToLittleEndian(v, b.data() + at); };
    auto put32 = [](QByteArray &b, int at, quint32 v) { qToLittleEndian(v, b.data() + at); };
    auto padded = [](QByteArray b, int unit) { return b.leftJustified((b.size() + unit - 1) / unit * unit, '\0'); };
    // Writes a sector chain into a table: entry at+i points to first+i+1, and the last of the
    // count entries holds kEnd.
    auto chain = [&](QByteArray &table, int first, int count, int at) {
        for (int i = 0; i < count; ++i)
            put32(table, 4 * (at + i), i + 1 < count ? quint32(first + i + 1) : kEnd);
    };
    // Sector 0 is the allocation table, 1 the directory; a small stream's mini allocation table is
    // sector 2 and the mini stream follows, a big stream follows the directory.
    const bool small = workbook.size() < 4096;
    const QByteArray data = padded(workbook, small ? 64 : kSector);
    const int first = small ? 3 : 2;
    // Counts the 512-byte sectors the data takes, rounded up; a 5000-byte big stream pads to 5120
    // and fills sectors 2 to 11.
    const int sectors = int(data.size() / kSector) + (data.size() % kSector ? 1 : 0);
    QByteArray fat(kSector, '\xff');
    // Entry 0 marks the table's own sector with kFatSector; entry 1, and entry 2 when small, end
    // the one-sector chains of the directory and the mini table.
    put32(fat, 0, kFatSector);
    put32(fat, 4, kEnd);
    if (small)
        put32(fat, 8, kEnd);
    chain(fat, first, sectors, first);
    QByteArray miniFat(kSector, '\xff');
    // Each 64-byte mini sector chains to the next, so 1024 bytes make entries 0 to 15.
    if (small)
        chain(miniFat, 0, int(data.size() / 64), 0);

    QByteArray dir(kSector, '\0');
    // Fills one 128-byte directory slot: the name as UTF-16, its byte length including the
    // terminator (18 for Workbook), the type, the links, the start sector and the size.
    auto entry = [&](int n, const QString &name, quint8 type, quint32 start, quint32 size) {
        const int at = n * 128;
        for (int i = 0; i < name.size(); ++i)
            put16(dir, at + 2 * i, name[i].unicode());
        put16(dir, at + 0x40, quint16(2 * (name.size() + 1)));
        dir[at + 0x42] = char(type);
        put32(dir, at + 0x44, kFree);
        put32(dir, at + 0x48, kFree);
        // Only the root, type 5, gets a child link, 1, the index of the Workbook entry; every
        // other link stays kFree.
        put32(dir, at + 0x4C, type == 5 ? 1 : kFree);
        put32(dir, at + 0x74, start);
        put32(dir, at + 0x78, size);
    };
    // The root's start and size describe the mini stream, so with a big stream it is left empty
    // with kEnd and 0.
    entry(0, "Root Entry", 5, small ? quint32(first) : kEnd, small ? quint32(data.size()) : 0);
    entry(1, "Workbook", 2, small ? 0 : quint32(first), quint32(workbook.size()));

    QByteArray header(kSector, '\0');
    header.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
    put16(header, 0x18, 0x3E);
    put16(header, 0x1A, 3);
    put16(header, 0x1C, 0xFFFE);
    put16(header, 0x1E, 9);
    put16(header, 0x20, 6);
    put32(header, 0x2C, 1);
    put32(header, 0x30, 1);
    put32(header, 0x38, 4096);
    // These two fields follow small: sector 2 and 1 when it holds, kEnd and 0 otherwise, matching
    // the mini table placed at sector 2.
    put32(header, 0x3C, small ? 2 : kEnd);
    put32(header, 0x40, small ? 1 : 0);
    put32(header, 0x44, kEnd);
    // Only the first slot names a sector, 0, the single allocation sector; that sector's 128
    // entries cap how many sectors this layout can address.
    for (int i = 0; i < 109; ++i)
        put32(header, 0x4C + 4 * i, i == 0 ? 0 : kFree);
    return header + fat + dir + (small ? miniFat : QByteArray()) + padded(data, kSector);
}

// Replaces one zip member in place: unzipMember supplies the current bytes, edit transforms them,
// and a python3 script copies every other member unchanged into path.new before moving it over
// path.
bool editXlsxPart(const QString &path, const QString &part, const std::function<QByteArray(QByteArray)> &edit)
{
    QByteArray xml;
    QString error;
    if (!unzipMember(path, part, &xml, &error))
        return false;
    const char *script = R"(
import shutil, sys, zipfile
path, part = sys.argv[1], sys.argv[2]
data = sys.stdin.buffer.read()
with zipfile.ZipFile(path) as old, zipfile.ZipFile(path + '.new', 'w', zipfile.ZIP_DEFLATED) as new:
    for item in old.infolist():
        new.writestr(item, data if item.filename == part else old.read(item.filename))
shutil.move(path + '.new', path)
)";
    QProcess p;
    p.start(QFile::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3", {"-c", script, path, part});
    if (!p.waitForStarted())
        return false;
    p.write(edit(xml));
    p.closeWriteChannel();
    // Returns true only after a normal exit with code 0, by which point the rewritten file has
    // replaced the old one.
    return p.waitForFinished() && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace kav::test
