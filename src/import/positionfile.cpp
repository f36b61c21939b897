#include "import/positionfile.h"

#include "book/booking.h"
#include "book/sheets.h"
#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/numbertext.h"
#include "core/rounding.h"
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

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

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
        if (!m_guard.acquired())
            return false;
        QFile f(m_owner.txtFilePathPRN);
        if (!f.open(QIODevice::ReadOnly)) {
            m_ctx.log.LogError(f.errorString() + QStringLiteral(" ") + m_owner.txtFilePathPRN,
                               QString::fromLatin1(kTag));
            return false;
        }
        const QByteArray bytes = f.readAll();
        if (bytes.isEmpty())
            return false;
        const QStringList texts = splitPositionLines(QString::fromLatin1(bytes));
        m_lines.reserve(texts.size());
        for (int i = 0; i < texts.size(); ++i) {
            Line l;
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

    const std::vector<Line> &lines() const { return m_lines; }
    bool dealerIs(const QString &field) const { return field == m_dealer; }

    // Lines are counted from 1 on the status bar: "k/n" after the k-th of the file's n lines.
    void progress(int line)
    {
        m_next = std::min(line + 1, m_lineCount);
        status(QString::number(m_next) + u'/' + QString::number(m_lineCount));
    }

    // Ends the load with a message; the rows booked before stay booked.
    void stop(const QString &message, bool closingStillRuns = false)
    {
        m_stopMessage = message;
        m_closing = closingStillRuns;
    }
    bool stopped() const { return !m_stopMessage.isNull(); }

    // A column read as a number; a text that is none stops the load.
    std::optional<double> number(const Line &l, int col)
    {
        if (col >= l.fields.size()) {
            stop(QStringLiteral("line %1: %2").arg(l.number).arg(l.text));
            return std::nullopt;
        }
        const auto v = numberOf(l.fields[col]);
        if (!v || !std::isfinite(*v))
            stop(QStringLiteral("line %1: %2").arg(l.number).arg(l.text));
        return v;
    }
    std::optional<qint64> whole(const Line &l, int col)
    {
        const auto v = number(l, col);
        if (!v)
            return std::nullopt;
        const auto q = toInt32(*v);
        if (!q) {
            stop(QStringLiteral("line %1: %2").arg(l.number).arg(l.text));
            return std::nullopt;
        }
        return *q;
    }
    void badLine(const Line &l) { stop(QStringLiteral("line %1: %2").arg(l.number).arg(l.text)); }

    // The sheet of a row by its expiry (invalid for equity): found, or created with the series
    // start as its creation date. Expired rows are left to the caller; a symbol that cannot name
    // a sheet is refused with its line in the log.
    Sheet findSheet(const Line &l, const PositionRow &r, const QDate &expiry, QString *sheet)
    {
        if (!acceptableSymbol(r.symbol)) {
            m_ctx.log.Log(QStringLiteral("%1 : %2 : line %3 of %4 not loaded, its symbol \"%5\" cannot name a sheet: %6")
                              .arg(generalDate(m_ctx.clock.now()), QString::fromLatin1(kTag))
                              .arg(l.number)
                              .arg(m_owner.txtFilePathPRN, printable(r.symbol), printable(l.text)));
            return Sheet::Refused;
        }
        QDate e = expiry;
        if (r.expiry.isEmpty()) {
            e = m_expiryTue;
        } else if (sortDate(e) < sortDate(m_seriesStart)) {
            return Sheet::Expired;
        }
        const int key = sortDate(e);
        *sheet = lookup(r.symbol, key);
        if (sheet->isEmpty()) {
            m_owner.m_import.sheets().AutoCreatePortfolio(r.symbol, e, m_seriesStart);
            *sheet = lookup(r.symbol, key);
        }
        if (sheet->isEmpty()) {
            stop(QStringLiteral("Error Sheet Not Found \n") + l.text);
            return Sheet::Stopped;
        }
        return Sheet::Found;
    }

    // The buy and the sell side of a row; option rows only with a strike that is a number. A
    // quantity or price that the history's columns cannot hold stops the load before either side.
    bool book(const Line &l, const QString &sheet, const PositionRow &r)
    {
        BookingEngine &booking = m_owner.m_import.booking();
        const bool option = isOptionType(r.optType) && !r.expiry.isEmpty();
        const auto strike = numberOf(r.strike);
        if (option && !strike)
            return true;
        auto average = [](qint64 qty, double value) { return value / double(qty); };
        auto fits = [&](qint64 qty, double value) {
            return qty <= 0 || (qty <= std::numeric_limits<int32_t>::max() && fitsCurrency(average(qty, value)));
        };
        if (!fits(r.buyQty, r.buyValue) || !fits(r.sellQty, r.sellValue) || (option && !fitsCurrency(*strike))) {
            badLine(l);
            return false;
        }
        auto side = [&](qint64 qty, double value) {
            const double avg = average(qty < 0 ? -qty : qty, value);
            if (option) {
                booking.ModifyOption(sheet, *strike, r.optType, int(qty), avg, 0, QStringLiteral("0"), m_now, true,
                                     false, QStringLiteral("NSE"));
                return;
            }
            if (r.expiry.isEmpty())
                booking.ModifyEquity(sheet, int(qty), avg, 0, QStringLiteral("0"), m_now, true, false,
                                     QStringLiteral("NSE"));
            else
                booking.ModifyFuture(sheet, int(qty), avg, 0, QStringLiteral("0"), m_now, true, false,
                                     QStringLiteral("NSE"));
            setMarket(sheet, roundHalfEven(avg, 2));
        };
        if (r.buyQty > 0)
            side(r.buyQty, r.buyValue);
        if (r.sellQty > 0)
            side(-r.sellQty, r.sellValue);
        return true;
    }

    // Commits what was booked, then the message or the closing steps; true when the closing ran.
    bool finish(const std::function<void()> &closing)
    {
        if (!commit())
            return false;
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
    // Keeps what was booked and ends without a word.
    void finishQuietly() { commit(); }

private:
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
    std::vector<Line> m_lines;
    QString m_dealer;
    QDate m_seriesStart, m_expiryTue;
    QString m_now;
    QString m_stopMessage;
    bool m_closing = false;
    int m_next = 0;
    int m_lineCount = 0;
};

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
    Run run(*this);
    if (!run.open())
        return;
    for (const Line &l : run.lines()) {
        const QStringList &f = l.fields;
        if (f.size() == 16 && run.dealerIs(f[5])) {
            PositionRow r{f[7], f[9], f[11], f[10]};
            const auto bq = run.whole(l, 12), sq = run.whole(l, 14);
            const auto bv = bq ? run.number(l, 13) : std::nullopt, sv = sq ? run.number(l, 15) : std::nullopt;
            if (!bq || !bv || !sq || !sv)
                break;
            r.buyQty = *bq, r.buyValue = *bv, r.sellQty = *sq, r.sellValue = *sv;
            QDate expiry;
            if (!r.expiry.isEmpty()) {
                expiry = positionDateText(r.expiry);
                if (!expiry.isValid()) {
                    run.badLine(l);
                    break;
                }
            }
            if (isOptionType(r.optType) && !r.expiry.isEmpty() && !numberOf(r.strike)) {
                run.badLine(l);
                break;
            }
            QString sheet;
            const Sheet s = run.findSheet(l, r, expiry, &sheet);
            if (s == Sheet::Expired)
                run.stop(QStringLiteral("Error Expired Portfolio \n") + l.text);
            if (s == Sheet::Expired || s == Sheet::Stopped || (s == Sheet::Found && !run.book(l, sheet, r)))
                break;
        }
        run.progress(l.number);
    }
    run.finish([this] { m_import.RefreshAfterNewSheets(); });
}

