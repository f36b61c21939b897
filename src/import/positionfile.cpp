#include "import/positionfile.h"

#include "book/booking.h"
#include "book/sheets.h"
#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/numbertext.h"
#include "core/rounding.h"
#include "core/shownitems.h"
#include "core/textfile.h"
#include "import/fileload.h"
#include "import/tradeimport.h"
#include "store/calendar.h"
#include "store/settings.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <tuple>

namespace kav {

namespace {

constexpr auto kTag = "LOADPOSITIONFILE";

bool isOptionType(const QString &optType)
{
    return optType.startsWith(u'C') || optType.startsWith(u'P');
}

QString upperTrimmed(const QString &s)
{
    return s.trimmed().toUpper();
}

bool hasControlCharacter(const QString &s)
{
    for (QChar c : s)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

// Lines at CR LF or LF; a text that ends with a line end gives an empty last line.
QStringList splitPositionLines(const QString &text)
{
    QStringList lines = text.split(u'\n');
    for (QString &l : lines)
        if (l.endsWith(u'\r'))
            l.chop(1);
    return lines;
}

} // namespace

QDate positionDateDdMmmYyyy(const QString &text)
{
    const QString t = text.trimmed();
    if (t.size() < 9)
        return {};
    // dd/MMM/yyyy from the first two characters, the three before the last four and the last four.
    const QString month = t.mid(t.size() - 7, 3);
    const QString rewritten = t.left(2) + u'/' + month.left(1).toUpper() + month.mid(1).toLower() + u'/' + t.right(4);
    return QLocale::c().toDate(rewritten, QStringLiteral("dd/MMM/yyyy"));
}

namespace {

// A date text of the TECHEXCEL exports: "dd/MM/yyyy", "dd-MMM-yyyy", "dd MMM yyyy" or "ddMMMyyyy".
QDate positionDateText(const QString &text)
{
    QString t = text.trimmed();
    if (t.size() >= 9) {
        // Month names come upper-cased from the reading.
        static const QRegularExpression monthName(QStringLiteral("[A-Za-z]{3}"));
        const int at = t.indexOf(monthName);
        if (at >= 0)
            t = t.left(at) + t.at(at).toUpper() + t.mid(at + 1, 2).toLower() + t.mid(at + 3);
    }
    const QDateTime dt = parseTradeTime(t);
    if (dt.isValid())
        return dt.date();
    return positionDateDdMmmYyyy(t);
}

// A line of the file.
struct PositionLine {
    int number = 0; // from 0
    QString text;
    QStringList fields; // upper-cased and trimmed
};

// Where a row's sheet stands.
enum class SheetFound { Found, Expired, Stopped, Refused };

// What a line is: a row to book, a line that is no row, or the end of the load (the run says why).
enum class Read { Row, NotARow, Stop };

// How a booked row leaves the load: going on, ended (with the closing), or ended without a word.
enum class Booked { Next, End, EndQuietly };

} // namespace

// One load: the lines, the transaction, the progress and how the load ends.
class PositionFileLoad::Run {
public:
    explicit Run(PositionFileLoad &owner)
        : m_owner(owner), m_ctx(owner.m_import.ctx()), m_guard(owner.m_import.loadBusy())
    {
    }

    // Reads the file; false when there is nothing to load (no file, empty, another load running).
    bool open()
    {
        if (!m_guard.acquired()) {
            m_ctx.ui.message(QStringLiteral("A load is running: the position file was not loaded.\r"
                                            "Load it again when that load has ended."));
            return false;
        }
        QFile f(m_owner.txtFilePathPRN);
        if (!f.open(QIODevice::ReadOnly)) {
            m_ctx.log.LogError(f.errorString() + QStringLiteral(" ") + m_owner.txtFilePathPRN,
                               QString::fromLatin1(kTag));
            return false;
        }
        const QByteArray bytes = f.readAll();
        if (bytes.isEmpty())
            return false;
        const QStringList texts = splitPositionLines(textFileText(bytes));
        m_lines.reserve(texts.size());
        for (int i = 0; i < texts.size(); ++i) {
            PositionLine l;
            l.number = i;
            l.text = texts[i];
            l.fields = texts[i].split(u',');
            for (QString &field : l.fields)
                field = upperTrimmed(field);
            m_lines.push_back(std::move(l));
        }
        m_lineCount = int(m_lines.size());
        if (m_lineCount > 0 && m_lines.back().text.isEmpty())
            --m_lineCount; // the piece after the last line end is no line of the file
        m_dealer = upperTrimmed(m_owner.txtDealer);
        m_tx.emplace(m_ctx.db);
        if (!m_tx->ok()) {
            m_ctx.log.LogError(m_tx->error(), QString::fromLatin1(kTag));
            m_ctx.ui.message(m_tx->error());
            return false;
        }
        const Calendar &cal = m_owner.m_import.calendar();
        m_seriesStart = cal.dtSeriesStartTue();
        m_expiryTue = cal.dtExpiryTue();
        m_now = generalDate(m_ctx.clock.now());
        return true;
    }

