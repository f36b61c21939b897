#include "import/tradebook.h"

#include "core/context.h"
#include "core/numbertext.h"
#include "core/rounding.h"
#include "core/textfile.h"
#include "import/workbookreader.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <exception>
#include <memory>
#include <utility>

namespace kav {

namespace {

const char *const kHeaders[] = {"Trade No.", "Symbol/ScripID", "Ser/Exp/Group", "Strike", "Option Type",
                                "B/S",       "Qty",            "Price",         "Pro/Client", "Client",
                                "Exch.Order No", "Time",       "GreekClientId"};
enum Column { TradeNo, Symbol, Expiry, Strike, OptionType, BuySell, Qty, Price, ProClient, Client, OrderNo, Time, Greek };

// A whole number as it stands, digit for digit (16 digits and more, never in exponent form); any
// other number as the grids write it.
QString numberCellText(double v)
{
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) >= 1e15) {
        char digits[400];
        const auto end = std::to_chars(digits, digits + sizeof digits, v, std::chars_format::fixed, 0);
        if (end.ec == std::errc())
            return QString::fromLatin1(digits, end.ptr - digits);
    }
    return numberText(v);
}

QString cellText(const WorkbookCell &c)
{
    switch (c.kind) {
    case WorkbookCell::Kind::Text:
        return c.text;
    case WorkbookCell::Kind::Number:
        return c.text.isEmpty() ? numberCellText(c.number) : c.text;
    case WorkbookCell::Kind::Date:
        return QLocale::c().toString(c.date, QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    case WorkbookCell::Kind::Error:
        return c.text;
    case WorkbookCell::Kind::Empty:
        break;
    }
    return {};
}

// A cell that must hold a number; an empty one counts as 0.
std::optional<double> cellNumber(const WorkbookCell &c)
{
    if (c.kind == WorkbookCell::Kind::Empty)
        return 0.0;
    if (c.kind == WorkbookCell::Kind::Number)
        return c.number;
    if (c.kind == WorkbookCell::Kind::Text)
        return numberOf(c.text.trimmed());
    return std::nullopt;
}

// The trade book's cells as they come, in order of row and column, turned into the lines of the
// NSE trade file: the first row names the columns, every later row with a cell in one of them is
// a trade. Only the cells of the trade book's columns are kept, and only those of the row at hand.
class TradeBookLines {
public:
    explicit TradeBookLines(const QDate &day)
        : m_dayText(QLocale::c().toString(day, QStringLiteral("dd MMM yyyy")).toUpper())
    {
        std::fill(std::begin(m_col), std::end(m_col), -1);
    }

    // Takes the next cell; a finished trade's line goes to `out`.
    bool add(int row, int col, WorkbookCell &&cell, QIODevice *out, QString *error)
    {
        if (row == 0) {
            // Of headers named twice the rightmost counts.
            const QString text = cellText(cell);
            for (int h = 0; h < 13; ++h)
                if (text == QLatin1String(kHeaders[h]))
                    m_col[h] = col;
            return true;
        }
        if (row != m_row) {
            if (!m_headersChecked && !headersFound(error))
                return false;
            if (!writeRow(out, error))
                return false;
            m_row = row;
        }
        for (int h = 0; h < 13; ++h) {
            if (m_col[h] == col) {
                m_cells[h] = std::move(cell);
                m_used[h] = true;
                break;
            }
        }
        return true;
    }

    // The last row, once every cell has come.
    bool finish(QIODevice *out, QString *error)
    {
        if (!m_headersChecked && !headersFound(error))
            return false;
        return writeRow(out, error);
    }

private:
    bool headersFound(QString *error)
    {
        for (int h = 0; h < 13; ++h) {
            if (m_col[h] < 0) {
                *error = QStringLiteral("Column \"%1\" not found in the first row").arg(QLatin1String(kHeaders[h]));
                return false;
            }
        }
        m_headersChecked = true;
        return true;
    }

    // The line of the row at hand, if it is a trade; the row's cells are dropped after.
    bool writeRow(QIODevice *out, QString *error)
    {
        // A row with nothing in the trade book's columns is no trade.
        if (std::none_of(std::begin(m_used), std::end(m_used), [](bool u) { return u; }))
            return true;
        const bool written = rowLine(error) && out->write(toLatin1Bytes(m_line)) == m_line.size();
        if (!written && error->isEmpty())
            *error = out->errorString();
        std::fill(std::begin(m_cells), std::end(m_cells), WorkbookCell());
        std::fill(std::begin(m_used), std::end(m_used), false);
        return written;
    }

    // An error value ("#VALUE!", "#N/A") where the line takes a value is no value: taken for an
    // empty number it would make an option's strike 0, a future; taken for a text it would book
    // the error's text. The column the line leaves out may hold one.
    bool errorValueFound(QString *error) const
    {
        for (int h = 0; h < 13; ++h) {
            if (h != Greek && m_cells[h].kind == WorkbookCell::Kind::Error) {
                *error = QStringLiteral("Row %1: the cell of column \"%2\" holds the error value \"%3\"")
                             .arg(m_row + 1)
                             .arg(QLatin1String(kHeaders[h]), m_cells[h].text);
                return true;
            }
        }
        return false;
    }

    // The order number as format "#0" shows it: the cell's value rounded to the nearest whole
    // number, a half away from zero. An order number kept as text, or a number cell's digits past
    // a double's, is read digit for digit: 16 digits and more do not all survive a double.
    static std::optional<int64_t> orderNumber(const WorkbookCell &c, double value)
    {
        if (c.kind == WorkbookCell::Kind::Text || !c.text.isEmpty())
            return wholeNumberOfText(c.text.trimmed().toStdString(), Halves::AwayFromZero);
        return toInt64(std::round(value));
    }

    bool rowLine(QString *error)
    {
        if (errorValueFound(error))
            return false;
        const int r = m_row;
        auto cell = [&](Column c) -> const WorkbookCell & { return m_cells[c]; };
        auto number = [&](Column c, double *v) {
            const auto n = cellNumber(cell(c));
            if (!n || !std::isfinite(*n)) {
                *error = QStringLiteral("Row %1: \"%2\" is not a number in column \"%3\"")
                             .arg(r + 1)
                             .arg(cellText(cell(c)), QLatin1String(kHeaders[c]));
                return false;
            }
            *v = *n;
            return true;
        };
        double strike = 0, order = 0;
        if (!number(Strike, &strike) || !number(OrderNo, &order))
            return false;
        const WorkbookCell &orderCell = cell(OrderNo);
        const auto orderNo = orderNumber(orderCell, order);
        if (!orderNo) {
            *error = QStringLiteral("Row %1: the order number %2 is out of range").arg(r + 1).arg(cellText(orderCell));
            return false;
        }
        const QString symbol = cellText(cell(Symbol));
        const WorkbookCell &e = cell(Expiry);
        const QString expiry = e.kind == WorkbookCell::Kind::Date
                                   ? QLocale::c().toString(e.date.date(), QStringLiteral("ddMMMyyyy")).toUpper()
                                   : cellText(e);
        const QString strikeText = cellText(cell(Strike));
        const QString optType = cellText(cell(OptionType));
        const bool index = symbol == QLatin1String("NIFTY") || symbol == QLatin1String("BANKNIFTY");
        const QString instrument = QLatin1String(strike > 0 ? "OPT" : "FUT") + QLatin1String(index ? "IDX" : "STK");
        QString time;
        const WorkbookCell &t = cell(Time);
        if (t.kind == WorkbookCell::Kind::Date)
            time = QLocale::c().toString(t.date.time(), QStringLiteral("HH:mm:ss"));
        else
            time = cellText(t).remove(QStringLiteral(" Hrs"));
        const QString dt = m_dayText + u' ' + time;
        const QString client = cellText(cell(Client));
        // The line is written without quotes: a comma would shift the fields after it, a quote
        // would open a quoted field and a line break would make more lines.
        const std::pair<Column, QString> written[] = {{TradeNo, cellText(cell(TradeNo))}, {Symbol, symbol},
                                                      {Expiry, expiry},   {Strike, strikeText},
                                                      {OptionType, optType}, {Qty, cellText(cell(Qty))},
                                                      {Price, cellText(cell(Price))}, {Client, client},
                                                      {Time, time}};
        for (const auto &[c, text] : written) {
            if (std::any_of(text.begin(), text.end(),
                            [](QChar ch) { return ch == u',' || ch == u'"' || ch.unicode() < 0x20 || ch.unicode() == 0x7f; })) {
                *error = QStringLiteral("Row %1: the cell of column \"%2\" holds a comma, a quote or a line break, "
                                        "which a trade file line cannot carry")
                             .arg(r + 1)
                             .arg(QLatin1String(kHeaders[c]));
                return false;
            }
        }
        // A number cut to its field's width would be another number (a quantity of 9e15 written
        // as 900000000): the book is not converted.
        const std::pair<Column, int> widths[] = {{TradeNo, 8}, {Strike, 10}, {Qty, 9}, {Price, 12}};
        for (const auto &[c, width] : widths) {
            const QString text = cellText(cell(c));
            if (text.size() > width) {
                *error = QStringLiteral("Row %1: the cell of column \"%2\" holds %3, longer than the %4 characters "
                                        "its field of the trade file takes")
                             .arg(r + 1)
                             .arg(QLatin1String(kHeaders[c]), text)
                             .arg(width);
                return false;
            }
        }
        const QStringList fields = {
            PadFixed(cellText(cell(TradeNo)), 8),
            QStringLiteral("11"),
            instrument,
            PadFixed(symbol, 10),
            expiry,
            PadFixed(strikeText, 10),
            optType,
            PadFixed(symbol + expiry + strikeText + optType, 25),
            QStringLiteral("1 "),
            QStringLiteral("RL "),
            QStringLiteral("1 "),
            QStringLiteral("29681"),
            QStringLiteral("1  "),
            cellText(cell(BuySell)).trimmed().startsWith(u'B', Qt::CaseInsensitive) ? QStringLiteral("1")
                                                                                   : QStringLiteral("2"),
            PadFixed(cellText(cell(Qty)), 9),
            PadFixed(cellText(cell(Price)), 12),
            cellText(cell(ProClient)).trimmed().startsWith(u'P', Qt::CaseInsensitive) ? QStringLiteral("2")
                                                                                     : QStringLiteral("1"),
            PadFixed(client, 10),
            PadFixed(client, 10),
            QStringLiteral("OPEN "),
            QStringLiteral("UNCOVER"),
            dt,
            dt,
            QString::number(*orderNo),
            QStringLiteral("Nil  "),
            dt,
        };
        m_line = fields.join(u',') + QStringLiteral("\r\n");
        return true;
    }

    const QString m_dayText;
    int m_col[13];
    bool m_headersChecked = false;
    int m_row = -1;
    WorkbookCell m_cells[13];
    bool m_used[13] = {};
    QString m_line;
};

} // namespace

