#include "import/sqltradeload.h"

#include "book/sheets.h"
#include "core/context.h"
#include "core/database.h"
#include "core/datetimeformat.h"
#include "core/numbertext.h"
#include "core/rounding.h"
#include "import/loadcommands.h"
#include "import/loaderror.h"
#include "import/tradebooking.h"
#include "import/tradeimport.h"
#include "shell/dealerdatabase.h"
#include "store/calendar.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>

namespace kav {

namespace {

const QString kLogTag = QStringLiteral("MDILOADCLK_Partner");
const QString kPriceServer = QStringLiteral("TrenzoPlus");

// An error that ends the load; what was booked before it stays booked. `told` when the user has
// already been shown it.
struct LoadError : std::runtime_error {
    explicit LoadError(const QString &why, bool told = false) : std::runtime_error(why.toStdString()), told(told) {}
    bool told;
};

QDateTime at1980(qint64 seconds)
{
    // Plain calendar arithmetic: no time zone, no daylight saving.
    const qint64 days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    const qint64 rest = seconds - days * 86400;
    return QDateTime(QDate(1980, 1, 1).addDays(days), QTime(0, 0).addSecs(int(rest)));
}

// A dealer or client id selects the trades of one account; nothing, zero or another text would
// select them all.
bool isAccountId(const QString &id)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,18}$"));
    return digits.match(id).hasMatch() && id.toLongLong() != 0;
}

// The LIKE pattern "prefix%" with the prefix taken literally ("!" escapes).
QString likePrefix(const QString &prefix)
{
    QString escaped;
    for (const QChar c : prefix) {
        if (c == u'!' || c == u'%' || c == u'_' || c == u'[')
            escaped += u'!';
        escaped += c;
    }
    return escaped + u'%';
}

// A whole number as the server gives it: a whole-number column, a floating one holding a whole
// value, or digits (a point with only zeros after it allowed). "25.6" or "1e2" is none: rounded,
// or read past its exponent, it would book a quantity nobody traded.
std::optional<qint64> wholeValue(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return v.toLongLong();
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        if (v.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(v.toULongLong());
    case QMetaType::Float:
    case QMetaType::Double: {
        const double d = v.toDouble();
        if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9.2e18)
            return std::nullopt;
        return qint64(d);
    }
    default:
        break;
    }
    static const QRegularExpression digits(QStringLiteral("^([+-]?[0-9]+)(\\.0*)?$"));
    const QRegularExpressionMatch m = digits.match(v.toString().trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 n = m.captured(1).toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// The values of one server row that its booking takes. A value the server left empty (NULL), or
// gave in a form the booking cannot take, is the row's fault and the row is not booked: read as
// 0, a missing price books at 0 and a missing expiry makes a future an equity.
class RowValues {
public:
    explicit RowValues(const QVariantList &row) : m_row(row) {}

    QString text(int col, const char *what)
    {
        const QVariant v = m_row.value(col);
        if (!present(v, what))
            return {};
        return v.toString().trimmed();
    }
    qint64 whole(int col, const char *what)
    {
        const QVariant v = m_row.value(col);
        if (!present(v, what))
            return 0;
        const auto n = wholeValue(v);
        if (!n)
            setFault(QStringLiteral("%1 \"%2\" is not a whole number").arg(QLatin1String(what), v.toString().trimmed()));
        return n.value_or(0);
    }
    double number(int col, const char *what)
    {
        const QVariant v = m_row.value(col);
        if (!present(v, what))
            return 0;
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(d)) {
            setFault(QStringLiteral("%1 \"%2\" is not a number").arg(QLatin1String(what), v.toString().trimmed()));
            return 0;
        }
        return d;
    }
    // The first value that could not be taken ("price nTradedPrice is missing"); empty when none.
    const QString &fault() const { return m_fault; }
    // Whether the value read last could be taken.
    bool lastTaken() const { return m_lastTaken; }

private:
    bool present(const QVariant &v, const char *what)
    {
        m_lastTaken = !v.isNull();
        if (!m_lastTaken)
            setFault(QLatin1String(what) + QStringLiteral(" is missing"));
        return m_lastTaken;
    }
    void setFault(const QString &fault)
    {
        m_lastTaken = false;
        if (m_fault.isEmpty())
            m_fault = fault;
    }

    const QVariantList &m_row;
    QString m_fault;
    bool m_lastTaken = true;
};

