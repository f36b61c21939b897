#include "import/fileloadneq.h"

#include "book/sheets.h"
#include "core/context.h"
#include "core/datetimeformat.h"
#include "import/expiryquestion.h"
#include "import/tradeimport.h"
#include "import/tradetime.h"
#include "store/calendar.h"

#include <QSqlError>
#include <QSqlQuery>

namespace kav {

namespace {

LoadRules neqRules()
{
    LoadRules r;
    r.exchange = QStringLiteral("NSE");
    r.traceName = QStringLiteral("TradeLoadSheetTextAllEQ");
    r.errorName = QStringLiteral("TradeLoadSheetTextALLEQ");
    r.markerPair = 2;
    r.equity = true;
    r.variantLayout = false;
    r.currentYearOnly = false;
    r.holidayExpiryFixes = false;
    r.progress = LoadRules::Progress::Every100;
    r.showLastTrade = true;
    return r;
}

ColumnMap neqColumns()
{
    ColumnMap m;
    m.colBuySell = 10;
    m.colQty = 11;
    m.colPrice = 12;
    m.colTradeNo = 0;
    m.colOrdNo = 21;
    m.colSymbol = 2;
    m.colTime = 19;
    m.colSeries = 3;
    m.colInstrument = m.colExpiry = m.colStrike = m.colOptType = -1;
    return m;
}

} // namespace

clsFileLoadNEQ::clsFileLoadNEQ(TradeImport &owner) : DerivativesFileLoad(owner, neqRules(), neqColumns()) {}

void clsFileLoadNEQ::TradeLoadSheetTextALLEQ(const QString &strFile)
{
    load(strFile, 0);
}

QDate clsFileLoadNEQ::oldestTradeDateRead()
{
    const Calendar *calendar = owner().calendar();
    if (!calendar)
        trapError(QStringLiteral("The series dates are not known"));
    return calendar->dtSeriesStartTue();
}

// The date gate: only a file of today, unless old files are allowed.
bool clsFileLoadNEQ::acceptFirstRow(const FirstDataRow &first)
{
    AppContext &c = ctx();
    const auto secs = tradeTimeSeconds(fieldOf(first, map().colTime));
    if (!secs) {
        c.ui.messageBox(QStringLiteral("Not In Proper format\r\n") + first.line, MsgButtons::Ok, MsgIcon::None,
                        first.file);
        return false;
    }
    const QDate day = dateOfSeconds1980(*secs);
    if (c.settings.intAllowOldEQFilesLoad != 1 && sortDate(day) != sortDate(c.clock.today())) {
        c.ui.messageBox(QStringLiteral("Date Is Not Current Date\r\n") + first.line
                            + QStringLiteral("\r\n\r\n1.Check Your System/Computer Date\r\n2.Remove Old Year Trade File "
                                             "from Odin/OnlineBackup/...Trades Folders\r\n 3.In Extra Settings\r\n"
                                             "Check AllowOldEQFilesLoad"),
                        MsgButtons::Ok, MsgIcon::None, first.file);
        return false;
    }
    const Calendar *calendar = owner().calendar();
    if (!calendar)
        trapError(QStringLiteral("The series dates are not known"));
    // A file of another month is told about but still booked: its trades are real trades.
    if (calendar->IsOutsideExpiryMonth(day)) {
        c.ui.setStatus(1, QStringLiteral("SKIP ") + first.file);
        c.ui.setStatus(3, QStringLiteral("Date Is Not in Current Month Range \r\n") + first.line);
    }
    return true;
}

// One question for every symbol of the file that had no sheet on the file's first day.
bool clsFileLoadNEQ::createMissingSheets(const QList<FileContract> &contracts)
{
    AppContext &c = ctx();
    if (c.settings.intAutoCreatePortfolioEQ != 1 || contracts.isEmpty())
        return false;
    const QDate reference = contracts.first().firstTradeDate;

    QSqlQuery covered(c.db.sql());
    covered.prepare(QStringLiteral("SELECT CreatedOn FROM TempSheetList WHERE Symbol = ?"));
    QStringList missing;
    for (const FileContract &fc : contracts) {
        const QString symbol = fc.symbol.trimmed();
        if (missing.contains(symbol) || symbolRefused(symbol))
            continue;
        covered.addBindValue(symbol);
        if (!covered.exec())
            trapError(covered.lastError().text());
        bool found = false;
        while (!found && covered.next()) {
            const QDate made = parseShortDate(covered.value(0).toString());
            found = made.isValid() && made <= reference;
        }
        covered.finish();
        if (!found)
            missing << symbol;
    }
    if (missing.isEmpty())
        return false;

    const Calendar *calendar = owner().calendar();
    const QDate expiry = AskExpiryForNewSheets(c.ui, missing, calendar ? calendar->dtExpiryTue() : QDate());
    if (!expiry.isValid())
        return false;
    const QDate createdOn = SeriesCreationDate(expiry);
    bool created = false;
    for (const QString &symbol : missing)
        if (owner().sheets().AutoCreatePortfolio(symbol, expiry, createdOn))
            created = true;
    return created;
}

} // namespace kav
