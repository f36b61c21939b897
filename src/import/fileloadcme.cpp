#include "import/fileloadcme.h"

#include "book/sheets.h"
#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/numbertext.h"
#include "core/rounding.h"
#include "core/sqlitestatement.h"
#include "core/textfile.h"
#include "import/cmecontract.h"
#include "import/expiryquestion.h"
#include "import/fileload.h"
#include "import/loaderror.h"
#include "import/tradebooking.h"
#include "import/tradeimport.h"
#include "import/tradetime.h"
#include "shell/firstseries.h"
#include "store/calendar.h"
#include "store/classifiers.h"
#include "store/delimitedreader.h"
#include "store/settings.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <charconv>
#include <functional>
#include <memory>
#include <tuple>

namespace kav {

namespace {

// The rows of a trade file after its header line. Fields past the widest column of the layout
// or of the header read as empty.
class HeaderFile {
public:
    // Read through the load's held file when there is one.
    HeaderFile(const TradeImport &owner, const QString &file)
        : m_owner(owner), m_file(file), m_limit(owner.readLimit())
    {
    }

    // The header's names; false when the file is empty.
    bool readHeader(QStringList *names)
    {
        QFile f;
        QString why;
        if (!m_owner.openTradeFile(f, m_file, &why))
            trap(why);
        QString line;
        if (!readTextLine(f, &line, m_limit))
            return false;
        m_width = int(line.count(u',')) + 1;
        DelimitedReader r(section(false));
        open(r);
        names->clear();
        if (r.next())
            for (int i = 1; i <= m_width; ++i)
                *names << r.value(i);
        return true;
    }

    // A reader of the lines after the header, able to address field `maxColumn` (from 0).
    std::unique_ptr<DelimitedReader> rows(int maxColumn)
    {
        SchemaSection s = section(true);
        s.columnCount = std::max(m_width, maxColumn + 1);
        auto r = std::make_unique<DelimitedReader>(s);
        r->setNulHoles(true);
        open(*r);
        return r;
    }

private:
    void open(DelimitedReader &r) const
    {
        QString why;
        const HeldFile *held = m_owner.heldFile(m_file);
        if (!(held ? r.open(*held, &why, m_limit) : r.open(m_file, &why, m_limit)))
            trap(why);
    }

    SchemaSection section(bool header) const
    {
        SchemaSection s;
        s.kind = SchemaSection::Kind::Csv;
        s.header = header;
        s.delimiter = u',';
        s.columnCount = std::max(1, m_width);
        return s;
    }