// A token as the number it is (the masters keep tokens as numbers), else as text.
QVariant tokenValue(const QString &token)
{
    bool ok = false;
    const qint64 n = token.toLongLong(&ok);
    return ok ? QVariant(n) : QVariant(token);
}

} // namespace

// The open trade and price servers of one load.
class SQLTradeLoad::Servers {
public:
    DealerDatabase trade;
    DealerDatabase price;
    Servers(const DealerConnection &t, const DealerConnection &p) : trade(t), price(p) {}
};

QList<QVariantList> SQLTradeLoad::rowsOf(DealerDatabase &db, const QString &server, const QString &sql,
                                         const QVariantList &values)
{
    QList<QVariantList> rows;
    QString why;
    if (!db.select(sql, values, &rows, &why)) {
        // A server that stops answering is told as one that cannot be reached.
        if (db.timedOut()) {
            m_import.ctx().ui.message(QStringLiteral("Can't connect Server : ") + server);
            throw LoadError(why, true);
        }
        throw LoadError(why);
    }
    return rows;
}

// One trade of the server as the working row gives it.
struct SQLTradeLoad::Trade {
    Contract contract;
    QString side;
    qint64 quantity = 0;
    double price = 0; // rupees
    qint64 time = 0;  // seconds since 01/01/1980
    qint64 tradeNo = 0;
    qint64 orderNo = 0;
    QString where; // the trade as a refusal names it ("trade number 5001")
    QString fault; // a value of the row the booking cannot take; empty when none
};

SQLTradeLoad::SQLTradeLoad(TradeImport &import, LoadCommandsView &view) : m_import(import), m_view(view) {}

QString SQLTradeLoad::orderNumberText(qint64 orderNo)
{
    return QString::number(orderNo / 100000000) + QStringLiteral("%1").arg(orderNo % 100000000, 8, 10, QLatin1Char('0'));
}

void SQLTradeLoad::SQLTradeLoad_Click(int SQLSerNo)
{
    AppContext &ctx = m_import.ctx();
    const ServerSettings &s = ctx.servers;
    EntryOff off(m_view, QStringLiteral("Load"));
    m_booked = 0;
    try {
        const auto priceServer = dealerConnection(s, 0);
        if (priceServer) {
            DealerDatabase check(*priceServer);
            QString why;
            if (!check.open(&why)) {
                ctx.log.LogError(why, kLogTag);
                ctx.ui.message(QStringLiteral("Can't connect Server : ") + kPriceServer);
                return;
            }
        }
        const QString type = s.varSer1type.trimmed();
        if (type == QLatin1String("FILE") || SQLSerNo != 1) {
            ctx.ui.setStatus(1, QStringLiteral("Nothing is loaded from trade server %1").arg(SQLSerNo));
            return;
        }
        if ((type != QLatin1String("ODIN") && type != QLatin1String("GETS")) || s.varSer1ip.trimmed().isEmpty())
            return;
        const auto tradeServer = dealerConnection(s, 1);
        {
            DealerDatabase check(*tradeServer);
            QString why;
            if (!check.open(&why)) {
                ctx.log.LogError(why, kLogTag);
                ctx.ui.message(QStringLiteral("Can't connect Server : ") + QString::number(SQLSerNo));
                return;
            }
        }
        if (!m_import.FillSheetArrayBeforeCommand())
            return;
        m_view.setBusyPointer(true);
        bool loaded = false;
        std::optional<LoadError> failure;
        try {
            loaded = TradeLoadFromSQL(priceServer, tradeServer, type, s.varSer1tblPrev, s.varSer1tblToday,
                                      s.varSer1ctcl.trimmed());
        } catch (const LoadError &e) {
            failure = e;
        } catch (const std::exception &e) {
            failure = LoadError(QString::fromStdString(e.what()));
        }
        m_view.setBusyPointer(false);
        // Trades booked before an error stay booked: their sheets are refreshed all the same.
        m_import.RefreshAfterTradeLoad();
        if (failure)
            tellFailure(*failure, SQLSerNo);
        else if (loaded && ctx.settings.intConfirmAfterLoad == 1)
            ctx.ui.message(QStringLiteral("SQL Loading file complete : ") + QString::number(SQLSerNo));
    } catch (const std::exception &e) {
        m_view.setBusyPointer(false);
        tellFailure(LoadError(QString::fromStdString(e.what())), SQLSerNo);
    }
}