    const std::vector<PositionLine> &lines() const { return m_lines; }
    bool dealerIs(const QString &field) const { return field == m_dealer; }

    // Lines are counted from 1 on the status bar: "k/n" after the k-th of the file's n lines.
    // Every 100th line the window gets its turn (its input waits while the load's write is open).
    void progress(int line)
    {
        m_next = std::min(line + 1, m_lineCount);
        status(QString::number(m_next) + u'/' + QString::number(m_lineCount));
        if (m_next % 100 == 0)
            m_ctx.ui.processEvents();
    }

    // Ends the load with a message; the rows booked before stay booked.
    void stop(const QString &message, bool closingStillRuns = false)
    {
        m_stopMessage = message;
        m_closing = closingStillRuns;
    }
    bool stopped() const { return !m_stopMessage.isNull(); }

    // The line that stops the load, with its number and its file.
    QString lineText(const PositionLine &l) const
    {
        return QStringLiteral("line %1 of %2: %3").arg(l.number).arg(m_owner.txtFilePathPRN, l.text);
    }

    // A column read as a number; a text that is none stops the load.
    std::optional<double> number(const PositionLine &l, int col)
    {
        if (col >= l.fields.size()) {
            stop(lineText(l));
            return std::nullopt;
        }
        const auto v = numberOf(l.fields[col]);
        if (!v || !std::isfinite(*v))
            stop(lineText(l));
        return v;
    }
    std::optional<qint64> whole(const PositionLine &l, int col)
    {
        const auto v = number(l, col);
        if (!v)
            return std::nullopt;
        const auto q = toInt32(*v);
        if (!q) {
            stop(lineText(l));
            return std::nullopt;
        }
        return *q;
    }
    void badLine(const PositionLine &l) { stop(lineText(l)); }

    // A row that cannot be booked as it stands: passed over, logged with its line, and named to
    // the user when the load ends.
    void refuseLine(const PositionLine &l, const QString &reason)
    {
        m_ctx.log.Log(QStringLiteral("%1 : %2 : line %3 of %4 not loaded, %5: %6")
                          .arg(generalDate(m_ctx.clock.now()), QString::fromLatin1(kTag))
                          .arg(l.number)
                          .arg(m_owner.txtFilePathPRN, reason, printable(l.text)));
        m_refused.push_back(QStringLiteral("line %1, %2: %3").arg(l.number).arg(reason, printable(l.text)));
    }

    // The sheet of a row by its expiry (invalid for equity): found, or created with the series
    // start as its creation date. Expired rows are left to the caller; a symbol that cannot name
    // a sheet is refused with its line.
    SheetFound findSheet(const PositionLine &l, const PositionRow &r, const QDate &expiry, QString *sheet)
    {
        if (!acceptableSymbol(r.symbol)) {
            refuseLine(l, QStringLiteral("its symbol \"%1\" cannot name a sheet").arg(printable(r.symbol)));
            return SheetFound::Refused;
        }
        QDate e = expiry;
        if (r.expiry.isEmpty()) {
            e = m_expiryTue;
        } else if (sortDate(e) < sortDate(m_seriesStart)) {
            return SheetFound::Expired;
        }
        const int key = sortDate(e);
        *sheet = lookup(r.symbol, key);
        if (sheet->isEmpty()) {
            m_owner.m_import.sheets().AutoCreatePortfolio(r.symbol, e, m_seriesStart);
            *sheet = lookup(r.symbol, key);
            if (!sheet->isEmpty())
                changed(*sheet);
        }
        if (sheet->isEmpty()) {
            stop(QStringLiteral("Error Sheet Not Found \n") + l.text);
            return SheetFound::Stopped;
        }
        return SheetFound::Found;
    }

