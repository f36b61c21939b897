#pragma once

#include "import/trackreversal.h"

#include <QDate>
#include <QString>

#include <vector>

namespace kav {

class TradeImport;

// What the unload takes out: the file trades of a day, the hand-typed trades of a day (and of
// the later days when asked), or both.
enum class UnloadChoice { Trades, Manual, Both };

enum class UnloadOutcome {
    Done,    // every selected trade reversed and deleted
    Stopped, // a trade could not be reversed (it and the ones after it stay), or the sheet index
             // could not be built (nothing was unloaded): told to the user
    Busy,    // another load or unload holds the load guard: nothing was done
};

// The unload of loaded or hand-typed trades. Every row goes with its reversal or not at all;
// the sheets it touched are revalued by the after-load refresh.
class TradeUnload {
public:
    explicit TradeUnload(TradeImport &import);

    // The whole command under the program's load guard: `FillSheetArray`, the unloads the choice
    // asks for, then `RefreshAfterTradeLoad` with `boolUnloadRunning` raised and `ShowLastTrade`.
    UnloadOutcome Unload(UnloadChoice choice, const QDate &date, bool laterDates);

    // The two passes on their own, inside a bracket the caller holds. False when a trade
    // stopped the pass.
    bool UnloadTradedTrades(const QString &dateText);
    bool UnloadManualTrades(const QString &dateText, int laterDatesFlag);

    // The rows each pass takes: file trades (TradeNo other than 0) of the day; hand-typed
    // trades (TradeNo 0, TradeNum none of "0", "-1", "-2", "-3") of the day, or of the day and
    // later with the flag at 1.
    std::vector<TrackRow> tradedRows(const QString &dateText, bool *ok);
    std::vector<TrackRow> manualRows(const QString &dateText, int laterDatesFlag, bool *ok);

private:
    struct Pass {
        std::vector<TrackRow> rows;
        QString progress; // "Unload Traded : "
        QString none;     // "Traded trade Doesnot exists : "
        QString tag;      // the log tag
    };
    bool select(const QString &where, const QVariantList &binds, std::vector<TrackRow> *rows, const QString &tag);
    bool check(const Pass &pass);
    bool reverse(const Pass &pass, const QString &dateText);
    bool run(std::vector<Pass> &passes, const QString &dateText);
    Pass tradedPass(const QString &dateText, bool *ok);
    Pass manualPass(const QString &dateText, int laterDatesFlag, bool *ok);
    void stop(const TrackRow &row, const QString &why, const QString &tag);
    void tellRowsLeftWithoutCharges(const QString &dateText, int laterDatesFlag);

    TradeImport &m_import;
    TrackReversal m_reversal;
};

} // namespace kav