    const TradeImport &m_owner;
    QString m_file;
    qint64 m_limit;
    int m_width = 0;
};

// A field as a number; trapped (type mismatch) when it is none.
double requireNumber(const QString &text, const char *what)
{
    const QString t = text.trimmed();
    if (!isDecimalText(QStringView(t)))
        trap(QStringLiteral("Type mismatch: %1 \"%2\"").arg(QLatin1String(what), text));
    return t.toDouble();
}

// A whole number of digits only, up to 64 bits.
std::optional<qint64> wholeNumber(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QByteArray b = text.toLatin1();
    qint64 v = 0;
    const auto res = std::from_chars(b.constData(), b.constData() + b.size(), v);
    if (res.ec != std::errc() || res.ptr != b.constData() + b.size() || v < 0)
        return std::nullopt;
    return v;
}

QDate dateOfYyyyMMdd(const QString &text)
{
    if (text.size() != 8)
        return {};
    int v[3] = {};
    const int widths[3] = {4, 2, 2};
    int at = 0;
    for (int part = 0; part < 3; ++part) {
        for (int i = 0; i < widths[part]; ++i, ++at) {
            const QChar c = text.at(at);
            if (c < u'0' || c > u'9')
                return {};
            v[part] = v[part] * 10 + (c.unicode() - u'0');
        }
    }
    return QDate(v[0], v[1], v[2]);
}

// "dd/MM/yyyy HH:mm:ss" and its seconds since 1980; nullopt when it is no trade time.
std::optional<std::pair<QString, qint64>> tradeTime(const QDate &date, const QString &timeOfDay)
{
    if (!date.isValid())
        return std::nullopt;
    const QString timed = shortDate(date) + u' ' + timeOfDay;
    const auto secs = tradeTimeSeconds(timed);
    if (!secs)
        return std::nullopt;
    return std::pair{timed, *secs};
}

// The rules a header layout chooses from.

// Where a trade's time stands: "yyyyMMdd-HH:mm:ss.fff" in the time field (a first trade
// without the dash loads nothing), or a "yyyyMMdd" date field and an "HH:mm:ss" time field.
enum class Times { DashJoined, DateAndTime };
// An expiry as the expiry reader takes it ("18DEC2026"), or as "yyyyMMdd".
enum class Expiries { AsWritten, YyyyMMdd };
// Trade and order numbers: decimal numbers as written, or the second and third parts of a
// dotted id with their hexadecimal letters written as numbers ("c4" -> "124").
enum class Ids { Decimal, DottedParts };
// A side other than the layout's two words: "Not valid.", or told with the side and the file.
enum class BadSide { NotValid, Named };
// A trade finds its sheet by a symbol of any letter case, or by the symbol as written.
enum class Symbols { CaseBlind, Exact };
// Equity: none; or security type "STK" books equity, a line without an expiry goes to the
// underlying's nearest sheet made by its day, and underlyings that trade only equity are
// asked once for the expiry of their new sheets.
enum class Equity { None, NearestSheet };
// Sheet units: by the root symbol's contract scaling (asked for when the contract file has
// none), or futures and options quantities in hundreds.
enum class Scaling { ContractFile, Hundreds };
// A line of an unknown security type, or a future or option the booking refuses: told and
// passed over, or told with "Invalid trade data" and the load ends there.
enum class Faults { PassedOver, EndTheLoad };

} // namespace

// What sets one header layout apart from the other: the rules its loader hands to the engine.
struct HeaderLayout {
    using Column = HeaderTradeFileLoad::Column;
    // Each field's header names and default place, in the CME files and in the CBOT files.
    struct Columns {
        Column cme;
        Column cbot;
    };
    const char *exchange; // the code every booking carries; the trace and error names end in it
    Column Columns::*columns;
    Times times;
    Expiries expiries;
    Ids ids;
    const char *buy;
    const char *sell;
    BadSide badSide;
    Symbols symbols;
    Equity equity;
    Scaling scaling;
    Faults faults;
};

namespace {

using L = HeaderLayout;
using F = HeaderTradeFileLoad;

// The two layouts side by side, a row per field: the header names that place it, and its place
// until a header names it.
const L::Columns kColumns[F::kFields] = {
    /* TradeId      */ {{{"AOneTradeID", "MAINTradeID"}, 0}, {{"ID", nullptr}, 0}},
    /* OrderId      */ {{{"AOneOrderID", "MAINOrderID"}, 23}, {{"Order ID", nullptr}, 23}},
    /* Date         */ {{{nullptr, nullptr}, -1}, {{"Date", nullptr}, 21}},
    /* Time         */ {{{"ExchangeTradeTime", nullptr}, 21}, {{"Time", nullptr}, 21}},
    /* Symbol       */ {{{"Symbol", nullptr}, 3}, {{"Underlying", nullptr}, 3}},
    /* Expiry       */ {{{"Expiry Date", nullptr}, 4}, {{"Last Trading Day", nullptr}, 4}},
    /* SecurityType */ {{{"SecurityType", nullptr}, 2}, {{"Security Type", nullptr}, 2}},
    /* OptionType   */ {{{"OptionType", nullptr}, 0}, {{"Put/Call", nullptr}, 0}},
    /* Side         */ {{{"Side", nullptr}, 13}, {{"Action", nullptr}, 13}},
    /* Price        */ {{{"Price", nullptr}, 15}, {{"Price", nullptr}, 15}},
    /* Strike       */ {{{"StrikePrice", nullptr}, 0}, {{"Strike", nullptr}, 0}},
    /* Quantity     */ {{{"Quantity", nullptr}, 14}, {{"Quantity", nullptr}, 14}},
};

// A row per layout: the exchange, its columns, trade times, expiries and ids; the words of its
// two sides, what a bad side shows, how symbols match, equity, sheet units and faults.
const HeaderLayout kCme{ "CME",  &L::Columns::cme,  Times::DashJoined,  Expiries::AsWritten, Ids::Decimal,
                         "Buy",  "Sell", BadSide::NotValid, Symbols::CaseBlind, Equity::None,
                         Scaling::ContractFile, Faults::PassedOver};
const HeaderLayout kCbot{"CBOT", &L::Columns::cbot, Times::DateAndTime, Expiries::YyyyMMdd,  Ids::DottedParts,
                         "BOT",  "SLD",  BadSide::Named,    Symbols::Exact,     Equity::NearestSheet,
                         Scaling::Hundreds,     Faults::EndTheLoad};

// A part of a dotted id with its hexadecimal letters written as numbers ("c4" -> "124").
QString cleanedId(const QString &id, int part)
{
    const QString p = id.section(u'.', part, part);
    QString out;
    out.reserve(p.size() + 4);
    for (const QChar c : p) {
        if (c >= u'a' && c <= u'f')
            out += QString::number(10 + (c.unicode() - u'a'));
        else
            out += c;
    }
    return out;
}

// The trade number of an id; nullopt when it is none.
std::optional<qint64> tradeNumber(Ids ids, const QString &text)
{
    if (ids == Ids::DottedParts)
        return wholeNumber(cleanedId(text, 1));
    // Digit for digit: IDs of 17 digits and more are no longer told apart through a double.
    if (!isDecimalText(QStringView(text)))
        return std::nullopt;
    return wholeNumberOfText(text.trimmed().toLatin1().toStdString());
}

// The order number a trade keeps: the ID as written, or its cleaned third part.
QString orderNumber(Ids ids, const QString &text)
{
    return ids == Ids::DottedParts ? cleanedId(text, 2) : text;
}

// yyyyMMdd -> "dd/MM/yyyy" through the expiry reader; empty stays empty.
QString expiryOfLastTradingDay(const QString &lastTradingDay)
{
    if (lastTradingDay.isEmpty())
        return {};
    const QString month = lastTradingDay.mid(4, 2);
    bool ok = false;
    const int m = month.toInt(&ok);
    return ExpiryToDate(lastTradingDay.mid(6, 2) + (ok ? MonthNumberToStr(m) : QString()) + lastTradingDay.left(4));
}

// Where a line stands, for the error that ends a load at it: " on line 3 (trade number 1001) of
// <file>", the trade number as written.
QString placeOfLine(qsizetype line, const QString &tradeId, const QString &file)
{
    return QStringLiteral(" on line %1 (trade number %2) of %3").arg(line).arg(printable(tradeId.trimmed()), file);
}

// "dd/MM/yyyy HH:mm:ss" of a line and its seconds since 1980, from its date field and time field
// (or the time field alone, in the dash-joined form); nothing when it is no trade time.
std::optional<std::pair<QString, qint64>> lineTime(Times times, const QString &date, const QString &time)
{
    if (times == Times::DateAndTime)
        return tradeTime(dateOfYyyyMMdd(date), time);
    const QStringList dateAndTime = time.split(u'-');
    if (dateAndTime.size() < 2)
        return std::nullopt;
    return tradeTime(dateOfYyyyMMdd(dateAndTime.at(0)), dateAndTime.at(1).left(8));
}

// The same, trapped with the line's place when it is no trade time.
std::pair<QString, qint64> tradeTimeOf(Times times, const QString &date, const QString &time,
                                       const std::function<QString()> &place)
{
    if (times != Times::DateAndTime && time.split(u'-').size() < 2)
        trapAtLine(QStringLiteral("Subscript out of range: trade time \"%1\"%2").arg(printable(time), place()));
    const auto timed = lineTime(times, date, time);
    if (!timed)
        trapAtLine(QStringLiteral("Type mismatch: trade time \"%1\"%2")
                       .arg(printable(times == Times::DateAndTime ? date + u' ' + time : time), place()));
    return *timed;
}

// The answer to the scaling question: three numbers of at least 1, confirmed. Nullopt when the
// user gives up (an empty answer).
std::optional<SymbolScaling> askScaling(AppContext &ctx, const QString &root, const QString &strike,
                                        const QString &price, const QString &qty)
{
    // A future's line may carry no strike: it shows as 0.
    auto shown = [](const QString &text) { return numberOf(text.trimmed()).value_or(0); };
    for (;;) {
        const QString answer = ctx.ui.inputBox(QStringLiteral("Values in StrikeDivide, PriceDivide , QtyMultiply format\r\n"
                                                              "current values ")
                                                   + strike + QStringLiteral(" - ") + price + QStringLiteral(" - ") + qty,
                                               QStringLiteral("For Symbol ") + root);
        if (answer.isEmpty())
            return std::nullopt;
        const QStringList parts = answer.split(u',');
        if (parts.size() != 3)
            continue;
        int16_t n[3] = {};
        bool below1 = false;
        for (int i = 0; i < 3; ++i) {
            const double v = requireNumber(parts.at(i), "scaling number");
            if (v < 1) {
                below1 = true;
                break;
            }
            const auto whole = toInt16(roundHalfEven(v));
            if (!whole)
                trap(QStringLiteral("Overflow: scaling number \"%1\"").arg(parts.at(i)));
            n[i] = *whole;
        }
        if (below1)
            continue;
        const double s = shown(strike), p = shown(price), q = shown(qty);
        const QString text = QStringLiteral("New Values will be \r\nStrike = ") + strike + QStringLiteral(" - to - ")
                             + numberText(s / n[0]) + QStringLiteral("\r\nPrice = ") + price
                             + QStringLiteral(" - to - ") + numberText(p / n[1]) + QStringLiteral("\r\nQty = ") + qty
                             + QStringLiteral(" - to - ") + numberText(q * n[2]);
        if (ctx.ui.messageBox(text, MsgButtons::OkCancel) == MsgAnswer::Ok)
            return SymbolScaling{root, n[0], n[1], n[2]};
    }
}

} // namespace

// One line of the file as the booking pass reads it.
struct HeaderTrade {
    QString symbol;      // trimmed
    QString expiryText;  // "dd/MM/yyyy"; empty when the line has none
    bool equity = false; // booked in the underlying's nearest sheet
    QString timed;       // "dd/MM/yyyy HH:mm:ss"
    qint64 secs = 0;
    QDate tradeDate;
    qint64 tradeNo = 0;
    QString orderNo;
};

// The working state and the steps of one load.
struct HeaderTradeFileLoad::Run {
    using Trade = HeaderTrade;
    enum class Step { Next, End };

