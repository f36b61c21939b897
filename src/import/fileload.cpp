#include "import/fileload.h"

#include "book/booking.h"
#include "book/sheets.h"
#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/rounding.h"
#include "core/shownitems.h"
#include "core/sqlitestatement.h"
#include "import/dispatcher.h"
#include "import/expiryquestion.h"
#include "import/loaderror.h"
#include "import/loadturns.h"
#include "import/tradebooking.h"
#include "import/tradeimport.h"
#include "import/tradetime.h"
#include "store/calendar.h"
#include "store/classifiers.h"
#include "store/delimitedreader.h"
#include "store/symbolmaps.h"
#include "store/textschema.h"
#include "core/textfile.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace kav {

namespace {

// The fields a load reads of each row.
enum Slot {
    sBuySell, sQty, sPrice, sInstrument, sTradeNo, sOrdNo, sSymbol, sTime, sExpiry, sStrike, sOptType,
    sKindCode, sDate, sScripCode, sSeries, kSlots
};

// The text driver shows a file as 30 text columns.
constexpr int kDriverColumns = 30;

// About how much of the file's text a load holds at a time while it books.
constexpr qint64 kKeptLineBytes = 4 << 20;
// From this many rows a load writes its changed pages out before its last steps and its commit.
constexpr qsizetype kRowsWrittenOutBeforeCommit = 10000;

// A cheap fingerprint of a line's text (it runs twice for every row): its length and its bytes
// folded eight at a time.
quint32 lineCheck(QLatin1StringView line)
{
    const char *p = line.data();
    const size_t n = size_t(line.size());
    quint64 h = n * 0x9e3779b97f4a7c15ULL;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0x100000001b3ULL;
        h ^= h >> 29;
    }
    quint64 tail = 0;
    if (i < n)
        std::memcpy(&tail, p + i, n - i);
    h = (h ^ tail) * 0x100000001b3ULL;
    return quint32(h ^ (h >> 32));
}


QLatin1StringView trimmedView(QLatin1StringView v)
{
    qsizetype a = 0;
    qsizetype b = v.size();
    while (a < b && (v[a] == u' ' || v[a] == u'\t'))
        ++a;
    while (b > a && (v[b - 1] == u' ' || v[b - 1] == u'\t'))
        --b;
    return v.sliced(a, b - a);
}

// A number as the file writes it; nullopt when the text is not numeric.
std::optional<double> numberOf(QLatin1StringView text)
{
    const QLatin1StringView v = trimmedView(text);
    if (!isDecimalText(v))
        return std::nullopt;
    const char *first = v.data();
    const char *last = first + v.size();
    if (*first == '+')
        ++first;
    double value = 0;
    const auto res = std::from_chars(first, last, value);
    if (res.ec != std::errc() || res.ptr != last)
        return std::nullopt;
    return value;
}

// Where a row stands, for the error that ends a load at it: its line, its trade number (none
// when that is what failed) and its file. Put into words only when the load ends there.
struct RowPlace {
    quint32 line = 0;
    QLatin1StringView tradeNo;
    const QString &file;

    QString text() const
    {
        if (tradeNo.isEmpty())
            return QStringLiteral(" on line %1 of %2").arg(line).arg(file);
        return QStringLiteral(" on line %1 (trade number %2) of %3").arg(line).arg(printable(QString(tradeNo)), file);
    }
};

double requireNumber(QLatin1StringView text, const char *what, const RowPlace &at)
{
    const auto v = numberOf(text);
    if (!v)
        trapAtLine(QStringLiteral("Type mismatch: %1 \"%2\"%3")
                       .arg(QLatin1String(what), printable(QString(text)), at.text()));
    return *v;
}

// A trade number, read digit for digit: exchanges' numbers reach 17 digits and more, which a
// double cannot tell apart.
qint64 requireTradeNumber(QLatin1StringView text, const RowPlace &at)
{
    requireNumber(text, "trade number", at);
    const auto v = wholeNumberOfText(std::string_view(text.data(), size_t(text.size())));
    if (!v)
        trapAtLine(QStringLiteral("Overflow: trade number %1%2").arg(QString(text), at.text()));
    return *v;
}

// A price or quantity: also one that a currency column can hold. The load ends at the line that
// holds one it cannot.
double requireAmount(QLatin1StringView text, const char *what, const RowPlace &at)
{
    const double v = requireNumber(text, what, at);
    if (!fitsCurrency(v))
        trapAtLine(QStringLiteral("Overflow: %1 \"%2\"%3").arg(QLatin1String(what), QString(text), at.text()));
    return v;
}

// A strike the sheets can hold.
double requireStrike(QLatin1StringView text, const RowPlace &at)
{
    const double v = requireNumber(text, "strike", at);
    if (!StrikeFitsSheets(v))
        trapAtLine(QStringLiteral("Overflow: strike \"%1\"%2").arg(QString(text), at.text()));
    return v;
}

} // namespace

bool acceptableSymbol(const QString &symbol)
{
    if (symbol.isEmpty())
        return false;
    for (const QChar c : symbol) {
        const char16_t u = c.unicode();
        if (u == u'|' || u == u'"' || u == u'\'' || u < 0x20 || u == 0x7f)
            return false;
    }
    return true;
}

