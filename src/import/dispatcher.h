#pragma once

#include "import/tradeimport.h"

#include <QFile>
#include <QString>

namespace kav {

// What the first data line of a trade file says about its layout.
struct TradeFileRecognition {
    enum class Outcome {
        Empty,         // no bytes at all
        HeaderOnly,    // a "Trade No" header and nothing after it
        Layout,        // `layout` was recognised
        NoModule,      // a comma line that no layout claims
        NotRecognised, // a line of 3 or 32+ comma fields, or a pipe line no layout claims
        NoDataLine,    // only lines of fewer than four fields
    };
    Outcome outcome = Outcome::Empty;
    TradeFileLayout layout = TradeFileLayout::TradeFileNFO;
    bool header = false;
    QString line;     // the line that decided
    QString exchange; // "NSE" for comma lines, "BSE" for pipe lines, empty before either
};

// Reads a trade file's first lines (of its first `limit` bytes when that is not negative) and
// recognises its layout. False with the reason when the file cannot be read or a header is
// followed by a line of fewer than four fields.
bool RecogniseTradeFile(const QString &file, TradeFileRecognition *out, QString *error = nullptr, qint64 limit = -1);
// The same from a file open at its start; `file` names it in the reasons and the layout tests.
bool RecogniseTradeFile(QFile &f, const QString &file, TradeFileRecognition *out, QString *error, qint64 limit);

// A trade file's line as the loaders read it: a run of NUL bytes that opens it (a hole a lost
// write left, see DelimitedReader::setNulHoles) is no text.
QString textAfterNulHole(const QString &line);

// A line that comes before a trade file's first data line and is passed over by the recognition
// and the loaders alike: at most one comma and fewer than three bars (a blank line, a title).
bool isLeadingNonDataLine(const QString &line);

// The marker file kind ("FO", "EQ" ...) and the in-memory pair of a layout; empty and 0 for the
// layouts that keep no marker.
QString markerKindOf(TradeFileLayout layout);
int markerPairOf(TradeFileLayout layout);

} // namespace kav
