#include "import/cmecontract.h"

#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/rounding.h"
#include "core/textfile.h"
#include "store/classifiers.h"
#include "store/settings.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace kav {

namespace {

const char *const kHeader = "Symbol,StrikeDivide,PriceDivide,QtyMultiply";

bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// One number column: 0 or less reads as 1; nullopt for text that is not a whole number the
// scaling can hold.
std::optional<int16_t> scalingNumber(const QString &text)
{
    if (!isNumericText(text))
        return std::nullopt;
    const double v = roundHalfEven(text.trimmed().toDouble());
    if (v <= 0)
        return int16_t(1);
    return toInt16(v);
}

// The positions of "Symbol", "StrikeDivide", "PriceDivide" and "QtyMultiply" in a header line (a
// name written twice counts at its last position); false when one of them is missing.
bool contractColumns(const QStringList &header, int col[4])
{
    const char *names[4] = {"Symbol", "StrikeDivide", "PriceDivide", "QtyMultiply"};
    std::fill(col, col + 4, -1);
    for (int i = 0; i < header.size(); ++i)
        for (int n = 0; n < 4; ++n)
            if (header.at(i) == QLatin1String(names[n]))
                col[n] = i;
    return std::all_of(col, col + 4, [](int c) { return c >= 0; });
}

} // namespace

QString CMEContractFilePath(const AppContext &ctx)
{
    return ctx.paths.file(QStringLiteral("CMEcontract.txt"));
}

bool LoadCMEContractFile(AppContext &ctx, QString *error)
{
    CMEContracts &map = ctx.CMEContractMap;
    if (map.loaded)
        return true;
    map.loaded = true;
    const QString path = CMEContractFilePath(ctx);

    if (!QFileInfo::exists(path)) {
        map.insert(QStringLiteral("CL"), QStringLiteral("CL,100,100,1000"));
        map.insert(QStringLiteral("GC"), QStringLiteral("GC,10,100,100"));
        map.insert(QStringLiteral("IU"), QStringLiteral("IU,1,1,200"));
        QByteArray bytes = QByteArray(kHeader) + "\r\n";
        for (const QString &line : map.values())
            bytes += toLatin1Bytes(line) + "\r\n";
        QString why;
        if (!writeFileAtomically(path, bytes, &why))
            return fail(error, why);
        return true;
    }

    QString text;
    QString why;
    if (!readLatin1File(path, &text, &why))
        return fail(error, why);
    const QStringList lines = splitLines(text);
    if (lines.isEmpty())
        return true;
    int col[4];
    if (!contractColumns(lines.first().split(u','), col))
        return true; // a header without one of the four names: none of the file's lines
    const int width = *std::max_element(std::begin(col), std::end(col)) + 1;

    for (int i = 1; i < lines.size(); ++i) {
        const QStringList f = lines.at(i).split(u',');
        std::optional<int16_t> numbers[3];
        bool usable = f.size() >= width;
        for (int n = 0; usable && n < 3; ++n) {
            numbers[n] = scalingNumber(f.at(col[n + 1]));
            usable = numbers[n].has_value();
        }
        if (!usable) {
            // A line the scaling cannot use leaves its symbol to the question of the CME load.
            ctx.log.Log(QStringLiteral("%1 : LoadCMEContractFile : line %2 of %3 skipped, it is not "
                                       "Symbol,StrikeDivide,PriceDivide,QtyMultiply with whole numbers up to 32767: %4")
                            .arg(generalDate(ctx.clock.now()))
                            .arg(i + 1)
                            .arg(path, lines.at(i)));
            continue;
        }
        const SymbolScaling s{f.at(col[0]), *numbers[0], *numbers[1], *numbers[2]};
        map.insert(s.Symbol, s.text());
    }
    return true;
}

bool AddCMEContract(AppContext &ctx, const SymbolScaling &record, QString *error)
{
    const QString text = record.text();
    ctx.CMEContractMap.insert(record.Symbol, text);
    const QString path = CMEContractFilePath(ctx);
    if (!QFileInfo::exists(path))
        return true;
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return fail(error, QStringLiteral("Cannot write %1: %2").arg(path, f.errorString()));
    // The line goes into the columns the file's header names, so that the next start reads it
    // back whatever their order and whatever other columns the file has.
    QString line = text;
    QString header;
    int col[4];
    if (readTextLine(f, &header)) {
        const QStringList names = header.split(u',');
        if (contractColumns(names, col)) {
            QStringList fields(names.size());
            fields[col[0]] = record.Symbol;
            fields[col[1]] = QString::number(record.StrikeDivide);
            fields[col[2]] = QString::number(record.PriceDivide);
            fields[col[3]] = QString::number(record.QtyMultiply);
            line = fields.join(u',');
        }
    }
    // A last line without its line end (an edit by hand) would swallow the new line.
    QByteArray bytes;
    if (f.size() > 0) {
        f.seek(f.size() - 1);
        char last = 0;
        if (f.getChar(&last) && last != '\n' && last != '\r')
            bytes += "\r\n";
    }
    bytes += toLatin1Bytes(line) + "\r\n";
    f.seek(f.size());
    if (f.write(bytes) != bytes.size() || !f.flush())
        return fail(error, QStringLiteral("Cannot write %1: %2").arg(path, f.errorString()));
    return true;
}

} // namespace kav