void PositionFileLoad::LoadTechV2()
{
    Run run(*this);
    if (!run.open())
        return;
    for (const Line &l : run.lines()) {
        const QStringList &f = l.fields;
        if (f.size() == 18 && !f[2].isEmpty() && numberOf(f[7])) {
            PositionRow r{f[2], f[3], f[6], f[5]};
            const auto bq = run.whole(l, 7), sq = run.whole(l, 10), cfq = run.whole(l, 13);
            const auto bv = run.number(l, 9), sv = run.number(l, 12), unused = run.number(l, 14),
                       cfv = run.number(l, 15);
            if (run.stopped())
                break;
            Q_UNUSED(unused);
            r.buyQty = *bq, r.buyValue = *bv, r.sellQty = *sq, r.sellValue = *sv;
            if (*cfq > 0) {
                r.buyQty += *cfq;
                r.buyValue += *cfv;
            } else if (*cfq < 0) {
                r.sellQty += -*cfq;
                r.sellValue -= *cfv;
            }
            if (chkOpen) {
                r.buyQty = r.sellQty = 0;
                r.buyValue = r.sellValue = 0;
                if (*cfq >= 1) {
                    r.buyQty = *cfq;
                    r.buyValue = *cfv;
                } else if (*cfq < 0) {
                    r.sellQty = -*cfq;
                    r.sellValue = -*cfv;
                }
            }
            if (r.buyQty >= 1 || r.sellQty >= 1) {
                QDate expiry;
                if (!r.expiry.isEmpty()) {
                    expiry = positionDateText(r.expiry);
                    if (!expiry.isValid()) {
                        run.badLine(l);
                        break;
                    }
                }
                QString sheet;
                const Sheet s = run.findSheet(l, r, expiry, &sheet);
                if (s == Sheet::Stopped || (s == Sheet::Found && !run.book(l, sheet, r)))
                    break;
            }
        }
        run.progress(l.number);
    }
    run.finish([this] {
        m_import.RefreshAfterNewSheets();
        m_import.windows().setSheetSelectorEnabled(true);
    });
    if (!run.stopped() && focusWindow)
        focusWindow();
}