    // The buy and the sell side of a row; option rows only with a strike that is a number. A
    // quantity, price or strike that the sheets cannot hold stops the load before either side; a
    // price below zero (a file of the other sign convention) refuses the row.
    Booked book(const PositionLine &l, const QString &sheet, const PositionRow &r)
    {
        BookingEngine &booking = m_owner.m_import.booking();
        const bool option = isOptionType(r.optType) && !r.expiry.isEmpty();
        const auto strike = numberOf(r.strike);
        if (option && !strike)
            return Booked::Next;
        auto average = [](qint64 qty, double value) { return value / double(qty); };
        auto fits = [&](qint64 qty, double value) {
            return qty <= 0 || (qty <= std::numeric_limits<int32_t>::max() && fitsCurrency(average(qty, value)));
        };
        if (!fits(r.buyQty, r.buyValue) || !fits(r.sellQty, r.sellValue) || (option && !StrikeFitsSheets(*strike))) {
            badLine(l);
            return Booked::End;
        }
        for (const auto &[qty, value, name] : {std::tuple(r.buyQty, r.buyValue, "buy"),
                                               std::tuple(r.sellQty, r.sellValue, "sell")}) {
            if (qty > 0 && average(qty, value) < 0) {
                refuseLine(l, QStringLiteral("its %1 price %2 is below zero")
                                  .arg(QLatin1String(name), numberText(average(qty, value))));
                return Booked::Next;
            }
        }
        // Equity is booked into the nearest sheet of the symbol, which may be an earlier one.
        QString booksInto = sheet;
        if (!option && r.expiry.isEmpty()) {
            QString nearest;
            if (m_owner.m_import.sheets().GetNearestSheetOfSymbol(sheet, &nearest) && !nearest.isEmpty())
                booksInto = nearest;
        }
        // A side the booking refuses is named with its line; the market moves only with a side
        // booked, on the sheet that holds it.
        auto side = [&](qint64 qty, double value, const char *name) {
            changed(booksInto);
            const double avg = average(qty < 0 ? -qty : qty, value);
            bool booked = false;
            if (option)
                booked = booking.ModifyOption(sheet, *strike, r.optType, int(qty), avg, 0, QStringLiteral("0"), m_now,
                                              true, false, QStringLiteral("NSE"));
            else if (r.expiry.isEmpty())
                booked = booking.ModifyEquity(sheet, int(qty), avg, 0, QStringLiteral("0"), m_now, true, false,
                                              QStringLiteral("NSE"));
            else
                booked = booking.ModifyFuture(sheet, int(qty), avg, 0, QStringLiteral("0"), m_now, true, false,
                                              QStringLiteral("NSE"));
            if (!booked) {
                refuseLine(l, notBookedReason(option, booksInto, name));
                return;
            }
            if (!option)
                setMarket(booksInto, roundHalfEven(avg, 2));
        };
        if (r.buyQty > 0)
            side(r.buyQty, r.buyValue, "buy");
        if (r.sellQty > 0)
            side(-r.sellQty, r.sellValue, "sell");
        return Booked::Next;
    }

    // Why the booking left a side of a row out.
    QString notBookedReason(bool option, const QString &sheet, const char *side) const
    {
        if (!option && IsIndexSheet(sheet))
            return QStringLiteral("its %1 side was not booked: the index sheet %2 holds no equity")
                .arg(QLatin1String(side), sheet);
        return QStringLiteral("its %1 side was not booked: %2")
            .arg(QLatin1String(side), m_owner.m_import.booking().whyNotBooked());
    }

    // The Open Position box: only what stays open is booked (in the layouts that read it).
    bool openOnly() const { return m_owner.chkOpen; }
    // The columns a file's header placed, in the layouts that find them there.
    std::vector<int> columns;

    // Whether the file has rows for the layout, and where its header puts them.
    bool placeColumns(const Layout &layout);
    // Reads and books the rows, the progress after each line.
    Booked bookLines(const Layout &layout);

