#include "import/fileloadcme.h"

#include "book/booking.h"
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
#include <memory>

namespace kav {

namespace {

// An error that ends the load through the loader's error box.
struct TrappedError {
    QString description;
};

[[noreturn]] void trap(const QString &description)
{
    throw TrappedError{description};
}

// The rows of a trade file after its header line. Fields past the widest column of the layout
// or of the header read as empty.
class HeaderFile {
public:
    HeaderFile(const QString &file, qint64 limit) : m_file(file), m_limit(limit) {}

    // The header's names; false when the file is empty.
    bool readHeader(QStringList *names)
    {
        QFile f(m_file);
        if (!f.open(QIODevice::ReadOnly))
            trap(QStringLiteral("Cannot read %1: %2").arg(m_file, f.errorString()));
        QString line;
        if (!readTextLine(f, &line, m_limit))
            return false;
        m_width = int(line.count(u',')) + 1;
        DelimitedReader r(section(false));
        QString why;
        if (!r.open(m_file, &why, m_limit))
            trap(why);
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
        QString why;
        if (!r->open(m_file, &why, m_limit))
            trap(why);
        return r;
    }

private:
    SchemaSection section(bool header) const
    {
        SchemaSection s;
        s.kind = SchemaSection::Kind::Csv;
        s.header = header;
        s.delimiter = u',';
        s.columnCount = std::max(1, m_width);
        return s;
    }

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

// "dd/MM/yyyy HH:mm:ss" and its seconds since 1980; trapped when it is no trade time.
std::pair<QString, qint64> tradeTime(const QDate &date, const QString &timeOfDay, const QString &asWritten)
{
    if (!date.isValid())
        trap(QStringLiteral("Type mismatch: trade time \"%1\"").arg(asWritten));
    const QString timed = shortDate(date) + u' ' + timeOfDay;
    const auto secs = tradeTimeSeconds(timed);
    if (!secs)
        trap(QStringLiteral("Type mismatch: trade time \"%1\"").arg(asWritten));
    return {timed, *secs};
}

} // namespace

// The working state of one load, shared by both loaders.
struct CmeCbotLoadState {
    TradeImport &owner;
    AppContext &ctx;
    QString file;
    QString errorName;
    SqliteStatement duplicate;
    SqliteStatement createdOn;
    int generation = 0; // counts the rebuilds of the sheet index in this load
    QString lastSheet;
    // The trade time (and line) of the price each sheet's market took in this load.
    QHash<QString, std::pair<qint64, qint64>> marketSecs;

    CmeCbotLoadState(TradeImport &o, const QString &f, const QString &name)
        : owner(o), ctx(o.ctx()), file(f), errorName(name)
    {
    }

    void prepare()
    {
        QString why;
        if (!owner.ensureTrackIndex(&why))
            trap(why);
        if (!duplicate.prepare(ctx.db.handle(),
                               "SELECT 1 FROM TempTrack WHERE Dated = ?1 AND TradeNo = ?2 AND Sheet = ?3 AND F_O = ?4 "
                               "AND TradeNum = ?5 LIMIT 1",
                               &why))
            trap(why);
        if (!createdOn.prepare(ctx.db.handle(), "SELECT CreatedOn FROM TempSheetList WHERE Sheet = ?1", &why))
            trap(why);
    }

    void fillSheetArray()
    {
        owner.FillSheetArray(SheetArray::Notes::KeepForExistingSheets);
        ++generation;
    }
    void refreshAfterNewSheets()
    {
        owner.RefreshAfterNewSheets();
        ++generation;
    }

    // The history holds this trade already.
    bool booked(const QDate &tradeDate, qint64 tradeNo, const QString &sheet, const QString &kind,
                const QString &orderNo)
    {
        duplicate.reset();
        duplicate.bind(1, shortDate(tradeDate));
        duplicate.bind(2, int64_t(tradeNo));
        duplicate.bind(3, sheet);
        duplicate.bind(4, kind);
        duplicate.bind(5, orderNo);
        const bool found = duplicate.next();
        if (!duplicate.ok())
            trap(duplicate.error());
        duplicate.reset();
        return found;
    }

    QDate sheetCreatedOn(const QString &sheet)
    {
        createdOn.reset();
        createdOn.bind(1, sheet);
        const QDate made = createdOn.next() ? parseShortDate(createdOn.text(0)) : QDate();
        if (!createdOn.ok())
            trap(createdOn.error());
        createdOn.reset();
        return made;
    }