void PositionFileLoad::LoadPravix()
{
    Run run(*this);
    if (!run.open())
        return;
    for (const Line &l : run.lines()) {
        const QStringList &f = l.fields;
        if (f.size() == 14 && run.dealerIs(f[1]) && f[3].startsWith(QLatin1String("NSE_"))) {
            PositionRow r;
            r.symbol = f[5];
            const auto n = run.whole(l, 7);
            const auto v = n ? run.number(l, 9) : std::nullopt;
            if (!n || !v)
                break;
            if (*n > 0) {
                r.buyQty = *n;
                r.buyValue = -*v;
            } else if (*n < 0) {
                r.sellQty = -*n;
                r.sellValue = *v;
            } else if (*v != 0) {
                r.buyQty = 100;
                r.sellQty = 100;
                r.sellValue = *v;
            }
            QDate expiry;
            const QString &code = f[6];
            if (!code.isEmpty()) {
                const QStringList parts = code.split(u'-');
                const auto key = numberOf(parts[0]);
                if (key && *key == std::floor(*key) && *key > 0 && *key < 1e8)
                    expiry = fromSortDate(int(*key));
                if (!expiry.isValid()) {
                    run.badLine(l);
                    break;
                }
                r.expiry = shortDate(expiry);
                r.optType = parts.size() > 1 ? parts[1] : code;
                r.strike = parts.size() > 2 ? parts[2] : code;
            }
            QString sheet;
            const Sheet s = run.findSheet(l, r, expiry, &sheet);
            if (s == Sheet::Expired)
                run.stop(QStringLiteral("Error Expired Portfolio \n") + l.text);
            if (s == Sheet::Expired || s == Sheet::Stopped || (s == Sheet::Found && !run.book(l, sheet, r)))
                break;
        }
        run.progress(l.number);
    }
    run.finish([this] { m_import.RefreshAfterNewSheets(); });
}

