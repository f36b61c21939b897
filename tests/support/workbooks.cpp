#include "support/workbooks.h"

#include "support/xlsxreader.h"

#include <QDate>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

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
            else if (v.typeId() == QMetaType::QString)
                cells.append(v.toString());
            else
                cells.append(v.toDouble());
        }
        all.append(cells);
    }
    const char *script = R"(
import datetime, json, sys, xlwt
rows = json.load(sys.stdin)
wb = xlwt.Workbook()
ws = wb.add_sheet('Trades')
date = xlwt.easyxf(num_format_str='DD/MM/YYYY')
for r, row in enumerate(rows):
    for c, v in enumerate(row):
        if isinstance(v, dict):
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
