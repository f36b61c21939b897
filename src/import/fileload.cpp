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
enum Slot {
    sBuySell,
    sQty,
    sPrice,
    sInstrument,
    sTradeNo,
    sOrdNo,
    sSymbol,
    sTime,
    sExpiry,
    sStrike,
    sOptType,
    sSeries,
    kSlots
};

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
    SqliteStatement createdOnOf;
    QHash<QString, QDate> createdOn; // per sheet, for the cash market's nearest sheets

    // Per distinct symbol and expiry of the file.
    struct Contract {
        QString symbol;          // trimmed, as the sheets know it
        QString symbolAsWritten; // trimmed
        QString expiryText;      // "dd/MM/yyyy", empty when unreadable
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

DerivativesFileLoad::DerivativesFileLoad(TradeImport &owner, LoadRules rules, ColumnMap map)
    : m_owner(owner), m_rules(std::move(rules)), m_map(map)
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
        trap(QStringLiteral("Subscript out of range: field %1 of the first trade").arg(col));
    return first.fields.at(col);
}

bool DerivativesFileLoad::symbolRefused(const QString &symbol)
{
    if (acceptableSymbol(symbol))
        return false;
    if (m_run && !m_run->refusedSymbols.contains(symbol)) {
        m_run->refusedSymbols.insert(symbol);
        AppContext &c = ctx();
        c.log.Log(QStringLiteral("%1 : symbol \"%2\" in %3 is not a valid sheet symbol; its trades are not loaded")
                      .arg(generalDate(c.clock.now()), printable(symbol), m_run->file));
    }
    return true;
}

void DerivativesFileLoad::load(const QString &file, int loadDate)
{
    AppContext &ctx = m_owner.ctx();
    Run r;
    r.file = file;
    r.loadDate = loadDate;
    r.pair = &m_owner.markerPair(m_rules.markerPair);
    m_run = &r;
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
    loadEnded();
    m_run = nullptr;
    // What was booked before an error stays booked.
    if (tx.ok() && !tx.commit()) {
        ctx.ui.messageBox(QStringLiteral("Error: Exitting...\rUnsaved Data Will Be Lost ") + m_rules.errorName,
                          MsgButtons::Ok, MsgIcon::Critical, tx.error());
        ctx.log.LogError(tx.error(), m_rules.errorName);
        ctx.settings.strProcTrace = QStringLiteral("out_") + m_rules.errorName;
    }
}

void DerivativesFileLoad::chooseColumns(int u)
{
    if (m_rules.variantLayout && u == 23 && ctx().settings.intTrdFileVariantLayout == 1)
        m_map.setVariant(); // for the rest of the run
}

