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
    options.constant_memory = texts == XlsxTexts::Inline ? LXW_TRUE : LXW_FALSE;
    lxw_workbook *wb = workbook_new_opt(name.constData(), &options);
    if (!wb)
        return false;
    lxw_worksheet *ws = workbook_add_worksheet(wb, "Trades");
    lxw_format *date = workbook_add_format(wb);
    format_set_num_format(date, "dd/mm/yyyy");
    for (int c = 0; c < headers.size(); ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c), headers[c].toUtf8().constData(), nullptr);
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < rows[r].size(); ++c) {
            const QVariant &v = rows[r][c];
            const auto row = lxw_row_t(r + 1);
            const auto col = lxw_col_t(c);
            if (v.typeId() == QMetaType::QDate) {
                const QDate d = v.toDate();
                lxw_datetime dt{d.year(), d.month(), d.day(), 0, 0, 0};
                worksheet_write_datetime(ws, row, col, &dt, date);
            } else if (v.typeId() == QMetaType::QVariantMap) {
                const QVariantMap m = v.toMap();
                worksheet_write_formula_num(ws, row, col, m.value("formula").toString().toUtf8().constData(), nullptr,
                                            m.value("result").toDouble());
            } else if (v.typeId() == QMetaType::QString) {
                worksheet_write_string(ws, row, col, v.toString().toUtf8().constData(), nullptr);
            } else {
                worksheet_write_number(ws, row, col, v.toDouble(), nullptr);
            }
        }
    }
    return workbook_close(wb) == LXW_NO_ERROR;
}

bool writeXls(const QString &path, const QStringList &headers, const QList<Row> &rows)
{
    QJsonArray all;
    all.append(QJsonArray::fromStringList(headers));
    for (const Row &r : rows) {
        QJsonArray cells;
        for (const QVariant &v : r) {
            if (v.typeId() == QMetaType::QDate)
                cells.append(QJsonObject{{"date", v.toDate().toString("yyyy-MM-dd")}});
            else if (v.typeId() == QMetaType::QVariantMap)
                cells.append(QJsonObject::fromVariantMap(v.toMap()));
            else if (v.typeId() == QMetaType::QString)
                cells.append(v.toString());
            else
                cells.append(v.toDouble());
        }
        all.append(cells);
    }
    // xlwt stores no formula's result: its record is written here with the error result asked for.
    const char *script = R"(
import datetime, json, struct, sys, xlwt
from xlwt import BIFFRecords
formula_errors = {}
class FormulaRecord(BIFFRecords.BiffRecord):
    _REC_ID = 0x0006
    def __init__(self, row, col, xf_index, rpn, calc_flags=0):
        result = (0xFFFF << 48) | (formula_errors[(row, col)] << 16) | 2
        self._rec_data = struct.pack('<3HQHL', row, col, xf_index, result, 0, 0) + rpn
BIFFRecords.FormulaRecord = FormulaRecord
rows = json.load(sys.stdin)
wb = xlwt.Workbook()
ws = wb.add_sheet('Trades')
date = xlwt.easyxf(num_format_str='DD/MM/YYYY')
for r, row in enumerate(rows):
    for c, v in enumerate(row):
        if isinstance(v, dict) and 'error' in v:
            ws.row(r).set_cell_error(c, int(v['error']))
        elif isinstance(v, dict) and 'formulaError' in v:
            formula_errors[(r, c)] = int(v['formulaError'])
            ws.write(r, c, xlwt.Formula('NA()'))
        elif isinstance(v, dict):
            ws.write(r, c, datetime.datetime.strptime(v['date'], '%Y-%m-%d'), date)
        else:
            ws.write(r, c, v)
wb.save(sys.argv[1])
)";
    QProcess p;
    // The Debian package of xlwt belongs to the system's own interpreter.
    p.start(QFile::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3", {"-c", script, path});
    if (!p.waitForStarted())
        return false;
    p.write(QJsonDocument(all).toJson());
    p.closeWriteChannel();
    return p.waitForFinished() && p.exitCode() == 0;
}

QByteArray compoundFile(const QByteArray &workbook)
{
    constexpr quint32 kEnd = 0xFFFFFFFEu, kFree = 0xFFFFFFFFu, kFatSector = 0xFFFFFFFDu;
    constexpr int kSector = 512;
    auto put16 = [](QByteArray &b, int at, quint16 v) { qToLittleEndian(v, b.data() + at); };
    auto put32 = [](QByteArray &b, int at, quint32 v) { qToLittleEndian(v, b.data() + at); };
    auto padded = [](QByteArray b, int unit) { return b.leftJustified((b.size() + unit - 1) / unit * unit, '\0'); };
    auto chain = [&](QByteArray &table, int first, int count, int at) {
        for (int i = 0; i < count; ++i)
            put32(table, 4 * (at + i), i + 1 < count ? quint32(first + i + 1) : kEnd);
    };
    // Sector 0 is the allocation table, 1 the directory; a small stream's mini allocation table is
    // sector 2 and the mini stream follows, a big stream follows the directory.
    const bool small = workbook.size() < 4096;
    const QByteArray data = padded(workbook, small ? 64 : kSector);
    const int first = small ? 3 : 2;
    const int sectors = int(data.size() / kSector) + (data.size() % kSector ? 1 : 0);
    QByteArray fat(kSector, '\xff');
    put32(fat, 0, kFatSector);
    put32(fat, 4, kEnd);
    if (small)
        put32(fat, 8, kEnd);
    chain(fat, first, sectors, first);
    QByteArray miniFat(kSector, '\xff');
    if (small)
        chain(miniFat, 0, int(data.size() / 64), 0);

    QByteArray dir(kSector, '\0');
    auto entry = [&](int n, const QString &name, quint8 type, quint32 start, quint32 size) {
        const int at = n * 128;
        for (int i = 0; i < name.size(); ++i)
            put16(dir, at + 2 * i, name[i].unicode());
        put16(dir, at + 0x40, quint16(2 * (name.size() + 1)));
        dir[at + 0x42] = char(type);
        put32(dir, at + 0x44, kFree);
        put32(dir, at + 0x48, kFree);
        put32(dir, at + 0x4C, type == 5 ? 1 : kFree);
        put32(dir, at + 0x74, start);
        put32(dir, at + 0x78, size);
    };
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
    put32(header, 0x3C, small ? 2 : kEnd);
    put32(header, 0x40, small ? 1 : 0);
    put32(header, 0x44, kEnd);
    for (int i = 0; i < 109; ++i)
        put32(header, 0x4C + 4 * i, i == 0 ? 0 : kFree);
    return header + fat + dir + (small ? miniFat : QByteArray()) + padded(data, kSector);
}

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
    return p.waitForFinished() && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace kav::test