void SQLTradeLoad::tellFailure(const std::exception &failure, int SQLSerNo)
{
    // A failed load must never pass for a complete one, whatever [ConfirmAfterLoad] says.
    AppContext &ctx = m_import.ctx();
    const QString why = QString::fromStdString(failure.what());
    ctx.log.LogError(why, kLogTag);
    const auto *error = dynamic_cast<const LoadError *>(&failure);
    if (error && error->told)
        return;
    const QString kept = m_booked > 0
                             ? QStringLiteral("The %1 trade(s) booked before the error stay booked.").arg(m_booked)
                             : QStringLiteral("No trade was booked.");
    ctx.ui.messageBox(QStringLiteral("SQL Loading failed : %1\r\n%2\r\n%3").arg(SQLSerNo).arg(why, kept),
                      MsgButtons::Ok, MsgIcon::Critical);
}

bool SQLTradeLoad::TradeLoadFromSQL(const std::optional<DealerConnection> &priceServer,
                                    const std::optional<DealerConnection> &tradeServer, const QString &type,
                                    const QString & /*tblPrev: passed along, not read*/, const QString &tblToday,
                                    const QString &id)
{
    AppContext &ctx = m_import.ctx();
    m_booked = 0;
    m_tokens.clear();
    if (!isAccountId(id)) {
        ctx.ui.messageBox(QStringLiteral("[Ser1ctcl] must be the dealer or client id, a number other than 0: "
                                         "no trades are loaded from the trade server"),
                          MsgButtons::Ok, MsgIcon::Exclamation);
        return false;
    }
    if (!tradeServer) {
        ctx.ui.message(QStringLiteral("Can't connect Server : "));
        return false;
    }
    if (!priceServer) {
        ctx.ui.message(QStringLiteral("Can't connect Server : ") + kPriceServer);
        return false;
    }
    auto servers = std::make_unique<Servers>(*tradeServer, *priceServer);
    QString why;
    if (!servers->trade.open(&why)) {
        ctx.log.LogError(why, kLogTag);
        ctx.ui.message(QStringLiteral("Can't connect Server : "));
        return false;
    }
    if (!servers->price.open(&why)) {
        ctx.log.LogError(why, kLogTag);
        ctx.ui.message(QStringLiteral("Can't connect Server : ") + kPriceServer);
        return false;
    }
    const std::optional<QString> table = servers->trade.quotedTable(tblToday);
    if (!table) {
        ctx.ui.messageBox(QStringLiteral("[Ser1tblToday] \"%1\" is not a table name: no trades are loaded from the "
                                         "trade server")
                              .arg(tblToday),
                          MsgButtons::Ok, MsgIcon::Exclamation);
        return false;
    }
    return loadRows(*servers, type, *table, id);
}