bool DerivativesFileLoad::acceptFirstRow(const FirstDataRow &first)
{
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

bool DerivativesFileLoad::createMissingSheets(const QList<FileContract> &contracts)
{
    const QDate today = ctx().clock.today();
    bool created = false;
    for (const FileContract &c : contracts) {
        if (m_rules.creationDateFromExpiry && (c.symbol.isEmpty() || c.expiry.isEmpty()))
            continue;
        if (symbolRefused(c.symbol))
            continue;
        const QDate e = parseShortDate(ExpiryToDate(c.expiry));
        QDate createdOn = today;
        if (m_rules.creationDateFromExpiry) {
            if (!e.isValid())
                trap(QStringLiteral("Type mismatch: expiry \"%1\" of %2").arg(c.expiry, c.symbol));
            createdOn = SeriesCreationDate(e);
        }
        if (m_owner.sheets().AutoCreatePortfolio(c.symbol, e, createdOn))
            created = true;
    }
    return created;
}

double DerivativesFileLoad::quantityFactor(const QString &sheet, const QString &)
{
    if (IsCurrencySymbol(sheet))
        return 1000;
    if (IsInterestRateSymbol(sheet))
        return 2000;
    return 1;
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
        if (!readTextLine(f, &line1))
            return;
        const QStringList first = line1.split(u',');
        r.u = int(first.size()) - 1;
        r.firstDataLine = line1;
        if (first.value(0).trimmed() == QLatin1String("Trade No")) {
            if (!readTextLine(f, &r.firstDataLine))
                return;
            r.header = true;
        }
    }

    chooseColumns(r.u);
    FirstDataRow first{r.file, r.firstDataLine, r.firstDataLine.split(u','), r.u};
    if (!acceptFirstRow(first))
        return;

    // Forget the marker when the history holds no file trade of the file's first day, or of the
    // marker's own day: the day's trades were taken out, so the file is read whole again.
    if (!ctx.db.isOpen())
        trap(QStringLiteral("database not open"));
    QString why;
    auto newestOfDaySql = [&](bool bySortDate) {
        QString sql = QStringLiteral("SELECT TradeNo FROM TempTrack WHERE %1 = ?1 AND TradeNo <> 0 AND F_O %2 'EQ'")
                          .arg(bySortDate ? QStringLiteral("DatedSort") : QStringLiteral("Dated"),
                               m_rules.equity ? QStringLiteral("=") : QStringLiteral("<>"));
        if (!m_rules.resetSheetPrefixes.isEmpty()) {
            QStringList likes;
            for (const QString &p : m_rules.resetSheetPrefixes)
                likes << QStringLiteral("Sheet LIKE '%1%'").arg(p); // our own constants
            sql += QStringLiteral(" AND (%1)").arg(likes.join(QStringLiteral(" OR ")));
        }
        if (m_rules.resetByExchange)
            sql += QStringLiteral(" AND Exchange = ?2");
        sql += QStringLiteral(" ORDER BY TradeNo DESC LIMIT 1");
        return sql.toUtf8();
    };
    auto noFileTradeOn = [&](const QDate &day, bool bySortDate) {
        SqliteStatement &q = r.newestOfDay;
        if (!q.prepare(ctx.db.handle(), newestOfDaySql(bySortDate).constData(), &why))
            trap(why);
        if (bySortDate)
            q.bind(1, sortDate(day));
        else
            q.bind(1, shortDate(day));
        if (m_rules.resetByExchange)
            q.bind(2, m_rules.exchange);
        const bool found = q.next();
        if (!q.ok())
            trap(q.error());
        q.reset();
        return !found;
    };
    const QDate firstDay = dateOfSeconds1980(*tradeTimeSeconds(fieldOf(first, m_map.colTime)));
    // The cash market finds the file's first day by its sort date.
    if (noFileTradeOn(firstDay, m_rules.equity))
        pair = {};
    if (pair.vLastTimeLoaded > 0 && noFileTradeOn(dateOfSeconds1980(pair.vLastTimeLoaded), false))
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
    if (!reader.open(r.file, &why))
        trap(why);
    const qint64 fileSize = QFileInfo(r.file).size();
    r.arena.reserve(qsizetype(fileSize / 2));
    r.rows.reserve(size_t(fileSize / 150)); // a trade line is longer than that
    const int cols[kSlots] = {m_map.colBuySell, m_map.colQty,    m_map.colPrice,   m_map.colInstrument,
                              m_map.colTradeNo, m_map.colOrdNo,  m_map.colSymbol,  m_map.colTime,
                              m_map.colExpiry,  m_map.colStrike, m_map.colOptType, m_map.colSeries};
    auto readerField = [&](int col) { return col < 0 ? QLatin1StringView() : reader.field(col + 1); };
    const QDate oldest = oldestTradeDateRead();
    const qint64 oldestSecs = oldest.isValid() ? secondsSince1980(oldest, 0) : 0;
    // Distinct (symbol, expiry) of the file for the creation of missing sheets.
    QList<FileContract> fileContracts;
    QHash<QByteArray, qsizetype> seenPairs;
    const bool autoCreate = set.intAutoCreatePortfolio == 1;
    QByteArray pairKey;
    while (reader.next()) {
        FileRow row;
        row.line = reader.lineNumber();
        const auto secs = tradeTimeSeconds(readerField(m_map.colTime));
        if (secs) {
            if (oldest.isValid() && *secs < oldestSecs)
                continue;
            row.secs = *secs;
        } else if (r.badTimeLine == 0) {
            r.badTimeLine = row.line;
            r.badTimeText = reader.value(m_map.colTime + 1);
        }
        for (int s = 0; s < kSlots; ++s) {
            const QLatin1StringView v = readerField(cols[s]);
            row.start[s] = quint32(r.arena.size());
            row.length[s] = quint16(std::min<qsizetype>(v.size(), 0xffff));
            r.arena.append(v.data(), row.length[s]);
        }
        if (autoCreate) {
            const QLatin1StringView sym = readerField(m_map.colSymbol);
            const QLatin1StringView exp = readerField(m_map.colExpiry);
            pairKey.clear();
            pairKey.append(sym.data(), sym.size()).append('\x1f').append(exp.data(), exp.size());
            if (!seenPairs.contains(pairKey)) {
                seenPairs.insert(pairKey, fileContracts.size());
                fileContracts.append({QString(sym), QString(exp), secs ? dateOfSeconds1980(*secs) : QDate()});
            }
        }
        r.rows.push_back(row);
    }
    if (!reader.error().isEmpty())
        trap(reader.error());

    const QDate today = ctx.clock.today();

    // Missing sheets first, so that every trade finds its sheet.
    if (autoCreate) {
        std::stable_sort(fileContracts.begin(), fileContracts.end(), [](const FileContract &a, const FileContract &b) {
            return a.symbol != b.symbol ? a.symbol < b.symbol : a.expiry < b.expiry;
        });
        if (createMissingSheets(fileContracts)) {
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
    const bool incremental = set.intTrdLoadFast > 0 && (!m_rules.equity || set.intTrdLoadFastNCM > 0);

    // The day a cash-market sheet was made; an unreadable one takes no trades.
    auto createdOnOf = [&](const QString &sheet) {
        const auto it = r.createdOn.constFind(sheet);
        if (it != r.createdOn.cend())
            return *it;
        SqliteStatement &q = r.createdOnOf;
        if (!q.isPrepared() && !q.prepare(ctx.db.handle(), "SELECT CreatedOn FROM TempSheetList WHERE Sheet = ?1", &why))
            trap(why);
        q.reset();
        q.bind(1, sheet);
        const QDate d = q.next() ? parseShortDate(q.text(0)) : QDate();
        if (!q.ok())
            trap(q.error());
        q.reset();
        r.createdOn.insert(sheet, d);
        return d;
    };

    for (qsizetype k = 1; k <= n; ++k) {
        const FileRow &row = r.rows[order[size_t(k - 1)]];
        switch (m_rules.progress) {
        case LoadRules::Progress::Every100AndLast:
        case LoadRules::Progress::Every100:
            if (k % 100 == 0 || (k == n && m_rules.progress == LoadRules::Progress::Every100AndLast)) {
                ctx.ui.setStatus(2, QStringLiteral("Loading File...") + QString::number(k) + nSuffix);
                ctx.ui.processEvents();
            }
            break;
        case LoadRules::Progress::EveryRow:
            ctx.ui.setStatus(2, QStringLiteral("Loading File...") + QString::number(k) + nSuffix);
            break;
        }
        if (incremental && row.secs < pair.vLastTimeLoaded - 10)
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
            if (!m_rules.equity) {
                c.expiryText = ExpiryToDate(QString(rawExpiry));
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
            c.symbolAsWritten = QString(rawSymbol).trimmed();
            if (m_rules.commodityBaseSymbol) {
                c.symbol = CommodityBaseSymbol(c.symbolAsWritten);
            } else {
                c.symbol = c.symbolAsWritten;
                if (set.intMINIFTYasNIFTY == 1 && c.symbol == QLatin1String("MINIFTY"))
                    c.symbol = QStringLiteral("NIFTY");
            }
            it = r.contracts.insert(pairKey, c);
        }
        Run::Contract &c = *it;
        if (symbolRefused(c.symbol))
            continue;

        // The sheet.
        auto find = [&]() {
            if (m_rules.equity) {
                // The symbol's first record is its nearest sheet.
                for (int i = 0; i < index.size(); ++i)
                    if (index[i].Symbol == c.symbol)
                        return i;
                return -1;
            }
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
        if (m_rules.equity) {
            // Equity trades go to the nearest sheet only once it existed on the trade date.
            if (c.sheet < 0)
                continue;
            const QDate made = createdOnOf(index[c.sheet].NearSheet);
            if (!made.isValid() || tradeDate < made)
                continue;
        } else if (c.sheet < 0) {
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
        const QString sheet = m_rules.equity ? index[at].NearSheet : index[at].Sheet;
        m_lastSheet = sheet;

        // Other series of the cash market (such as "BE") are not booked.
        if (cols[sSeries] >= 0 && field(row, sSeries) != QLatin1String("EQ"))
            continue;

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

        QString kind;
        if (m_rules.equity) {
            kind = QStringLiteral("EQ");
        } else {
            const QString prefix = QString(field(row, sInstrument).left(3));
            if (prefix == QLatin1String("FUT")) {
                kind = QStringLiteral("FUT");
            } else if (prefix == QLatin1String("OPT")) {
                kind = QString(field(row, sOptType).left(1)) + u'E';
            } else {
                ctx.ui.messageBox(QStringLiteral("Not valid. ") + prefix + QStringLiteral("  Traders in FO Trade File"));
                continue;
            }
        }

        const QLatin1StringView priceText = trimmedView(field(row, sPrice));
        double price = requireNumber(priceText, "price");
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
        const QString &expiryText = m_rules.equity ? rec.NearExpiry : rec.Expiry;
        const int days = m_rules.equity ? rec.NearDays : rec.Days;
        const QDate sheetExpiry = parseShortDate(expiryText);
        if (!sheetExpiry.isValid())
            trap(QStringLiteral("Type mismatch: expiry \"%1\" of sheet %2").arg(expiryText, sheet));
        if (tradeDate != sheetExpiry.addDays(-days)) {
            rec.Days = int(tradeDate.daysTo(sheetExpiry));
            rec.DaysChanged = true;
        }

        const double units = roundHalfEven(requireNumber(field(row, sQty), "quantity")) * direction
                             * quantityFactor(sheet, c.symbolAsWritten);
        const auto qty = toInt32(units);
        if (!qty)
            trap(QStringLiteral("Overflow: quantity %1").arg(QString(field(row, sQty))));

        const QString timed = QString(field(row, sTime));
        const QString &exchange = m_owner.strCurrentExchange();
        BookingEngine &booking = m_owner.booking();
        bool ok = false;
        if (m_rules.equity) {
            ok = booking.ModifyEquity(sheet, *qty, price, tradeNo, orderNo, timed, true, true, exchange);
        } else if (kind == QLatin1String("FUT")) {
            ok = booking.ModifyFuture(sheet, *qty, price, tradeNo, orderNo, timed, true, true, exchange);
        } else {
            const double strike = requireNumber(field(row, sStrike), "strike");
            ok = booking.ModifyOption(sheet, strike, kind, *qty, price, tradeNo, orderNo, timed, true, true, exchange);
        }
        if (!ok) {
            ctx.ui.messageBox(QStringLiteral("Invalid"));
            continue;
        }
        // Rows come newest first: the sheet's market is its newest futures (or equity) price.
        const bool setsMarket =
            m_rules.equity ? set.intGetLTPFromEQTrdFile == 1 : kind == QLatin1String("FUT");
        if (setsMarket && !index[at].MarketChanged) {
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
