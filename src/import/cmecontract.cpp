#include "import/cmecontract.h"

#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/rounding.h"
#include "core/textfile.h"
#include "store/classifiers.h"
#include "store/settings.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace kav {

namespace {

const char *const kHeader = "Symbol,StrikeDivide,PriceDivide,QtyMultiply";
// A scaling line is a few dozen characters; a longer one is no line of this file.
constexpr qint64 kMaxLine = 4096;
// Far past every root symbol CME and CBOT list: what the map may come to hold.
constexpr int kMaxSymbols = 100000;
// Skipped lines logged one by one; past these only their count.
constexpr int kLoggedSkips = 20;
// The start keeps its turns while a long file is read.
constexpr qint64 kTurnMs = 20;

bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// One number column: 0 or less reads as 1; nullopt for text that is not a whole number the
// scaling can hold.
std::optional<int16_t> scalingNumber(QByteArrayView text)
{
    // Plain whole numbers, all a file of ours holds, without the general parse.
    const QByteArrayView t = text.trimmed();
    if (!t.isEmpty() && t.size() <= 6) {
        qsizetype i = t.front() == '-' || t.front() == '+' ? 1 : 0;
        int v = 0;
        bool digits = i < t.size();
        for (; digits && i < t.size(); ++i) {
            digits = t[i] >= '0' && t[i] <= '9';
            v = v * 10 + (t[i] - '0');
        }
        if (digits) {
            if (t.front() == '-' || v <= 0)
                return int16_t(1);
            return toInt16(v);
        }
    }
    const QString s = QString::fromLatin1(text);
    if (!isNumericText(s))
        return std::nullopt;
    const double v = roundHalfEven(s.trimmed().toDouble());
    if (v <= 0)
        return int16_t(1);
    return toInt16(v);
}

// The fields of a line split at ",".
void splitFields(QByteArrayView line, QList<QByteArrayView> *fields)
{
    fields->clear();
    qsizetype from = 0;
    for (qsizetype at = line.indexOf(','); at >= 0; at = line.indexOf(',', from)) {
        fields->append(line.sliced(from, at - from));
        from = at + 1;
    }
    fields->append(line.sliced(from));
}

// The positions of "Symbol", "StrikeDivide", "PriceDivide" and "QtyMultiply" in a header line (a
// name written twice counts at its last position); false when one of them is missing.
bool contractColumns(const QList<QByteArrayView> &header, int col[4])
{
    const char *names[4] = {"Symbol", "StrikeDivide", "PriceDivide", "QtyMultiply"};
    std::fill(col, col + 4, -1);
    for (int i = 0; i < header.size(); ++i)
        for (int n = 0; n < 4; ++n)
            if (header.at(i) == QByteArrayView(names[n]))
                col[n] = i;
    return std::all_of(col, col + 4, [](int c) { return c >= 0; });
}

// A line in the order the system writes, "Symbol,StrikeDivide,PriceDivide,QtyMultiply".
bool isScalingLine(const QList<QByteArrayView> &fields)
{
    return fields.size() >= 4 && !fields.at(0).trimmed().isEmpty()
           && std::all_of(fields.begin() + 1, fields.begin() + 4,
                          [](QByteArrayView f) { return scalingNumber(f).has_value(); });
}

// The lines after the header into the map. False with the reason when the file cannot be read
// to its end or names more symbols than the map may hold (the map keeps what it got).
bool readScalingLines(AppContext &ctx, QFile &f, BoundedLineReader &lines, const int col[4], QString *error)
{
    CMEContracts &map = ctx.CMEContractMap;
    const QString path = f.fileName();
    const int width = *std::max_element(col, col + 4) + 1;
    const qint64 size = std::max<qint64>(1, f.size());
    const QString panelBefore = ctx.ui.status(3);
    bool shown = false;
    QElapsedTimer sinceTurn;
    sinceTurn.start();
    int skipped = 0;
    qint64 refused = 0;
    QByteArray bytes;
    QList<QByteArrayView> fields;
    BoundedLineReader::Step step;
    while ((step = lines.next(&bytes)) != BoundedLineReader::Step::End && step != BoundedLineReader::Step::Error) {
        // Progress and the window's turn, never inside a transaction.
        if ((lines.lineNumber() & 0xfff) == 0 && sinceTurn.elapsed() >= kTurnMs && !ctx.db.inTransaction()) {
            ctx.ui.setStatus(3, QStringLiteral("Reading CMEcontract.txt : %1%").arg(lines.position() * 100 / size));
            ctx.ui.processEvents();
            shown = true;
            sinceTurn.restart();
        }
        std::optional<int16_t> numbers[3];
        bool usable = step == BoundedLineReader::Step::Line;
        if (usable) {
            splitFields(bytes, &fields);
            usable = fields.size() >= width;
        }
        for (int n = 0; usable && n < 3; ++n) {
            numbers[n] = scalingNumber(fields.at(col[n + 1]));
            usable = numbers[n].has_value();
        }
        if (!usable) {
            // A line the scaling cannot use leaves its symbol to the question of the CME load.
            if (++skipped <= kLoggedSkips)
                ctx.log.Log(QStringLiteral("%1 : LoadCMEContractFile : line %2 of %3 skipped, it is not "
                                           "Symbol,StrikeDivide,PriceDivide,QtyMultiply with whole numbers up to 32767: %4")
                                .arg(generalDate(ctx.clock.now()))
                                .arg(lines.lineNumber())
                                .arg(path,
                                     step == BoundedLineReader::Step::Line
                                         ? QString::fromLatin1(bytes)
                                         : QStringLiteral("(longer than %1 characters)").arg(kMaxLine)));
            continue;
        }
        const QString symbol = QString::fromLatin1(fields.at(col[0]));
        if (map.size() >= kMaxSymbols && !map.contains(symbol)) {
            ++refused;
            continue;
        }
        const SymbolScaling s{symbol, *numbers[0], *numbers[1], *numbers[2]};
        map.insert(s.Symbol, s.text());
    }
    if (shown)
        ctx.ui.setStatus(3, panelBefore);
    if (skipped > kLoggedSkips)
        ctx.log.Log(QStringLiteral("%1 : LoadCMEContractFile : %2 more lines of %3 skipped")
                        .arg(generalDate(ctx.clock.now()))
                        .arg(skipped - kLoggedSkips)
                        .arg(path));
    if (step == BoundedLineReader::Step::Error)
        return fail(error, QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
    if (refused > 0)
        return fail(error, QStringLiteral("%1 names more than %2 symbols: %3 lines of further symbols were not read")
                               .arg(path)
                               .arg(kMaxSymbols)
                               .arg(refused));
    return true;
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

    // Read as it comes, a line at a time: the file may be long, and a line never has to be whole
    // in memory to be refused.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
    BoundedLineReader lines(f, kMaxLine);
    QByteArray header;
    const BoundedLineReader::Step first = lines.next(&header);
    if (first == BoundedLineReader::Step::Error)
        return fail(error, QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
    QList<QByteArrayView> names;
    int col[4];
    if (first != BoundedLineReader::Step::Line)
        return true; // empty, or no header a line of ours could be
    splitFields(header, &names);
    if (!contractColumns(names, col))
        return true; // a header without one of the four names: none of the file's lines
    return readScalingLines(ctx, f, lines, col, error);
}

namespace {

// The file with the header put in front of its lines, and `line` after them, replacing it whole.
bool writeWithHeader(QFile &f, const QByteArray &line, QString *error)
{
    ReplacingFile out(f.fileName());
    if (!out.open(QIODevice::WriteOnly))
        return fail(error, QStringLiteral("Cannot write %1: %2").arg(f.fileName(), out.errorString()));
    out.write(QByteArray(kHeader) + "\r\n");
    // A byte-order mark stays the file's first bytes or goes: inside it would join a symbol.
    f.seek(0);
    const QByteArray mark = f.read(3);
    if (!startsWithByteOrderMark(mark.constData(), mark.size()))
        f.seek(0);
    char last = '\n';
    QByteArray piece;
    while (!(piece = f.read(1 << 20)).isEmpty()) {
        out.write(piece);
        last = piece.back();
    }
    if (last != '\n' && last != '\r')
        out.write("\r\n");
    out.write(line + "\r\n");
    if (f.error() != QFileDevice::NoError || !out.commit())
        return fail(error, QStringLiteral("Cannot write %1: %2").arg(f.fileName(), out.errorString()));
    return true;
}

} // namespace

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
    QByteArray line = toLatin1Bytes(text);
    BoundedLineReader lines(f, kMaxLine);
    QByteArray header;
    const BoundedLineReader::Step first = lines.next(&header);
    QList<QByteArrayView> names;
    int col[4];
    if (first == BoundedLineReader::Step::Line)
        splitFields(header, &names);
    if (first == BoundedLineReader::Step::Line && contractColumns(names, col)) {
        QStringList fields(names.size());
        fields[col[0]] = record.Symbol;
        fields[col[1]] = QString::number(record.StrikeDivide);
        fields[col[2]] = QString::number(record.PriceDivide);
        fields[col[3]] = QString::number(record.QtyMultiply);
        line = toLatin1Bytes(fields.join(u','));
    } else if (first == BoundedLineReader::Step::End
               || (first == BoundedLineReader::Step::Line && (header.trimmed().isEmpty() || isScalingLine(names)))) {
        // An empty file, or lines of ours without their header: the reader takes nothing from a
        // file without the header, so it goes in front.
        return writeWithHeader(f, line, error);
    } else {
        // Another header: where its lines keep their numbers is not ours to guess.
        return fail(error, QStringLiteral("%1 has no header \"%2\": the scaling %3 holds for this run only")
                               .arg(path, QLatin1String(kHeader), text));
    }
    // A last line without its line end (an edit by hand) would swallow the new line.
    QByteArray bytes;
    if (f.size() > 0) {
        f.seek(f.size() - 1);
        char last = 0;
        if (f.getChar(&last) && last != '\n' && last != '\r')
            bytes += "\r\n";
    }
    bytes += line + "\r\n";
    f.seek(f.size());
    if (f.write(bytes) != bytes.size() || !f.flush())
        return fail(error, QStringLiteral("Cannot write %1: %2").arg(path, f.errorString()));
    return true;
}

} // namespace kav