    TradeImport &owner;
    AppContext &ctx;
    const HeaderLayout &layout;
    std::array<Column, kFields> &columns; // the loader's: a header's names carry over to the next file
    QString file;
    QString errorName;
    std::unique_ptr<HeaderFile> lines;
    int widest = 0;
    LoadedTradeBooking booking;
    RemovedTradeTest removedTrades;
    RefusedNotAboveZero refusedTradeNumbers;
    RefusedNotAboveZero refusedStrikes;
    std::vector<DelimitedReader::NulLine> nulLines; // of the booking pass
    int outsideSeriesWindowRows = 0; // without a sheet, of an expiry the log-in's series leave out
    SqliteStatement createdOn;
    int generation = 0; // counts the rebuilds of the sheet index in this load
    QString lastSheet;
    // The trade time (and line) of the price each sheet's market took in this load.
    QHash<QString, std::pair<qint64, qint64>> marketSecs;
    // "dd/MM/yyyy" of each distinct expiry text of the file.
    QHash<QString, QString> expiries;
    // Per contract of the file (symbol, in upper case where the layout is case-blind, and expiry):
    // the sheet found, by generation.
    struct Found {
        int generation = -1;
        int at = -1;
        bool creationRefused = false;
    };
    QHash<QString, Found> sheets;
    // The scaling of each root met in this load.
    QHash<QString, SymbolScaling> scalings;

