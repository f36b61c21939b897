#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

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

// Reads an output file whole: its portfolios in file order. A file without any portfolio, one that
// ends inside a block, a tag whose closing tag is not on its line, a figure that is not a finite
// number or a margin beyond a double fails the whole read (nullopt, with the reason).
std::optional<QList<SpanPortfolio>> ReadSpanOutput(const QString &path, QString *error = nullptr);

} // namespace kav