std::optional<SQLTradeLoad::Contract> SQLTradeLoad::getsContract(Servers &servers, const QString &token)
{
    if (const auto it = m_tokens.constFind(token); it != m_tokens.cend())
        return *it;
    std::optional<Contract> found;
    // Names as the masters give them: the trade master's, else spreadmaster's.
    auto contractOf = [](const QVariantList &r, bool spread) {
        RowValues v(r);
        Contract c;
        c.instrument = v.text(0, spread ? "instrument instrumentname" : "instrument cinstrumentname");
        c.symbol = v.text(1, spread ? "symbol symbol" : "symbol csymbol");
        c.expiry = v.whole(2, spread ? "expiry expdate" : "expiry lexpirydt");
        if (c.instrument.left(3) == QLatin1String("OPT")) {
            c.strike = v.number(3, spread ? "strike strike" : "strike dstrikeprice");
            c.optionType = v.text(4, spread ? "option type opttype" : "option type coptiontype");
        } else {
            c.optionType = r.value(4).toString().trimmed();
        }
        c.fault = v.fault();
        return c;
    };
    for (const char *master : {"contractfomaster", "greektokenmaster"}) {
        const QList<QVariantList> rows =
            rowsOf(servers.trade, QStringLiteral("1"),
                   QStringLiteral("SELECT cinstrumentname, csymbol, lexpirydt, dstrikeprice, coptiontype FROM %1 "
                                  "WHERE lourtoken = ?")
                       .arg(QLatin1String(master)),
                   {tokenValue(token)});
        if (!rows.isEmpty()) {
            found = contractOf(rows.first(), false);
            break;
        }
    }
    if (!found) {
        // A long token is the price server's token behind a four-character prefix.
        const bool priceSide = token.size() > 4;
        const QList<QVariantList> rows =
            rowsOf(priceSide ? servers.price : servers.trade, priceSide ? kPriceServer : QStringLiteral("1"),
                   QStringLiteral("SELECT instrumentname, symbol, expdate, strike, opttype FROM spreadmaster "
                                  "WHERE token = ?"),
                   {tokenValue(priceSide ? token.mid(4) : token)});
        if (!rows.isEmpty())
            found = contractOf(rows.first(), true);
    }
    m_tokens.insert(token, found);
    return found;
}

bool SQLTradeLoad::loadRows(Servers &servers, const QString &type, const QString &table, const QString &id)
{
    AppContext &ctx = m_import.ctx();
    const bool odin = type == QLatin1String("ODIN");
    const QString server = QStringLiteral("1");
    QString sql;
    QVariantList values;
    if (odin) {
        QString prefix = id;
        const QList<QVariantList> dealer = rowsOf(
            servers.trade, server, QStringLiteral("SELECT sDealerCode FROM tbl_DealerMaster WHERE sDealerId = ?"), {id});
        const QString code = dealer.isEmpty() ? QString() : dealer.first().value(0).toString().trimmed();
        if (code.isEmpty())
            ctx.ui.message(QStringLiteral("ODIN Mapping For : Login : ") + id + QStringLiteral(" Not Found"));
        else
            prefix = code.left(5);
        sql = QStringLiteral("SELECT sAccountCode, nTokenNumber, sInstrumentName, sSymbol, nExpiryDate, "
                             "nStrikePrice, sOptionType, nQuantityTraded, nTradedPrice, nTradedTime, "
                             "ntradenumber, ntradedordernumber, nBuyOrSell FROM %1 "
                             "WHERE SUBSTRING(sAccountCode, 1, 5) LIKE ? ESCAPE '!' "
                             "ORDER BY SUBSTRING(sAccountCode, 1, 5), nTokenNumber, nTradedTime")
                  .arg(table);
        values = {likePrefix(prefix)};
    } else {
        const qint64 dayStart = QDate(1980, 1, 1).daysTo(ctx.clock.today()) * 86400;
        sql = QStringLiteral("SELECT cgreekclientid, lourtoken, lfillquantity, dfillprice, lactivitytime, "
                             "lfillnumber, dresponseordernumber, ibuysell FROM %1 "
                             "WHERE cgreekclientid = ? AND lactivitytime >= ? AND lactivitytime < ? "
                             "ORDER BY cgreekclientid, lourtoken, lactivitytime")
                  .arg(table);
        values = {id, dayStart, dayStart + 86400};
    }

    // Everything is read from the servers before the booking: the yields of the booking must not
    // find a query open, and a server that stops answering leaves nothing half-booked.
    std::vector<Trade> trades;
    std::vector<QString> tokens;
    for (const QVariantList &r : rowsOf(servers.trade, server, sql, values)) {
        QString token;
        trades.push_back(tradeOfRow(r, odin, &token, trades.size()));
        if (!odin)
            tokens.push_back(token);
    }
    for (const QString &token : tokens)
        if (!token.isEmpty())
            getsContract(servers, token);

    QString why;
    if (!m_import.ensureTrackIndex(&why))
        throw LoadError(why);
    Transaction tx(ctx.db);
    if (!tx.ok())
        throw LoadError(tx.error());
    // The exchange the bookings carry: the contract masters are the NSE's.
    m_import.setCurrentExchange(QStringLiteral("NSE"));
    LoadedTradeBooking booking(m_import);
    if (!booking.prepare(&why))
        throw LoadError(why);
    const QString source = QStringLiteral("trade server ") + server;
    RefusedNotAboveZero refused(ctx, kLogTag, source);
    RefusedTrades unusable(ctx, kLogTag, source, QStringLiteral("with a missing or unusable value not loaded from"));
    auto refuse = [&](size_t n, const Trade &t, const QString &fault) {
        unusable.add(qint64(n), t.where, QStringLiteral("its ") + fault, t.where + QStringLiteral(": ") + fault);
    };
    const QString nSuffix = QStringLiteral("/") + QString::number(trades.size());
    try {
        for (size_t n = 0; n < trades.size(); ++n) {
            ctx.ui.setStatus(1, QString::number(n + 1) + nSuffix);
            ctx.ui.processEvents();
            Trade &t = trades[n];
            if (!t.fault.isEmpty()) {
                refuse(n, t, t.fault);
                continue;
            }
            if (!odin) {
                const std::optional<Contract> c = m_tokens.value(tokens[n]);
                if (!c)
                    continue;
                if (!c->fault.isEmpty()) {
                    refuse(n, t, c->fault + QStringLiteral(" for token ") + tokens[n]);
                    continue;
                }
                t.contract = *c;
            }
            // The booking's own codes (0 a trade without a number, -1 a reversal) are no exchange's.
            if (!isExchangeTradeNumber(t.tradeNo)) {
                refused.add(qint64(n), QStringLiteral("order number ") + orderNumberText(t.orderNo),
                            QString::number(t.tradeNo));
                continue;
            }
            bookTrade(t, booking);
        }
    } catch (...) {
        // What was booked before the error stays booked, and the trades refused before it are told.
        tx.commit();
        refused.tell();
        unusable.tell();
        throw;
    }
    const bool kept = tx.commit();
    refused.tell();
    unusable.tell();
    if (!kept)
        throw LoadError(tx.error());
    return true;
}