    Run(HeaderTradeFileLoad &load, const QString &f)
        : owner(load.m_owner), ctx(load.m_owner.ctx()), layout(load.m_layout), columns(load.m_columns), file(f),
          errorName(QStringLiteral("TradeLoadSheetTextALL") + QLatin1String(layout.exchange)), booking(owner),
          removedTrades(ctx), refusedTradeNumbers(ctx, errorName, file),
          refusedStrikes(ctx, errorName, file, QStringLiteral("strike"))
    {
        refusedStrikes.tellOnceARun(owner);
    }

    void run();
    bool readHeader();
    bool timesHaveTheirForm();
    void askAndCreateEquitySheets();
    void createMissingSheets();
    void bookRows();
    Step bookLine(const DelimitedReader &row);
    bool readTrade(const DelimitedReader &row, Trade &t);
    bool tookOut(const DelimitedReader &row);
    bool tookOut(const Trade &t);
    int sheetOf(const Trade &t);
    Step bookTrade(const DelimitedReader &row, const Trade &t, SheetArrayRecord &rec);
    std::optional<SymbolScaling> scalingOf(const DelimitedReader &row, const Trade &t, const QString &kind);
    Step fault(const DelimitedReader &row);

    QString field(const DelimitedReader &row, Field f) const { return row.value(columns[f].col + 1); }
    QString expiryText(const QString &asWritten);
    std::unique_ptr<DelimitedReader> rows() { return lines->rows(widest); }
    void prepare();
    void fillSheetArray();
    void refreshAfterNewSheets();
    QDate sheetCreatedOn(const QString &sheet);
    void noteMarket(SheetArrayRecord &rec, qint64 secs, qint64 line, double price);
    bool refusedSymbol(const QString &symbol, qint64 lineNumber, QLatin1StringView line);
};

void HeaderTradeFileLoad::Run::prepare()
{
    QString why;
    if (!owner.ensureTrackIndex(&why) || !booking.prepare(&why) || !removedTrades.prepare(&why))
        trap(why);
    if (!createdOn.prepare(ctx.db.handle(), "SELECT CreatedOn FROM TempSheetList WHERE Sheet = ?1", &why))
        trap(why);
}

void HeaderTradeFileLoad::Run::fillSheetArray()
{
    QString why;
    if (!owner.FillSheetArray(SheetArray::Notes::KeepForExistingSheets, &why))
        trap(why);
    ++generation;
}

void HeaderTradeFileLoad::Run::refreshAfterNewSheets()
{
    QString why;
    if (!owner.RefreshAfterNewSheets(&why))
        trap(why);
    ++generation;
}

QDate HeaderTradeFileLoad::Run::sheetCreatedOn(const QString &sheet)
{
    createdOn.reset();
    createdOn.bind(1, sheet);
    const QDate made = createdOn.next() ? parseShortDate(createdOn.text(0)) : QDate();
    if (!createdOn.ok())
        trap(createdOn.error());
    createdOn.reset();
    return made;
}

// The sheet's market is the price of its newest trade in the file; a price an earlier file of
// the same command set stays unless this one is newer.
void HeaderTradeFileLoad::Run::noteMarket(SheetArrayRecord &rec, qint64 secs, qint64 line, double price)
{
    const auto noted = marketSecs.constFind(rec.Sheet);
    const std::pair<qint64, qint64> when{secs, line};
    if (noted == marketSecs.cend() ? !rec.MarketChanged : when > *noted) {
        rec.Market = price;
        rec.MarketChanged = true;
        marketSecs.insert(rec.Sheet, when);
    }
}

QString HeaderTradeFileLoad::Run::expiryText(const QString &asWritten)
{
    auto it = expiries.constFind(asWritten);
    if (it == expiries.cend())
        it = expiries.insert(asWritten, layout.expiries == Expiries::YyyyMMdd ? expiryOfLastTradingDay(asWritten)
                                                                                  : ExpiryToDate(asWritten));
    return *it;
}

// A symbol no sheet id can hold ("|" splits the id from its expiry): the line is not loaded and
// goes to the log.
bool HeaderTradeFileLoad::Run::refusedSymbol(const QString &symbol, qint64 lineNumber, QLatin1StringView line)
{
    if (acceptableSymbol(symbol))
        return false;
    ctx.log.Log(QStringLiteral("%1 : %2 : line %3 of %4 not loaded, its symbol \"%5\" cannot name a sheet: %6")
                    .arg(generalDate(ctx.clock.now()), errorName)
                    .arg(lineNumber)
                    .arg(file, printable(symbol), printable(QString(line))));
    return true;
}

namespace {

// A load as every trade-file load runs, the contract file read first: once per run, and a file
// that cannot be read or written leaves what the map holds, and the load goes on.
template <typename Body, typename Ended> void guarded(AppContext &ctx, const QString &errorName, Body body, Ended ended)
{
    runTrappedLoad(
        ctx, errorName,
        [&] {
            QString why;
            if (!LoadCMEContractFile(ctx, &why))
                ctx.log.LogError(why, QStringLiteral("LoadCMEContractFile"));
            body();
        },
        ended);
}

} // namespace

HeaderTradeFileLoad::HeaderTradeFileLoad(TradeImport &owner, const HeaderLayout &layout)
    : m_owner(owner), m_layout(layout)
{
    for (int f = 0; f < kFields; ++f)
        m_columns[size_t(f)] = kColumns[f].*layout.columns;
}

void HeaderTradeFileLoad::load(const QString &file)
{
    Run r(*this, file);
    guarded(
        r.ctx, r.errorName,
        [&] {
            r.prepare();
            try {
                r.run();
            } catch (const LineFault &fault) {
                tellLineFault(r.owner, r.errorName, r.file, fault.description);
            }
        },
        // Lines refused or passed over before an error are told as well.
        [&] {
            r.refusedTradeNumbers.tell();
            r.refusedStrikes.tell();
            tellNulHoles(r.owner, r.errorName, r.file, r.nulLines);
        });
}

clsFileLoadCME::clsFileLoadCME(TradeImport &owner) : HeaderTradeFileLoad(owner, kCme) {}

clsFileLoadCBOT::clsFileLoadCBOT(TradeImport &owner) : HeaderTradeFileLoad(owner, kCbot) {}

void HeaderTradeFileLoad::Run::run()
{
    const QString exchange = QLatin1String(layout.exchange);
    owner.setCurrentExchange(exchange);
    ctx.settings.strProcTrace = QStringLiteral("in_TradeLoadSheetTextAll") + exchange;
    if (!readHeader() || !timesHaveTheirForm())
        return;
    if (ctx.settings.intAutoCreatePortfolio == 1) {
        if (layout.equity == Equity::NearestSheet && ctx.settings.intAutoCreatePortfolioEQ == 1)
            askAndCreateEquitySheets();
        createMissingSheets();
    }
    bookRows();
    ctx.ui.setStatus(2, QStringLiteral("Last Loaded : ") + generalDate(ctx.clock.now()) + QStringLiteral(" [")
                            + lastSheet + u']');
    ctx.settings.strProcTrace = QStringLiteral("out_TradeLoadSheetTextAll") + exchange;
    refusedTradeNumbers.tell();
    refusedStrikes.tell();
    if (outsideSeriesWindowRows > 0)
        tellPassedOver(owner, errorName, file, outsideSeriesWindowRows, seriesWindowText(ctx.series));
}

// Places each column whose name the file's header holds (every field is looked at); false for
// an empty file.
bool HeaderTradeFileLoad::Run::readHeader()
{
    lines = std::make_unique<HeaderFile>(owner, file);
    QStringList names;
    if (!lines->readHeader(&names))
        return false;
    for (int i = 0; i < names.size(); ++i)
        for (Column &c : columns)
            for (const char *n : c.names)
                if (n && names.at(i) == QLatin1String(n))
                    c.col = i;
    widest = 0;
    for (const Column &c : columns)
        widest = std::max(widest, c.col);
    return true;
}

// In the dash-joined form the first trade tells the form of the trade times: a file without a
// trade, or whose first time lacks the dash, loads nothing.
bool HeaderTradeFileLoad::Run::timesHaveTheirForm()
{
    if (layout.times != Times::DashJoined)
        return true;
    auto first = rows();
    if (!first->next())
        return false;
    const QString time = field(*first, Time);
    if (time.count(u'-') != 1) {
        ctx.ui.messageBox(QStringLiteral("Invalid Date ") + time + QStringLiteral(" Expected - Seperated"));
        return false;
    }
    return true;
}

// Equity lines of underlyings without any sheet (and without a future or option line in the
// file): one question for the expiry of their sheets.
void HeaderTradeFileLoad::Run::askAndCreateEquitySheets()
{
    const QDate today = ctx.clock.today();
    QStringList listed;
    auto all = rows();
    while (all->next()) {
        const QString u = field(*all, Symbol).trimmed();
        if (!acceptableSymbol(u) || tookOut(*all))
            continue;
        if (field(*all, Expiry).isEmpty()) {
            if (!listed.contains(u))
                listed << u;
        } else {
            listed.removeAll(u);
        }
    }
    if (!all->error().isEmpty())
        trap(all->error());
    SqliteStatement q;
    QString why;
    if (!q.prepare(ctx.db.handle(), "SELECT 1 FROM TempSheetList WHERE Symbol = ?1 LIMIT 1", &why))
        trap(why);
    QStringList missing;
    for (const QString &u : std::as_const(listed)) {
        q.reset();
        q.bind(1, u);
        const bool has = q.next();
        if (!q.ok())
            trap(q.error());
        if (!has)
            missing << u;
    }
    q.reset();
    if (missing.isEmpty())
        return;
    SqliteStatement nearest;
    if (!nearest.prepare(ctx.db.handle(), "SELECT Expiry FROM TempSheetList ORDER BY ExpSort LIMIT 1", &why))
        trap(why);
    QDate proposed = today;
    if (nearest.next()) {
        const QDate e = parseShortDate(nearest.text(0));
        if (e.isValid())
            proposed = e;
    }
    if (!nearest.ok())
        trap(nearest.error());
    nearest.reset();
    const QDate expiry = AskExpiryForNewSheets(ctx.ui, ctx.log, missing, proposed);
    if (!expiry.isValid())
        return;
    bool created = false;
    for (const QString &u : std::as_const(missing))
        if (owner.sheets().AutoCreatePortfolio(u, expiry, today))
            created = true;
    if (created)
        refreshAfterNewSheets();
}

// A sheet for each contract of the file, made today (for a trade a removal did not take out).
void HeaderTradeFileLoad::Run::createMissingSheets()
{
    const QDate today = ctx.clock.today();
    QSet<QString> done;
    bool created = false;
    auto all = rows();
    while (all->next()) {
        const QString symbol = field(*all, Symbol).trimmed();
        if (!acceptableSymbol(symbol) || tookOut(*all))
            continue;
        const QString e = expiryText(field(*all, Expiry));
        const QString key = symbol + u'\x1f' + e;
        if (done.contains(key))
            continue;
        done.insert(key);
        if (owner.sheets().AutoCreatePortfolio(symbol, parseShortDate(e), today))
            created = true;
    }
    if (!all->error().isEmpty())
        trap(all->error());
    if (created)
        refreshAfterNewSheets();
}

void HeaderTradeFileLoad::Run::bookRows()
{
    auto all = rows();
    qint64 k = 0;
    while (all->next()) {
        ++k;
        ctx.ui.setStatus(2, QStringLiteral("Loading File...") + QString::number(k) + u'/'
                                + QString::number(all->lineNumber()));
        if (bookLine(*all) == Step::End)
            break;
    }
    nulLines = all->nulLines();
    if (!all->error().isEmpty())
        trap(all->error());
}

HeaderTradeFileLoad::Run::Step HeaderTradeFileLoad::Run::bookLine(const DelimitedReader &row)
{
    Trade t;
    if (!readTrade(row, t) || tookOut(t))
        return Step::Next;
    const int at = sheetOf(t);
    if (at < 0)
        return Step::Next;
    return bookTrade(row, t, owner.sheetArray()[at]);
}

// The contract, time and numbers of a line; a line whose numbers or symbol cannot be booked is
// told (or logged) and passed over.
bool HeaderTradeFileLoad::Run::readTrade(const DelimitedReader &row, Trade &t)
{
    const QString expiry = field(row, Expiry);
    t.expiryText = expiryText(expiry);
    t.equity = layout.equity == Equity::NearestSheet && expiry.isEmpty();
    std::tie(t.timed, t.secs) = tradeTimeOf(layout.times, field(row, Date), field(row, Time), [&] {
        return placeOfLine(row.lineNumber(), field(row, TradeId), file);
    });
    t.tradeDate = dateOfSeconds1980(t.secs);

    // Numbers that are no whole number would end the load or store an order number that an
    // unload cannot take back: told and passed over.
    const QString idText = field(row, TradeId);
    const QString orderText = field(row, OrderId);
    const auto tradeNo = tradeNumber(layout.ids, idText);
    if (!tradeNo) {
        ctx.ui.messageBox(QStringLiteral("TradeNo not Numeric") + idText + QStringLiteral("\r\n") + QString(row.line()));
        return false;
    }
    // The booking's own codes (0 a trade without a number, -1 a reversal) are no exchange's.
    if (!isExchangeTradeNumber(*tradeNo)) {
        refusedTradeNumbers.add(row.lineNumber(), QStringLiteral("line %1").arg(row.lineNumber()), idText.trimmed());
        return false;
    }
    // An order number that is no whole number above 0 is told by what it is.
    const QString orderNo = orderNumber(layout.ids, orderText);
    const OrderNumberFault fault = orderNumberFault(orderNo, OrderNumberRule::WholeAboveZero);
    if (fault != OrderNumberFault::None) {
        const bool numeric = fault != OrderNumberFault::Missing && isDecimalText(QStringView(orderNo.trimmed()));
        ctx.ui.messageBox((numeric ? QStringLiteral("OrderNo ") + orderNumberFaultText(fault) + QStringLiteral(": ")
                                   : QStringLiteral("OrderNo not Numeric"))
                          + orderText + QStringLiteral("\r\n") + QString(row.line()));
        return false;
    }
    t.tradeNo = *tradeNo;
    t.orderNo = orderNo;
    t.symbol = field(row, Symbol).trimmed();
    return !refusedSymbol(t.symbol, row.lineNumber(), row.line());
}

// Whether a deleted or renamed sheet took the trade out of the history: it is not booked again,
// nor is a sheet made for it. A line whose numbers or time cannot be read is left to the booking
// to tell.
bool HeaderTradeFileLoad::Run::tookOut(const DelimitedReader &row)
{
    Trade t;
    const auto tradeNo = tradeNumber(layout.ids, field(row, TradeId));
    const auto timed = lineTime(layout.times, field(row, Date), field(row, Time));
    if (!tradeNo || !timed)
        return false;
    t.tradeNo = *tradeNo;
    t.tradeDate = dateOfSeconds1980(timed->second);
    t.orderNo = orderNumber(layout.ids, field(row, OrderId));
    t.equity = layout.equity == Equity::NearestSheet && field(row, Expiry).isEmpty();
    return tookOut(t);
}

bool HeaderTradeFileLoad::Run::tookOut(const Trade &t)
{
    QString why;
    const auto removed =
        removedTrades.covers(shortDate(t.tradeDate), t.tradeNo, t.orderNo, t.equity, owner.strCurrentExchange(), &why);
    if (!removed)
        trap(why);
    return *removed;
}

// The index position of the trade's sheet, made when missing and the settings allow; -1 when
// the trade has none.
int HeaderTradeFileLoad::Run::sheetOf(const Trade &t)
{
    SheetArray &index = owner.sheetArray();
    const bool caseBlind = layout.symbols == Symbols::CaseBlind;
    const QString symbolKey = caseBlind ? t.symbol.toUpper() : t.symbol;
    auto find = [&]() -> int {
        if (t.equity) {
            const int first = index.findFirstOfSymbol(t.symbol);
            return first < 0 ? -1 : index.indexOfSheet(index[first].NearSheet);
        }
        if (!caseBlind)
            return index.findByExpiry(t.symbol, t.expiryText);
        for (int i = 0; i < index.size(); ++i)
            if (index[i].Expiry == t.expiryText && index[i].Symbol.toUpper() == symbolKey)
                return i;
        return -1;
    };
    Found &found = sheets[symbolKey + u'\x1f' + t.expiryText];
    if (found.generation != generation) {
        found.at = find();
        found.generation = generation;
    }
    int at = found.at;
    // An equity trade belongs to a sheet made by its day.
    if (at >= 0 && t.equity) {
        const QDate made = sheetCreatedOn(index[at].Sheet);
        if (made.isValid() && made > t.tradeDate)
            at = -1;
    }
    if (at >= 0)
        return at;
    // No sheet of an expiry outside the series chosen at log-in is loaded or made.
    if (const QDate expiry = parseShortDate(t.expiryText);
        !t.equity && expiry.isValid() && !ctx.series.admits(sortDate(expiry))) {
        ++outsideSeriesWindowRows;
        return -1;
    }
    if (ctx.settings.intAutoCreatePortfolio != 1 || found.creationRefused)
        return -1;
    if (!owner.sheets().AutoCreatePortfolio(t.symbol, parseShortDate(t.expiryText), ctx.clock.today())) {
        found.creationRefused = true;
        return -1;
    }
    fillSheetArray();
    found.at = find();
    found.generation = generation;
    return found.at;
}

// Side, kind, the duplicate test, the sheet units and the booking of a line whose sheet is found.
HeaderTradeFileLoad::Run::Step HeaderTradeFileLoad::Run::bookTrade(const DelimitedReader &row, const Trade &t,
                                                                   SheetArrayRecord &rec)
{
    const QString sheet = rec.Sheet;
    lastSheet = sheet;

    const QString side = field(row, Side);
    const int direction = side == QLatin1String(layout.buy) ? 1 : side == QLatin1String(layout.sell) ? -1 : 0;
    if (direction == 0) {
        ctx.ui.messageBox(layout.badSide == BadSide::Named
                              ? QStringLiteral("Not valid.Buy/Sell = ") + side + QStringLiteral("in ") + file
                              : QStringLiteral("Not valid."));
        return Step::Next;
    }

    const QString type = field(row, SecurityType).left(3);
    QString kind;
    if (layout.equity == Equity::NearestSheet && type == QLatin1String("STK"))
        kind = QStringLiteral("EQ");
    else if (type == QLatin1String("FUT"))
        kind = QStringLiteral("FUT");
    else if (type == QLatin1String("OPT"))
        kind = field(row, OptionType).left(1) + u'E';

    // An option whose strike is not above 0 has no strike row to value it: refused and named.
    const bool isOption = !kind.isEmpty() && kind != QLatin1String("EQ") && kind != QLatin1String("FUT");
    if (const auto strike = numberOf(field(row, Strike).trimmed()); isOption && strike && *strike <= 0) {
        refusedStrikes.add(row.lineNumber(), QStringLiteral("line %1").arg(row.lineNumber()),
                           field(row, Strike).trimmed());
        return Step::Next;
    }
    QString why;
    const std::optional<bool> booked = booking.isBooked(shortDate(t.tradeDate), t.tradeNo, sheet, kind, t.orderNo, &why);
    if (!booked)
        trap(why);
    if (*booked)
        return Step::Next;
    if (!LoadedTradeBooking::noteTrade(rec, t.tradeDate, &why))
        trap(why);

    const auto scaling = scalingOf(row, t, kind);
    if (!scaling)
        return Step::End;
    if (kind.isEmpty()) {
        ctx.ui.messageBox(QStringLiteral("Not valid. ") + type + QStringLiteral("  Traders in FO Trade File"));
        return fault(row);
    }
    // Amounts that are no numbers, or that the sheets cannot hold, end the load at their line.
    auto place = [&] { return placeOfLine(row.lineNumber(), field(row, TradeId), file); };
    auto number = [&](const QString &text, const char *what) {
        const QString trimmed = text.trimmed();
        if (!isDecimalText(QStringView(trimmed)))
            trapAtLine(QStringLiteral("Type mismatch: %1 \"%2\"%3").arg(QLatin1String(what), printable(text), place()));
        return trimmed.toDouble();
    };
    const QString qtyText = field(row, Quantity);
    const auto qty = toInt32(roundHalfEven(number(qtyText, "quantity") * scaling->QtyMultiply * direction));
    if (!qty)
        trapAtLine(QStringLiteral("Overflow: quantity \"%1\"%2").arg(qtyText, place()));
    const QString priceText = field(row, Price);
    const double price = number(priceText, "price") / scaling->PriceDivide;
    if (!fitsCurrency(price))
        trapAtLine(QStringLiteral("Overflow: price \"%1\"%2").arg(priceText, place()));
    const bool equity = kind == QLatin1String("EQ");
    const bool option = !equity && kind != QLatin1String("FUT");
    const QString strikeText = field(row, Strike);
    const double strike = option ? number(strikeText, "strike") / scaling->StrikeDivide : 0;
    if (!StrikeFitsSheets(strike))
        trapAtLine(QStringLiteral("Overflow: strike \"%1\"%2").arg(strikeText, place()));
    if (!booking.book(sheet, kind, strike, *qty, price, t.tradeNo, t.orderNo, t.timed)) {
        trapLostTransaction(ctx);
        if (!equity && layout.faults == Faults::EndTheLoad)
            return fault(row);
        ctx.ui.messageBox(QStringLiteral("Invalid"));
        return Step::Next;
    }
    if (kind == QLatin1String("FUT") || (equity && ctx.settings.intGetLTPFromEQTrdFile == 1))
        noteMarket(rec, t.secs, row.lineNumber(), price);
    return Step::Next;
}

HeaderTradeFileLoad::Run::Step HeaderTradeFileLoad::Run::fault(const DelimitedReader &row)
{
    if (layout.faults == Faults::PassedOver)
        return Step::Next;
    ctx.ui.messageBox(QStringLiteral("Invalid trade data ") + QString(row.line()));
    return Step::End;
}

// The numbers that turn a line's strike, price and quantity into sheet units; nullopt ends the
// load (no scaling given for a new root).
std::optional<SymbolScaling> HeaderTradeFileLoad::Run::scalingOf(const DelimitedReader &row, const Trade &t,
                                                                  const QString &kind)
{
    if (layout.scaling == Scaling::Hundreds)
        return SymbolScaling{QString(), 1, 1, int16_t(kind == QLatin1String("EQ") ? 1 : 100)};
    // The root symbol's scaling, asked for when the contract file has none.
    const QString root = t.symbol.section(u' ', 0, 0);
    if (const auto known = scalings.constFind(root); known != scalings.cend())
        return *known;
    QString why;
    std::optional<SymbolScaling> scaling;
    if (ctx.CMEContractMap.contains(root)) {
        scaling = ParseSymbolScaling(ctx.CMEContractMap.value(root), &why);
        if (!scaling)
            trap(why);
    } else {
        scaling = askScaling(ctx, root, field(row, Strike), field(row, Price), field(row, Quantity));
        if (!scaling) {
            ctx.log.Log(QStringLiteral("%1 : %2 : no scaling given for %3, load of %4 ended at line %5")
                            .arg(generalDate(ctx.clock.now()), errorName, root, file,
                                 QString::number(row.lineNumber())));
            return std::nullopt;
        }
        if (!AddCMEContract(ctx, *scaling, &why))
            trap(why);
    }
    scalings.insert(root, *scaling);
    return scaling;
}

} // namespace kav