void PositionFileLoad::LoadPravixV2()
{
    // The dealer code goes into the settings file: a line break in it would add lines there.
    if (hasControlCharacter(txtDealer)) {
        m_import.ctx().ui.message(QStringLiteral("The dealer code may not hold control characters."));
        return;
    }
    Run run(*this);
    if (!run.open())
        return;
    for (const Line &l : run.lines()) {
        const QStringList &f = l.fields;
        if (l.text.trimmed().isEmpty()) {
            // The line end that closes every file leaves an empty line: nothing to read there.
            run.progress(l.number);
            continue;
        }
        if (f.size() != 20) {
            run.stop(QStringLiteral("No of columns mismatch ") + QString::number(f.size() - 1)
                         + QStringLiteral(" instead of ") + QStringLiteral("19"),
                     true);
            break;
        }
        const QStringList words = f[3].split(u' ');
        bool numbers = true;
        for (int col : {4, 6, 7, 9, 10, 12, 16})
            numbers = numbers && numberOf(f[col]).has_value();
        const bool segment = f[2].startsWith(QLatin1String("NSE_")) || f[2] == QLatin1String("BSE_CASH");
        if (run.dealerIs(f[1]) && segment && (words.size() == 1 || words.size() == 3 || words.size() == 5)
            && numbers) {
            PositionRow r;
            if (words.size() == 5) {
                r = {words[2], words[3], words[1], words[4]};
            } else if (words.size() == 3) {
                r = {words[1], words[2], QStringLiteral("XX"), QStringLiteral("0")};
            } else {
                r = {words[0], QString(), QStringLiteral("EQ"), QStringLiteral("0")};
            }
            const auto cfq = run.whole(l, 4), bq = run.whole(l, 7), sq = run.whole(l, 10);
            const auto cfv = run.number(l, 6), bv = run.number(l, 9), sv = run.number(l, 12),
                       price = run.number(l, 16);
            if (run.stopped())
                break;
            r.buyQty = *bq, r.buyValue = *bv, r.sellQty = *sq, r.sellValue = *sv;
            if (*cfq > 0) {
                r.buyQty += *cfq;
                r.buyValue += *cfv;
            } else if (*cfq < 0) {
                r.sellQty += -*cfq;
                r.sellValue -= *cfv;
            }
            if (chkOpen) {
                const qint64 b = r.buyQty, s = r.sellQty;
                if (b > s) {
                    r = {r.symbol, r.expiry, r.optType, r.strike, b - s, double(b - s) * *price, 0, 0};
                } else if (s > b) {
                    r = {r.symbol, r.expiry, r.optType, r.strike, 0, 0, s - b, double(s - b) * *price};
                }
            }
            QDate expiry;
            if (!r.expiry.isEmpty()) {
                expiry = positionDateDdMmmYyyy(r.expiry);
                if (!expiry.isValid()) {
                    run.badLine(l);
                    break;
                }
            }
            QString sheet;
            const Sheet s = run.findSheet(l, r, expiry, &sheet);
            if (s == Sheet::Expired)
                run.stop(QStringLiteral("Error Expired Portfolio Line ") + QString::number(l.number) + u'\n' + l.text);
            if (s == Sheet::Expired || s == Sheet::Stopped || (s == Sheet::Found && !run.book(l, sheet, r)))
                break;
        }
        run.progress(l.number);
    }
    const bool closed = run.finish([this] {
        ImportWindows &w = m_import.windows();
        w.Form1_RefreshFlexGrid();
        w.FillSheetCombo();
        m_import.RefreshAfterNewSheets();
    });
    if (!closed)
        return;
    AppContext &ctx = m_import.ctx();
    ctx.settings.strBackOfficeCode = txtDealer;
    QString error;
    if (!WriteSettings(ctx.settings, ctx.paths.settingsFile(), &error)) {
        ctx.log.LogError(error, QString::fromLatin1(kTag));
        ctx.ui.message(error);
    }
}

