/*
 * Date rules for contract expiries and series. Free functions find weekdays of a month, as the
 * last one, the one in a numbered week, or the one just before another, and convert between expiry
 * texts such as "05MAR2026" and dates. `Calendar` keeps a holiday set, built-in or loaded from a
 * file, and the series dates worked out from the login series expiry. It also reads exchange
 * contract codes into symbol, month, year, strike and expiry, with the expiry moved back off
 * holidays.
 */
#include "store/calendar.h"

#include "core/clock.h"
#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/textfile.h"

#include <QFileInfo>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cstdlib>

namespace kav {

namespace {

const char *const kMonthNames[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                     "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
const char *const kLongMonthNames[12] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                                         "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};

// 1..12 for "JAN".."DEC" (any case); 0 otherwise.
int monthFromName(const QString &name)
{
    const QString up = name.toUpper();
    for (int i = 0; i < 12; ++i)
        if (up == QLatin1String(kMonthNames[i]))
            return i + 1;
    return 0;
}

bool allDigits(const QString &s)
{
    // An empty text is not all digits. Only ASCII 0–9 count.
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QDate firstOfNextMonth(const QDate &d)
{
    return QDate(d.year(), d.month(), 1).addMonths(1);
}

// Steps back at least one day, and on until the weekday is `weekday`.
QDate backToWeekday(QDate d, int weekday)
{
    // The loop runs at least once, so a `d` that is already `weekday` gives the one a week
    // earlier.
    do
        d = d.addDays(-1);
    while (weekdayNumber(d) != weekday);
    return d;
}

// The last `weekday` of d's month.
QDate lastWeekdayOfMonth(const QDate &d, int weekday)
{
    if (!d.isValid())
        return {};
    // Starts at the first of the next month and steps back, so a month ending on `weekday` returns
    // that last day itself.
    return backToWeekday(firstOfNextMonth(d), weekday);
}

// The day after the last `weekday` of the month before d's month.
QDate dayAfterLastWeekdayOfPrevMonth(const QDate &d, int weekday)
{
    if (!d.isValid())
        return {};
    // Taking away d's day number lands on the last day of the month before, e.g. 15 March gives 28
    // or 29 February.
    QDate last = d.addDays(-d.day()); // last day of the month before
    if (weekdayNumber(last) == weekday)
        return last.addDays(1);
    // The weekday after `weekday` in `weekdayNumber`'s numbering, Sunday 1 to Saturday 7.
    // Saturday's successor wraps to 1.
    const int dayAfter = weekday % 7 + 1;
    while (weekdayNumber(last) != dayAfter)
        last = last.addDays(-1);
    // If that month's last day is not `weekday`, the latest earlier day just after a `weekday` is
    // the day after the last `weekday`. For Thursday that is the last Friday.
    return last;
}

QDate weekdayOfMonthDate(int weekday, int month, int year, int week)
{
    if (weekday < kSunday || weekday > kSaturday || week < 0)
        return {};
    const QDate first(year, month, 1);
    if (!first.isValid())
        return {};
    // Week 0 means the month's last `weekday`.
    if (week == 0)
        return backToWeekday(first.addMonths(1), weekday);
    QDate d = first;
    int count = 1;
    // Weeks run Sunday to Saturday and are counted by passing each Saturday. The walk stops on the
    // day after the Saturday that ends week `week`, or at the first day of the next month, and
    // then steps back to `weekday`. When the month starts after `weekday`'s place in week 1, that
    // step can land in the month before.
    for (;;) {
        if (weekdayNumber(d) == kSaturday)
            ++count;
        d = d.addDays(1);
        if (d.month() != month || count == week + 1)
            break;
    }
    return backToWeekday(d, weekday);
}

// The three parts of "dd-MMM-yyyy" / "dd MMM yyyy" as a date; the month also as a number or a full
// name, the year also with two digits.
QDate readThreePartDate(const QStringList &parts)
{
    const QString dayText = parts[0].trimmed();
    const QString monthText = parts[1].trimmed();
    const QString yearText = parts[2].trimmed();
    if (!allDigits(dayText) || !allDigits(yearText))
        return {};
    int month = monthFromName(monthText);
    if (month == 0) {
        const QString up = monthText.toUpper();
        for (int i = 0; i < 12 && month == 0; ++i)
            if (up == QLatin1String(kLongMonthNames[i]))
                month = i + 1;
    }
    // A month may also be one or two digits. An unknown month stays 0, and `QDate` then gives an
    // invalid date.
    if (month == 0 && allDigits(monthText) && monthText.size() <= 2)
        month = monthText.toInt();
    int year = yearText.toInt();
    // Two-digit years are taken as 20xx. A three-digit year, or one longer than four digits, is
    // refused.
    if (yearText.size() <= 2)
        year += 2000;
    else if (yearText.size() != 4)
        return {};
    return QDate(year, month, dayText.toInt());
}

// The year ending in `digit` whose month `month` lies nearest to today (a code names contracts a
// few years either side of today, across a decade's turn too); of two as near, this decade's.
int nearestYearOfDigit(int digit, int month, const QDate &today)
{
    // Tries this decade's year with that last digit and the ones ten years either side, by
    // distance in months. With today November 2029, digit 0 and month 1, 2030 is 2 months off and
    // 2020 is 118, so 2030 wins. A tie keeps this decade's year because the test is strict.
    const int thisDecade = today.year() / 10 * 10 + digit;
    const int now = today.year() * 12 + today.month();
    int best = thisDecade;
    for (const int year : {thisDecade - 10, thisDecade + 10})
        if (std::abs(year * 12 + month - now) < std::abs(best * 12 + month - now))
            best = year;
    return best;
}

} // namespace

int weekdayNumber(const QDate &d)
{
    // Qt counts Monday 1 to Sunday 7. This shifts the count to Sunday 1 to Saturday 7, and an
    // invalid date gives 0.
    return d.isValid() ? d.dayOfWeek() % 7 + 1 : 0;
}

QString expiryText(const QDate &d)
{
    // The C locale keeps the month letters English whatever the desktop's language is.
    return d.isValid() ? QLocale::c().toString(d, QStringLiteral("ddMMMyyyy")).toUpper() : QString();
}

QString LastThursdayOfPrevMonth(const QString &dateText)
{
    // Reads "dd/MM/yyyy" with digit-only parts. Stepping back from the first of the month gives
    // the last Thursday of the month before.
    const QStringList parts = dateText.trimmed().split(u'/');
    if (parts.size() != 3 || !allDigits(parts[0]) || !allDigits(parts[1]) || !allDigits(parts[2]))
        return {};
    const QDate d(parts[2].toInt(), parts[1].toInt(), parts[0].toInt());
    if (!d.isValid())
        return {};
    return shortDate(backToWeekday(QDate(d.year(), d.month(), 1), kThursday));
}

QDate NewSheetDefaultExpiry(const QDate &shown)
{
    if (!shown.isValid())
        return {};
    // The Tuesday strictly before the last Thursday of the shown month.
    return backToWeekday(lastWeekdayOfMonth(shown, kThursday), kTuesday);
}

QString WeekdayOfMonth(int weekday, int month, int year, int week)
{
    return expiryText(weekdayOfMonthDate(weekday, month, year, week));
}

QString ExpiryToDate(const QString &text)
{
    QString t = text;
    const QStringList byDash = text.split(u'-');
    const QStringList byBlank = text.split(u' ');
    // A text of three parts split by dashes or by blanks is first rewritten into the "ddMMMyyyy"
    // form. A three-part text that does not read as a date gives an empty answer.
    if (byDash.size() == 3 || byBlank.size() == 3) {
        t = expiryText(readThreePartDate(byDash.size() == 3 ? byDash : byBlank));
        if (t.isEmpty())
            return {};
    }
    if (t.size() < 7)
        return {};
    const QString day = t.left(2);
    // Nine characters carry a four-digit year. Any other length of at least seven takes its last
    // two characters as the years after 2000, e.g. "05MAR26" gives 2026.
    const QString year = t.size() == 9 ? t.right(4) : QStringLiteral("20") + t.right(2);
    const int month = monthFromName(t.mid(2, 3));
    if (!allDigits(day) || !allDigits(year) || month == 0)
        return {};
    // A text such as 31FEB2026 is no expiry.
    const QDate d(year.toInt(), month, day.toInt());
    return d.isValid() ? shortDate(d) : QString();
}

Calendar::Calendar(const Clock &clock) : m_clock(clock)
{
    const QList<QDate> days = defaultHolidays();
    // The built-in holidays are in force until `LoadHolidays` runs.
    m_holidays = QSet<QDate>(days.begin(), days.end());
}

void Calendar::LoadSeriesDates()
{
    // `LastThursdayOfMonth` goes first because it also sets the expiry month's first and last
    // days, which `IsOutsideExpiryMonth` reads.
    m_expiryThu = LastThursdayOfMonth();
    m_seriesStartThu = SeriesStartAfterLastThursday();
    m_expiryTue = LastTuesdayOfMonth();
    m_seriesStartTue = SeriesStartAfterLastTuesday();
}

QDate Calendar::LastThursdayOfMonth()
{
    const QDate thu = lastWeekdayOfMonth(m_loginSeriesExpiry, kThursday);
    if (thu.isValid()) {
        m_expiryMonthFirst = QDate(thu.year(), thu.month(), 1);
        // The expiry month's first and last days follow from the last Thursday found. An invalid
        // login expiry clears both.
        m_expiryMonthLast = m_expiryMonthFirst.addMonths(1).addDays(-1);
    } else {
        m_expiryMonthFirst = m_expiryMonthLast = QDate();
    }
    return thu;
}

QDate Calendar::LastTuesdayOfMonth() const
{
    return lastWeekdayOfMonth(m_loginSeriesExpiry, kTuesday);
}

QDate Calendar::SeriesStartAfterLastTuesday() const
{
    return dayAfterLastWeekdayOfPrevMonth(m_loginSeriesExpiry, kTuesday);
}

QDate Calendar::SeriesStartAfterLastThursday() const
{
    return dayAfterLastWeekdayOfPrevMonth(m_loginSeriesExpiry, kThursday);
}

QString Calendar::seriesFromText() const
{
    // Empty when the Tuesday series start could not be worked out.
    return m_seriesStartTue.isValid() ? QString::number(sortDate(m_seriesStartTue)) : QString();
}

bool Calendar::IsOutsideExpiryMonth(const QDate &d) const
{
    const int day = sortDate(d);
    return day < sortDate(m_expiryMonthFirst) || day > sortDate(m_expiryMonthLast);
}

QList<QDate> Calendar::defaultHolidays()
{
    static const int days[] = {20111107, 20111110, 20111206, 20120126, 20120220, 20120308, 20120323,
                               20120402, 20120405, 20120406, 20120501, 20120815, 20120820, 20120919,
                               20121002, 20121024, 20121026, 20121113, 20121114, 20121128, 20121225};
    QList<QDate> list;
    for (int d : days)
        list.append(fromSortDate(d));
    return list;
}

void Calendar::LoadHolidays(const AppContext &ctx)
{
    const QList<QDate> defaults = defaultHolidays();
    // The built-in days are put back first, so a missing or unreadable file leaves them in force.
    m_holidays = QSet<QDate>(defaults.begin(), defaults.end());

    const QString path = ctx.paths.file(holidayFileName());
    if (!QFileInfo::exists(path))
        return;
    QString text;
    QString error;
    if (!readTextFile(path, &text, &error)) {
        ctx.log.LogError(holidayFileName() + QStringLiteral(": ") + error, QStringLiteral("LOADHOLIDAYS"));
        return;
    }
    // A file that reads replaces the built-in days entirely, even when none of its lines is a
    // date. Each bad line is logged with its 1-based number and skipped. Duplicate days collapse
    // in the set.
    QSet<QDate> read;
    const QStringList lines = splitLines(text);
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const QDate d = line.size() == 8 && allDigits(line) ? fromSortDate(line.toInt()) : QDate();
        if (!d.isValid()) {
            ctx.log.LogError(QStringLiteral("%1 line %2 is not a date yyyyMMdd: %3")
                                 .arg(holidayFileName())
                                 .arg(i + 1)
                                 .arg(line),
                             QStringLiteral("LOADHOLIDAYS"));
            continue;
        }
        read.insert(d);
    }
    m_holidays = read;
}

QList<QDate> Calendar::HolidayList() const
{
    // The set has no order, so the list is sorted, earliest first.
    QList<QDate> list(m_holidays.begin(), m_holidays.end());
    std::sort(list.begin(), list.end());
    return list;
}

QString Calendar::SkipHolidaysBack(const QDate &d) const
{
    QDate day = d;
    // Only holidays are skipped, not weekends. A date that is not a holiday comes back unchanged.
    while (day.isValid() && m_holidays.contains(day))
        day = day.addDays(-1);
    return expiryText(day);
}

BSEContract Calendar::ParseBSEContractCode(const QString &contractType, const QString &code) const
{
    int symbolLength = 0;
    int strikeLength = 0;
    bool option = false;
    // Each contract type fixes the symbol's length and, for options, the strike's length. Any
    // other type gives an empty contract.
    if (contractType == u"IF") {
        symbolLength = 3;
    } else if (contractType == u"SF") {
        symbolLength = 4;
    } else if (contractType == u"IO") {
        symbolLength = 3;
        strikeLength = 5;
        option = true;
    } else if (contractType == u"SO") {
        symbolLength = 4;
        strikeLength = 4;
        option = true;
    } else {
        return {};
    }

    const QDate today = m_clock.today();
    BSEContract c;
    QString yearText;
    bool yearFromToday = false;
    int yearDigit = -1;
    if (!option) {
        // Futures read symbol, a three-letter month, then a year from the last four characters
        // after the month. A year that is not all digits comes from today instead.
        if (code.size() < symbolLength + 3)
            return {};
        c.month = monthFromName(code.mid(symbolLength, 3));
        yearText = code.mid(symbolLength + 3).right(4);
        yearFromToday = !allDigits(yearText);
        if (!yearFromToday)
            c.year = yearText.toInt();
    } else {
        if (code.size() < symbolLength + 3)
            return {};
        // For options, the character after the symbol is the series. A to E give weeks 1 to 5, and
        // a digit is the year's last digit.
        const QChar series = code.at(symbolLength).toUpper();
        if (series >= u'A' && series <= u'E') {
            c.week = series.unicode() - u'A' + 1;
            yearFromToday = true;
        } else if (series.isDigit()) {
            yearDigit = series.digitValue(); // its decade follows from the month
        } else {
            yearFromToday = true;
        }
        const QChar m = code.at(symbolLength + 1).toUpper();
        // The month is one character: 1 to 9, or O, N and D for October to December. Anything else
        // leaves it 0, and the code is refused.
        if (m >= u'1' && m <= u'9')
            c.month = m.digitValue();
        else if (m == u'O')
            c.month = 10;
        else if (m == u'N')
            c.month = 11;
        else if (m == u'D')
            c.month = 12;
        c.optionType = code.mid(symbolLength + 2, 1);
        c.strike = code.mid(symbolLength + 3, strikeLength);
    }
    if (c.month == 0)
        return {};
    if (yearDigit >= 0)
        c.year = nearestYearOfDigit(yearDigit, c.month, today);
    // A year from today goes back a year when the month is earlier than today's, so a code read in
    // November naming month 3 gets next March's date a year back, i.e. this year's March.
    if (yearFromToday) {
        c.year = today.year();
        if (c.month < today.month())
            --c.year;
    }

    // A weekly series expires on that week's Thursday. Without one, the expiry is two weeks before
    // the month's last Thursday.
    QDate expiry = weekdayOfMonthDate(kThursday, c.month, c.year, c.week);
    if (c.week == 0)
        expiry = expiry.addDays(-14);
    if (!expiry.isValid())
        return {};
    // The expiry is then moved back over any holidays in the set, and the symbol is the code's
    // first characters.
    c.expiry = SkipHolidaysBack(expiry);
    c.symbol = code.left(symbolLength);
    return c;
}

} // namespace kav
