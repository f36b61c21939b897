/*
 * Loads NSE equity trade files through the shared derivatives loader with a fixed column map and
 * equity rules, adding a first-row gate that checks the trade date before any line is booked.
 */
#include "import/fileloadneq.h"

#include "core/context.h"
#include "core/datetimeformat.h"
#include "import/tradeimport.h"
#include "import/tradetime.h"
#include "store/calendar.h"

namespace kav {

namespace {

// Instrument, expiry, strike and option type are set to -1 because an equity line carries none of
// them; the series is read from column 3.
LoadRules neqRules()
{
    LoadRules r;
    r.exchange = QStringLiteral("NSE");
    r.traceName = QStringLiteral("TradeLoadSheetTextAllEQ");
    r.errorName = QStringLiteral("TradeLoadSheetTextALLEQ");
    r.markerPair = 2;
    r.map.colBuySell = 10;
    r.map.colQty = 11;
    r.map.colPrice = 12;
    r.map.colTradeNo = 0;
    r.map.colOrdNo = 21;
    r.map.colSymbol = 2;
    r.map.colTime = 19;
    r.map.colSeries = 3;
    r.map.colInstrument = r.map.colExpiry = r.map.colStrike = r.map.colOptType = -1;
    r.variantLayout = false;
    r.resetCountsEquity = true;
    r.incrementalNeedsNCM = true;
    r.fromSeriesStart = true;
    r.contract = LoadRules::Contract::Equity;
    r.createWhileBooking = false;
    r.equitySheetsOfSeries = true;
    r.currentYearOnly = false;
    r.kind = LoadRules::Kind::Equity;
    r.quantityFactor = false;
    r.progress = LoadRules::Progress::Every100;
    r.showLastTrade = true;
    return r;
}

} // namespace

clsFileLoadNEQ::clsFileLoadNEQ(TradeImport &owner) : DerivativesFileLoad(owner, neqRules()) {}

void clsFileLoadNEQ::TradeLoadSheetTextALLEQ(const QString &strFile)
{
    load(strFile, 0);
}

// The date gate: only a file of today, unless old files are allowed.
bool clsFileLoadNEQ::acceptFirstRow(const FirstDataRow &first)
{
    AppContext &c = ctx();
    // The time column also carries the date, and its parsed seconds give the trade day; a first
    // line whose time does not parse refuses the whole file.
    const auto secs = tradeTimeSeconds(fieldOf(first, map().colTime));
    if (!secs) {
        c.ui.messageBox(QStringLiteral("Not In Proper format\r\n") + first.line, MsgButtons::Ok, MsgIcon::None,
                        first.file);
        return false;
    }
    const QDate day = dateOfSeconds1980(*secs);
    // When intAllowOldEQFilesLoad is 1, only this check is skipped; otherwise a file dated even
    // one day before today, compared by sortDate, is refused.
    if (c.settings.intAllowOldEQFilesLoad != 1 && sortDate(day) != sortDate(c.clock.today())) {
        c.ui.messageBox(QStringLiteral("Date Is Not Current Date\r\n") + first.line
                            + QStringLiteral("\r\n\r\n1.Check Your System/Computer Date\r\n2.Remove Old Year Trade File "
                                             "from Odin/OnlineBackup/...Trades Folders\r\n 3.In Extra Settings\r\n"
                                             "Check AllowOldEQFilesLoad"),
                        MsgButtons::Ok, MsgIcon::None, first.file);
        return false;
    }
    // The rows read start at the series start, and new sheets take the series expiry.
    const Calendar &calendar = owner().calendar();
    if (!calendar.dtSeriesStartTue().isValid())
        trapError(QStringLiteral("The series dates are not known"));
    // A file of another month is told about but still booked: its trades are real trades.
    if (calendar.IsOutsideExpiryMonth(day)) {
        // Status slots 1 and 3 carry the notice, and the file is still accepted.
        c.ui.setStatus(1, QStringLiteral("SKIP ") + first.file);
        c.ui.setStatus(3, QStringLiteral("Date Is Not in Current Month Range \r\n") + first.line);
    }
    return true;
}

} // namespace kav