    // Keeps what was booked with its sheets revalued, shows their new figures, names the rows
    // refused, then the message or the closing steps; true when the closing ran.
    bool finish(const std::function<void()> &closing)
    {
        if (!keep())
            return false;
        const bool closes = !stopped() || m_closing;
        showFigures(closes);
        tellRefused();
        tellNotRevalued();
        if (stopped()) {
            m_ctx.ui.message(m_stopMessage);
            if (!m_closing)
                return false;
        }
        if (closing)
            closing();
        // The refresh after new sheets holds the sheet window's selector; the load is over.
        m_owner.m_import.windows().setSheetSelectorEnabled(true);
        if (!stopped())
            m_next = m_lineCount;
        status(QStringLiteral("Done ! ") + QString::number(m_next) + u'/' + QString::number(m_lineCount));
        return true;
    }
    // Keeps what was booked and ends without a word but for the rows refused and the sheets not
    // revalued.
    void finishQuietly()
    {
        if (!keep())
            return;
        showFigures(false);
        tellRefused();
        tellNotRevalued();
    }

private:
    // A sheet the load books into or makes: its figures are revalued before the load is kept.
    void changed(const QString &sheet)
    {
        if (!m_changedSet.contains(sheet)) {
            m_changedSet.insert(sheet);
            m_changed << sheet;
        }
    }
    // The sheets the load changed are revalued inside its write, so that no list, report or
    // window shows the balance of positions they no longer hold; a sheet that cannot be revalued
    // keeps its rows as they were and is named. Then all of it is kept, or nothing.
    bool keep()
    {
        ImportValuation &valuation = m_owner.m_import.valuation();
        for (const QString &sheet : std::as_const(m_changed)) {
            QString error;
            if (!valuation.RefreshFlexGridscommon(sheet, &error))
                m_notRevalued << sheet + QStringLiteral(": ") + error;
        }
        if (!commit()) {
            // Undone: the windows that took the revalued figures show the stored ones again.
            showFigures(false);
            return false;
        }
        valuation.showHeldBoxes();
        return true;
    }
    // The sheet window on a sheet the load changed, and the portfolio list when the closing steps
    // that refill it do not run.
    void showFigures(bool closingRuns)
    {
        if (m_changed.isEmpty())
            return;
        ImportWindows &w = m_owner.m_import.windows();
        if (w.openSheetWindows() > 0 && m_changedSet.contains(w.txtSymbol()))
            w.refreshSheetWindow();
        if (!closingRuns)
            w.Form1_RefreshFlexGrid();
    }
    void tellNotRevalued()
    {
        if (m_notRevalued.isEmpty())
            return;
        m_ctx.ui.message(QStringLiteral("The positions are loaded, but %1 sheet(s) could not be revalued and show "
                                        "their figures of before the load:\r\n")
                             .arg(m_notRevalued.size())
                         + shownItems(m_notRevalued).join(QStringLiteral("\r\n")));
    }
    Booked bookRow(const Layout &layout, const PositionLine &l, PositionRow &r);
    void tellRefused()
    {
        if (m_refused.empty())
            return;
        // The first lines name the trouble; the log holds every one.
        m_ctx.ui.message(QStringLiteral("%1 line(s) not loaded from %2:\r\n")
                             .arg(m_refused.size())
                             .arg(m_owner.txtFilePathPRN)
                         + shownItems(m_refused).join(QStringLiteral("\r\n")));
    }
    bool commit()
    {
        if (m_tx && !m_tx->commit()) {
            m_ctx.log.LogError(m_tx->error(), QString::fromLatin1(kTag));
            m_ctx.ui.message(m_tx->error());
            return false;
        }
        return true;
    }
    QString lookup(const QString &symbol, int key)
    {
        if (!m_find) {
            m_find.emplace(m_ctx.db.sql());
            m_find->prepare(
                QStringLiteral("SELECT Sheet FROM TempSheetList WHERE Symbol = ? AND ExpSort = ? ORDER BY rowid LIMIT 1"));
        }
        m_find->addBindValue(symbol);
        m_find->addBindValue(key);
        QString sheet;
        if (!m_find->exec())
            m_ctx.log.LogError(m_find->lastError().text(), QString::fromLatin1(kTag));
        else if (m_find->next())
            sheet = m_find->value(0).toString();
        m_find->finish();
        return sheet;
    }
    void setMarket(const QString &sheet, double market)
    {
        if (!m_market) {
            m_market.emplace(m_ctx.db.sql());
            m_market->prepare(QStringLiteral("UPDATE TempSheetList SET Market = ? WHERE Sheet = ?"));
        }
        m_market->addBindValue(market);
        m_market->addBindValue(sheet);
        if (!m_market->exec())
            m_ctx.log.LogError(m_market->lastError().text(), QString::fromLatin1(kTag));
    }
    void status(const QString &text)
    {
        m_owner.m_status = text;
        if (m_owner.onStatus)
            m_owner.onStatus(text);
    }