SQLTradeLoad::Trade SQLTradeLoad::tradeOfRow(const QVariantList &r, bool odin, QString *token, size_t n)
{
    // Named by the columns of the terminal's table, in the order they are checked: the trade and
    // order numbers first, so that a row whose other values fail is still named by them.
    RowValues v(r);
    Trade t;
    const int at = odin ? 10 : 5;
    t.tradeNo = v.whole(at, odin ? "trade number ntradenumber" : "trade number lfillnumber");
    const bool numbered = v.lastTaken();
    t.orderNo = v.whole(at + 1, odin ? "order number ntradedordernumber" : "order number dresponseordernumber");
    const bool ordered = v.lastTaken();
    t.where = numbered ? QStringLiteral("trade number ") + QString::number(t.tradeNo)
              : ordered ? QStringLiteral("order number ") + orderNumberText(t.orderNo)
                        : QStringLiteral("row %1 of the trade table").arg(n + 1);
    if (odin) {
        Contract &c = t.contract;
        c.instrument = v.text(2, "instrument sInstrumentName");
        c.symbol = v.text(3, "symbol sSymbol");
        c.expiry = v.whole(4, "expiry nExpiryDate");
        // A cash trade (expiry 0) has no strike or option type to read.
        if (c.expiry != 0 && c.instrument.left(3) == QLatin1String("OPT")) {
            c.strike = v.number(5, "strike nStrikePrice") / 100.0;
            c.optionType = v.text(6, "option type sOptionType");
        } else {
            c.optionType = r.value(6).toString().trimmed();
        }
        t.quantity = v.whole(7, "quantity nQuantityTraded");
        t.price = v.number(8, "price nTradedPrice") / 100.0;
        t.time = v.whole(9, "trade time nTradedTime");
        t.side = v.text(12, "side nBuyOrSell");
    } else {
        *token = v.text(1, "token lourtoken");
        t.quantity = v.whole(2, "quantity lfillquantity");
        t.price = v.number(3, "price dfillprice");
        t.time = v.whole(4, "trade time lactivitytime");
        t.side = v.text(7, "side ibuysell");
    }
    t.fault = v.fault();
    if (!t.fault.isEmpty())
        token->clear();
    return t;
}

