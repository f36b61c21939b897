#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace kav {

class Database;

// The texts the SPAN calculator is handed and what it hands back.

// A symbol as XML element text: "&", "<", ">", quotes and apostrophes escaped.
QString spanXmlText(const QString &symbol);

// The contract period of a future or option: yyyyMMdd, or yyyyMM for currency pairs and
// interest-rate futures.
QString spanPeriod(const QDate &expiry, const QString &symbol);
// "<undPe>00000000</undPe>", or six zeros for currency pairs and interest-rate futures.
QString spanUnderlyingPeriod(const QString &symbol);
// Held units as lots (currency pairs in thousands, interest-rate futures in two thousands), as
// plain decimal text ("2.5", never an exponent).
QString spanQuantity(double units, const QString &symbol);

// The calculator's script: "Delete", the two "Load" lines, "calc", "save", each ended by CR LF.
QByteArray spanScript(const QString &riskFile, const QString &positionFile, const QString &outputFile);

// The position file of the working sheets' open positions (TempSheetList, TempSheets), as bytes.
// False with the reason when the tables cannot be read.
bool CreateSpanPosFile(Database &db, const QDate &today, QByteArray *out, QString *error = nullptr);

// One combined commodity of the calculator's output: the symbol and the two figures that make
// its margin (the other eleven fields are read and dropped).
struct SpanCommodity {
    QString symbol;
    double spanReq = 0;
    double anov = 0;
    double margin() const { return spanReq - anov; }
};

struct SpanPortfolio {
    QString acctId; // the text of its "<acctId>" line, when it has one
    QList<SpanCommodity> commodities;
};

// How a read of the calculator's output is bounded and keeps the window's turns.
struct SpanOutputRead {
    // A larger output is refused with its size before a byte of it is read; negative: no bound.
    qint64 maxBytes = -1;
    // The window's turn, about every `turnMs` of reading: the bytes read so far, the file's size
    // and the portfolios read. False stops the read (it then fails).
    std::function<bool(qint64 read, qint64 size, qsizetype portfolios)> turn;
    qint64 turnMs = 20;
};

// The most the calculator's answer to a position file of `positionBytes` may come to.
qint64 spanOutputLimit(qint64 positionBytes);

// Reads an output file as it comes, line by line: its portfolios in file order. A file without any
// portfolio, one that ends inside a block, a tag whose closing tag is not on its line, a figure
// that is not a finite number, a margin beyond a double, a line longer than any element's or a
// file larger than `how.maxBytes` fails the whole read (nullopt, with the reason).
std::optional<QList<SpanPortfolio>> ReadSpanOutput(const QString &path, QString *error = nullptr,
                                                   const SpanOutputRead &how = {});

} // namespace kav