    PositionFileLoad &m_owner;
    AppContext &m_ctx;
    BusyGuard m_guard;
    std::optional<Transaction> m_tx;
    std::optional<QSqlQuery> m_find, m_market;
    std::vector<PositionLine> m_lines;
    QString m_dealer;
    QDate m_seriesStart, m_expiryTue;
    QString m_now;
    QString m_stopMessage;
    QStringList m_refused;
    QStringList m_changed; // in the order first reached
    QSet<QString> m_changedSet;
    QStringList m_notRevalued; // "sheet: why"
    bool m_closing = false;
    int m_next = 0;
    int m_lineCount = 0;
};

namespace {

// The rules a position-file format chooses from.

// Where a row keeps its amounts (fields from 0, -1 where the layout has none): the quantity and
// value bought and sold, the carry forward's quantity and value (joining the buys when long,
// the sells when short), a price, and a net quantity and value in place of the four first.
struct Amounts {
    int buyQty, buyValue, sellQty, sellValue, cfQty, cfValue, price, netQty, netValue;
};
// What the Open Position box keeps of a row: the row as it is, the carry forward alone, or
// the net of the buys and sells at the price column.
enum class Open { WholeRow, CarryForward, NetAtPrice };
// Whether a row is booked with no quantity bought or sold.
enum class Rows { All, WithQuantity };
// An expiry as "dd/MM/yyyy", "dd-MMM-yyyy", "dd MMM yyyy" or "ddMMMyyyy"; as "ddMMMyyyy";
// or as the sort key before the first dash of a contract code ("20261229-CE-175").
enum class Expiries { Text, DdMmmYyyy, SortDateCode };
// A row whose expiry is no date: the load stops with the line, or ends without a word.
enum class BadExpiry { Stops, EndsQuietly };
// An option row whose strike is no number: passed over by the booking, or it stops the load.
enum class Strikes { PassedOver, Required };
// A row of an expired sheet: passed over, or the load stops with the line (and its number).
enum class Expired { PassedOver, Stops, StopsNamingLine };
// The closing steps after the rows: the refresh after new sheets; that and the sheet selector,
// then the focus back to the window; or the portfolio list and the sheet selector's list
// first.
enum class Closing { Sheets, SheetsSelectorFocus, ListsAndSheets };
// The dealer box: as typed, or also kept in the settings file after a load that closed.
enum class Dealer { Typed, Saved };

} // namespace

// What sets one position-file format apart from another: the rules its load hands to the engine.
struct PositionFileLoad::Layout {
    // Places the columns by the header (nullptr: fixed columns); false when it cannot.
    bool (*placeColumns)(Run &run);
    // Tells a row from other lines and reads its contract and amounts.
    Read (*read)(Run &run, const Layout &layout, const PositionLine &l, PositionRow &r);
    int headerLines;  // lines before the rows
    int trailerLines; // lines after them (the piece after the last line end counts)
    Amounts amounts;
    Open open;
    Rows rows;
    Expiries expiries;
    BadExpiry badExpiry;
    Strikes strikes;
    Expired expired;
    Closing closing;
    Dealer dealer;
};

namespace {

using Layout = PositionFileLoad::Layout;
using Run = PositionFileLoad::Run;

// The quantities and values of a row from the layout's columns; false when one of them is no
// number the history can hold (the run has stopped, with the line).
bool readAmounts(Run &run, const Layout &layout, const PositionLine &l, PositionRow &r)
{
    const Amounts &a = layout.amounts;
    auto whole = [&](int col) { return col < 0 ? std::optional<qint64>(0) : run.whole(l, col); };
    auto number = [&](int col) { return col < 0 ? std::optional<double>(0) : run.number(l, col); };
    const auto bq = whole(a.buyQty), sq = whole(a.sellQty), cfq = whole(a.cfQty), nq = whole(a.netQty);
    const auto bv = number(a.buyValue), sv = number(a.sellValue), cfv = number(a.cfValue), price = number(a.price),
               nv = number(a.netValue);
    if (run.stopped())
        return false;
    r.buyQty = *bq, r.buyValue = *bv, r.sellQty = *sq, r.sellValue = *sv;
    if (*cfq > 0) {
        r.buyQty += *cfq;
        r.buyValue += *cfv;
    } else if (*cfq < 0) {
        r.sellQty += -*cfq;
        r.sellValue -= *cfv;
    }
    // A net carries the signs of a cash flow: a buy costs, and a net of 0 books what it realised
    // as a sale of 100 against a buy of 100.
    if (a.netQty >= 0) {
        if (*nq > 0) {
            r.buyQty = *nq;
            r.buyValue = -*nv;
        } else if (*nq < 0) {
            r.sellQty = -*nq;
            r.sellValue = *nv;
        } else if (*nv > 0) {
            r.buyQty = r.sellQty = 100;
            r.sellValue = *nv;
        } else if (*nv < 0) {
            // A realised loss buys at the loss and sells at 0: the same amount, no price below zero.
            r.buyQty = r.sellQty = 100;
            r.buyValue = -*nv;
        }
    }
    if (!run.openOnly() || layout.open == Open::WholeRow)
        return true;
    if (layout.open == Open::CarryForward) {
        r.buyQty = r.sellQty = 0;
        r.buyValue = r.sellValue = 0;
        if (*cfq >= 1) {
            r.buyQty = *cfq;
            r.buyValue = *cfv;
        } else if (*cfq < 0) {
            r.sellQty = -*cfq;
            r.sellValue = -*cfv;
        }
    } else {
        const qint64 b = r.buyQty, s = r.sellQty;
        if (b > s)
            r = {r.symbol, r.expiry, r.optType, r.strike, b - s, double(b - s) * *price, 0, 0};
        else if (s > b)
            r = {r.symbol, r.expiry, r.optType, r.strike, 0, 0, s - b, double(s - b) * *price};
    }
    return true;
}

Read rowOf(Run &run, const Layout &layout, const PositionLine &l, PositionRow &r)
{
    return readAmounts(run, layout, l, r) ? Read::Row : Read::Stop;
}

// TECHEXCEL890: the dealer's rows of 16 fields.
Read read890(Run &run, const Layout &layout, const PositionLine &l, PositionRow &r)
{
    const QStringList &f = l.fields;
    if (f.size() != 16 || !run.dealerIs(f[5]))
        return Read::NotARow;
    r = {f[7], f[9], f[11], f[10]};
    return rowOf(run, layout, l, r);
}

// TECHEXCEL_CF: rows of 18 fields that name a symbol and a bought quantity.
Read readTechCF(Run &run, const Layout &layout, const PositionLine &l, PositionRow &r)
{
    const QStringList &f = l.fields;
    if (f.size() != 18 || f[2].isEmpty() || !numberOf(f[7]))
        return Read::NotARow;
    r = {f[2], f[3], f[6], f[5]};
    return rowOf(run, layout, l, r);
}

// pravix: the dealer's NSE rows of 14 fields; the contract code joins the expiry's sort key, the
// option type and the strike by dashes (none for equity).
Read readPravix(Run &run, const Layout &layout, const PositionLine &l, PositionRow &r)
{
    const QStringList &f = l.fields;
    if (f.size() != 14 || !run.dealerIs(f[1]) || !f[3].startsWith(QLatin1String("NSE_")))
        return Read::NotARow;
    r.symbol = f[5];
    const QString &code = f[6];
    if (!code.isEmpty()) {
        const QStringList parts = code.split(u'-');
        r.expiry = code;
        r.optType = parts.size() > 1 ? parts[1] : code;
        r.strike = parts.size() > 2 ? parts[2] : code;
    }
    return rowOf(run, layout, l, r);
}

// pravixV2: every line of 20 fields (any other count ends the reading, the closing still runs);
// the dealer's NSE and BSE cash rows whose amounts are numbers and whose contract is an option
// of 5 words, a future of 3 or a share of 1.
Read readPravixV2(Run &run, const Layout &layout, const PositionLine &l, PositionRow &r)
{
    const QStringList &f = l.fields;
    // The line end that closes every file leaves an empty line: nothing to read there.
    if (l.text.trimmed().isEmpty())
        return Read::NotARow;
    if (f.size() != 20) {
        run.stop(QStringLiteral("No of columns mismatch ") + QString::number(f.size() - 1)
                     + QStringLiteral(" instead of ") + QStringLiteral("19"),
                 true);
        return Read::Stop;
    }
    const Amounts &a = layout.amounts;
    bool numbers = true;
    for (int col : {a.cfQty, a.cfValue, a.buyQty, a.buyValue, a.sellQty, a.sellValue, a.price})
        numbers = numbers && numberOf(f[col]).has_value();
    const QStringList words = f[3].split(u' ');
    const bool segment = f[2].startsWith(QLatin1String("NSE_")) || f[2] == QLatin1String("BSE_CASH");
    if (!run.dealerIs(f[1]) || !segment || !(words.size() == 1 || words.size() == 3 || words.size() == 5) || !numbers)
        return Read::NotARow;
    if (words.size() == 5)
        r = {words[2], words[3], words[1], words[4]};
    else if (words.size() == 3)
        r = {words[1], words[2], QStringLiteral("XX"), QStringLiteral("0")};
    else
        r = {words[0], QString(), QStringLiteral("EQ"), QStringLiteral("0")};
    return rowOf(run, layout, l, r);
}

// OdinAltF6: columns by their header names.
enum OdinColumn { Symbol, SerExp, Strike, OptType, BuyQty, BuyVal, SellQty, SellVal, NetQty, NetVal, BuyAvg, SellAvg,
                  NetPrice, kOdinColumns };

// Places the columns by the header, without regard to case (a name found twice takes the later
// column); false when they cannot tell a row's contract and amounts.
bool placeOdinColumns(Run &run)
{
    static const QStringList names = {"SYMBOL",   "SER/EXP",  "STRIKE PRICE", "OPTION TYPE", "BUY QTY",
                                      "BUY VAL",  "SELL QTY", "SELL VAL",     "NET QTY",     "NET VAL",
                                      "BUY AVG.", "SELL AVG.", "NET PRICE"};
    std::vector<int> &col = run.columns;
    col.assign(kOdinColumns, -1);
    const QStringList &header = run.lines()[0].fields;
    for (int c = 0; c < header.size(); ++c) {
        const int at = names.indexOf(header[c]);
        if (at >= 0)
            col[size_t(at)] = c;
    }
    auto found = [&](int n) { return col[size_t(n)] >= 0; };
    auto past = [&](int n) { return col[size_t(n)] > 0; };
    bool usable = past(Symbol) && past(SerExp) && past(Strike) && past(OptType);
    usable = usable && (!found(BuyQty) || found(BuyVal) || found(BuyAvg));
    usable = usable && (!found(SellQty) || found(SellVal) || found(SellAvg));
    usable = usable && (!found(NetQty) || found(NetVal) || found(NetPrice));
    return usable && found(BuyQty) == found(SellQty) && (found(BuyQty) || found(NetVal));
}

// A row of the columns the header placed: gross quantities with values or averages, else the
// net quantity with its value or price. Odd cells count as 0 in these exports.
Read readOdin(Run &run, const Layout &, const PositionLine &l, PositionRow &r)
{
    const std::vector<int> &col = run.columns;
    const QStringList &f = l.fields;
    auto found = [&](int n) { return col[size_t(n)] >= 0; };
    auto past = [&](int n) { return col[size_t(n)] > 0; };
    if (f.size() <= *std::max_element(col.begin(), col.end())) {
        run.badLine(l);
        return Read::Stop;
    }
    auto num = [&](int n) { return found(n) ? numberOf(f[col[size_t(n)]]).value_or(0) : 0.0; };
    // A quantity no history row can hold is no odd cell: it stops the load.
    bool outOfRange = false;
    auto whole = [&](int n) -> qint64 {
        const auto q = toInt32(num(n));
        outOfRange = outOfRange || !q;
        return q.value_or(0);
    };
    r = {f[col[Symbol]], f[col[SerExp]], f[col[OptType]], f[col[Strike]]};
    if (found(BuyQty)) {
        r.buyQty = whole(BuyQty);
        r.sellQty = whole(SellQty);
        r.buyValue = found(BuyVal) ? num(BuyVal) : found(BuyAvg) ? double(r.buyQty) * num(BuyAvg) : 0;
        r.sellValue = found(SellVal) ? num(SellVal) : found(SellAvg) ? double(r.sellQty) * num(SellAvg) : 0;
    } else if (found(NetQty)) {
        const qint64 n = whole(NetQty);
        if (n > 0) {
            r.buyQty = n;
            r.buyValue = found(NetVal) ? num(NetVal) : past(NetPrice) ? double(n) * num(NetPrice) : 0;
        } else if (n < 0) {
            r.sellQty = -n;
            r.sellValue = past(NetVal) ? num(NetVal) : past(NetPrice) ? double(-n) * num(NetPrice) : 0;
        } else {
            const double v = num(NetVal);
            if (v > 0) {
                r.buyQty = r.sellQty = 100;
                r.sellValue = v;
            } else if (v < 0) {
                r.buyQty = r.sellQty = 100;
                r.buyValue = -v;
            }
        }
    }
    if (outOfRange) {
        run.badLine(l);
        return Read::Stop;
    }
    return Read::Row;
}

QDate expiryOf(Expiries form, const QString &text)
{
    switch (form) {
    case Expiries::Text:
        return positionDateText(text);
    case Expiries::DdMmmYyyy:
        return positionDateDdMmmYyyy(text);
    case Expiries::SortDateCode:
        break;
    }
    const auto key = numberOf(text.section(u'-', 0, 0));
    if (key && *key == std::floor(*key) && *key > 0 && *key < 1e8)
        return fromSortDate(int(*key));
    return {};
}


// A row per format. Where its header places the columns, how a line is read, the lines before
// and after its rows and its amounts (buy qty, value, sell qty, value, carry forward qty, value,
// price, net qty, value); then what Open Position keeps, which rows are booked, its expiries, what
// a bad expiry, a bad strike and an expired sheet do, its closing steps and its dealer box.
const Layout kTech890{ nullptr,          read890,      0, 0, Amounts{12, 13, 14, 15, -1, -1, -1, -1, -1},
                       Open::WholeRow,     Rows::All,          Expiries::Text,         BadExpiry::Stops,
                       Strikes::Required,   Expired::Stops,           Closing::Sheets,              Dealer::Typed};
const Layout kTechCF{  nullptr,          readTechCF,   0, 0, Amounts{7, 9, 10, 12, 13, 15, 14, -1, -1},
                       Open::CarryForward, Rows::WithQuantity, Expiries::Text,         BadExpiry::Stops,
                       Strikes::PassedOver, Expired::PassedOver,      Closing::SheetsSelectorFocus, Dealer::Typed};
const Layout kPravix{  nullptr,          readPravix,   0, 0, Amounts{-1, -1, -1, -1, -1, -1, -1, 7, 9},
                       Open::WholeRow,     Rows::All,          Expiries::SortDateCode, BadExpiry::Stops,
                       Strikes::PassedOver, Expired::Stops,           Closing::Sheets,              Dealer::Typed};
const Layout kPravixV2{nullptr,          readPravixV2, 0, 0, Amounts{7, 9, 10, 12, 4, 6, 16, -1, -1},
                       Open::NetAtPrice,   Rows::All,          Expiries::DdMmmYyyy,    BadExpiry::Stops,
                       Strikes::PassedOver, Expired::StopsNamingLine, Closing::ListsAndSheets,      Dealer::Saved};
const Layout kOdin{    placeOdinColumns, readOdin,     1, 3, Amounts{-1, -1, -1, -1, -1, -1, -1, -1, -1},
                       Open::WholeRow,     Rows::All,          Expiries::DdMmmYyyy,    BadExpiry::EndsQuietly,
                       Strikes::PassedOver, Expired::StopsNamingLine, Closing::ListsAndSheets,      Dealer::Typed};

} // namespace

bool PositionFileLoad::Run::placeColumns(const Layout &layout)
{
    if (int(m_lines.size()) <= layout.headerLines + layout.trailerLines)
        return false;
    return !layout.placeColumns || layout.placeColumns(*this);
}

Booked PositionFileLoad::Run::bookLines(const Layout &layout)
{
    const int count = int(m_lines.size());
    for (const PositionLine &l : m_lines) {
        if (l.number < layout.headerLines)
            continue;
        if (l.number >= count - layout.trailerLines)
            break;
        PositionRow r;
        const Read read = layout.read(*this, layout, l, r);
        if (read == Read::Stop)
            return Booked::End;
        if (read == Read::Row) {
            const Booked booked = bookRow(layout, l, r);
            if (booked != Booked::Next)
                return booked;
        }
        progress(l.number);
    }
    return Booked::Next;
}

// The row's expiry, strike and sheet, then its two sides.
Booked PositionFileLoad::Run::bookRow(const Layout &layout, const PositionLine &l, PositionRow &r)
{
    if (layout.rows == Rows::WithQuantity && r.buyQty < 1 && r.sellQty < 1)
        return Booked::Next;
    QDate expiry;
    if (!r.expiry.isEmpty()) {
        expiry = expiryOf(layout.expiries, r.expiry);
        if (!expiry.isValid()) {
            if (layout.badExpiry == BadExpiry::EndsQuietly)
                return Booked::EndQuietly;
            badLine(l);
            return Booked::End;
        }
    }
    if (layout.strikes == Strikes::Required && isOptionType(r.optType) && !r.expiry.isEmpty() && !numberOf(r.strike)) {
        badLine(l);
        return Booked::End;
    }
    QString sheet;
    switch (findSheet(l, r, expiry, &sheet)) {
    case SheetFound::Found:
        return book(l, sheet, r);
    case SheetFound::Refused:
        return Booked::Next;
    case SheetFound::Stopped:
        return Booked::End;
    case SheetFound::Expired:
        break;
    }
    if (layout.expired == Expired::PassedOver)
        return Booked::Next;
    stop(layout.expired == Expired::Stops
             ? QStringLiteral("Error Expired Portfolio \n") + l.text
             : QStringLiteral("Error Expired Portfolio Line ") + QString::number(l.number) + u'\n' + l.text);
    return Booked::End;
}

PositionFileLoad::PositionFileLoad(TradeImport &import) : m_import(import) {}

const QStringList &PositionFileLoad::formats()
{
    static const QStringList all = {QStringLiteral("TECHEXCEL890.csv"), QStringLiteral("TECHEXCEL_CF.csv"),
                                    QStringLiteral("pravix.csv"), QStringLiteral("pravixV2.csv"),
                                    QStringLiteral("OdinAltF6.csv")};
    return all;
}

void PositionFileLoad::cmdLoad(const QString &formatEntry)
{
    if (!QFileInfo(txtFilePathPRN).isFile()) {
        m_import.ctx().ui.message(QStringLiteral("Position file not found:\r\n") + txtFilePathPRN);
        return;
    }
    const QString f = formatEntry.toLower();
    if (f.contains(QLatin1String("890")))
        Load890();
    else if (f.contains(QLatin1String("_cf")))
        LoadTechV2();
    else if (f.startsWith(QLatin1String("pravixv2")))
        LoadPravixV2();
    else if (f.startsWith(QLatin1String("pravix")))
        LoadPravix();
    else if (f.startsWith(QLatin1String("odin")))
        LoadOdin();
}


void PositionFileLoad::Load890()
{
    load(kTech890);
}

void PositionFileLoad::LoadTechV2()
{
    load(kTechCF);
}

void PositionFileLoad::LoadPravix()
{
    load(kPravix);
}

void PositionFileLoad::LoadPravixV2()
{
    load(kPravixV2);
}

void PositionFileLoad::LoadOdin()
{
    load(kOdin);
}

void PositionFileLoad::load(const Layout &layout)
{
    // The dealer code goes into the settings file: a line break in it would add lines there.
    if (layout.dealer == Dealer::Saved && hasControlCharacter(txtDealer)) {
        m_import.ctx().ui.message(QStringLiteral("The dealer code may not hold control characters."));
        return;
    }
    Run run(*this);
    if (!run.open() || !run.placeColumns(layout))
        return;
    if (run.bookLines(layout) == Booked::EndQuietly) {
        run.finishQuietly();
        return;
    }
    const bool closed = run.finish([&] {
        ImportWindows &w = m_import.windows();
        if (layout.closing == Closing::ListsAndSheets) {
            w.Form1_RefreshFlexGrid();
            w.FillSheetCombo();
        }
        m_import.RefreshAfterNewSheets();
        if (layout.closing == Closing::SheetsSelectorFocus)
            w.setSheetSelectorEnabled(true);
    });
    if (layout.closing == Closing::SheetsSelectorFocus && !run.stopped() && focusWindow)
        focusWindow();
    if (!closed || layout.dealer != Dealer::Saved)
        return;
    AppContext &ctx = m_import.ctx();
    const QString previousCode = ctx.settings.strBackOfficeCode;
    ctx.settings.strBackOfficeCode = txtDealer;
    QString error;
    if (!WriteSettings(ctx.settings, ctx.paths.settingsFile(), &error)) {
        ctx.settings.strBackOfficeCode = previousCode; // a value the file refused stays out of later writes
        ctx.log.LogError(error, QString::fromLatin1(kTag));
        ctx.ui.message(error);
    }
}

} // namespace kav
