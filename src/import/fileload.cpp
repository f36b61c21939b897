#include "import/fileload.h"

#include "book/booking.h"
#include "book/sheets.h"
#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/rounding.h"
#include "core/sqlitestatement.h"
#include "import/tradeimport.h"
#include "import/tradetime.h"
#include "store/calendar.h"
#include "store/classifiers.h"
#include "store/delimitedreader.h"
#include "store/textschema.h"
#include "core/textfile.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <charconv>
#include <set>
#include <vector>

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

// The fields a load keeps of each row.
enum Slot { sBuySell, sQty, sPrice, sInstrument, sTradeNo, sOrdNo, sSymbol, sTime, sExpiry, sStrike, sOptType, kSlots };

// The text driver shows a file as 30 text columns.
constexpr int kDriverColumns = 30;

struct FileRow {
    qint64 secs = 0;
    qint64 line = 0;
    quint32 start[kSlots] = {};
    quint16 length[kSlots] = {};
};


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

double requireNumber(QLatin1StringView text, const char *what)
{
    const auto v = numberOf(text);
    if (!v)
        trap(QStringLiteral("Type mismatch: %1 \"%2\"").arg(QLatin1String(what), QString(text)));
    return *v;
}

// A price, strike or quantity: also one that a currency column can hold.
double requireAmount(QLatin1StringView text, const char *what)
{
    const double v = requireNumber(text, what);
    if (!fitsCurrency(v))
        trap(QStringLiteral("Overflow: %1 \"%2\"").arg(QLatin1String(what), QString(text)));
    return v;
}

// The Friday after the previous month's last Thursday, for a last-Thursday expiry.
QDate creationDateFor(const QDate &expiry)
{
    QDate d = expiry;
    while (d.month() == expiry.month())
        d = d.addDays(-1);
    while (d.dayOfWeek() != expiry.dayOfWeek())
        d = d.addDays(-1);
    return d.addDays(1);
}

// A symbol becomes part of a sheet id, where "|" separates the expiry and quotes or control
// characters have no place.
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

} // namespace

// The working state of one load.
struct DerivativesFileLoad::Run {
    QString file;
    int loadDate = 0;
    bool header = false;
    int u = 0; // highest field index of the file's first line
    QString firstDataLine;
    LoadedFileMarker *pair = nullptr;
    qint64 newest = 0;

    QByteArray arena;
    std::vector<FileRow> rows;
    qint64 badTimeLine = 0;
    QString badTimeText;

    QSet<QString> refusedSymbols;
    SqliteStatement duplicate;
    SqliteStatement newestOfDay;

    // Per distinct symbol and expiry of the file.
    struct Contract {
        QString symbol;     // trimmed, MINIFTY taken as NIFTY
        QString expiryText; // "dd/MM/yyyy", empty when unreadable
        QDate expiry;
        int expSort = 0;
        int sheet = -1;
        int sheetGeneration = -1;
        bool creationRefused = false; // asking again would give the same answer
    };
    QHash<QByteArray, Contract> contracts;
    int sheetGeneration = 0;

    QLatin1StringView raw(const FileRow &r, Slot s) const
    {
        return QLatin1StringView(arena.constData() + r.start[s], r.length[s]);
    }
};

DerivativesFileLoad::DerivativesFileLoad(TradeImport &owner, LoadRules rules)
    : m_owner(owner), m_rules(std::move(rules))
{
}

void DerivativesFileLoad::load(const QString &file, int loadDate)
{
    AppContext &ctx = m_owner.ctx();
    Run r;
    r.file = file;
    r.loadDate = loadDate;
    r.pair = &m_owner.markerPair(m_rules.markerPair);
    QString indexError;
    const bool indexed = m_owner.ensureTrackIndex(&indexError);
    Transaction tx(ctx.db);
    try {
        if (!indexed)
            trap(indexError);
        if (!tx.ok())
            trap(tx.error());
        run(r);
    } catch (const TrappedError &e) {
        ctx.ui.messageBox(QStringLiteral("Error: Exitting...\rUnsaved Data Will Be Lost ") + m_rules.errorName,
                          MsgButtons::Ok, MsgIcon::Critical, e.description);
        ctx.log.LogError(e.description, m_rules.errorName);
        ctx.settings.strProcTrace = QStringLiteral("out_") + m_rules.errorName;
    }
    // What was booked before an error stays booked.
    if (tx.ok() && !tx.commit()) {
        ctx.ui.messageBox(QStringLiteral("Error: Exitting...\rUnsaved Data Will Be Lost ") + m_rules.errorName,
                          MsgButtons::Ok, MsgIcon::Critical, tx.error());
        ctx.log.LogError(tx.error(), m_rules.errorName);
        ctx.settings.strProcTrace = QStringLiteral("out_") + m_rules.errorName;
    }
}

