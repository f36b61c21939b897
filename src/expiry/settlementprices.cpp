/*
 * Answers settlement-price lookups from the exchange's bhavcopies by building, once per file and
 * instance, a hash from contract key to the price text of that contract's first line. lookup()
 * turns the expiry text into a date and sends currency and interest-rate symbols to lookupCDS(),
 * which reads the dBase index from dbfIndex(); other symbols go to the comma-separated index from
 * csvIndex(). Both return an Answer that the public methods turn into a number: answer() shows a
 * box for a missing contract or a table error, while find() stays quiet except for a table error.
 * The m_csv and m_dbf caches keep every index for the instance's life, so a file changed on disk
 * is not reread.
 */
#include "expiry/settlementprices.h"

#include "core/fieldlines.h"
#include "core/numbertext.h"
#include "core/shownitems.h"
#include "core/userinterface.h"
#include "expiry/dbftable.h"
#include "store/classifiers.h"

#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

namespace kav {

namespace {

const QString kNotFoundTitle = QStringLiteral("[NOT FOUND!]");

// Fields are joined with the unit separator so that one field's text cannot run into the next. A
// strike of 0 or less gives the same "F" key whatever cp is, so a future's CP "XX" never matters.
QString contractKey(const QString &symbol, const QDate &expiry, double strike, QChar cp)
{
    // Futures (strike 0) are found whatever their option-type field says.
    if (strike <= 0)
        return symbol + u'\x1f' + QString::number(expiry.toJulianDay()) + QStringLiteral("\x1f" "F");
    // Strike goes in as a number with 17 significant digits, so "22000" and "22000.00" give one
    // key.
    return symbol + u'\x1f' + QString::number(expiry.toJulianDay()) + u'\x1f' + QString::number(strike, 'g', 17)
           + u'\x1f' + cp;
}

// A strike field as the match reads it: empty, not a number or below 0 counts as 0.
double strikeOf(const QString &text)
{
    // Anything at or below 0 becomes 0, which contractKey() reads as a future.
    const std::optional<double> v = numberOf(text);
    return v && *v > 0 ? *v : 0;
}

} // namespace

QDate bhavDate(const QString &raw)
{
    const QString text = raw.trimmed();
    if (text.isEmpty())
        return {};
    // Day of 1–2 digits, three letters, then a 2- or 4-digit year; each separator may be a dash or
    // a space, mixed, e.g. "5 dec-26".
    static const QRegularExpression named(QStringLiteral("^(\\d{1,2})[- ]([A-Za-z]{3})[- ](\\d{2}|\\d{4})$"));
    const QLocale c = QLocale::c();
    if (const QRegularExpressionMatch m = named.match(text); m.hasMatch()) {
        // Month recased to the C locale's short form: "DEC" becomes "Dec".
        const QString month = m.captured(2).left(1).toUpper() + m.captured(2).mid(1).toLower();
        QString year = m.captured(3);
        // Two-digit years are read as 20yy: "26" becomes "2026".
        if (year.size() == 2)
            year.prepend(QStringLiteral("20"));
        // Day padded to fit dd: "5-Dec-26" is parsed as "05-Dec-2026".
        return c.toDate(m.captured(1).rightJustified(2, u'0') + u'-' + month + u'-' + year,
                        QStringLiteral("dd-MMM-yyyy"));
    }
    // Formats are tried in order and the first valid one wins: "2026-12-26" fails both slash forms
    // and matches "yyyy-MM-dd".
    for (const char *format : {"dd/MM/yyyy", "d/M/yyyy", "yyyy-MM-dd", "dd-MM-yyyy"}) {
        const QDate d = c.toDate(text, QLatin1String(format));
        if (d.isValid())
            return d;
    }
    return {};
}

SettlementPrices::SettlementPrices(UserInterface &ui) : m_ui(ui) {}
SettlementPrices::~SettlementPrices() = default;

// A path seen before returns its cached index, even an unreadable one; m_filesRead counts every
// first attempt, failed opens included.
const SettlementPrices::Index &SettlementPrices::csvIndex(const QString &path)
{
    auto it = m_csv.find(path);
    if (it != m_csv.end())
        return *it;
    // The entry exists before the open, so a file that fails to open stays cached as unreadable
    // and is not tried again.
    Index &ix = m_csv[path];
    FieldLines file(path, ',');
    ++m_filesRead;
    // An unopenable file leaves no error text, so answer() later returns 0 without a box.
    if (!file.open(nullptr))
        return ix;
    ix.readable = true;
    // The file starts in the classic layout; the first 34-field line switches it for good.
    int symbolAt = 1, expiryAt = 2, strikeAt = 3, typeAt = 4, priceAt = 9;
    QHash<QString, QDate> dates;
    QStringList passedOver;
    while (file.next()) {
        // A line cut short may hold a part of a price: nothing is taken from it.
        if (file.cut() != FieldLines::Cut::None) {
            passedOver << file.cutText();
            continue;
        }
        // The switch is never undone: later lines with other field counts are still read at the
        // 34-field positions.
        if (file.fieldCount() == 34) {
            symbolAt = 7, expiryAt = 9, strikeAt = 11, typeAt = 12, priceAt = 17;
        }
        if (file.fieldCount() <= std::max({symbolAt, expiryAt}))
            continue;
        const QString symbol = file.trimmed(symbolAt);
        if (symbol.isEmpty())
            continue;
        // A file holds few expiry texts: each is read as a date once.
        const QString expiryText = file.field(expiryAt);
        // Each distinct text is parsed once, an invalid result included.
        auto known = dates.constFind(expiryText);
        if (known == dates.constEnd())
            known = dates.insert(expiryText, bhavDate(expiryText));
        const QDate expiry = *known;
        if (!expiry.isValid())
            continue;
        const double strike = strikeOf(file.trimmed(strikeAt));
        const QString type = file.trimmed(typeAt);
        // Only the first letter counts: "CE" gives 'C', an empty type a null QChar, matching
        // lookup()'s CP[0].
        const QChar cp = type.isEmpty() ? QChar() : type[0];
        const QString price = file.trimmed(priceAt);
        {
            const QString key = contractKey(symbol, expiry, strike, cp);
            // Duplicates after a contract's first line are ignored. The price stays text until
            // lookup, where a non-number becomes BadPrice.
            if (!ix.prices.contains(key))
                ix.prices.insert(key, price);
        }
    }
    // Every cut line of the file is told in one message after the read.
    if (!passedOver.isEmpty())
        m_ui.message(QStringLiteral("Lines of %1 passed over, no settlement price taken from them:\r").arg(path)
                     + shownItems(passedOver).join(u'\r'));
    return ix;
}

const SettlementPrices::Index &SettlementPrices::dbfIndex(const QString &path)
{
    auto it = m_dbf.find(path);
    if (it != m_dbf.end())
        return *it;
    Index &ix = m_dbf[path];
    ++m_filesRead;
    DbfTable table;
    // A failed read leaves DbfTable's reason in ix.error, which answer() and find() show.
    if (!table.read(path, &ix.error))
        return ix;
    const int key = table.field(QStringLiteral("CONTRACT_D"));
    const int settlement = table.field(QStringLiteral("SETTLEMENT"));
    if (key < 0 || settlement < 0) {
        ix.error = QStringLiteral("The table has no CONTRACT_D or SETTLEMENT column: ") + path;
        return ix;
    }
    ix.readable = true;
    // Keys are the CONTRACT_D text as stored, so lookupCDS() must build exactly that text.
    for (int r = 0; r < table.rowCount(); ++r)
        if (!ix.prices.contains(table.row(r)[key]))
            ix.prices.insert(table.row(r)[key], table.row(r)[settlement]);
    return ix;
}

SettlementPrices::Answer SettlementPrices::lookup(const QString &BhavCopy, const QString &Instrument,
                                                  const QString &Symbol, const QString &expiry,
                                                  const QString &strike, const QString &CP)
{
    Answer a;
    const QDate day = bhavDate(expiry);
    if (!day.isValid()) {
        a.found = Found::NoDate;
        return a;
    }
    // Currency and interest-rate symbols never touch the comma-separated file.
    if (IsCurrencySymbol(Symbol) || IsInterestRateSymbol(Symbol))
        return lookupCDS(BhavCopy, Instrument, Symbol, day, strike, CP);

    const double wanted = strikeOf(strike);
    // Shown only in the not-found text: "0" for a future or an unusable strike.
    const QString strikeUsed = wanted > 0 ? strike : QStringLiteral("0");
    const Index &ix = csvIndex(BhavCopy);
    if (!ix.readable) {
        a.found = Found::FileError;
        return a;
    }
    const auto it = ix.prices.constFind(contractKey(Symbol, day, wanted, CP.isEmpty() ? QChar() : CP[0]));
    if (it == ix.prices.constEnd()) {
        a.found = Found::NotFound;
        // Example: "FUTIDX NIFTY 26-Dec-2026 0 XX".
        a.notFoundText = QStringList{Instrument, Symbol, expiry, strikeUsed, CP}.join(u' ');
        return a;
    }
    const std::optional<double> price = numberOf(*it);
    a.found = price ? Found::Price : Found::BadPrice;
    a.price = price.value_or(0);
    return a;
}

SettlementPrices::Answer SettlementPrices::lookupCDS(const QString &BhavCopy, const QString &Instrument,
                                                     const QString &Symbol, const QDate &expiry,
                                                     const QString &strike, const QString &CP)
{
    Answer a;
    // The table's own date form, unpadded day and upper-case month: 5 Dec 2026 gives "5-DEC-2026".
    const QString day = QLocale::c().toString(expiry, QStringLiteral("d-MMM-yyyy")).toUpper();
    QString key;
    QString table = BhavCopy;
    if (Instrument.startsWith(QLatin1String("FUT"))) {
        // E.g. "FUTIDX" gives "FUTCUR" followed by symbol and date.
        key = Instrument.left(3).toUpper() + QStringLiteral("CUR") + Symbol + day;
    } else {
        // CP's first letter, 'E', then the strike text as passed, which must match the table's
        // text character for character.
        key = QStringLiteral("OPTCUR") + Symbol + day + CP.left(1) + u'E' + strike;
        // The options table sits beside the futures table; only the file name changes.
        const QFileInfo fi(BhavCopy);
        QString name = fi.fileName();
        // Every "_FO" in the file name becomes "_OP"; the folder is kept.
        name.replace(QLatin1String("_FO"), QLatin1String("_OP"));
        table = fi.path() + u'/' + name;
    }
    const Index &ix = dbfIndex(table);
    if (!ix.readable) {
        a.found = Found::FileError;
        a.error = ix.error;
        return a;
    }
    const auto it = ix.prices.constFind(key);
    if (it == ix.prices.constEnd()) {
        a.found = Found::NotFound;
        a.notFoundText = QStringList{Instrument, Symbol, strike, CP}.join(u' ');
        return a;
    }
    const std::optional<double> price = numberOf(*it);
    a.found = price ? Found::Price : Found::BadPrice;
    a.price = price.value_or(0);
    return a;
}

double SettlementPrices::answer(const Answer &a)
{
    switch (a.found) {
    case Found::Price:
        return a.price;
    case Found::NotFound:
        // Shown on every lookup that misses, with no check for repeats.
        m_ui.messageBox(a.notFoundText, MsgButtons::Ok, MsgIcon::None, kNotFoundTitle);
        return 0;
    case Found::FileError:
        // An unreadable comma-separated file carries no error text, so it answers 0 silently.
        if (!a.error.isEmpty())
            m_ui.messageBox(a.error);
        return 0;
    // An unreadable expiry or a price that is not a number answers 0 with no message.
    case Found::NoDate:
    case Found::BadPrice:
        return 0;
    }
    return 0;
}

double SettlementPrices::GetSettlementPrice(const QString &BhavCopy, const QString &Instrument, const QString &Symbol,
                                            const QString &expiry, const QString &strike, const QString &CP)
{
    return answer(lookup(BhavCopy, Instrument, Symbol, expiry, strike, CP));
}

double SettlementPrices::GetSettlementPriceCDS(const QString &BhavCopy, const QString &Instrument,
                                               const QString &Symbol, const QString &expiry,
                                               const QString &strike, const QString &CP)
{
    // lookupCDS() takes a date, so the check is made here; an invalid expiry answers 0 quietly.
    const QDate day = bhavDate(expiry);
    if (!day.isValid())
        return 0;
    return answer(lookupCDS(BhavCopy, Instrument, Symbol, day, strike, CP));
}

std::optional<double> SettlementPrices::find(const QString &BhavCopy, const QString &Instrument,
                                             const QString &Symbol, const QString &expiry, const QString &strike,
                                             const QString &CP)
{
    const Answer a = lookup(BhavCopy, Instrument, Symbol, expiry, strike, CP);
    if (a.found == Found::Price)
        return a.price;
    // m_errorTold is keyed by error text, so each table error is boxed once per instance; misses,
    // bad dates, bad prices and an unreadable comma-separated file stay silent.
    if (a.found == Found::FileError && !a.error.isEmpty() && !m_errorTold.value(a.error)) {
        m_errorTold.insert(a.error, true);
        m_ui.messageBox(a.error);
    }
    return std::nullopt;
}

} // namespace kav