void SQLTradeLoad::bookTrade(const Trade &t, LoadedTradeBooking &booking)
{
    AppContext &ctx = m_import.ctx();
    const Contract &c = t.contract;
    const QDate expiryDay = at1980(c.expiry).date();
    const bool cash = expiryDay == QDate(1980, 1, 1);
    QString expiry = ExpiryToDate(QLocale::c().toString(expiryDay, QStringLiteral("ddMMMyyyy")).toUpper());
    if (expiry == QLatin1String("25/12/2008"))
        expiry = QStringLiteral("24/12/2008");
    else if (expiry == QLatin1String("30/04/2009"))
        expiry = QStringLiteral("29/04/2009");
    QString symbol = c.symbol;
    if (ctx.settings.intMINIFTYasNIFTY == 1 && symbol == QLatin1String("MINIFTY"))
        symbol = QStringLiteral("NIFTY");

    // The sheet: a cash trade goes to its symbol's nearest sheet; no sheet is made here.
    SheetArray &index = m_import.sheetArray();
    int at = -1;
    if (cash) {
        const int first = index.findFirstOfSymbol(symbol);
        if (first >= 0)
            at = index.indexOfSheet(index[first].NearSheet);
    } else {
        at = index.findByExpiry(symbol, expiry);
    }
    if (at < 0)
        return;

    int side = 0;
    if (t.side == QLatin1String("1"))
        side = 1;
    else if (t.side == QLatin1String("2"))
        side = -1;
    if (side == 0) {
        // Booking an unknown side as a buy would put a false position on the sheet.
        ctx.ui.message(QStringLiteral("Not valid."));
        return;
    }
    QString kind;
    if (cash) {
        kind = QStringLiteral("EQ");
    } else {
        const QString prefix = c.instrument.left(3);
        if (prefix == QLatin1String("FUT"))
            kind = QStringLiteral("FUT");
        else if (prefix == QLatin1String("OPT") && !c.optionType.isEmpty())
            kind = c.optionType.left(1) + u'E';
        else {
            ctx.ui.message(QStringLiteral("Not valid."));
            return;
        }
    }

    const QDateTime when = at1980(t.time);
    const QString dated = shortDate(when.date());
    const QString orderNo = orderNumberText(t.orderNo);
    const QString sheet = index[at].Sheet;
    QString why;
    const std::optional<bool> known = booking.isBooked(dated, t.tradeNo, sheet, kind, orderNo, &why);
    if (!known)
        throw LoadError(why);
    if (*known)
        return;
    if (!LoadedTradeBooking::noteTrade(index[at], when.date(), &why))
        throw LoadError(why);
    const qint64 units = t.quantity * side;
    if (units < INT_MIN || units > INT_MAX)
        throw LoadError(QStringLiteral("Overflow: quantity %1").arg(t.quantity));
    if (kind != QLatin1String("FUT") && kind != QLatin1String("EQ") && !StrikeFitsSheets(c.strike))
        throw LoadError(QStringLiteral("Overflow: strike %1 of trade %2").arg(numberText(c.strike)).arg(t.tradeNo));
    if (!booking.book(sheet, kind, c.strike, int(units), t.price, t.tradeNo, orderNo, generalDate(when))) {
        if (ctx.db.transactionLost()) {
            ctx.ui.messageBox(lostLoadText(), MsgButtons::Ok, MsgIcon::Critical);
            throw LoadError(lostLoadText());
        }
        ctx.ui.message(QStringLiteral("Invalid"));
        return;
    }
    ++m_booked;
    const bool setsMarket = kind == QLatin1String("FUT")
                            || (kind == QLatin1String("EQ") && ctx.settings.intGetLTPFromEQTrdFile == 1);
    if (setsMarket) {
        index[at].Market = t.price;
        index[at].MarketChanged = true;
    }
}

} // namespace kav