QString printable(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("<%1>").arg(int(c.unicode()), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

void tellPassedOver(TradeImport &owner, const QString &procedure, const QString &file, int count,
                    const QString &which)
{
    const QString word = QStringLiteral("%1 trade(s) %2 passed over in\r\n%3").arg(count).arg(which, file);
    if (owner.toldBefore(word))
        return;
    AppContext &ctx = owner.ctx();
    ctx.ui.message(word);
    ctx.log.Log(QStringLiteral("%1 : %2 : %3 trade(s) %4 passed over in %5")
                    .arg(generalDate(ctx.clock.now()), procedure)
                    .arg(count)
                    .arg(which, file));
}

QString seriesWindowText(const SeriesWindow &series)
{
    return QStringLiteral("expiring outside %1 to %2, the series chosen at log-in,")
        .arg(shortDate(fromSortDate(series.strSeriesFrom)), shortDate(fromSortDate(series.strSeriesTo)));
}

void trapAtLine(const QString &description)
{
    throw LineFault{{description}};
}

void tellLineFault(TradeImport &owner, const QString &procedure, const QString &file, const QString &description)
{
    AppContext &ctx = owner.ctx();
    ctx.settings.strProcTrace = QStringLiteral("out_") + procedure;
    if (owner.toldBeforeOfFile(procedure + u'\x1f' + description, file))
        return;
    // A title is cut to the box's width, or not shown at all: the file and the line go into the
    // text.
    ctx.ui.messageBox(trappedErrorText(procedure) + QStringLiteral("\r\n") + description, MsgButtons::Ok,
                      MsgIcon::Critical, description);
    ctx.log.LogError(description, procedure);
}

void tellNulHoles(TradeImport &owner, const QString &procedure, const QString &file,
                  const std::vector<DelimitedReader::NulLine> &lines)
{
    if (lines.empty())
        return;
    QStringList items, logged;
    for (const DelimitedReader::NulLine &l : lines) {
        const QString what =
            l.onlyNul ? QStringLiteral("only NUL bytes") : QStringLiteral("NUL bytes before its trade");
        items << QStringLiteral("line %1: %2").arg(l.lineNumber).arg(what);
        logged << QStringLiteral("line %1 of %2: %3, passed over").arg(l.lineNumber).arg(file, what);
    }
    const QString word = QStringLiteral("NUL bytes, which hold no trade, passed over on %1 line(s) of\r\n%2\r\n")
                             .arg(lines.size())
                             .arg(file)
                         + shownItems(items).join(QStringLiteral("\r\n"));
    if (owner.toldBefore(word))
        return;
    AppContext &ctx = owner.ctx();
    ctx.ui.message(word);
    for (const QString &line : std::as_const(logged))
        ctx.log.Log(QStringLiteral("%1 : %2 : %3").arg(generalDate(ctx.clock.now()), procedure, line));
}

QDate SeriesCreationDate(const QDate &expiry)
{
    if (!expiry.isValid())
        return {};
    QDate d = expiry;
    while (d.month() == expiry.month())
        d = d.addDays(-1);
    while (d.dayOfWeek() != expiry.dayOfWeek())
        d = d.addDays(-1);
    return d.addDays(1);
}

// A row as a load keeps it until it is booked: where its line is, to be read again then, and a
// check of the line's text (a file written over in the meantime is not booked from).
struct DerivativesFileLoad::FileRow {
    qint64 secs = 0;
    qint64 offset = 0;
    quint32 line = 0;
    quint32 check = 0;
    bool removed = false; // a deleted or renamed sheet took its trade out: never booked again
};

// The working state of one load.
struct DerivativesFileLoad::Run {
    QString file;
    int loadDate = 0;
    bool header = false;
    int u = 0; // highest field index of the file's first line
    qint64 firstLineNumber = 0; // of the first data row, from 1
    QString firstDataLine;
    QDate firstDay; // of the first trade
    LoadedFileMarker *pair = nullptr;
    qint64 newest = 0;
    int cols[kSlots] = {};
    Slot keySlots[2] = {sSymbol, sExpiry}; // the two fields that name a row's contract

    bool dropFieldsPastFirstLine = true;
    std::optional<DelimitedReader> reader; // open from the reading of the rows to their booking
    std::vector<FileRow> rows;
    qint64 lineBytes = 0; // of the rows' lines together
    qint64 badTimeLine = 0;
    QString badTimeText;
    QString badTimeTradeNo;
    // Equity of the series: the first row by symbol (of that symbol's rows, the oldest).
    QString firstSymbol;
    qint64 firstSymbolSecs = 0;

    QSet<QString> refusedSymbols;
    int segmentRows = 0; // rows whose symbol field holds the segment indicator
    std::map<OrderNumberFault, int> orderNumberFaults; // rows not booked for their order number
    std::optional<RefusedNotAboveZero> refusedTradeNumbers; // rows not booked for their trade number
    std::optional<RefusedNotAboveZero> refusedStrikes;      // options not booked for a strike not above 0
    std::vector<DelimitedReader::NulLine> nulLines;   // lines of the file that hold a hole of NUL bytes
    // Rows passed over for their date: of another year than today's, before the load date, before
    // the series start.
    int otherYearRows = 0;
    int beforeLoadDateRows = 0;
    int beforeSeriesRows = 0;
    int outsideSeriesWindowRows = 0; // without a sheet, of an expiry the log-in's series leave out

    // Distinct contract fields of the file, in order, for the creation of missing sheets.
    std::set<std::pair<QString, QString>> creationKeys;
    QHash<QByteArray, quint32> keyLines; // the first line of each contract (its two fields joined)
    // Equity symbols of the file without an NSE mapping, each named once.
    QStringList unmapped;
    QSet<QString> unmappedSeen;

    // Per distinct contract of the file.
    struct Contract {
        QString symbol;     // as the sheets know it; empty when the row names none
        QString symbolAsWritten; // trimmed
        QString expiryText; // "dd/MM/yyyy", empty when unreadable
        QDate expiry;
        int expSort = 0;
        QString strike;     // decoded from a contract code
        QString optionLetter;
        int sheet = -1;
        int sheetGeneration = -1;
        QDate sheetCreatedOn; // equity: the nearest sheet's creation day
        bool creationRefused = false; // asking again would give the same answer
    };
    QHash<QByteArray, Contract> contracts;
    int sheetGeneration = 0;
    // The trade time (and line) of the price each sheet's market took in this load.
    QHash<QString, std::pair<qint64, qint64>> marketSecs;

    // Field `col` (from 0) of the reader's row; empty for a field the layout does not have.
    QLatin1StringView fieldAt(int col) const
    {
        if (col < 0 || (dropFieldsPastFirstLine && col > u))
            return {};
        return reader->field(col + 1);
    }
    QLatin1StringView field(Slot s) const { return fieldAt(cols[s]); }
};

DerivativesFileLoad::DerivativesFileLoad(TradeImport &owner, LoadRules rules)
    : m_owner(owner), m_rules(std::move(rules)), m_map(m_rules.map)
{
}

AppContext &DerivativesFileLoad::ctx()
{
    return m_owner.ctx();
}

void DerivativesFileLoad::trapError(const QString &description)
{
    trap(description);
}

QString DerivativesFileLoad::fieldOf(const FirstDataRow &first, int col)
{
    if (col < 0 || col >= first.fields.size())
        trapAtLine(QStringLiteral("Subscript out of range: field %1 of the first trade on line %2 of %3")
                       .arg(col)
                       .arg(first.lineNumber)
                       .arg(first.file));
    return first.fields.at(col);
}

int DerivativesFileLoad::fieldsRead() const
{
    const ColumnMap &m = m_map;
    return std::max({m.colBuySell, m.colQty, m.colPrice, m.colInstrument, m.colTradeNo, m.colOrdNo, m.colSymbol,
                     m.colTime, m.colExpiry, m.colStrike, m.colOptType, m.colKindCode, m.colDate, m.colScripCode,
                     m.colSeries, m.colLastIndex})
           + 1;
}

void DerivativesFileLoad::chooseColumns(int u)
{
    if (m_rules.variantLayout && u == 23 && ctx().settings.intTrdFileVariantLayout == 1)
        m_map.setVariant(); // for the rest of the run
}

bool DerivativesFileLoad::acceptFirstRow(const FirstDataRow &first)
{
    if (!m_rules.checkFirstRow)
        return true;
    // Column types of the first trade: a file of another layout books nothing.
    struct Check {
        const char *name;
        int col;
        bool time;
        const char *suffix;
    };
    const Check checks[] = {{"colQty", m_map.colQty, false, ""},
                            {"colPrice", m_map.colPrice, false, ""},
                            {"colTime", m_map.colTime, true, ""},
                            {"colTradeNo", m_map.colTradeNo, false, " in SHEETTRADELOADALLFO"},
                            {"colOrdNo", m_map.colOrdNo, false, " in SHEETTRADELOADALLFO"}};
    for (const Check &c : checks) {
        const QString value = fieldOf(first, c.col);
        const bool ok = c.time ? tradeTimeSeconds(value).has_value() : isDecimalText(QStringView(value));
        if (!ok) {
            ctx().log.Log(
                QStringLiteral("%1(%2) is %3%4").arg(QLatin1String(c.name)).arg(c.col).arg(value, QLatin1String(c.suffix)));
            return false;
        }
    }
    return true;
}

double DerivativesFileLoad::quantityFactor(const QString &sheet, const QString &)
{
    if (!m_rules.quantityFactor)
        return 1;
    if (IsCurrencySymbol(sheet))
        return 1000;
    if (IsInterestRateSymbol(sheet))
        return 2000;
    return 1;
}

void DerivativesFileLoad::load(const QString &file, int loadDate)
{
    Run r;
    r.file = file;
    r.loadDate = loadDate;
    r.pair = &m_owner.markerPair(m_rules.markerPair);
    QString indexError;
    const bool indexed = m_owner.ensureTrackIndex(&indexError);
    runTrappedLoad(
        m_owner.ctx(), m_rules.errorName,
        [&] {
            if (!indexed)
                trap(indexError);
            try {
                run(r);
            } catch (const LineFault &fault) {
                tellLineFault(m_owner, m_rules.errorName, r.file, fault.description);
            }
        },
        [&] {
            // Lines refused or passed over before an error are told as well.
            if (r.refusedTradeNumbers)
                r.refusedTradeNumbers->tell();
            if (r.refusedStrikes)
                r.refusedStrikes->tell();
            tellNulHoles(m_owner, m_rules.errorName, r.file, r.nulLines);
            loadEnded();
        });
}

namespace {

// A trade time from its time field and, where the layout keeps it apart, its date field.
std::optional<qint64> rowSeconds(QLatin1StringView date, QLatin1StringView time)
{
    if (date.isEmpty())
        return tradeTimeSeconds(time);
    return tradeTimeSeconds(QString(date) + u' ' + QString(time));
}

// The BSE symbol's NSE symbol: by the symbol, else by the scrip code; nullopt when neither maps.
std::optional<QString> nseSymbolOf(const SymbolMaps &maps, const QString &symbol, const QString &code)
{
    if (const auto it = maps.NSEBSEMapBySymbol().constFind(symbol); it != maps.NSEBSEMapBySymbol().cend())
        return *it;
    if (const auto it = maps.NSEBSEMapByCode().constFind(code); it != maps.NSEBSEMapByCode().cend())
        return *it;
    return std::nullopt;
}

} // namespace

void DerivativesFileLoad::run(Run &r)
{
    AppContext &ctx = m_owner.ctx();
    Settings &set = ctx.settings;

    if (!m_rules.exchange.isEmpty())
        m_owner.setCurrentExchange(m_rules.exchange);
    set.strProcTrace = QStringLiteral("in_") + m_rules.traceName;

    r.refusedTradeNumbers.emplace(ctx, m_rules.errorName, r.file);
    r.refusedStrikes.emplace(ctx, m_rules.errorName, r.file, QStringLiteral("strike"));
    r.refusedStrikes->tellOnceARun(m_owner);
    if (!readFirstLines(r))
        return;
    const int cols[kSlots] = {m_map.colBuySell, m_map.colQty,     m_map.colPrice,  m_map.colInstrument,
                              m_map.colTradeNo, m_map.colOrdNo,   m_map.colSymbol, m_map.colTime,
                              m_map.colExpiry,  m_map.colStrike,  m_map.colOptType, m_map.colKindCode,
                              m_map.colDate,    m_map.colScripCode, m_map.colSeries};
    std::copy(std::begin(cols), std::end(cols), r.cols);
    switch (m_rules.contract) {
    case LoadRules::Contract::NseFields: r.keySlots[1] = sExpiry; break;
    case LoadRules::Contract::BSEContractCode: r.keySlots[1] = sInstrument; break;
    case LoadRules::Contract::Equity: r.keySlots[1] = sScripCode; break;
    }

    const FirstDataRow first{r.file, r.firstDataLine, r.firstDataLine.split(m_rules.delimiter), r.u, r.firstLineNumber};
    if (!acceptFirstRow(first))
        return;

    resetMarker(r);
    readRows(r);
    if (m_rules.contract == LoadRules::Contract::Equity)
        askAndCreateEquitySheets(r);
    else
        createMissingSheets(r);
    // Read newest first, the file is sorted by its times: one that is none ends the load before
    // the first booking. Read in file order, the lines before it are booked first.
    if (r.badTimeLine > 0 && m_rules.newestFirst)
        trapBadTime(r);
    bookRows(r);

    ctx.ui.setStatus(2, QStringLiteral("Last Loaded : ") + generalDate(ctx.clock.now()) + QStringLiteral(" [")
                            + m_lastSheet + u']');
    set.strProcTrace = m_rules.traceOutName.isEmpty() ? QStringLiteral("out_") + m_rules.traceName
                                                      : m_rules.traceOutName;
    r.pair->vLastTimeLoaded = r.newest;
    if (m_rules.showLastTrade)
        m_owner.ShowLastTrade();
    if (r.segmentRows > 0) {
        // The symbol field of these rows names the market segment, not an underlying: no sheet
        // "D" is made and nothing is booked under it.
        const QString text = QStringLiteral("No underlying symbol in this trade file: field %1 holds the segment "
                                            "indicator \"%2\".\r\n%3 trade(s) not loaded from\r\n%4")
                                 .arg(m_map.colSymbol)
                                 .arg(m_rules.segmentIndicator)
                                 .arg(r.segmentRows)
                                 .arg(r.file);
        ctx.ui.message(text);
        ctx.log.Log(QStringLiteral("%1 : %2 : %3 trade(s) without an underlying symbol (segment indicator \"%4\" in "
                                   "field %5) not loaded from %6")
                        .arg(generalDate(ctx.clock.now()), m_rules.errorName)
                        .arg(r.segmentRows)
                        .arg(m_rules.segmentIndicator)
                        .arg(m_map.colSymbol)
                        .arg(r.file));
    }
    for (const auto &[fault, count] : r.orderNumberFaults) {
        const QString which = fault == OrderNumberFault::Missing
                                  ? QStringLiteral("without an order number")
                                  : QStringLiteral("whose order number ") + orderNumberFaultText(fault);
        ctx.ui.message(QStringLiteral("%1 trade(s) %2 not loaded from\r\n%3").arg(count).arg(which, r.file));
    }
    tellRowsPassedOverByDate(r);
    r.refusedTradeNumbers->tell();
    r.refusedStrikes->tell();
    if (!r.unmapped.isEmpty()) {
        const QStringList shown = shownItems(r.unmapped);
        if (shown.size() < r.unmapped.size()) {
            for (const QString &line : std::as_const(r.unmapped))
                ctx.log.Log(QStringLiteral("%1 : %2 : %3").arg(generalDate(ctx.clock.now()), m_rules.errorName, line));
        }
        ctx.ui.message(shown.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    }
}

// Trades passed over for their date book nothing: the user hears how many and why, so that a
// file of another day or year is not taken for a file without trades.
void DerivativesFileLoad::tellRowsPassedOverByDate(const Run &r)
{
    AppContext &ctx = m_owner.ctx();
    auto tell = [&](int count, const QString &which) {
        tellPassedOver(m_owner, m_rules.errorName, r.file, count, which);
    };
    if (r.otherYearRows > 0)
        tell(r.otherYearRows, QStringLiteral("of another year than %1").arg(ctx.clock.today().year()));
    if (r.beforeLoadDateRows > 0)
        tell(r.beforeLoadDateRows,
             QStringLiteral("dated before %1, the load date,").arg(shortDate(fromSortDate(r.loadDate))));
    if (r.beforeSeriesRows > 0)
        tell(r.beforeSeriesRows, QStringLiteral("dated before %1, the series start,")
                                     .arg(shortDate(m_owner.calendar().dtSeriesStartTue())));
    if (r.outsideSeriesWindowRows > 0)
        tell(r.outsideSeriesWindowRows, seriesWindowText(ctx.series));
}

void DerivativesFileLoad::trapBadTime(const Run &r)
{
    const QByteArray tradeNo = r.badTimeTradeNo.toLatin1();
    const RowPlace at{quint32(r.badTimeLine), QLatin1StringView(tradeNo), r.file};
    trapAtLine(QStringLiteral("Data type mismatch: trade time \"%1\"%2").arg(printable(r.badTimeText), at.text()));
}

bool DerivativesFileLoad::readFirstLines(Run &r)
{
    // The first line gives the width of the file and tells a header from a trade.
    QFile f;
    QString why;
    if (!m_owner.openTradeFile(f, r.file, &why))
        trap(why);
    auto readLine = [&](QString *line) {
        if (!readTextLine(f, line, m_owner.readLimit()))
            return false;
        *line = textAfterNulHole(*line);
        ++r.firstLineNumber;
        return true;
    };
    // Blank and title lines before the first data line are passed over as the recognition does.
    QString line1;
    do {
        if (!readLine(&line1))
            return false;
    } while (isLeadingNonDataLine(line1));
    const QStringList first = line1.split(m_rules.delimiter);
    r.u = int(first.size()) - 1;
    r.firstDataLine = line1;
    if (m_rules.headerLine && first.value(0).trimmed() == QLatin1String("Trade No")) {
        if (!readLine(&r.firstDataLine))
            return false;
        r.header = true;
    }
    chooseColumns(r.u);
    return true;
}

void DerivativesFileLoad::resetMarker(Run &r)
{
    AppContext &ctx = m_owner.ctx();
    LoadedFileMarker &pair = *r.pair;
    if (m_rules.markerStart == LoadRules::MarkerStart::Clear) {
        pair = {};
        r.newest = 0;
        return;
    }
    // Forget the marker when the history holds no file trade of the file's first day, or of the
    // marker's own day: the day's trades were taken out, so the file is read whole again.
    if (!ctx.db.isOpen())
        trap(QStringLiteral("database not open"));
    const QStringList data = r.firstDataLine.split(m_rules.delimiter);
    auto firstField = [&](int col) {
        return col < 0 || col >= data.size() ? QString() : data.at(col).trimmed();
    };
    const QString date = firstField(m_map.colDate);
    const QString time = firstField(m_map.colTime);
    const auto firstSecs = tradeTimeSeconds(date.isEmpty() ? time : date + u' ' + time);
    if (!firstSecs)
        trapAtLine(QStringLiteral("Type mismatch: trade time \"%1\" of the first trade on line %2 of %3")
                       .arg(printable((date + u' ' + time).trimmed()))
                       .arg(r.firstLineNumber)
                       .arg(r.file));
    r.firstDay = dateOfSeconds1980(*firstSecs);

    auto noFileTradeOn = [&](const QDate &day, bool withExchange) {
        QString sql = QStringLiteral("SELECT TradeNo FROM TempTrack WHERE Dated = ?1 AND TradeNo <> 0 AND F_O ")
                      + (m_rules.resetCountsEquity ? QStringLiteral("= 'EQ'") : QStringLiteral("<> 'EQ'"));
        if (!m_rules.resetSheetPrefixes.isEmpty()) {
            QStringList likes;
            for (const QString &p : m_rules.resetSheetPrefixes)
                likes << QStringLiteral("Sheet LIKE '%1%'").arg(p); // our own constants
            sql += QStringLiteral(" AND (%1)").arg(likes.join(QStringLiteral(" OR ")));
        }
        if (withExchange)
            sql += QStringLiteral(" AND Exchange = ?2");
        sql += QStringLiteral(" LIMIT 1");
        SqliteStatement q;
        QString why;
        if (!q.prepare(ctx.db.handle(), sql.toUtf8().constData(), &why))
            trap(why);
        q.bind(1, shortDate(day));
        if (withExchange)
            q.bind(2, m_rules.resetExchange);
        const bool found = q.next();
        if (!q.ok())
            trap(q.error());
        return !found;
    };
    const bool byExchange = !m_rules.resetExchange.isEmpty();
    if (noFileTradeOn(dateOfSeconds1980(*firstSecs), byExchange))
        pair = {};
    if (pair.vLastTimeLoaded > 0
        && noFileTradeOn(dateOfSeconds1980(pair.vLastTimeLoaded), byExchange && !m_rules.resetExchangeFirstQueryOnly))
        pair = {};
    r.newest = pair.vLastTimeLoaded;
}

namespace {

// The rows of a file whose trades a deleted or renamed sheet took out of the history, as the
// file's rows are read.
class RemovedTrades {
public:
    RemovedTrades(AppContext &ctx, bool equity, const QString &exchange)
        : m_test(ctx), m_equity(equity), m_exchange(exchange)
    {
        QString why;
        if (!m_test.prepare(&why))
            trap(why);
    }
    // A row whose time or trade number cannot be read is left to the booking to tell.
    bool tookOut(qint64 secs, QLatin1StringView tradeNoText, QLatin1StringView orderNo)
    {
        const QLatin1StringView number = trimmedView(tradeNoText);
        const auto tradeNo = wholeNumberOfText(std::string_view(number.data(), size_t(number.size())));
        if (secs <= 0 || !tradeNo)
            return false;
        const QDate day = dateOfSeconds1980(secs);
        if (day != m_day) {
            m_day = day;
            m_dated = shortDate(day);
        }
        QString why;
        const std::optional<bool> removed = m_test.covers(m_dated, *tradeNo, orderNo, m_equity, m_exchange, &why);
        if (!removed)
            trap(why);
        return *removed;
    }

private:
    RemovedTradeTest m_test;
    const bool m_equity;
    const QString m_exchange;
    QDate m_day;
    QString m_dated;
};

} // namespace

void DerivativesFileLoad::readRows(Run &r)
{
    AppContext &ctx = m_owner.ctx();
    const Settings &set = ctx.settings;
    QString why;
    // The rows, as the text driver shows them.
    SchemaSection section;
    section.kind = m_rules.delimiter == u',' ? SchemaSection::Kind::Csv : SchemaSection::Kind::Pipe;
    section.fileName = schemaFileNameOf(r.file);
    section.header = false; // the lines before the first data row are passed over below
    section.delimiter = m_rules.delimiter;
    section.columnCount = kDriverColumns;
    DelimitedReader &reader = r.reader.emplace(section);
    reader.setNulHoles(true);
    const HeldFile *held = m_owner.heldFile(r.file);
    if (!(held ? reader.open(*held, &why, m_owner.readLimit(), true)
               : reader.open(r.file, &why, m_owner.readLimit(), true)))
        trap(why);
    r.dropFieldsPastFirstLine = m_rules.dropFieldsPastFirstLine;
    auto rf = [&](int col) { return r.fieldAt(col); };
    const bool equity = m_rules.contract == LoadRules::Contract::Equity;
    const bool collectCreation =
        set.intAutoCreatePortfolio == 1 && (!equity || set.intAutoCreatePortfolioEQ == 1);
    const bool mapping = equity && m_rules.mapBSEtoNSE && set.boolMergeBSEtoNSE;
    const SymbolMaps *maps = mapping ? &m_owner.symbolMaps() : nullptr;
    const QDate oldest = m_rules.fromSeriesStart ? m_owner.calendar().dtSeriesStartTue() : QDate();
    const qint64 oldestSecs = oldest.isValid() ? secondsSince1980(oldest, 0) : 0;
    const bool equityOfSeries = equity && m_rules.equitySheetsOfSeries;
    QHash<QByteArray, bool> seenKeys; // each contract of the file: whether a sheet may be made for it
    QByteArray key;
    RemovedTrades removed(ctx, equity, m_owner.strCurrentExchange());
    LoadTurns turns(ctx.ui);
    // A loader that shows every row takes no turn inside the load's write.
    const bool turnsTaken = m_rules.progress != LoadRules::Progress::EveryRow;
    while (reader.next()) {
        if ((reader.lineNumber() & 0x3ff) == 0 && turnsTaken)
            turns.turn();
        if (reader.lineNumber() < r.firstLineNumber)
            continue;
        if (m_rules.skipRowsWithoutNumbers
            && (!numberOf(rf(r.cols[sQty])).has_value() || !numberOf(rf(r.cols[sPrice])).has_value()))
            continue;
        if (reader.lineNumber() > std::numeric_limits<quint32>::max())
            trap(QStringLiteral("Overflow: line %1 of %2").arg(reader.lineNumber()).arg(r.file));
        FileRow row;
        row.line = quint32(reader.lineNumber());
        row.offset = reader.lineOffset();
        row.check = lineCheck(reader.line());
        const auto secs = rowSeconds(rf(r.cols[sDate]), rf(r.cols[sTime]));
        if (secs) {
            if (oldest.isValid() && *secs < oldestSecs) {
                ++r.beforeSeriesRows;
                continue;
            }
            row.secs = *secs;
        } else if (r.badTimeLine == 0) {
            r.badTimeLine = row.line;
            r.badTimeText = (QString(rf(r.cols[sDate])) + u' ' + QString(rf(r.cols[sTime]))).trimmed();
            r.badTimeTradeNo = QString(trimmedView(rf(r.cols[sTradeNo])));
        }
        if (equityOfSeries && row.secs > 0) {
            const QString symbol = QString(rf(r.cols[sSymbol])).trimmed();
            const int order = r.firstSymbolSecs == 0 ? -1 : symbol.compare(r.firstSymbol, Qt::CaseInsensitive);
            if (order < 0 || (order == 0 && row.secs < r.firstSymbolSecs)) {
                r.firstSymbol = symbol;
                r.firstSymbolSecs = row.secs;
            }
        }
        row.removed = removed.tookOut(row.secs, rf(r.cols[sTradeNo]), rf(r.cols[sOrdNo]));
        const QLatin1StringView k0 = rf(r.cols[r.keySlots[0]]);
        const QLatin1StringView k1 = rf(r.cols[r.keySlots[1]]);
        key.clear();
        key.append(k0.data(), k0.size()).append('\x1f').append(k1.data(), k1.size());
        auto seen = seenKeys.find(key);
        if (seen == seenKeys.end()) {
            seen = seenKeys.insert(key, false);
            r.keyLines.insert(key, row.line);
            // Every row is read, so an unmapped symbol is named whether or not it is booked.
            if (maps && !nseSymbolOf(*maps, QString(k0), QString(k1)) && !r.unmappedSeen.contains(QString(k0))) {
                r.unmappedSeen.insert(QString(k0));
                r.unmapped << QStringLiteral("NSE Mapping for BSE Symbol ") + QString(k0)
                                  + QStringLiteral(" Not Found!!!");
            }
        }
        // A sheet is made for a contract only for a trade that a removal did not take out.
        if (collectCreation && !row.removed && !*seen) {
            *seen = true;
            r.creationKeys.emplace(QString(k0), QString(k1));
        }
        r.lineBytes += reader.line().size();
        r.rows.push_back(row);
    }
    if (!reader.error().isEmpty())
        trap(reader.error());
    r.nulLines = reader.nulLines();
}

namespace {

// Refuses a symbol that cannot name a sheet, with one log line per symbol and load.
bool refuseSymbol(AppContext &ctx, QSet<QString> &refused, const QString &symbol, const QString &file)
{
    if (acceptableSymbol(symbol))
        return false;
    if (!refused.contains(symbol)) {
        refused.insert(symbol);
        ctx.log.Log(QStringLiteral("%1 : symbol \"%2\" in %3 is not a valid sheet symbol; its trades are not loaded")
                        .arg(generalDate(ctx.clock.now()), printable(symbol), file));
    }
    return true;
}

// " on line N of <file>": where the file first names a contract (its two fields as read).
QString firstLineOf(const QHash<QByteArray, quint32> &keyLines, const QString &file,
                    const std::pair<QString, QString> &contract)
{
    return RowPlace{keyLines.value(contract.first.toLatin1() + '\x1f' + contract.second.toLatin1()), {}, file}.text();
}

} // namespace

void DerivativesFileLoad::createMissingSheets(Run &r)
{
    AppContext &ctx = m_owner.ctx();
    if (ctx.settings.intAutoCreatePortfolio != 1)
        return;
    const QDate today = ctx.clock.today();
    const bool bse = m_rules.contract == LoadRules::Contract::BSEContractCode;
    // Missing sheets first, so that every trade finds its sheet.
    bool created = false;
    LoadTurns turns(ctx.ui);
    // A loader that shows every row takes no turn inside the load's write.
    const bool turnsTaken = m_rules.progress != LoadRules::Progress::EveryRow;
    for (const auto &p : r.creationKeys) {
        if (turnsTaken)
            turns.turn(p.first.trimmed());
        QString symbol = p.first.trimmed();
        QString expiry = p.second;
        if (bse) {
            const BSEContract c = m_owner.calendar().ParseBSEContractCode(p.second, p.first);
            if (c.symbol.isEmpty())
                continue;
            symbol = c.symbol;
            expiry = c.expiry;
        }
        if (m_rules.creationDateFromExpiry && (symbol.isEmpty() || expiry.isEmpty()))
            continue;
        if (!m_rules.segmentIndicator.isEmpty() && symbol.trimmed() == m_rules.segmentIndicator)
            continue;
        if (refuseSymbol(ctx, r.refusedSymbols, symbol, r.file))
            continue;
        const QDate e = parseShortDate(ExpiryToDate(expiry));
        QDate createdOn = today;
        if (m_rules.creationDateFromExpiry) {
            if (!e.isValid())
                trapAtLine(QStringLiteral("Type mismatch: expiry \"%1\" of %2%3")
                               .arg(expiry, symbol, firstLineOf(r.keyLines, r.file, p)));
            createdOn = SeriesCreationDate(e);
        }
        if (m_owner.sheets().AutoCreatePortfolio(symbol, e, createdOn))
            created = true;
        // A mini contract's trades are booked into its main commodity's sheet.
        const QString main = m_rules.commodityBaseSymbol ? CommodityBaseSymbol(symbol) : symbol;
        if (main != symbol && m_owner.sheets().AutoCreatePortfolio(main, e, createdOn))
            created = true;
    }
    if (created) {
        QString why;
        if (!m_owner.RefreshAfterNewSheets(&why))
            trap(why);
        ++r.sheetGeneration;
    }
}

void DerivativesFileLoad::askAndCreateEquitySheets(Run &r)
{
    AppContext &ctx = m_owner.ctx();
    const Settings &set = ctx.settings;
    if (set.intAutoCreatePortfolio != 1 || set.intAutoCreatePortfolioEQ != 1)
        return;
    const bool ofSeries = m_rules.equitySheetsOfSeries;
    QString why;
    SqliteStatement covered;
    if (ofSeries && !covered.prepare(ctx.db.handle(), "SELECT CreatedOn FROM TempSheetList WHERE Symbol = ?1", &why))
        trap(why);
    // The reference day: the trade date of the first row by symbol (of that symbol's rows, the
    // oldest); the first trade's day when no row is read.
    QDate reference = r.firstDay;
    if (ofSeries && r.firstSymbolSecs > 0)
        reference = dateOfSeconds1980(r.firstSymbolSecs);
    // A symbol is covered by a sheet made by the reference day (by any sheet at all, when the
    // sheets are not of the series).
    auto isCovered = [&](const QString &symbol) {
        if (!ofSeries)
            return m_owner.sheetArray().hasSymbol(symbol);
        covered.reset();
        covered.bind(1, symbol);
        bool found = false;
        while (!found && covered.next()) {
            const QDate made = parseShortDate(covered.text(0));
            found = made.isValid() && made <= reference;
        }
        if (!covered.ok())
            trap(covered.error());
        covered.reset();
        return found;
    };
    // The symbols as the booking will map them, so that a sheet made here is the one booked into.
    const bool mapping = m_rules.mapBSEtoNSE && set.boolMergeBSEtoNSE;
    QStringList symbols, missing;
    QSet<QString> seen;
    for (const auto &p : r.creationKeys) {
        QString s = p.first.trimmed();
        if (mapping)
            s = nseSymbolOf(m_owner.symbolMaps(), p.first, p.second).value_or(s);
        if (seen.contains(s))
            continue;
        seen.insert(s);
        if (refuseSymbol(ctx, r.refusedSymbols, s, r.file))
            continue;
        symbols << s;
        if (!isCovered(s))
            missing << s;
    }
    if (missing.isEmpty())
        return;
    std::sort(missing.begin(), missing.end());
    // Sheets of the series are made for the missing symbols; else the answer's expiry is made for
    // every symbol of the file.
    if (ofSeries)
        symbols = missing;
    std::sort(symbols.begin(), symbols.end());
    const QDate today = ctx.clock.today();
    const QDate expiry =
        AskExpiryForNewSheets(ctx.ui, ctx.log, missing, ofSeries ? m_owner.calendar().dtExpiryTue() : today);
    if (!expiry.isValid())
        return;
    const QDate createdOn = ofSeries ? SeriesCreationDate(expiry) : today;
    bool created = false;
    LoadTurns turns(ctx.ui);
    // A loader that shows every row takes no turn inside the load's write.
    const bool turnsTaken = m_rules.progress != LoadRules::Progress::EveryRow;
    for (const QString &s : symbols) {
        if (turnsTaken)
            turns.turn(s);
        if (m_owner.sheets().AutoCreatePortfolio(s, expiry, createdOn))
            created = true;
    }
    if (created) {
        QString why;
        if (!m_owner.RefreshAfterNewSheets(&why))
            trap(why);
        ++r.sheetGeneration;
    }
}

// The booking of the rows of one load, step by step.
struct DerivativesFileLoad::RowBooker {
    RowBooker(DerivativesFileLoad &load, Run &run);
    void showProgress(qsizetype k, qsizetype n);
    void bookRow(const FileRow &row);

private:
    // One row on its way to its booking.
    struct Row {
        Row(const FileRow &of, const QDate &day) : line(of), tradeDate(day) {}
        const FileRow &line;
        QDate tradeDate;
        qint64 tradeNo = 0;
        Run::Contract *contract = nullptr;
        int at = -1; // the sheet's place in the sheet index
        QString sheet;
        int direction = 0;
        QString kind;
        double price = 0;
        QString orderNo;
        double strike = 0; // of an option
    };
    bool ofTheLoad(const QDate &tradeDate);
    RowPlace placeOf(const Row &b) const { return {b.line.line, trimmedView(r.field(sTradeNo)), r.file}; }
    void readAgain(const FileRow &line);
    Run::Contract &contractOf();
    bool bookableContract(Run::Contract &c);
    bool findSheet(Row &b);
    int sheetInIndex(Run::Contract &c);
    bool tradeOfRow(Row &b);
    int directionOf(QLatin1StringView buySell) const;
    QString kindOf(const Run::Contract &c);
    bool strikeOfRow(Row &b);
    bool newTrade(Row &b);
    QString timedText(const Row &b) const;
    void noteMarket(const Row &b);

    DerivativesFileLoad &m_load;
    Run &r;
    const LoadRules &m_rules;
    TradeImport &m_owner;
    AppContext &m_ctx;
    LoadedTradeBooking m_booking;
    SqliteStatement m_createdOn;
    bool m_equity = false;
    bool m_mapping = false;      // equity symbols through the NSE-BSE map
    bool m_equityMarket = false; // equity trades set their sheet's market
    QDate m_today;
    QString m_progressSuffix;
    QByteArray m_key;  // the contract key of the row in hand
    QDate m_datedDay;  // the trade date whose text m_dated holds: the rows of a file share few days
    QString m_dated;
};

void DerivativesFileLoad::bookRows(Run &r)
{
    // Newest first (of trades of the same second, the later line first), or as the file has them.
    if (m_rules.newestFirst)
        std::sort(r.rows.begin(), r.rows.end(), [](const FileRow &x, const FileRow &y) {
            return x.secs != y.secs ? x.secs > y.secs : x.line > y.line;
        });
    const Settings &set = ctx().settings;
    const bool incremental = m_rules.incremental && set.intTrdLoadFast > 0
                             && (!m_rules.incrementalNeedsNCM || set.intTrdLoadFastNCM > 0);
    // The marker's incremental stop: rows older than ten seconds before the newest loaded.
    auto beforeMarker = [&](const FileRow &row) { return incremental && row.secs < r.pair->vLastTimeLoaded - 10; };
    // The lines are read again a batch at a time, each batch in one pass in file order: rows in
    // any order cost about what rows in time order do.
    const qint64 averageLine = r.lineBytes / qint64(std::max<size_t>(1, r.rows.size())) + 2;
    const size_t batchRows = size_t(std::max<qint64>(1, kKeptLineBytes / averageLine));
    std::vector<qint64> offsets;
    size_t keptUntil = 0;
    RowBooker booker(*this, r);
    const qsizetype n = qsizetype(r.rows.size());
    for (qsizetype k = 1; k <= n; ++k) {
        const FileRow &row = r.rows[size_t(k - 1)];
        if (row.line == r.badTimeLine)
            trapBadTime(r);
        booker.showProgress(k, n);
        if (beforeMarker(row)) {
            if (m_rules.incrementalStops)
                break;
            continue;
        }
        if (size_t(k - 1) >= keptUntil) {
            offsets.clear();
            for (keptUntil = size_t(k - 1); keptUntil < r.rows.size() && offsets.size() < batchRows; ++keptUntil) {
                const FileRow &next = r.rows[keptUntil];
                if (!beforeMarker(next))
                    offsets.push_back(next.offset);
                else if (m_rules.incrementalStops)
                    break;
            }
            if (!r.reader->keepLines(offsets))
                trap(r.reader->error());
        }
        booker.bookRow(row);
    }
    // A big file's changed pages go to the database file with a turn after them: the commit would
    // write them together with its sync, the window standing still for both.
    if (n >= kRowsWrittenOutBeforeCommit) {
        ctx().db.writeOutChangedPages();
        ctx().ui.processEvents();
    }
}

DerivativesFileLoad::RowBooker::RowBooker(DerivativesFileLoad &load, Run &run)
    : m_load(load), r(run), m_rules(load.m_rules), m_owner(load.m_owner), m_ctx(load.ctx()), m_booking(load.m_owner),
      m_equity(m_rules.contract == LoadRules::Contract::Equity), m_today(m_ctx.clock.today())
{
    QString why;
    if (!m_booking.prepare(&why))
        trap(why);
    if (m_equity && !m_createdOn.prepare(m_ctx.db.handle(), "SELECT CreatedOn FROM TempSheetList WHERE Sheet = ?1", &why))
        trap(why);
    m_mapping = m_equity && m_rules.mapBSEtoNSE && m_ctx.settings.boolMergeBSEtoNSE;
    m_equityMarket = m_ctx.settings.intGetLTPFromEQTrdFile == 1;
}

// The progress text: every 100th row (yielding to the event loop) and, by the rules, the last
// one or every row.
void DerivativesFileLoad::RowBooker::showProgress(qsizetype k, qsizetype n)
{
    if (m_progressSuffix.isEmpty())
        m_progressSuffix = QStringLiteral("/") + QString::number(n);
    if (m_rules.progress == LoadRules::Progress::EveryRow) {
        m_ctx.ui.setStatus(2, QStringLiteral("Loading File...") + QString::number(k) + m_progressSuffix);
    } else if (k % 100 == 0 || (k == n && m_rules.progress == LoadRules::Progress::Every100AndLast)) {
        m_ctx.ui.setStatus(2, QStringLiteral("Loading File...") + QString::number(k) + m_progressSuffix);
        m_ctx.ui.processEvents();
    }
}

// One row: its trade found in its sheet and booked there once, or the row passed over.
void DerivativesFileLoad::RowBooker::bookRow(const FileRow &line)
{
    Row b(line, dateOfSeconds1980(line.secs));
    if (!ofTheLoad(b.tradeDate))
        return;
    readAgain(line);
    b.tradeNo = requireTradeNumber(r.field(sTradeNo), RowPlace{line.line, {}, r.file});
    if (line.secs >= r.newest)
        r.newest = line.secs;
    if (b.tradeNo >= r.pair->vLastTradeNoLoaded)
        r.pair->vLastTradeNoLoaded = b.tradeNo;
    // The booking's own codes (0 a trade without a number, -1 a reversal) are no exchange's.
    if (!isExchangeTradeNumber(b.tradeNo)) {
        r.refusedTradeNumbers->add(line.line, QStringLiteral("line %1").arg(line.line),
                                   QString(trimmedView(r.field(sTradeNo))));
        return;
    }
    b.contract = &contractOf();
    if (!bookableContract(*b.contract) || !findSheet(b) || !tradeOfRow(b) || !strikeOfRow(b) || !newTrade(b))
        return;
    const RowPlace at = placeOf(b);
    const double units = roundHalfEven(requireAmount(r.field(sQty), "quantity", at)) * b.direction
                         * m_load.quantityFactor(b.sheet, b.contract->symbolAsWritten);
    const auto qty = toInt32(units);
    if (!qty)
        trapAtLine(QStringLiteral("Overflow: quantity \"%1\"%2").arg(QString(r.field(sQty)), at.text()));
    if (!m_booking.book(b.sheet, b.kind, b.strike, *qty, b.price, b.tradeNo, b.orderNo, timedText(b))) {
        trapLostTransaction(m_ctx);
        m_ctx.ui.messageBox(QStringLiteral("Invalid"));
        return;
    }
    noteMarket(b);
}

// Trades of another year, or before the load date, are passed over and counted for the load's
// end.
bool DerivativesFileLoad::RowBooker::ofTheLoad(const QDate &tradeDate)
{
    if (!m_rules.currentYearOnly)
        return true;
    if (tradeDate.year() != m_today.year()) {
        ++r.otherYearRows;
        return false;
    }
    if (r.loadDate > 0 && sortDate(tradeDate) < r.loadDate) {
        ++r.beforeLoadDateRows;
        return false;
    }
    return true;
}

// The row's fields, from its line read again; a line that changed since the rows were read
// ends the load.
void DerivativesFileLoad::RowBooker::readAgain(const FileRow &line)
{
    if (!r.reader->reread(line.offset, line.line))
        trap(r.reader->error());
    if (lineCheck(r.reader->line()) != line.check)
        trap(QStringLiteral("%1 was written over while it was loaded (line %2)").arg(r.file).arg(line.line));
}

// The row's contract, worked out once per load: the expiry as "dd/MM/yyyy", the symbol as the
// sheets know it.
DerivativesFileLoad::Run::Contract &DerivativesFileLoad::RowBooker::contractOf()
{
    const QLatin1StringView k0 = r.field(r.keySlots[0]);
    const QLatin1StringView k1 = r.field(r.keySlots[1]);
    m_key.clear();
    m_key.append(k0.data(), k0.size()).append('\x1f').append(k1.data(), k1.size());
    if (const auto known = r.contracts.find(m_key); known != r.contracts.end())
        return *known;
    Run::Contract c;
    QString expiry;
    switch (m_rules.contract) {
    case LoadRules::Contract::NseFields:
        c.symbol = QString(k0).trimmed();
        expiry = QString(k1);
        break;
    case LoadRules::Contract::BSEContractCode: {
        const BSEContract bse = m_owner.calendar().ParseBSEContractCode(QString(k1), QString(k0));
        c.symbol = bse.symbol.trimmed();
        c.strike = bse.strike;
        c.optionLetter = bse.optionType;
        expiry = bse.expiry;
        break;
    }
    case LoadRules::Contract::Equity:
        c.symbol = QString(k0).trimmed();
        if (m_mapping)
            c.symbol = nseSymbolOf(m_owner.symbolMaps(), QString(k0), QString(k1)).value_or(c.symbol);
        break;
    }
    c.symbolAsWritten = c.symbol;
    if (!m_equity) {
        c.expiryText = ExpiryToDate(expiry);
        // Exchange holidays moved these two expiries a day ahead.
        if (m_rules.holidayExpiryFixes) {
            if (c.expiryText == QLatin1String("25/12/2008"))
                c.expiryText = QStringLiteral("24/12/2008");
            else if (c.expiryText == QLatin1String("30/04/2009"))
                c.expiryText = QStringLiteral("29/04/2009");
        }
        c.expiry = parseShortDate(c.expiryText);
        c.expSort = sortDate(c.expiry);
    }
    if (m_rules.commodityBaseSymbol)
        c.symbol = CommodityBaseSymbol(c.symbol);
    else if (m_ctx.settings.intMINIFTYasNIFTY == 1 && c.symbol == QLatin1String("MINIFTY"))
        c.symbol = QStringLiteral("NIFTY");
    return *r.contracts.insert(m_key, c);
}

// A contract code that names no contract, a symbol field that holds the segment indicator and a
// symbol that cannot name a sheet book nothing.
bool DerivativesFileLoad::RowBooker::bookableContract(Run::Contract &c)
{
    if (c.symbol.isEmpty() && m_rules.contract == LoadRules::Contract::BSEContractCode)
        return false;
    if (!m_rules.segmentIndicator.isEmpty() && c.symbol == m_rules.segmentIndicator) {
        ++r.segmentRows;
        return false;
    }
    return !refuseSymbol(m_ctx, r.refusedSymbols, c.symbol, r.file);
}

// The contract's sheet in the sheet index, made when the rules and settings allow. An equity
// trade only goes to a sheet that existed on its day; of the cash market only the "EQ" series
// is booked.
bool DerivativesFileLoad::RowBooker::findSheet(Row &b)
{
    Run::Contract &c = *b.contract;
    if (c.sheetGeneration != r.sheetGeneration) {
        c.sheet = sheetInIndex(c);
        c.sheetGeneration = r.sheetGeneration;
    }
    if (c.sheet < 0) {
        // A trade of a deleted sheet is never booked again, nor made a sheet for.
        if (b.line.removed)
            return false;
        // No sheet of an expiry outside the series chosen at log-in is loaded or made.
        if (!m_equity && c.expiry.isValid() && !m_ctx.series.admits(sortDate(c.expiry))) {
            ++r.outsideSeriesWindowRows;
            return false;
        }
        if (!m_rules.createWhileBooking || m_ctx.settings.intAutoCreatePortfolio != 1 || c.creationRefused)
            return false;
        if (!m_owner.sheets().AutoCreatePortfolio(c.symbol, c.expiry, m_today)) {
            c.creationRefused = true;
            return false;
        }
        QString why;
        if (!m_owner.FillSheetArray(SheetArray::Notes::KeepForExistingSheets, &why))
            trap(why);
        ++r.sheetGeneration;
        c.sheet = sheetInIndex(c);
        c.sheetGeneration = r.sheetGeneration;
        if (c.sheet < 0)
            return false;
    }
    b.at = c.sheet;
    b.sheet = m_owner.sheetArray()[b.at].Sheet;
    m_load.m_lastSheet = b.sheet;
    if (m_equity && c.sheetCreatedOn.isValid() && c.sheetCreatedOn > b.tradeDate)
        return false;
    return r.cols[sSeries] < 0 || r.field(sSeries) == QLatin1String("EQ");
}

// Where the contract's sheet is in the sheet index, -1 when it has none. Equity goes to the
// symbol's nearest sheet, whose day of creation is noted.
int DerivativesFileLoad::RowBooker::sheetInIndex(Run::Contract &c)
{
    SheetArray &index = m_owner.sheetArray();
    if (m_equity) {
        const int first = index.findFirstOfSymbol(c.symbol);
        if (first < 0)
            return -1;
        const int at = index.indexOfSheet(index[first].NearSheet);
        if (at >= 0) {
            m_createdOn.reset();
            m_createdOn.bind(1, index[at].Sheet);
            c.sheetCreatedOn = m_createdOn.next() ? parseShortDate(m_createdOn.text(0)) : QDate();
            if (!m_createdOn.ok())
                trap(m_createdOn.error());
            m_createdOn.reset();
        }
        return at;
    }
    if (m_rules.matchByExpSort) {
        if (!c.expiry.isValid()) {
            if (index.hasSymbol(c.symbol))
                trapAtLine(QStringLiteral("Type mismatch: expiry \"%1\" of %2%3")
                               .arg(printable(QString(r.field(r.keySlots[1]))), c.symbol,
                                    RowPlace{quint32(r.reader->lineNumber()), trimmedView(r.field(sTradeNo)), r.file}
                                        .text()));
            return -1;
        }
        return index.findByExpSort(c.symbol, c.expSort);
    }
    return index.findByExpiry(c.symbol, c.expiryText);
}

// The trade the row describes: its direction, kind, price and order number. A row whose
// direction or kind is not valid is boxed and passed over; one without an order number is
// logged and counted.
bool DerivativesFileLoad::RowBooker::tradeOfRow(Row &b)
{
    b.direction = directionOf(trimmedView(r.field(sBuySell)));
    if (b.direction == 0) {
        m_ctx.ui.messageBox(QStringLiteral("Not valid."));
        return false;
    }
    b.kind = kindOf(*b.contract);
    if (b.kind.isEmpty())
        return false;

    const QLatin1StringView priceText = trimmedView(r.field(sPrice));
    b.price = requireAmount(priceText, "price", placeOf(b));
    if (m_rules.pricesInPaise)
        b.price = b.price / 100.0;
    else if (m_ctx.settings.varTrdFileType == QLatin1String("NOW") && !priceText.contains(u'.'))
        b.price = roundHalfEven(b.price / 100.0, 2);

    // The order number stays with the trade: the unload reverses by it and the expense report
    // counts only trades whose order number is above 0 (0 and below mark bookings without
    // charges). A line whose order number the layout cannot take is not booked.
    b.orderNo = QString(r.field(sOrdNo));
    if (const OrderNumberFault fault = orderNumberFault(b.orderNo, m_rules.orderNumbers);
        fault != OrderNumberFault::None) {
        ++r.orderNumberFaults[fault];
        m_ctx.log.Log(QStringLiteral("%1 : %2 : line %3 of %4 not loaded, its order number \"%5\" %6")
                          .arg(generalDate(m_ctx.clock.now()), m_rules.errorName)
                          .arg(b.line.line)
                          .arg(r.file, printable(b.orderNo), orderNumberFaultText(fault)));
        return false;
    }
    return true;
}

// 1 for a buy, -1 for a sell, 0 when the field says neither.
int DerivativesFileLoad::RowBooker::directionOf(QLatin1StringView buySell) const
{
    switch (m_rules.direction) {
    case LoadRules::Direction::Codes12:
        if (buySell == QLatin1String("1"))
            return 1;
        if (buySell == QLatin1String("2"))
            return -1;
        if (const auto v = numberOf(buySell); v && (*v == 1 || *v == 2))
            return *v == 1 ? 1 : -1;
        return 0;
    case LoadRules::Direction::NonBlankBuys:
        return buySell.isEmpty() ? -1 : 1;
    case LoadRules::Direction::Letters:
        if (buySell == QLatin1String("B") || buySell == QLatin1String("1"))
            return 1;
        if (buySell == QLatin1String("S") || buySell == QLatin1String("2"))
            return -1;
        return 0;
    }
    return 0;
}

namespace {

// The option's letter and "E": the two usual kinds without a new string for every row.
QString optionKind(const QString &letter)
{
    if (letter == QLatin1String("C"))
        return QStringLiteral("CE");
    if (letter == QLatin1String("P"))
        return QStringLiteral("PE");
    return letter + u'E';
}

} // namespace

// "FUT", "EQ" or the option's letter and "E"; empty (the row boxed as not valid where the rules
// say so) when the row names none.
QString DerivativesFileLoad::RowBooker::kindOf(const Run::Contract &c)
{
    const QString optionLetter = m_rules.contract == LoadRules::Contract::BSEContractCode
                                     ? c.optionLetter.left(1)
                                     : QString(r.field(sOptType).left(1));
    switch (m_rules.kind) {
    case LoadRules::Kind::InstrumentPrefix: {
        const QString prefix = QString(r.field(sInstrument).left(3));
        if (prefix == QLatin1String("FUT"))
            return QStringLiteral("FUT");
        if (prefix == QLatin1String("OPT"))
            return optionKind(optionLetter);
        m_ctx.ui.messageBox(QStringLiteral("Not valid. ") + prefix + QStringLiteral("  Traders in FO Trade File"));
        return {};
    }
    case LoadRules::Kind::LastLetterOfKindCode: {
        const QLatin1StringView code = trimmedView(r.field(sKindCode));
        const QChar last = code.isEmpty() ? QChar() : QChar(code.back());
        if (last == u'F')
            return QStringLiteral("FUT");
        if (last == u'O')
            return optionKind(optionLetter);
        if (m_rules.contract == LoadRules::Contract::BSEContractCode)
            m_ctx.ui.messageBox(QStringLiteral("Not valid."));
        else
            m_ctx.ui.messageBox(QStringLiteral("Not valid. ") + QString(r.field(sInstrument).left(3))
                                + QStringLiteral("  Traders in FO Trade File"));
        return {};
    }
    case LoadRules::Kind::OptionLetter:
        return optionLetter == QLatin1String("C")   ? QStringLiteral("CE")
               : optionLetter == QLatin1String("P") ? QStringLiteral("PE")
                                                    : QStringLiteral("FUT");
    case LoadRules::Kind::Equity:
        return QStringLiteral("EQ");
    }
    return {};
}

// An option's strike: one the sheets cannot hold ends the load at its line; one not above 0 has
// no strike row to value it, and its line is refused and named.
bool DerivativesFileLoad::RowBooker::strikeOfRow(Row &b)
{
    if (b.kind == QLatin1String("FUT") || b.kind == QLatin1String("EQ"))
        return true;
    const QByteArray decoded = b.contract->strike.toLatin1();
    const QLatin1StringView text = m_rules.contract == LoadRules::Contract::BSEContractCode
                                       ? QLatin1StringView(decoded)
                                       : r.field(sStrike);
    b.strike = requireStrike(text, placeOf(b));
    if (b.strike > 0)
        return true;
    r.refusedStrikes->add(b.line.line, QStringLiteral("line %1").arg(b.line.line), QString(trimmedView(text)));
    return false;
}

// Whether the history does not hold the trade yet; the sheet then notes it (and its days).
bool DerivativesFileLoad::RowBooker::newTrade(Row &b)
{
    if (b.tradeDate != m_datedDay) {
        m_datedDay = b.tradeDate;
        m_dated = shortDate(b.tradeDate);
    }
    QString why;
    const std::optional<bool> booked = m_booking.isBooked(m_dated, b.tradeNo, b.sheet, b.kind, b.orderNo, &why);
    if (!booked)
        trap(why);
    if (*booked)
        return false;
    if (!LoadedTradeBooking::noteTrade(m_owner.sheetArray()[b.at], b.tradeDate, &why))
        trap(why);
    return true;
}

// The trade time as the booking reads it: the time field, or for a layout with a date field
// apart the trade's date and time joined, in the form read without the locale's parser.
QString DerivativesFileLoad::RowBooker::timedText(const Row &b) const
{
    if (m_load.m_map.colDate < 0)
        return QString(r.field(sTime));
    const int ofDay = int(b.line.secs % 86400);
    return shortDate(b.tradeDate)
           + QStringLiteral(" %1:%2:%3")
                 .arg(ofDay / 3600, 2, 10, QLatin1Char('0'))
                 .arg(ofDay / 60 % 60, 2, 10, QLatin1Char('0'))
                 .arg(ofDay % 60, 2, 10, QLatin1Char('0'));
}

// The sheet's market is the price of its newest trade in the file (futures; equity when the
// settings take prices from equity files). A price an earlier file of the same command set
// stays.
void DerivativesFileLoad::RowBooker::noteMarket(const Row &b)
{
    const bool sets = m_equity ? m_equityMarket : b.kind == QLatin1String("FUT");
    if (!sets)
        return;
    SheetArrayRecord &rec = m_owner.sheetArray()[b.at];
    const auto noted = r.marketSecs.constFind(b.sheet);
    const std::pair<qint64, qint64> when{b.line.secs, b.line.line};
    if (noted == r.marketSecs.cend() ? !rec.MarketChanged : when > *noted) {
        rec.Market = b.price;
        rec.MarketChanged = true;
        r.marketSecs.insert(b.sheet, when);
    }
}

} // namespace kav