void DerivativesFileLoad::run(Run &r)
{
    AppContext &ctx = m_owner.ctx();
    Settings &set = ctx.settings;
    LoadedFileMarker &pair = *r.pair;

    m_owner.setCurrentExchange(m_rules.exchange);
    set.strProcTrace = QStringLiteral("in_") + m_rules.traceName;

    // The first line gives the width of the file and tells a header from a trade.
    {
        QFile f(r.file);
        if (!f.open(QIODevice::ReadOnly))
            trap(QStringLiteral("Cannot read %1: %2").arg(r.file, f.errorString()));
        QString line1;
        if (!readTextLine(f, &line1, m_owner.readLimit()))
            return;
        const QStringList first = line1.split(u',');
        r.u = int(first.size()) - 1;
        r.firstDataLine = line1;
        if (first.value(0).trimmed() == QLatin1String("Trade No")) {
            if (!readTextLine(f, &r.firstDataLine, m_owner.readLimit()))
                return;
            r.header = true;
        }
    }

    if (r.u == 23 && set.intTrdFileVariantLayout == 1)
        m_map.setVariant(); // for the rest of the run

    // Column types of the first trade: a file of another layout books nothing.
    const QStringList data = r.firstDataLine.split(u',');
    auto fieldOfFirst = [&](int col) {
        if (col < 0 || col >= data.size())
            trap(QStringLiteral("Subscript out of range: field %1 of the first trade").arg(col));
        return data.at(col);
    };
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
        const QString value = fieldOfFirst(c.col);
        const bool ok = c.time ? tradeTimeSeconds(value).has_value() : isDecimalText(QStringView(value));
        if (!ok) {
            ctx.log.Log(QStringLiteral("%1(%2) is %3%4").arg(QLatin1String(c.name)).arg(c.col).arg(value,
                                                                                                   QLatin1String(c.suffix)));
            return;
        }
    }

    // Forget the marker when the history holds no file trade of the file's first day, or of the
    // marker's own day: the day's trades were taken out, so the file is read whole again.
    if (!ctx.db.isOpen())
        trap(QStringLiteral("database not open"));
    QString sql = QStringLiteral("SELECT TradeNo FROM TempTrack WHERE Dated = ?1 AND TradeNo <> 0 AND F_O <> 'EQ'");
    if (!m_rules.resetSheetPrefixes.isEmpty()) {
        QStringList likes;
        for (const QString &p : m_rules.resetSheetPrefixes)
            likes << QStringLiteral("Sheet LIKE '%1%'").arg(p); // our own constants
        sql += QStringLiteral(" AND (%1)").arg(likes.join(QStringLiteral(" OR ")));
    }
    sql += QStringLiteral(" ORDER BY TradeNo DESC LIMIT 1");
    QString why;
    if (!r.newestOfDay.prepare(ctx.db.handle(), sql.toUtf8().constData(), &why))
        trap(why);
    auto noFileTradeOn = [&](const QDate &day) {
        r.newestOfDay.reset();
        r.newestOfDay.bind(1, shortDate(day));
        const bool found = r.newestOfDay.next();
        if (!r.newestOfDay.ok())
            trap(r.newestOfDay.error());
        r.newestOfDay.reset();
        return !found;
    };
    const QDate firstDay = dateOfSeconds1980(*tradeTimeSeconds(fieldOfFirst(m_map.colTime)));
    if (noFileTradeOn(firstDay))
        pair = {};
    if (pair.vLastTimeLoaded > 0 && noFileTradeOn(dateOfSeconds1980(pair.vLastTimeLoaded)))
        pair = {};
    r.newest = pair.vLastTimeLoaded;

    // The rows, as the text driver shows them.
    SchemaSection section;
    section.kind = SchemaSection::Kind::Csv;
    section.fileName = schemaFileNameOf(r.file);
    section.header = r.header;
    section.delimiter = u',';
    section.columnCount = kDriverColumns;
    DelimitedReader reader(section);
    if (!reader.open(r.file, &why, m_owner.readLimit()))
        trap(why);
    const qint64 fileSize = QFileInfo(r.file).size();
    r.arena.reserve(qsizetype(fileSize / 2));
    r.rows.reserve(size_t(fileSize / 150)); // a trade line is longer than that
    const int cols[kSlots] = {m_map.colBuySell, m_map.colQty,   m_map.colPrice,  m_map.colInstrument,
                              m_map.colTradeNo, m_map.colOrdNo, m_map.colSymbol, m_map.colTime,
                              m_map.colExpiry,  m_map.colStrike, m_map.colOptType};
    // Distinct (symbol, expiry) of the file for the creation of missing sheets.
    std::set<std::pair<QString, QString>> pairs;
    QSet<QByteArray> seenPairs;
    const bool autoCreate = set.intAutoCreatePortfolio == 1;
    QByteArray pairKey;
    while (reader.next()) {
        FileRow row;
        row.line = reader.lineNumber();
        for (int s = 0; s < kSlots; ++s) {
            const QLatin1StringView v = reader.field(cols[s] + 1);
            row.start[s] = quint32(r.arena.size());
            row.length[s] = quint16(std::min<qsizetype>(v.size(), 0xffff));
            r.arena.append(v.data(), row.length[s]);
        }
        const auto secs = tradeTimeSeconds(reader.field(m_map.colTime + 1));
        if (secs) {
            row.secs = *secs;
        } else if (r.badTimeLine == 0) {
            r.badTimeLine = row.line;
            r.badTimeText = reader.value(m_map.colTime + 1);
        }
        if (autoCreate) {
            const QLatin1StringView sym = reader.field(m_map.colSymbol + 1);
            const QLatin1StringView exp = reader.field(m_map.colExpiry + 1);
            pairKey.clear();
            pairKey.append(sym.data(), sym.size()).append('\x1f').append(exp.data(), exp.size());
            if (!seenPairs.contains(pairKey)) {
                seenPairs.insert(pairKey);
                pairs.emplace(QString(sym), QString(exp));
            }
        }
        r.rows.push_back(row);
    }
    if (!reader.error().isEmpty())
        trap(reader.error());

    const QDate today = ctx.clock.today();
    auto refuseSymbol = [&](const QString &symbol) {
        if (acceptableSymbol(symbol))
            return false;
        if (!r.refusedSymbols.contains(symbol)) {
            r.refusedSymbols.insert(symbol);
            ctx.log.Log(QStringLiteral("%1 : symbol \"%2\" in %3 is not a valid sheet symbol; its trades are not "
                                       "loaded")
                            .arg(generalDate(ctx.clock.now()), printable(symbol), r.file));
        }
        return true;
    };

    // Missing sheets first, so that every trade finds its sheet.
    if (autoCreate) {
        bool created = false;
        for (const auto &p : pairs) {
            const QString &symbol = p.first;
            const QString &expiry = p.second;
            if (m_rules.creationDateFromExpiry && (symbol.isEmpty() || expiry.isEmpty()))
                continue;
            if (refuseSymbol(symbol))
                continue;
            const QDate e = parseShortDate(ExpiryToDate(expiry));
            QDate createdOn = today;
            if (m_rules.creationDateFromExpiry) {
                if (!e.isValid())
                    trap(QStringLiteral("Type mismatch: expiry \"%1\" of %2").arg(expiry, symbol));
                createdOn = creationDateFor(e);
            }
            if (m_owner.sheets().AutoCreatePortfolio(symbol, e, createdOn))
                created = true;
        }
        if (created) {
            m_owner.RefreshAfterNewSheets();
            ++r.sheetGeneration;
        }
    }

    if (r.badTimeLine > 0)
        trap(QStringLiteral("Data type mismatch: trade time \"%1\" on line %2").arg(r.badTimeText).arg(r.badTimeLine));

    // Newest first; of trades of the same second, the later line first.
    std::vector<quint32> order(r.rows.size());
    for (quint32 i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](quint32 a, quint32 b) {
        const FileRow &x = r.rows[a];
        const FileRow &y = r.rows[b];
        return x.secs != y.secs ? x.secs > y.secs : x.line > y.line;
    });

    if (!r.duplicate.prepare(ctx.db.handle(),
                             "SELECT 1 FROM TempTrack WHERE Dated = ?1 AND TradeNo = ?2 AND Sheet = ?3 AND F_O = ?4 "
                             "AND TradeNum = ?5 LIMIT 1",
                             &why))
        trap(why);

    SheetArray &index = m_owner.sheetArray();
    const int year = today.year();
    const qsizetype n = qsizetype(order.size());
    const QString nSuffix = QStringLiteral("/") + QString::number(n);
    // Fields from the first line's last one on are not the file's.
    auto field = [&](const FileRow &row, Slot s) {
        return cols[s] >= r.u ? QLatin1StringView() : r.raw(row, s);
    };

    for (qsizetype k = 1; k <= n; ++k) {
        const FileRow &row = r.rows[order[size_t(k - 1)]];
        if (k % 100 == 0 || k == n) {
            ctx.ui.setStatus(2, QStringLiteral("Loading File...") + QString::number(k) + nSuffix);
            ctx.ui.processEvents();
        }
        if (set.intTrdLoadFast > 0 && row.secs < pair.vLastTimeLoaded - 10)
            break;

        const QDate tradeDate = dateOfSeconds1980(row.secs);
        if (m_rules.currentYearOnly) {
            if (r.loadDate > 0 && sortDate(tradeDate) < r.loadDate)
                continue;
            if (tradeDate.year() != year)
                continue;
        }

        const double tradeNo = roundHalfEven(requireNumber(field(row, sTradeNo), "trade number"));
        if (row.secs >= r.newest)
            r.newest = row.secs;
        if (tradeNo >= double(pair.vLastTradeNoLoaded)) {
            const auto whole = toInt64(tradeNo);
            if (!whole)
                trap(QStringLiteral("Overflow: trade number %1").arg(QString(field(row, sTradeNo))));
            pair.vLastTradeNoLoaded = *whole;
        }

        // The contract: expiry as "dd/MM/yyyy", symbol as the sheets know it.
        const QLatin1StringView rawSymbol = field(row, sSymbol);
        const QLatin1StringView rawExpiry = field(row, sExpiry);
        pairKey.clear();
        pairKey.append(rawSymbol.data(), rawSymbol.size()).append('\x1f').append(rawExpiry.data(), rawExpiry.size());
        auto it = r.contracts.find(pairKey);
        if (it == r.contracts.end()) {
            Run::Contract c;
            c.expiryText = ExpiryToDate(QString(rawExpiry));
            // Exchange holidays moved these two expiries a day ahead.
            if (c.expiryText == QLatin1String("25/12/2008"))
                c.expiryText = QStringLiteral("24/12/2008");
            else if (c.expiryText == QLatin1String("30/04/2009"))
                c.expiryText = QStringLiteral("29/04/2009");
            c.expiry = parseShortDate(c.expiryText);
            c.expSort = sortDate(c.expiry);
            c.symbol = QString(rawSymbol).trimmed();
            if (set.intMINIFTYasNIFTY == 1 && c.symbol == QLatin1String("MINIFTY"))
                c.symbol = QStringLiteral("NIFTY");
            it = r.contracts.insert(pairKey, c);
        }
        Run::Contract &c = *it;
        if (refuseSymbol(c.symbol))
            continue;

        // The sheet.
        auto find = [&]() {
            if (m_rules.matchByExpSort) {
                if (!c.expiry.isValid()) {
                    if (index.hasSymbol(c.symbol))
                        trap(QStringLiteral("Type mismatch: expiry \"%1\" of %2").arg(QString(rawExpiry), c.symbol));
                    return -1;
                }
                return index.findByExpSort(c.symbol, c.expSort);
            }
            return index.findByExpiry(c.symbol, c.expiryText);
        };
        if (c.sheetGeneration != r.sheetGeneration) {
            c.sheet = find();
            c.sheetGeneration = r.sheetGeneration;
        }
        if (c.sheet < 0) {
            if (set.intAutoCreatePortfolio != 1 || c.creationRefused)
                continue;
            if (!m_owner.sheets().AutoCreatePortfolio(c.symbol, c.expiry, today)) {
                c.creationRefused = true;
                continue;
            }
            m_owner.FillSheetArray(SheetArray::Notes::KeepForExistingSheets);
            ++r.sheetGeneration;
            c.sheet = find();
            c.sheetGeneration = r.sheetGeneration;
            if (c.sheet < 0)
                continue;
        }
        const int at = c.sheet;
        const QString sheet = index[at].Sheet;
        m_lastSheet = sheet;

        const QLatin1StringView buySell = trimmedView(field(row, sBuySell));
        int direction = 0;
        if (buySell == QLatin1String("1"))
            direction = 1;
        else if (buySell == QLatin1String("2"))
            direction = -1;
        else if (const auto v = numberOf(buySell); v && (*v == 1 || *v == 2))
            direction = *v == 1 ? 1 : -1;
        if (direction == 0) {
            ctx.ui.messageBox(QStringLiteral("Not valid."));
            continue;
        }

        const QString prefix = QString(field(row, sInstrument).left(3));
        QString kind;
        if (prefix == QLatin1String("FUT")) {
            kind = QStringLiteral("FUT");
        } else if (prefix == QLatin1String("OPT")) {
            kind = QString(field(row, sOptType).left(1)) + u'E';
        } else {
            ctx.ui.messageBox(QStringLiteral("Not valid. ") + prefix + QStringLiteral("  Traders in FO Trade File"));
            continue;
        }

        const QLatin1StringView priceText = trimmedView(field(row, sPrice));
        double price = requireAmount(priceText, "price");
        if (set.varTrdFileType == QLatin1String("NOW") && !priceText.contains(u'.'))
            price = roundHalfEven(price / 100.0, 2);

        const QString orderNo = QString(field(row, sOrdNo));
        const QString dated = shortDate(tradeDate);
        SqliteStatement &dup = r.duplicate;
        dup.reset();
        dup.bind(1, dated);
        dup.bind(2, tradeNo);
        dup.bind(3, sheet);
        dup.bind(4, kind);
        dup.bind(5, orderNo);
        const bool booked = dup.next();
        if (!dup.ok())
            trap(dup.error());
        dup.reset();
        if (booked)
            continue;

        SheetArrayRecord &rec = index[at];
        rec.TradesAdded = true;
        const QDate sheetExpiry = parseShortDate(rec.Expiry);
        if (!sheetExpiry.isValid())
            trap(QStringLiteral("Type mismatch: expiry \"%1\" of sheet %2").arg(rec.Expiry, sheet));
        if (tradeDate != sheetExpiry.addDays(-rec.Days)) {
            rec.Days = int(tradeDate.daysTo(sheetExpiry));
            rec.DaysChanged = true;
        }

        double units = roundHalfEven(requireAmount(field(row, sQty), "quantity")) * direction;
        if (IsCurrencySymbol(sheet))
            units *= 1000;
        else if (IsInterestRateSymbol(sheet))
            units *= 2000;
        const auto qty = toInt32(units);
        if (!qty)
            trap(QStringLiteral("Overflow: quantity %1").arg(QString(field(row, sQty))));

        const QString timed = QString(field(row, sTime));
        const QString &exchange = m_owner.strCurrentExchange();
        bool ok = false;
        if (kind == QLatin1String("FUT")) {
            ok = m_owner.booking().ModifyFuture(sheet, *qty, price, tradeNo, orderNo, timed, true, true, exchange);
        } else {
            const double strike = requireAmount(field(row, sStrike), "strike");
            ok = m_owner.booking().ModifyOption(sheet, strike, kind, *qty, price, tradeNo, orderNo, timed, true, true,
                                                exchange);
        }
        if (!ok) {
            ctx.ui.messageBox(QStringLiteral("Invalid"));
            continue;
        }
        // Rows come newest first: the sheet's market is its newest futures price.
        if (kind == QLatin1String("FUT") && !index[at].MarketChanged) {
            index[at].Market = price;
            index[at].MarketChanged = true;
        }
    }

    ctx.ui.setStatus(2, QStringLiteral("Last Loaded : ") + generalDate(ctx.clock.now()) + QStringLiteral(" [")
                            + m_lastSheet + u']');
    set.strProcTrace = QStringLiteral("out_") + m_rules.traceName;
    pair.vLastTimeLoaded = r.newest;
    if (m_rules.showLastTrade)
        m_owner.ShowLastTrade();
}

} // namespace kav