QString PadFixed(const QString &value, int width, QChar fill)
{
    return value.left(width).leftJustified(width, fill);
}

bool ExcelToNSETradeFile(AppContext &ctx, const QString &path, QString *outFile, QString *error)
{
    const QDate day = ctx.clock.today();
    const QString out = ctx.paths.root() + QStringLiteral("/trade") + QLocale::c().toString(day, QStringLiteral("yyyyMMdd"))
                        + QStringLiteral(".txt");
    // The reading child, the conversion and the writing run beside the window, which keeps its
    // turns and says what is being done: a big book takes seconds.
    std::atomic<bool> writing{false};
    auto convert = [path, day, out, &writing]() -> std::pair<bool, QString> {
        // Written beside and renamed over: a failed conversion leaves no half file behind.
        ReplacingFile file(out);
        if (!file.open(QIODevice::WriteOnly))
            return {false, file.errorString()};
        // An outside workbook is read by a child process held to limits: the libraries trust the
        // file. Its cells become lines as they come, so the program never holds the book.
        TradeBookLines lines(day);
        QString why;
        const bool read = ReadWorkbookCellsApart(
            path,
            [&](int row, int col, WorkbookCell &&cell, QString *error) {
                writing = true;
                return lines.add(row, col, std::move(cell), &file, error);
            },
            &why);
        if (!read || !lines.finish(&file, &why)) {
            file.cancelWriting();
            return {false, why};
        }
        if (!file.commit())
            return {false, file.errorString()};
        return {true, QString()};
    };
    // Waited for until the work is done, never joined: the end of a thread that freed a big book
    // sorts the allocator's free lists, tens of milliseconds the window would stand still for
    // (a std::async future joins its thread).
    std::pair<bool, QString> result;
    std::exception_ptr failure;
    const std::unique_ptr<QThread> work(QThread::create([&] {
        try {
            result = convert();
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    work->start();
    const QString name = QFileInfo(path).fileName();
    const QString panelBefore = ctx.ui.status(2);
    QElapsedTimer clock;
    clock.start();
    do {
        ctx.ui.setStatus(2, writing ? QStringLiteral("Writing ") + QFileInfo(out).fileName()
                                    : QStringLiteral("Reading %1 : %2 s").arg(name).arg(clock.elapsed() / 1000));
        ctx.ui.processEvents();
    } while (!work->wait(QDeadlineTimer(20)));
    ctx.ui.setStatus(2, panelBefore);
    if (failure)
        std::rethrow_exception(failure);
    const auto &[ok, why] = result;
    if (!ok) {
        *error = why;
        return false;
    }
    *outFile = out;
    return true;
}

} // namespace kav