void PositionFileLoad::LoadOdin()
{
    Run run(*this);
    if (!run.open())
        return;
    const int count = int(run.lines().size());
    if (count <= 4)
        return;
    // Columns by their header, without regard to case; a name found twice takes the later column.
    static const QStringList names = {"SYMBOL",   "SER/EXP",  "STRIKE PRICE", "OPTION TYPE", "BUY QTY",
                                      "BUY VAL",  "SELL QTY", "SELL VAL",     "NET QTY",     "NET VAL",
                                      "BUY AVG.", "SELL AVG.", "NET PRICE"};
    enum { Symbol, SerExp, Strike, OptType, BuyQty, BuyVal, SellQty, SellVal, NetQty, NetVal, BuyAvg, SellAvg, NetPrice };
    int col[13];
    std::fill(std::begin(col), std::end(col), -1);
    const QStringList &header = run.lines()[0].fields;
    for (int c = 0; c < header.size(); ++c) {
        const int at = names.indexOf(header[c]);
        if (at >= 0)
            col[at] = c;
    }
    auto found = [&](int n) { return col[n] >= 0; };
    auto past = [&](int n) { return col[n] > 0; };
    bool usable = past(Symbol) && past(SerExp) && past(Strike) && past(OptType);
    usable = usable && (!found(BuyQty) || found(BuyVal) || found(BuyAvg));
    usable = usable && (!found(SellQty) || found(SellVal) || found(SellAvg));
    usable = usable && (!found(NetQty) || found(NetVal) || found(NetPrice));
    usable = usable && found(BuyQty) == found(SellQty) && (found(BuyQty) || found(NetVal));
    if (!usable)
        return;
    const bool gross = found(BuyQty);
    int maxCol = 0;
    for (int c : col)
        maxCol = std::max(maxCol, c);

    bool silentEnd = false;
    for (const Line &l : run.lines()) {
        if (l.number < 1)
            continue;
        if (l.number > count - 4)
            break;
        const QStringList &f = l.fields;
        if (f.size() <= maxCol) {
            run.badLine(l);
            break;
        }
        // Odd cells count as 0 in these exports.
        auto num = [&](int n) { return found(n) ? numberOf(f[col[n]]).value_or(0) : 0.0; };
        // A quantity no history row can hold is no odd cell: it stops the load.
        bool outOfRange = false;
        auto whole = [&](int n) -> qint64 {
            const auto q = toInt32(num(n));
            outOfRange = outOfRange || !q;
            return q.value_or(0);
        };
        PositionRow r{f[col[Symbol]], f[col[SerExp]], f[col[OptType]], f[col[Strike]]};
        if (gross) {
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
            break;
        }
        QDate expiry;
        if (!r.expiry.isEmpty()) {
            expiry = positionDateDdMmmYyyy(r.expiry);
            if (!expiry.isValid()) {
                silentEnd = true;
                break;
            }
        }
        QString sheet;
        const Sheet s = run.findSheet(l, r, expiry, &sheet);
        if (s == Sheet::Expired)
            run.stop(QStringLiteral("Error Expired Portfolio Line ") + QString::number(l.number) + u'\n' + l.text);
        if (s == Sheet::Expired || s == Sheet::Stopped || (s == Sheet::Found && !run.book(l, sheet, r)))
            break;
        run.progress(l.number);
    }
    if (silentEnd) {
        run.finishQuietly();
        return;
    }
    run.finish([this] {
        ImportWindows &w = m_import.windows();
        w.Form1_RefreshFlexGrid();
        w.FillSheetCombo();
        m_import.RefreshAfterNewSheets();
    });
}

} // namespace kav
