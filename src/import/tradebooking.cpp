/*
 * Decides whether an incoming trade is already in the working trade history or was taken out by a
 * sheet removal, books it by kind, and gathers the trades refused during a load into one logged
 * message. LoadedTradeBooking answers isBooked from per-day sets of trade numbers and from the
 * range of numbers it booked itself, and runs its exact SQL query only when a number falls among
 * them. It drops those sets whenever the database generation or TempTrack's write count moves in a
 * way its own bookings do not explain. RemovedTradeTest screens TempRemovedTrades with per-day
 * number sets in the same way. Both tests run statements made by prepare, so prepare comes first.
 */
#include "import/tradebooking.h"

#include "book/booking.h"
#include "core/context.h"
#include "import/tradeimport.h"
#include "core/datetimeformat.h"
#include "import/sheetarray.h"
#include "core/shownitems.h"

#include <algorithm>

namespace kav {

namespace {

// The width of the history's TradeNum column.
constexpr qsizetype kOrderNumberWidth = 50;

} // namespace

// The checks run in a fixed order, so the first fault found is the one reported: blank after
// trimming, then length, then digits and sign for WholeAboveZero only. Length is measured on the
// text as given, surrounding spaces included. Traces: "+007" skips the sign, is all digits and not
// all zeros, so None; "+" is NotWhole; "-5" and "000" are NotAboveZero; "1.5" is NotWhole.
OrderNumberFault orderNumberFault(const QString &orderNo, OrderNumberRule rule)
{
    const QString t = orderNo.trimmed();
    if (t.isEmpty())
        return OrderNumberFault::Missing;
    if (orderNo.size() > kOrderNumberWidth)
        return OrderNumberFault::TooLong;
    if (rule == OrderNumberRule::Text)
        return OrderNumberFault::None;
    const qsizetype from = t.startsWith(u'+') || t.startsWith(u'-') ? 1 : 0;
    // Digits are compared as characters, not parsed, so no length can overflow; from == t.size()
    // catches a lone sign.
    if (from == t.size() || !std::all_of(t.cbegin() + from, t.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return OrderNumberFault::NotWhole;
    const bool zero = std::all_of(t.cbegin() + from, t.cend(), [](QChar c) { return c == u'0'; });
    if (zero || t.startsWith(u'-'))
        return OrderNumberFault::NotAboveZero;
    return OrderNumberFault::None;
}

// None has no text and falls through to the empty string; the TooLong text takes
// kOrderNumberWidth, so it matches the check.
QString orderNumberFaultText(OrderNumberFault fault)
{
    switch (fault) {
    case OrderNumberFault::None: break;
    case OrderNumberFault::Missing: return QStringLiteral("is missing");
    case OrderNumberFault::NotWhole: return QStringLiteral("is not a whole number");
    case OrderNumberFault::NotAboveZero: return QStringLiteral("is not above 0");
    case OrderNumberFault::TooLong: return QStringLiteral("is longer than %1 characters").arg(kOrderNumberWidth);
    }
    return {};
}

RefusedTrades::RefusedTrades(AppContext &ctx, QString procedure, QString source, QString heading)
    : m_ctx(ctx), m_procedure(std::move(procedure)), m_source(std::move(source)), m_heading(std::move(heading))
{
}

// The log line is built now, with the clock's time at the refusal, but written only when tell
// shows the box.
void RefusedTrades::add(qint64 order, const QString &where, const QString &why, const QString &item)
{
    m_logged << QStringLiteral("%1 : %2 : %3 of %4 not loaded, %5")
                    .arg(generalDate(m_ctx.clock.now()), m_procedure, where, m_source, why);
    m_items.emplace_back(order, item);
}

// It marks itself told before the once-a-run check, so a box held back there is not tried again on
// a later call. The sort runs on a copy and is stable, so equal keys keep their order: keys 3, 1,
// 3 added as a, b, c show b, a, c. If the box is held back, the log lines are not written either.
void RefusedTrades::tell()
{
    if (m_items.empty() || m_told)
        return;
    m_told = true;
    std::vector<std::pair<qint64, QString>> items = m_items;
    std::stable_sort(items.begin(), items.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList named;
    for (const auto &item : items)
        named << item.second;
    const QString text = QStringLiteral("%1 trade(s) %2\r\n%3\r\n")
                             .arg(items.size())
                             .arg(m_heading, m_source)
                         + shownItems(named).join(QStringLiteral("\r\n"));
    if (m_onceFor && m_onceFor->toldBefore(text))
        return;
    for (const QString &line : std::as_const(m_logged))
        m_ctx.log.Log(line);
    m_ctx.ui.message(text);
}

bool RemovedTradeTest::prepare(QString *error)
{
    sqlite3 *h = m_ctx.db.handle();
    m_numbers.clear();
    m_generationSeen = -1;
    // ?4 is compared with the truth of F_O = 'EQ', which keeps equity and derivatives rows with
    // the same numbers apart; a NULL or empty Exchange matches any ?5.
    return m_covers.prepare(h,
                            "SELECT 1 FROM TempRemovedTrades WHERE Dated = ?1 AND TradeNo = ?2 AND TradeNum = ?3 "
                            "AND (F_O = 'EQ') = ?4 AND (IFNULL(Exchange, '') = '' OR Exchange = ?5) LIMIT 1",
                            error)
           && m_numbersOfDay.prepare(h, "SELECT TradeNo FROM TempRemovedTrades WHERE Dated = ?1", error);
}

std::optional<bool> RemovedTradeTest::covers(const QString &dated, qint64 tradeNo, QAnyStringView orderNo,
                                             bool equity, const QString &exchange, QString *error)
{
    Database &db = m_ctx.db;
    // Rows added since the numbers were read (a removal while a box was up) are read again.
    const quint64 writes = db.rowWrites("TempRemovedTrades");
    // A new generation or any write to TempRemovedTrades drops every kept day, so a removal made
    // since the last read is seen.
    if (m_generationSeen != db.generation() || m_writesSeen != writes) {
        m_numbers.clear();
        m_generationSeen = db.generation();
        m_writesSeen = writes;
    }
    auto day = m_numbers.find(dated);
    if (day == m_numbers.end()) {
        QSet<qint64> numbers;
        m_numbersOfDay.reset();
        m_numbersOfDay.bind(1, dated);
        while (m_numbersOfDay.next())
            numbers.insert(m_numbersOfDay.int64(0));
        const bool ok = m_numbersOfDay.ok();
        if (!ok && error)
            *error = m_numbersOfDay.error();
        m_numbersOfDay.reset();
        if (!ok)
            return std::nullopt;
        day = m_numbers.insert(dated, numbers);
    }
    // A number absent from the day's set is answered false without running the exact query.
    if (!day->contains(tradeNo))
        return false;
    SqliteStatement &q = m_covers;
    q.reset();
    q.bind(1, dated);
    q.bind(2, int64_t(tradeNo));
    q.bind(3, orderNo.toString());
    q.bind(4, equity ? 1 : 0);
    q.bind(5, exchange);
    const bool found = q.next();
    const bool ok = q.ok();
    if (!ok && error)
        *error = q.error();
    q.reset();
    if (!ok)
        return std::nullopt;
    return found;
}

LoadedTradeBooking::LoadedTradeBooking(TradeImport &owner) : m_owner(owner), m_removed(owner.ctx()) {}

RefusedNotAboveZero::RefusedNotAboveZero(AppContext &ctx, QString procedure, QString source, QString field)
    : RefusedTrades(ctx, std::move(procedure), std::move(source),
                    QStringLiteral("whose %1 is not above 0 not loaded from").arg(field)),
      m_field(std::move(field))
{
}

void RefusedNotAboveZero::add(qint64 order, const QString &where, const QString &value)
{
    RefusedTrades::add(order, where, QStringLiteral("its %1 \"%2\" is not above 0").arg(m_field, value),
                       where + QStringLiteral(": ") + m_field + u' ' + value);
}

// Every cache is reset. An empty booked range (low 0 above high -1) lets no number fall in it. The
// && chain stops at the first statement that fails, with its reason in error.
bool LoadedTradeBooking::prepare(QString *error)
{
    sqlite3 *h = m_owner.ctx().db.handle();
    m_daysRead.clear();
    m_historyNumbers.clear();
    m_allQueried = false;
    m_bookedNumbers.clear();
    m_bookedLow = 0;
    m_bookedHigh = -1;
    m_bookedSet.clear();
    m_inBookedSet = 0;
    // A trade keeps its number whatever its sheet is called now (a symbol may have been changed
    // since it was booked); the exchange keeps the numbers of different segments apart. Rows
    // booked before the history had an exchange are still told by their sheet.
    return m_removed.prepare(error)
           && m_duplicate.prepare(h,
                               "SELECT 1 FROM TempTrack WHERE Dated = ?1 AND TradeNo = ?2 AND F_O = ?4 "
                               "AND TradeNum = ?5 AND (Exchange = ?6 OR (IFNULL(Exchange, '') = '' AND Sheet = ?3)) "
                               "LIMIT 1",
                               error)
           && m_numbersOfDay.prepare(h, "SELECT TradeNo FROM TempTrack WHERE Dated = ?1", error);
}

// Whether the history was written only by the bookings made here since the numbers were read.
bool LoadedTradeBooking::knownNumbersCurrent()
{
    Database &db = m_owner.ctx().db;
    return m_generationSeen == db.generation() && m_trackWritesSeen == db.rowWrites("TempTrack");
}

// The numbers of every day read go into one shared set, so a number seen on any read day sends the
// trade to the exact query, which is only slower. NULL is skipped. Any other non-integer value
// sends all trades to the query until prepare runs again.
bool LoadedTradeBooking::readNumbersOfDay(const QString &dated, QString *error)
{
    SqliteStatement &q = m_numbersOfDay;
    q.reset();
    q.bind(1, dated);
    while (q.next()) {
        if (q.isInteger(0))
            m_historyNumbers.insert(q.int64(0));
        else if (!q.isNull(0))
            m_allQueried = true; // a number stored otherwise: every trade goes to the query
    }
    const bool ok = q.ok();
    if (!ok && error)
        *error = q.error();
    q.reset();
    if (ok)
        m_daysRead.insert(dated);
    return ok;
}

// The range check answers most numbers at once. The set is filled only when a number falls in
// range, and only with the numbers booked since it was last filled. Example: with range 100..140,
// asking for 115 builds the set, while 150 does not.
bool LoadedTradeBooking::bookedHere(qint64 tradeNo)
{
    if (tradeNo < m_bookedLow || tradeNo > m_bookedHigh)
        return false;
    for (; m_inBookedSet < m_bookedNumbers.size(); ++m_inBookedSet)
        m_bookedSet.insert(m_bookedNumbers[m_inBookedSet]);
    return m_bookedSet.contains(tradeNo);
}

std::optional<bool> LoadedTradeBooking::isBooked(const QString &dated, qint64 tradeNo, const QString &sheet,
                                                 const QString &kind, const QString &orderNo, QString *error)
{
    if (!knownNumbersCurrent()) {
        // Read again, the history holds the trades booked here too.
        m_daysRead.clear();
        m_historyNumbers.clear();
        m_bookedNumbers.clear();
        m_bookedLow = 0;
        m_bookedHigh = -1;
        m_bookedSet.clear();
        m_inBookedSet = 0;
    }
    if (!m_daysRead.contains(dated) && !readNumbersOfDay(dated, error))
        return std::nullopt;
    Database &db = m_owner.ctx().db;
    m_generationSeen = db.generation();
    m_trackWritesSeen = db.rowWrites("TempTrack");
    const bool equity = kind == QLatin1String("EQ");
    // A number found neither on the days read from the history nor among those booked here cannot
    // be a duplicate, so only the removal test is left.
    if (!m_allQueried && !m_historyNumbers.contains(tradeNo) && !bookedHere(tradeNo))
        return m_removed.covers(dated, tradeNo, orderNo, equity, m_owner.strCurrentExchange(), error);

    // The sheet bound as ?3 matters only for history rows without an exchange; a row with one is
    // matched by exchange, whatever its sheet now.
    SqliteStatement &dup = m_duplicate;
    dup.reset();
    dup.bind(1, dated);
    dup.bind(2, int64_t(tradeNo));
    dup.bind(3, sheet);
    dup.bind(4, kind);
    dup.bind(5, orderNo);
    dup.bind(6, m_owner.strCurrentExchange());
    const bool booked = dup.next();
    if (!dup.ok()) {
        if (error)
            *error = dup.error();
        dup.reset();
        return std::nullopt;
    }
    dup.reset();
    if (booked)
        return true;
    return m_removed.covers(dated, tradeNo, orderNo, equity, m_owner.strCurrentExchange(), error);
}

// TradesAdded is set first, so it stays set even when the expiry cannot be read. Days is rewritten
// only when the trade's date is not expiry minus Days: an expiry of 30 Jan with Days 5 expects 25
// Jan, and a trade of 27 Jan sets Days to 3 and DaysChanged.
bool LoadedTradeBooking::noteTrade(SheetArrayRecord &rec, const QDate &tradeDate, QString *error)
{
    rec.TradesAdded = true;
    const QDate sheetExpiry = parseShortDate(rec.Expiry);
    if (!sheetExpiry.isValid()) {
        if (error)
            *error = QStringLiteral("Type mismatch: expiry \"%1\" of sheet %2").arg(rec.Expiry, rec.Sheet);
        return false;
    }
    if (tradeDate != sheetExpiry.addDays(-rec.Days)) {
        rec.Days = int(tradeDate.daysTo(sheetExpiry));
        rec.DaysChanged = true;
    }
    return true;
}

bool LoadedTradeBooking::book(const QString &sheet, const QString &kind, double strike, int qty, double price,
                              qint64 tradeNo, const QString &orderNo, const QString &timed)
{
    if (!isExchangeTradeNumber(tradeNo))
        return false;
    const bool current = knownNumbersCurrent();
    const bool booked = bookByKind(sheet, kind, strike, qty, price, tradeNo, orderNo, timed);
    // A booking writes one history row, with this number; a refused one leaves none. Any other
    // count means the history was written some other way too (while a message box was up, say).
    if (current && m_owner.ctx().db.rowWrites("TempTrack") == m_trackWritesSeen + (booked ? 1 : 0)) {
        m_trackWritesSeen += booked ? 1 : 0;
        if (booked) {
            m_bookedLow = m_bookedNumbers.empty() ? tradeNo : std::min(m_bookedLow, tradeNo);
            m_bookedHigh = m_bookedNumbers.empty() ? tradeNo : std::max(m_bookedHigh, tradeNo);
            m_bookedNumbers.push_back(tradeNo);
        }
    }
    return booked;
}

bool LoadedTradeBooking::bookByKind(const QString &sheet, const QString &kind, double strike, int qty, double price,
                                    qint64 tradeNo, const QString &orderNo, const QString &timed)
{
    // "FUT" and "EQ" pick their calls; any other kind text goes to ModifyOption with the strike.
    BookingEngine &engine = m_owner.booking();
    const QString &exchange = m_owner.strCurrentExchange();
    if (kind == QLatin1String("FUT"))
        return engine.ModifyFuture(sheet, qty, price, tradeNo, orderNo, timed, true, true, exchange);
    if (kind == QLatin1String("EQ"))
        return engine.ModifyEquity(sheet, qty, price, tradeNo, orderNo, timed, true, true, exchange);
    return engine.ModifyOption(sheet, strike, kind, qty, price, tradeNo, orderNo, timed, true, true, exchange);
}

} // namespace kav
