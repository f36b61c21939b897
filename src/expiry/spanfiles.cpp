/*
 * Builds the texts handed to the SPAN calculator and reads back its answer. CreateSpanPosFile
 * reads open option rows from TempSheets and the sheet list from TempSheetList, groups the sheets
 * by symbol, and writes an XML position file with one entry per nonzero physical, future or option
 * holding; spanPeriod, spanUnderlyingPeriod and spanQuantity format each entry's fields.
 * spanScript gives the calculator its command lines. ReadSpanOutput walks the output line by line
 * through a three-state machine (outside, in a portfolio, in a commodity), keeps each commodity's
 * symbol, spanReq and anov, and fails the whole read on malformed or oversized input. Every
 * written line ends with CR LF through Lines, and the text becomes Latin-1 bytes at the end.
 */
#include "expiry/spanfiles.h"

#include "core/database.h"
#include "core/datetimeformat.h"
#include "core/numbertext.h"
#include "core/textfile.h"
#include "store/classifiers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <array>
#include <cmath>

namespace kav {

namespace {

// Currency and interest-rate symbols share month-only periods and six-zero underlying periods;
// spanQuantity divides their units separately, by 1000 and 2000.
bool lotsInThousands(const QString &symbol)
{
    return IsCurrencySymbol(symbol) || IsInterestRateSymbol(symbol);
}

// Lines of a file the calculator reads: each ended by CR LF.
struct Lines {
    QString text;
    // Each call adds one line and its CR LF; returning *this lets calls chain.
    Lines &operator<<(QStringView line)
    {
        text += line;
        text += QLatin1String("\r\n");
        return *this;
    }
    // An empty line, written as a bare CR LF.
    Lines &blank() { return *this << QStringView(); }
};

// The value goes in as given, so callers escape symbol text with spanXmlText first; element("net",
// "5") gives "<net>5</net>".
QString element(QLatin1StringView tag, const QString &value)
{
    return u'<' + tag + u'>' + value + QLatin1String("</") + tag + u'>';
}

// Copies the query's last error when a target is given and always returns false, so a caller can
// end with `return failed(q, error)`.
bool failed(QSqlQuery &q, QString *error)
{
    if (error)
        *error = q.lastError().text();
    return false;
}

} // namespace

// Only the five XML special characters are replaced; "A&B" becomes "A&amp;B". The extra eight
// reserved characters leave room for a couple of entities.
QString spanXmlText(const QString &symbol)
{
    QString out;
    out.reserve(symbol.size() + 8);
    for (const QChar c : symbol) {
        switch (c.unicode()) {
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        case u'"': out += QLatin1String("&quot;"); break;
        case u'\'': out += QLatin1String("&apos;"); break;
        default: out += c;
        }
    }
    return out;
}

QString spanPeriod(const QDate &expiry, const QString &symbol)
{
    // The C locale keeps the digits ASCII whatever the user's locale is.
    return QLocale::c().toString(expiry, lotsInThousands(symbol) ? QStringLiteral("yyyyMM") : QStringLiteral("yyyyMMdd"));
}

QString spanUnderlyingPeriod(const QString &symbol)
{
    return lotsInThousands(symbol) ? QStringLiteral("<undPe>000000</undPe>") : QStringLiteral("<undPe>00000000</undPe>");
}

// For example, 2500 units of a currency pair give 2.5 lots and the text "2.5", while 3000 units of
// any other symbol give "3".
QString spanQuantity(double units, const QString &symbol)
{
    double lots = units;
    if (IsCurrencySymbol(symbol))
        lots = units / 1000;
    else if (IsInterestRateSymbol(symbol))
        lots = units / 2000;
    // Whole values below 1e15 fit a qint64 exactly, so they are written with no decimal point.
    if (lots == std::trunc(lots) && std::abs(lots) < 1e15)
        return QString::number(qint64(lots));
    // Fractional lots as a plain decimal; ten places hold any fraction of a lot of whole units.
    QString t = QString::number(lots, 'f', 10);
    // Fixed notation with ten places always writes a decimal point, which stops the zero trimming
    // before the integer digits: "2.5000000000" becomes "2.5".
    while (t.endsWith(u'0'))
        t.chop(1);
    if (t.endsWith(u'.'))
        t.chop(1);
    return t;
}

// Five lines in calculator order: clear, load the risk file, load the positions, calculate, save
// the output.
QByteArray spanScript(const QString &riskFile, const QString &positionFile, const QString &outputFile)
{
    Lines l;
    l << u"Delete" << QString(QLatin1String("Load ") + riskFile) << QString(QLatin1String("Load ") + positionFile)
      << u"calc" << QString(QLatin1String("save ") + outputFile);
    return toLatin1Bytes(l.text);
}

// The sheet and strike structs hold only what the XML needs. The equity stays a QVariant so that a
// NULL equity can be told apart from zero.
bool CreateSpanPosFile(Database &db, const QDate &today, QByteArray *out, QString *error)
{
    struct Strike {
        QString cp;
        double strike;
        qint64 units;
    };
    struct Sheet {
        QString sheet, symbol;
        QDate expiry;
        QVariant equity;
        qint64 future;
    };

    // Every open option row, by sheet, in table order. The "F" and "E" rows repeat the future's
    // and the equity's units, which have entries of their own.
    QHash<QString, QList<Strike>> strikes;
    // Counts the option rows only to size the output buffer.
    qsizetype strikeRows = 0;
    {
        QSqlQuery q(db.sql());
        q.setForwardOnly(true);
        // Only nonzero CE and PE rows are taken; the rowid order keeps each sheet's strikes in
        // table order inside its list.
        if (!q.exec(QStringLiteral("SELECT Sheet, C_P, Strike, Units FROM TempSheets "
                                   "WHERE Units <> 0 AND C_P IN ('CE', 'PE') ORDER BY rowid")))
            return failed(q, error);
        while (q.next()) {
            strikes[q.value(0).toString()].append({q.value(1).toString(), q.value(2).toDouble(), q.value(3).toLongLong()});
            ++strikeRows;
        }
    }
    // The sheets by symbol, nearest expiry first.
    QList<QList<Sheet>> symbols;
    {
        QSqlQuery q(db.sql());
        q.setForwardOnly(true);
        // Ordering by Symbol puts each symbol's sheets next to each other, and ExpSort puts the
        // nearest expiry first within the symbol.
        if (!q.exec(QStringLiteral("SELECT Sheet, Symbol, Expiry, Equity, Future FROM TempSheetList "
                                   "ORDER BY Symbol, ExpSort, rowid")))
            return failed(q, error);
        while (q.next()) {
            Sheet s{q.value(0).toString(), q.value(1).toString(), parseShortDate(q.value(2).toString()), q.value(3),
                    q.value(4).toLongLong()};
            // A new group starts when the symbol differs, ignoring case, from the current group's
            // first symbol. This depends on the ORDER BY having made same-symbol rows adjacent.
            if (symbols.isEmpty() || symbols.last().first().symbol.compare(s.symbol, Qt::CaseInsensitive) != 0)
                symbols.append(QList<Sheet>());
            symbols.last().append(std::move(s));
        }
    }

    // One date string serves both the created and the date elements.
    const QString day = QLocale::c().toString(today, QStringLiteral("yyyyMMdd"));
    // Formatted strike texts are cached by strike value across all symbols, since the same strikes
    // recur on many sheets.
    QHash<double, QString> strikeTexts;
    Lines l;
    // Roughly 200 characters are reserved per option entry, on top of a fixed header.
    l.text.reserve(2048 + strikeRows * 200);
    l << u"<?xml version=\"1.0\"?>";
    l.blank();
    l << u"<posFile>" << u"<fileFormat>4.00</fileFormat>" << element(QLatin1String("created"), day);
    l.blank();
    l << u"<pointInTime>" << element(QLatin1String("date"), day) << u"<isSetl>0</isSetl>" << u"<time>:</time>"
      << u"<run>0</run>";
    l.blank();
    l << u"<portfolio>" << u"<firm>NSCCL</firm>" << u"<acctId>*** New Portfolio ***</acctId>" << u"<acctType>S</acctType>"
      << u"<isCust>1</isCust>" << u"<seg>N/A</seg>" << u"<isNew>1</isNew>" << u"<pclient>0</pclient>"
      << u"<currency>INR</currency>" << u"<ledgerBal>0.00</ledgerBal>" << u"<ote>0.00</ote>"
      << u"<securities>0.00</securities>";
    l.blank();
    // With no sheets at all, the file carries a portfolio with no ecPort block.
    if (!symbols.isEmpty()) {
        l << u"<ecPort>" << u"<ec>NSCCL</ec>";
        for (const QList<Sheet> &sheets : std::as_const(symbols)) {
            const QString symbol = sheets.first().symbol;
            const QString code = element(QLatin1String("pfCode"), spanXmlText(symbol));
            // Opens one np entry (preceded by a blank line) with exchange, pfCode and pfType. The
            // caller writes the remaining elements and the closing </np>.
            auto entry = [&](QStringView type) {
                l.blank();
                l << u"<np>" << u"<exch>NSE</exch>" << code << element(QLatin1String("pfType"), type.toString());
            };
            l.blank();
            l << u"<ccPort>" << element(QLatin1String("cc"), spanXmlText(symbol)) << u"<r>1</r>"
              << u"<currency>INR</currency>" << u"<pss>0</pss>";
            // Equity is summed over all of the symbol's sheets. A PHY entry is written only when
            // at least one sheet has a non-null equity and the sum is nonzero, so +100 on one
            // sheet and -100 on another writes none.
            bool anyEquity = false;
            qint64 equity = 0;
            for (const Sheet &s : sheets) {
                if (!s.equity.isNull()) {
                    anyEquity = true;
                    equity += s.equity.toLongLong();
                }
            }
            if (anyEquity && equity != 0) {
                entry(u"PHY");
                // Physical positions carry the period "000000" whatever the symbol.
                l << u"<pe>000000</pe>" << element(QLatin1String("net"), spanQuantity(double(equity), symbol)) << u"</np>";
            }
            // Each sheet with a nonzero future gets its own FUT entry, dated by that sheet's
            // expiry.
            for (const Sheet &s : sheets) {
                if (s.future == 0)
                    continue;
                entry(u"FUT");
                l << element(QLatin1String("pe"), spanPeriod(s.expiry, symbol))
                  << element(QLatin1String("net"), spanQuantity(double(s.future), symbol)) << u"</np>";
            }
            const QString undPe = spanUnderlyingPeriod(symbol);
            // The hot part (many strikes per sheet): appended in place.
            QString &t = l.text;
            for (const Sheet &s : sheets) {
                const QString pe = element(QLatin1String("pe"), spanPeriod(s.expiry, symbol));
                // A sheet with no option rows gets an empty list from value().
                for (const Strike &k : strikes.value(s.sheet)) {
                    auto shown = strikeTexts.constFind(k.strike);
                    if (shown == strikeTexts.constEnd())
                        shown = strikeTexts.insert(k.strike, formatNumber(k.strike, QStringLiteral("#0.00")));
                    t += QLatin1String("\r\n<np>\r\n<exch>NSE</exch>\r\n");
                    t += code;
                    t += QLatin1String("\r\n<pfType>OOP</pfType>\r\n");
                    t += pe;
                    t += QLatin1String("\r\n");
                    t += undPe;
                    t += QLatin1String("\r\n<o>");
                    // The option type is the first letter of C_P in upper case: "CE" gives "C" and
                    // "PE" gives "P".
                    t += k.cp.left(1).toUpper();
                    t += QLatin1String("</o>\r\n<k>");
                    t += *shown;
                    t += QLatin1String("</k>\r\n<net>");
                    t += spanQuantity(double(k.units), symbol);
                    t += QLatin1String("</net>\r\n</np>\r\n");
                }
            }
            l << u"</ccPort>";
        }
        l << u"</ecPort>";
    }
    // Closes the blocks opened in the header, so they are closed whether or not any symbol was
    // written.
    l << u"</portfolio>" << u"</pointInTime>" << u"</posFile>";
    *out = toLatin1Bytes(l.text);
    return true;
}

namespace {

// The thirteen figures of a combined commodity; only spanReq and anov are kept.
constexpr std::array<QLatin1StringView, 13> kFigureTags = {
    QLatin1StringView("lfv"), QLatin1StringView("sfv"), QLatin1StringView("lov"), QLatin1StringView("sov"),
    QLatin1StringView("spanReq"), QLatin1StringView("anov"), QLatin1StringView("sr"), QLatin1StringView("ia"),
    QLatin1StringView("basis"), QLatin1StringView("dr"), QLatin1StringView("ie"), QLatin1StringView("iex"),
    QLatin1StringView("som")};

// Every element the calculator writes is a short line of its own.
constexpr qint64 kMaxOutputLine = 64 * 1024;

// The trimmed line must equal the tag exactly, ignoring case. Surrounding spaces are allowed, but
// any content or attributes after the tag are not.
bool isLine(QLatin1StringView line, QLatin1StringView tag)
{
    return line.trimmed().compare(tag, Qt::CaseInsensitive) == 0;
}

// A line that opens an element at its first column: the element's name ("<cc>..." gives "cc").
QLatin1StringView openingTag(QLatin1StringView line)
{
    // The '<' must be in the first column, so indented lines and closing tags yield an empty name
    // and are passed over. For "<cc>X</cc>", the '>' is at index 3 and the slice is "cc"; without
    // a '>' the result is empty.
    if (line.size() < 3 || line.front().toLatin1() != '<' || line.at(1).toLatin1() == '/')
        return {};
    const qsizetype end = line.indexOf(QLatin1Char('>'));
    return end < 0 ? QLatin1StringView() : line.sliced(1, end - 1);
}

// The text between the opening tag `<tag>` and its closing tag on the same line; nullopt when
// the closing tag is not there.
std::optional<QLatin1StringView> tagValue(QLatin1StringView line, QLatin1StringView tag)
{
    // The value starts right after "<tag>", which openingTag found at column 0. The closing tag is
    // built in a 32-byte buffer, so tags longer than 29 characters give nullopt. For tag "cc" and
    // line "<cc>ABC</cc>", from is 4, "</cc>" is at 7, and the value is "ABC".
    const qsizetype from = tag.size() + 2;
    char close[32];
    if (tag.size() + 3 > qsizetype(sizeof close))
        return std::nullopt;
    close[0] = '<';
    close[1] = '/';
    std::copy(tag.begin(), tag.end(), close + 2);
    close[tag.size() + 2] = '>';
    const qsizetype end = line.indexOf(QLatin1StringView(close, tag.size() + 3), from, Qt::CaseInsensitive);
    if (end < 0)
        return std::nullopt;
    return line.sliced(from, end - from);
}

// "&amp;" is replaced last, so "&amp;lt;" becomes the text "&lt;" rather than "<".
QString unescapeXml(QString t)
{
    t.replace(QLatin1String("&lt;"), QLatin1String("<"), Qt::CaseInsensitive);
    t.replace(QLatin1String("&gt;"), QLatin1String(">"), Qt::CaseInsensitive);
    t.replace(QLatin1String("&quot;"), QLatin1String("\""), Qt::CaseInsensitive);
    t.replace(QLatin1String("&apos;"), QLatin1String("'"), Qt::CaseInsensitive);
    t.replace(QLatin1String("&amp;"), QLatin1String("&"), Qt::CaseInsensitive);
    return t;
}

} // namespace

// A negative size counts as zero. A 1000-byte position file allows 64 MiB plus 16000 bytes.
qint64 spanOutputLimit(qint64 positionBytes)
{
    // The calculator answers for the positions it was handed, a few figures per commodity beside
    // them; sixteen times the position file and 64 MiB over is more than any book's answer.
    return 64 * 1024 * 1024 + 16 * std::max<qint64>(positionBytes, 0);
}

// The file size is checked against maxBytes before any line is read.
std::optional<QList<SpanPortfolio>> ReadSpanOutput(const QString &path, QString *error, const SpanOutputRead &how)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("File Not Found : ") + path;
        return std::nullopt;
    }
    const qint64 size = f.size();
    if (how.maxBytes >= 0 && size > how.maxBytes) {
        if (error)
            *error = QStringLiteral("%1 is %2 bytes, more than any answer for this book can be (%3 bytes); it was not read")
                         .arg(path, QLocale::c().toString(size), QLocale::c().toString(how.maxBytes));
        return std::nullopt;
    }
    // The reader reports a line over kMaxOutputLine as TooLong instead of returning it.
    BoundedLineReader lines(f, kMaxOutputLine);
    // Failures after opening carry the path and the current line number.
    auto fail = [&](const QString &why) -> std::optional<QList<SpanPortfolio>> {
        if (error)
            *error = QStringLiteral("%1 line %2: %3").arg(path).arg(lines.lineNumber()).arg(why);
        return std::nullopt;
    };
    enum class At { Outside, Portfolio, Commodity } at = At::Outside;
    QList<SpanPortfolio> out;
    // One commodity is reused: it is reset at each "<ccPort>" and appended at its "</ccPort>".
    SpanCommodity cc;
    QByteArray bytes;
    QElapsedTimer sinceTurn;
    sinceTurn.start();
    for (;;) {
        const BoundedLineReader::Step step = lines.next(&bytes);
        if (step == BoundedLineReader::Step::End)
            break;
        if (step == BoundedLineReader::Step::Error) {
            if (error)
                *error = QStringLiteral("Cannot read %1: %2").arg(path, f.errorString());
            return std::nullopt;
        }
        if (step == BoundedLineReader::Step::TooLong)
            return fail(QStringLiteral("a line longer than %1 characters, which no output holds").arg(kMaxOutputLine));
        // The masked line number limits the timer check to every 256th line; the turn runs only
        // once turnMs have passed since the last one. Its false answer fails the read.
        if (how.turn && (lines.lineNumber() & 0xff) == 0 && sinceTurn.elapsed() >= how.turnMs) {
            if (!how.turn(lines.position(), size, out.size())) {
                if (error)
                    *error = QStringLiteral("the read of %1 was stopped").arg(path);
                return std::nullopt;
            }
            sinceTurn.restart();
        }
        // The view points into `bytes`, which the next call to next() overwrites.
        const QLatin1StringView line(bytes.constData(), bytes.size());
        switch (at) {
        case At::Outside:
            // Anything outside a portfolio block is ignored.
            if (isLine(line, QLatin1String("<portfolio>"))) {
                out.append(SpanPortfolio());
                at = At::Portfolio;
            }
            break;
        case At::Portfolio:
            if (isLine(line, QLatin1String("</portfolio>"))) {
                at = At::Outside;
            } else if (isLine(line, QLatin1String("<ccPort>"))) {
                cc = {};
                at = At::Commodity;
            } else if (const QLatin1StringView t = line.trimmed(); t.startsWith(QLatin1String("<acctId>"), Qt::CaseInsensitive)) {
                const QLatin1StringView id = t.sliced(8);
                const qsizetype end = id.indexOf(QLatin1String("</acctId>"), 0, Qt::CaseInsensitive);
                out.last().acctId = unescapeXml(end < 0 ? QString(id) : QString(id.first(end)));
            }
            break;
        case At::Commodity: {
            if (isLine(line, QLatin1String("</ccPort>"))) {
                // spanReq and anov are each finite, but their difference can still overflow to
                // infinity.
                if (!std::isfinite(cc.margin()))
                    return fail(QStringLiteral("the margin of \"%1\" is beyond any figure").arg(cc.symbol));
                out.last().commodities.append(cc);
                at = At::Portfolio;
                break;
            }
            const QLatin1StringView name = openingTag(line);
            // Lines that do not open an element (closing tags, indented or plain text) are passed
            // over.
            if (name.isEmpty())
                break;
            if (name.compare(QLatin1String("cc"), Qt::CaseInsensitive) == 0) {
                const auto symbol = tagValue(line, name);
                if (!symbol)
                    return fail(QStringLiteral("\"<cc>\" has no closing tag on its line"));
                cc.symbol = unescapeXml(QString(*symbol));
                break;
            }
            // Every figure tag is parsed and checked, including the eleven that are dropped, so a
            // bad figure of any kind fails the read. Tags outside the list are ignored.
            for (const QLatin1StringView tag : kFigureTags) {
                if (name.compare(tag, Qt::CaseInsensitive) != 0)
                    continue;
                const auto value = tagValue(line, tag);
                if (!value)
                    return fail(QStringLiteral("\"<%1>\" has no closing tag on its line").arg(tag));
                const auto number = numberOf(QString(*value));
                if (!number || !std::isfinite(*number))
                    return fail(QStringLiteral("\"<%1>\" holds \"%2\", not a number").arg(tag, QString(*value)));
                if (tag == QLatin1String("spanReq"))
                    cc.spanReq = *number;
                else if (tag == QLatin1String("anov"))
                    cc.anov = *number;
                break;
            }
            break;
        }
        }
    }
    // Any state other than Outside means a block was left open.
    if (at != At::Outside)
        return fail(at == At::Commodity ? QStringLiteral("the file ends inside a \"<ccPort>\" block")
                                        : QStringLiteral("the file ends inside a \"<portfolio>\" block"));
    // The calculator writes a portfolio for every run it completes (also for an empty book): an
    // output without one is a message of its own, not a result.
    if (out.isEmpty())
        return fail(QStringLiteral("the output holds no \"<portfolio>\""));
    // Portfolios come back in file order, each with its commodities in file order.
    return out;
}

} // namespace kav