    // The sheet got a trade of this day: its days count from the trade date.
    void noteTrade(SheetArrayRecord &rec, const QDate &tradeDate)
    {
        rec.TradesAdded = true;
        const QDate expiry = parseShortDate(rec.Expiry);
        if (!expiry.isValid())
            trap(QStringLiteral("Type mismatch: expiry \"%1\" of sheet %2").arg(rec.Expiry, rec.Sheet));
        if (tradeDate != expiry.addDays(-rec.Days)) {
            rec.Days = int(tradeDate.daysTo(expiry));
            rec.DaysChanged = true;
        }
    }

    // The sheet's market is the price of its newest trade in the file; a price an earlier file
    // of the same command set stays unless this one is newer.
    void noteMarket(SheetArrayRecord &rec, qint64 secs, qint64 line, double price)
    {
        const auto noted = marketSecs.constFind(rec.Sheet);
        const std::pair<qint64, qint64> when{secs, line};
        if (noted == marketSecs.cend() ? !rec.MarketChanged : when > *noted) {
            rec.Market = price;
            rec.MarketChanged = true;
            marketSecs.insert(rec.Sheet, when);
        }
    }

    // ExpiryToDate of each distinct expiry text of the file.
    QHash<QString, QString> expiries;
    QString expiryToDate(const QString &text)
    {
        auto it = expiries.constFind(text);
        if (it == expiries.cend())
            it = expiries.insert(text, ExpiryToDate(text));
        return *it;
    }

    // A symbol no sheet id can hold ("|" splits the id from its expiry): the line is not loaded
    // and goes to the log.
    bool refusedSymbol(const QString &symbol, qint64 lineNumber, QLatin1StringView line)
    {
        if (acceptableSymbol(symbol))
            return false;
        ctx.log.Log(QStringLiteral("%1 : %2 : line %3 of %4 not loaded, its symbol \"%5\" cannot name a sheet: %6")
                        .arg(generalDate(ctx.clock.now()), errorName)
                        .arg(lineNumber)
                        .arg(file, printable(symbol), printable(QString(line))));
        return true;
    }

    void progress(qint64 k, qint64 fileLine)
    {
        ctx.ui.setStatus(2, QStringLiteral("Loading File...") + QString::number(k) + u'/' + QString::number(fileLine));
    }

