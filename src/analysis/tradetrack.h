#pragma once

#include "import/trackreversal.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kav {

class TradeImport;

// The filters of the trade history, as its window's boxes hold them.
struct TrackFilter {
    bool selected = true;                // View "SELECTED"; "ALL" keeps only the sheet filter
    QString sheet;                       // empty: every sheet
    QString instrument = QStringLiteral("ALL"); // "ALL", "FUT", "EQ", "OPT", "CE", "PE"
    std::optional<double> strike;        // none: every strike
    std::optional<QDate> dated;          // none: every day
    QString tradeKind = QStringLiteral("ALL"); // "ALL", "TRADE", "MANUAL", "HAND", "BONUS", "SPLIT", "DIVIDEND", "CARRY"
};

// Buys and sells of what the history shows.
struct TrackTotals {
    double buyQty = 0, buyAvg = 0, buyValue = 0;
    double sellQty = 0, sellAvg = 0, sellValue = 0;
};

// Failed: the deletions could not be written, or the sheet index could not be built; nothing was
// deleted (told to the user).
enum class TrackDeleteOutcome { Done, Busy, Failed };

// The working trade history as the trade history window reads and prunes it.
class TradeTrack {
public:
    explicit TradeTrack(TradeImport &import);

    // Every sheet of the working list, ordered by ExpSort, then Symbol.
    QStringList sheetNames();

    // The rows of the filter, newest first.
    bool View(const TrackFilter &filter, std::vector<TrackRow> *rows, QString *error);

    static TrackTotals Totals(const std::vector<TrackRow> &rows);

    // The strike box's text with every "+", "-" and blank taken out.
    static QString cleanStrike(const QString &text);

    // Only rows that came from no exchange can be taken out here.
    static bool canTick(const TrackRow &row) { return row.TradeNo <= 0; }

    // Takes the ticked rows out, each reversed first and deleted with its reversal; charges are
    // reversed only for hand-typed trades. Runs under the load guard between `FillSheetArray`
    // and `RefreshAfterTradeLoad`, and every sheet it touched is revalued. A row no longer in
    // the history is reported in status panel 2; rows whose reversal failed stay and are named
    // in one message.
    TrackDeleteOutcome DeleteTrades(const std::vector<TrackRow> &ticked);

private:
    bool stillThere(const TrackRow &row, TrackRow *current);

    TradeImport &m_import;
    TrackReversal m_reversal;
};

} // namespace kav