    void finish(const QString &traceOut)
    {
        ctx.ui.setStatus(2, QStringLiteral("Last Loaded : ") + generalDate(ctx.clock.now()) + QStringLiteral(" [")
                                + lastSheet + u']');
        ctx.settings.strProcTrace = traceOut;
    }
};

namespace {

// Runs a load inside one level of the transaction guard; an error ends it through the loader's
// box, and what was booked before stays booked.
template <typename Body> void guarded(CmeCbotLoadState &s, Body body)
{
    AppContext &ctx = s.ctx;
    auto report = [&](const QString &description) {
        ctx.ui.messageBox(QStringLiteral("Error: Exitting...\rUnsaved Data Will Be Lost ") + s.errorName,
                          MsgButtons::Ok, MsgIcon::Critical, description);
        ctx.log.LogError(description, s.errorName);
        ctx.settings.strProcTrace = QStringLiteral("out_") + s.errorName;
    };
    Transaction tx(ctx.db);
    try {
        if (!tx.ok())
            trap(tx.error());
        QString why;
        // The contract file is read once per run; a file that cannot be written leaves the
        // built-in contracts in the map.
        if (!LoadCMEContractFile(ctx, &why))
            ctx.log.LogError(why, QStringLiteral("LoadCMEContractFile"));
        s.prepare();
        body();
    } catch (const TrappedError &e) {
        report(e.description);
    }
    if (tx.ok() && !tx.commit())
        report(tx.error());
}

} // namespace

// Sets each column whose header name the file's header holds; every field is looked at.
template <size_t N> static void mapColumns(std::array<HeaderTradeFileLoad::Column, N> &cols, const QStringList &names)
{
    for (int i = 0; i < names.size(); ++i)
        for (auto &c : cols)
            for (const char *n : c.names)
                if (n && names.at(i) == QLatin1String(n))
                    c.col = i;
}

template <size_t N> static int widestColumn(const std::array<HeaderTradeFileLoad::Column, N> &cols)
{
    int w = 0;
    for (const auto &c : cols)
        w = std::max(w, c.col);
    return w;
}

// ---- CME ----

clsFileLoadCME::clsFileLoadCME(TradeImport &owner)
    : HeaderTradeFileLoad(owner),
      m_columns{{{{"AOneTradeID", "MAINTradeID"}, 0},
                 {{"AOneOrderID", "MAINOrderID"}, 23},
                 {{"ExchangeTradeTime", nullptr}, 21},
                 {{"Symbol", nullptr}, 3},
                 {{"Expiry Date", nullptr}, 4},
                 {{"SecurityType", nullptr}, 2},
                 {{"OptionType", nullptr}, 0},
                 {{"Side", nullptr}, 13},
                 {{"Price", nullptr}, 15},
                 {{"StrikePrice", nullptr}, 0},
                 {{"Quantity", nullptr}, 14}}}
{
}

struct clsFileLoadCME::Run : CmeCbotLoadState {
    using CmeCbotLoadState::CmeCbotLoadState;
    std::unique_ptr<HeaderFile> lines;
    int widest = 0;
    // Per contract of the file (symbol in upper case and expiry): the sheet found, by generation.
    struct Found {
        int generation = -1;
        int at = -1;
        bool creationRefused = false;
    };
    QHash<QString, Found> sheets;
    // The scaling of each root met in this load.
    QHash<QString, SymbolScaling> scalings;
};

void clsFileLoadCME::TradeLoadSheetTextALLCME(const QString &strFile)
{
    Run r(m_owner, strFile, QStringLiteral("TradeLoadSheetTextALLCME"));
    guarded(r, [&] { run(r); });
}

namespace {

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

void clsFileLoadCME::run(Run &r)
{
    AppContext &ctx = r.ctx;
    m_owner.setCurrentExchange(QStringLiteral("CME"));
    ctx.settings.strProcTrace = QStringLiteral("in_TradeLoadSheetTextAllCME");

    r.lines = std::make_unique<HeaderFile>(r.file, m_owner.readLimit());
    QStringList names;
    if (!r.lines->readHeader(&names))
        return;
    mapColumns(m_columns, names);
    r.widest = widestColumn(m_columns);

    // The first trade tells the form of the trade times.
    {
        auto rows = r.lines->rows(r.widest);
        if (!rows->next())
            return;
        const QString time = field(*rows, Time);
        if (time.count(u'-') != 1) {
            ctx.ui.messageBox(QStringLiteral("Invalid Date ") + time + QStringLiteral(" Expected - Seperated"));
            return;
        }
    }
    createMissingSheets(r);
    bookRows(r);
    r.finish(QStringLiteral("out_TradeLoadSheetTextAllCME"));
}

QString clsFileLoadCME::field(const DelimitedReader &rows, Col c) const
{
    return rows.value(m_columns[c].col + 1);
}

void clsFileLoadCME::createMissingSheets(Run &r)
{
    const QDate today = r.ctx.clock.today();
    if (r.ctx.settings.intAutoCreatePortfolio == 1) {
        QSet<QString> done;
        bool created = false;
        auto rows = r.lines->rows(r.widest);
        while (rows->next()) {
            const QString symbol = field(*rows, Symbol).trimmed();
            if (!acceptableSymbol(symbol))
                continue;
            const QDate e = parseShortDate(r.expiryToDate(field(*rows, Expiry)));
            const QString key = symbol + u'\x1f' + shortDate(e);
            if (done.contains(key))
                continue;
            done.insert(key);
            if (m_owner.sheets().AutoCreatePortfolio(symbol, e, today))
                created = true;
        }
        if (!rows->error().isEmpty())
            trap(rows->error());
        if (created)
            r.refreshAfterNewSheets();
    }
}

void clsFileLoadCME::bookRows(Run &r)
{
    AppContext &ctx = r.ctx;
    const Settings &set = ctx.settings;
    const QDate today = ctx.clock.today();
    SheetArray &index = m_owner.sheetArray();
    auto find = [&](const QString &symbolUpper, const QString &expiryText) {
        for (int i = 0; i < index.size(); ++i)
            if (index[i].Expiry == expiryText && index[i].Symbol.toUpper() == symbolUpper)
                return i;
        return -1;
    };

    auto rows = r.lines->rows(r.widest);
    qint64 k = 0;
    while (rows->next()) {
        ++k;
        r.progress(k, rows->lineNumber());
        auto line = [&] { return QString(rows->line()); };
        const QString expiryText = r.expiryToDate(field(*rows, Expiry));

        const QString timeText = field(*rows, Time);
        const QStringList dateAndTime = timeText.split(u'-');
        if (dateAndTime.size() < 2)
            trap(QStringLiteral("Subscript out of range: trade time \"%1\" on line %2").arg(timeText).arg(rows->lineNumber()));
        const auto [timed, secs] = tradeTime(dateOfYyyyMMdd(dateAndTime.at(0)), dateAndTime.at(1).left(8), timeText);
        const QDate tradeDate = dateOfSeconds1980(secs);

        const QString tradeId = field(*rows, TradeId);
        const QString orderNo = field(*rows, OrderId);
        // Digit for digit: IDs of 17 digits and more are no longer told apart through a double.
        std::optional<int64_t> tradeNo;
        if (isDecimalText(QStringView(tradeId)))
            tradeNo = wholeNumberOfText(tradeId.trimmed().toLatin1().toStdString());
        if (!tradeNo) {
            ctx.ui.messageBox(QStringLiteral("TradeNo not Numeric") + tradeId + QStringLiteral("\r\n") + line());
            continue;
        }
        if (!isDecimalText(QStringView(orderNo))) {
            ctx.ui.messageBox(QStringLiteral("OrderNo not Numeric") + orderNo + QStringLiteral("\r\n") + line());
            continue;
        }

        // The sheet.
        const QString symbol = field(*rows, Symbol).trimmed();
        if (r.refusedSymbol(symbol, rows->lineNumber(), rows->line()))
            continue;
        const QString symbolUpper = symbol.toUpper();
        Run::Found &found = r.sheets[symbolUpper + u'\x1f' + expiryText];
        if (found.generation != r.generation) {
            found.at = find(symbolUpper, expiryText);
            found.generation = r.generation;
        }
        if (found.at < 0) {
            if (set.intAutoCreatePortfolio != 1 || found.creationRefused)
                continue;
            if (!m_owner.sheets().AutoCreatePortfolio(symbol, parseShortDate(expiryText), today)) {
                found.creationRefused = true;
                continue;
            }
            r.fillSheetArray();
            found.at = find(symbolUpper, expiryText);
            found.generation = r.generation;
            if (found.at < 0)
                continue;
        }
        SheetArrayRecord &rec = index[found.at];
        const QString sheet = rec.Sheet;
        r.lastSheet = sheet;

        const QString side = field(*rows, Side);
        const int direction = side == QLatin1String("Buy") ? 1 : side == QLatin1String("Sell") ? -1 : 0;
        if (direction == 0) {
            ctx.ui.messageBox(QStringLiteral("Not valid."));
            continue;
        }

        const QString type = field(*rows, SecurityType).left(3);
        QString kind;
        if (type == QLatin1String("FUT"))
            kind = QStringLiteral("FUT");
        else if (type == QLatin1String("OPT"))
            kind = field(*rows, OptionType).left(1) + u'E';

        if (r.booked(tradeDate, qint64(*tradeNo), sheet, kind, orderNo))
            continue;
        r.noteTrade(rec, tradeDate);

        // The root symbol's scaling, asked for when the contract file has none.
        const QString root = symbol.section(u' ', 0, 0);
        const QString strikeText = field(*rows, Strike);
        const QString priceText = field(*rows, Price);
        const QString qtyText = field(*rows, Quantity);
        SymbolScaling scaling;
        if (const auto known = r.scalings.constFind(root); known != r.scalings.cend()) {
            scaling = *known;
        } else if (ctx.CMEContractMap.contains(root)) {
            QString why;
            const auto s = ParseSymbolScaling(ctx.CMEContractMap.value(root), &why);
            if (!s)
                trap(why);
            scaling = *s;
            r.scalings.insert(root, scaling);
        } else {
            const auto asked = askScaling(ctx, root, strikeText, priceText, qtyText);
            if (!asked) {
                ctx.log.Log(QStringLiteral("%1 : TradeLoadSheetTextALLCME : no scaling given for %2, load of %3 ended "
                                           "at line %4")
                                .arg(generalDate(ctx.clock.now()), root, r.file)
                                .arg(rows->lineNumber()));
                break;
            }
            QString why;
            if (!AddCMEContract(ctx, *asked, &why))
                trap(why);
            scaling = *asked;
            r.scalings.insert(root, scaling);
        }

        if (kind.isEmpty()) {
            ctx.ui.messageBox(QStringLiteral("Not valid. ") + type + QStringLiteral("  Traders in FO Trade File"));
            continue;
        }
        const double units = roundHalfEven(requireNumber(qtyText, "quantity") * scaling.QtyMultiply * direction);
        const auto qty = toInt32(units);
        if (!qty)
            trap(QStringLiteral("Overflow: quantity %1").arg(qtyText));
        const double price = requireNumber(priceText, "price") / scaling.PriceDivide;
        if (!fitsCurrency(price))
            trap(QStringLiteral("Overflow: price %1").arg(priceText));
        const QString &exchange = m_owner.strCurrentExchange();
        bool ok;
        if (kind == QLatin1String("FUT")) {
            ok = m_owner.booking().ModifyFuture(sheet, *qty, price, qint64(*tradeNo), orderNo, timed, true, true,
                                                exchange);
            if (ok)
                r.noteMarket(rec, secs, rows->lineNumber(), price);
        } else {
            const double strike = requireNumber(strikeText, "strike") / scaling.StrikeDivide;
            ok = m_owner.booking().ModifyOption(sheet, strike, kind, *qty, price, qint64(*tradeNo), orderNo, timed,
                                                true, true, exchange);
        }
        if (!ok)
            ctx.ui.messageBox(QStringLiteral("Invalid"));
    }
    if (!rows->error().isEmpty())
        trap(rows->error());
}

// ---- CBOT ----

clsFileLoadCBOT::clsFileLoadCBOT(TradeImport &owner)
    : HeaderTradeFileLoad(owner),
      m_columns{{{{"ID", nullptr}, 0},
                 {{"Order ID", nullptr}, 23},
                 {{"Date", nullptr}, 21},
                 {{"Time", nullptr}, 21},
                 {{"Underlying", nullptr}, 3},
                 {{"Last Trading Day", nullptr}, 4},
                 {{"Security Type", nullptr}, 2},
                 {{"Put/Call", nullptr}, 0},
                 {{"Action", nullptr}, 13},
                 {{"Price", nullptr}, 15},
                 {{"Strike", nullptr}, 0},
                 {{"Quantity", nullptr}, 14}}}
{
}

struct clsFileLoadCBOT::Run : CmeCbotLoadState {
    using CmeCbotLoadState::CmeCbotLoadState;
    std::unique_ptr<HeaderFile> lines;
    int widest = 0;
    struct Found {
        int generation = -1;
        int at = -1; // the record that takes the trade's flags
        bool creationRefused = false;
    };
    QHash<QString, Found> sheets;
    // Last Trading Day (yyyyMMdd) -> "dd/MM/yyyy", once per distinct text.
    QString cbotExpiry(const QString &lastTradingDay);
};

void clsFileLoadCBOT::TradeLoadSheetTextALLCBOT(const QString &strFile)
{
    Run r(m_owner, strFile, QStringLiteral("TradeLoadSheetTextALLCBOT"));
    guarded(r, [&] { run(r); });
}

namespace {

// A part of a CBOT ID with its hexadecimal letters written as numbers ("c4" -> "124").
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

} // namespace

QString clsFileLoadCBOT::Run::cbotExpiry(const QString &lastTradingDay)
{
    auto it = expiries.constFind(lastTradingDay);
    if (it == expiries.cend())
        it = expiries.insert(lastTradingDay, expiryOfLastTradingDay(lastTradingDay));
    return *it;
}

void clsFileLoadCBOT::run(Run &r)
{
    AppContext &ctx = r.ctx;
    m_owner.setCurrentExchange(QStringLiteral("CBOT"));
    ctx.settings.strProcTrace = QStringLiteral("in_TradeLoadSheetTextAllCBOT");

    r.lines = std::make_unique<HeaderFile>(r.file, m_owner.readLimit());
    QStringList names;
    if (!r.lines->readHeader(&names))
        return;
    mapColumns(m_columns, names);
    r.widest = widestColumn(m_columns);
    if (ctx.settings.intAutoCreatePortfolio == 1 && ctx.settings.intAutoCreatePortfolioEQ == 1)
        askAndCreateEquitySheets(r);
    if (ctx.settings.intAutoCreatePortfolio == 1)
        createMissingSheets(r);
    bookRows(r);
    r.finish(QStringLiteral("out_TradeLoadSheetTextAllCBOT"));
}

QString clsFileLoadCBOT::field(const DelimitedReader &rows, Col c) const
{
    return rows.value(m_columns[c].col + 1);
}

// Equity lines of underlyings without any sheet (and without a future or option line in the
// file): one question for the expiry of their sheets.
void clsFileLoadCBOT::askAndCreateEquitySheets(Run &r)
{
    AppContext &ctx = r.ctx;
    const QDate today = ctx.clock.today();
    QStringList listed;
    auto rows = r.lines->rows(r.widest);
    while (rows->next()) {
        const QString u = field(*rows, Underlying);
        if (!acceptableSymbol(u.trimmed()))
            continue;
        if (field(*rows, LastTradingDay).isEmpty()) {
            if (!listed.contains(u))
                listed << u;
        } else {
            listed.removeAll(u);
        }
    }
    if (!rows->error().isEmpty())
        trap(rows->error());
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
    if (!missing.isEmpty()) {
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
        const QDate expiry = AskExpiryForNewSheets(ctx.ui, missing, proposed);
        if (expiry.isValid()) {
            bool created = false;
            for (const QString &u : std::as_const(missing))
                if (m_owner.sheets().AutoCreatePortfolio(u, expiry, today))
                    created = true;
            if (created)
                r.refreshAfterNewSheets();
        }
    }
}

void clsFileLoadCBOT::createMissingSheets(Run &r)
{
    const QDate today = r.ctx.clock.today();
    QSet<QString> done;
    bool created = false;
    auto rows = r.lines->rows(r.widest);
    while (rows->next()) {
        const QString u = field(*rows, Underlying);
        const QString e = r.cbotExpiry(field(*rows, LastTradingDay));
        const QString key = u + u'\x1f' + e;
        if (e.isEmpty() || done.contains(key) || !acceptableSymbol(u.trimmed()))
            continue;
        done.insert(key);
        if (m_owner.sheets().AutoCreatePortfolio(u, parseShortDate(e), today))
            created = true;
    }
    if (!rows->error().isEmpty())
        trap(rows->error());
    if (created)
        r.refreshAfterNewSheets();
}

void clsFileLoadCBOT::bookRows(Run &r)
{
    AppContext &ctx = r.ctx;
    const Settings &set = ctx.settings;
    const QDate today = ctx.clock.today();
    SheetArray &index = m_owner.sheetArray();
    const bool equityMarket = set.intGetLTPFromEQTrdFile == 1;
    auto rows = r.lines->rows(r.widest);
    qint64 k = 0;
    while (rows->next()) {
        ++k;
        r.progress(k, rows->lineNumber());
        auto line = [&] { return QString(rows->line()); };
        const QString underlying = field(*rows, Underlying);
        const QString expiryText = r.cbotExpiry(field(*rows, LastTradingDay));
        const bool equity = field(*rows, LastTradingDay).isEmpty();
        const QString dateText = field(*rows, Date);
        const auto [timed, secs] = tradeTime(dateOfYyyyMMdd(dateText), field(*rows, Time),
                                             dateText + u' ' + field(*rows, Time));
        const QDate tradeDate = dateOfSeconds1980(secs);

        // IDs that are no whole number would end the load or store an order number that an
        // unload cannot take back: told and passed over.
        const QString idText = field(*rows, Id);
        const QString orderText = field(*rows, OrderId);
        const QString orderNo = cleanedId(orderText, 2);
        const auto tradeNo = wholeNumber(cleanedId(idText, 1));
        if (!tradeNo) {
            ctx.ui.messageBox(QStringLiteral("TradeNo not Numeric") + idText + QStringLiteral("\r\n") + line());
            continue;
        }
        if (!wholeNumber(orderNo)) {
            ctx.ui.messageBox(QStringLiteral("OrderNo not Numeric") + orderText + QStringLiteral("\r\n") + line());
            continue;
        }

        if (r.refusedSymbol(underlying.trimmed(), rows->lineNumber(), rows->line()))
            continue;

        // The sheet: an equity trade goes to the underlying's nearest sheet made by its day.
        auto find = [&]() -> int {
            if (!equity)
                return index.findByExpiry(underlying, expiryText);
            const int first = index.findFirstOfSymbol(underlying);
            if (first < 0)
                return -1;
            return index.indexOfSheet(index[first].NearSheet);
        };
        Run::Found &found = r.sheets[underlying + u'\x1f' + expiryText];
        if (found.generation != r.generation) {
            found.at = find();
            found.generation = r.generation;
        }
        int at = found.at;
        if (at >= 0 && equity) {
            const QDate made = r.sheetCreatedOn(index[at].Sheet);
            if (made.isValid() && made > tradeDate)
                at = -1;
        }
        if (at < 0) {
            if (set.intAutoCreatePortfolio != 1 || found.creationRefused)
                continue;
            if (!m_owner.sheets().AutoCreatePortfolio(underlying, parseShortDate(expiryText), today)) {
                found.creationRefused = true;
                continue;
            }
            r.fillSheetArray();
            found.at = at = find();
            found.generation = r.generation;
            if (at < 0)
                continue;
        }
        SheetArrayRecord &rec = index[at];
        const QString sheet = rec.Sheet;
        r.lastSheet = sheet;

        const QString action = field(*rows, Action);
        const int direction = action == QLatin1String("BOT") ? 1 : action == QLatin1String("SLD") ? -1 : 0;
        if (direction == 0) {
            ctx.ui.messageBox(QStringLiteral("Not valid.Buy/Sell = ") + action + QStringLiteral("in ") + r.file);
            continue;
        }

        const QString type = field(*rows, SecurityType).left(3);
        QString kind;
        if (type == QLatin1String("STK"))
            kind = QStringLiteral("EQ");
        else if (type == QLatin1String("FUT"))
            kind = QStringLiteral("FUT");
        else if (type == QLatin1String("OPT"))
            kind = field(*rows, PutCall).left(1) + u'E';

        if (r.booked(tradeDate, qint64(*tradeNo), sheet, kind, orderNo))
            continue;
        r.noteTrade(rec, tradeDate);

        auto stop = [&] { ctx.ui.messageBox(QStringLiteral("Invalid trade data ") + line()); };
        if (kind.isEmpty()) {
            ctx.ui.messageBox(QStringLiteral("Not valid. ") + type + QStringLiteral("  Traders in FO Trade File"));
            stop();
            break;
        }
        const QString qtyText = field(*rows, Quantity);
        const double units =
            roundHalfEven(requireNumber(qtyText, "quantity") * (kind == QLatin1String("EQ") ? 1 : 100) * direction);
        const auto qty = toInt32(units);
        if (!qty)
            trap(QStringLiteral("Overflow: quantity %1").arg(qtyText));
        const QString priceText = field(*rows, Price);
        const double price = requireNumber(priceText, "price");
        if (!fitsCurrency(price))
            trap(QStringLiteral("Overflow: price %1").arg(priceText));
        const QString &exchange = m_owner.strCurrentExchange();
        BookingEngine &booking = m_owner.booking();
        if (kind == QLatin1String("EQ")) {
            if (!booking.ModifyEquity(sheet, *qty, price, qint64(*tradeNo), orderNo, timed, true, true, exchange)) {
                ctx.ui.messageBox(QStringLiteral("Invalid"));
                continue;
            }
            if (equityMarket)
                r.noteMarket(rec, secs, rows->lineNumber(), price);
        } else if (kind == QLatin1String("FUT")) {
            if (!booking.ModifyFuture(sheet, *qty, price, qint64(*tradeNo), orderNo, timed, true, true, exchange)) {
                stop();
                break;
            }
            r.noteMarket(rec, secs, rows->lineNumber(), price);
        } else {
            const double strike = requireNumber(field(*rows, Strike), "strike");
            if (!booking.ModifyOption(sheet, strike, kind, *qty, price, qint64(*tradeNo), orderNo, timed, true, true,
                                      exchange)) {
                stop();
                break;
            }
        }
    }
    if (!rows->error().isEmpty())
        trap(rows->error());
}

} // namespace kav
