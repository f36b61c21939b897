/*
 * Month names and numbers for the log-in's first-series lists, and the date arithmetic behind
 * them: the month whose series a start date falls in, how the start date moves when the month or
 * year list changes, and the series range and expiry given to the working tables.
 */
#include "shell/firstseries.h"

#include "core/datetimeformat.h"
#include "store/calendar.h"

#include <algorithm>

namespace kav {

namespace {

const char *const kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// A day past the month's end falls back to its last day: day 31 in a 30-day month gives 30.
QDate withDayClamped(int year, int month, int day)
{
    return QDate(year, month, std::min(day, QDate(year, month, 1).daysInMonth()));
}

} // namespace

QString MonthToNumber(const QString &MonthName)
{
    const QString up = MonthName.toUpper();
    for (int i = 0; i < 12; ++i)
        if (up == QLatin1String(kMonths[i]))
            return QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0'));
    return {};
}

QString MonthNumberToStr(int MonthNo)
{
    return MonthNo >= 1 && MonthNo <= 12 ? QString::fromLatin1(kMonths[MonthNo - 1]) : QString();
}

QList<int> LoginYears(const QDate &today)
{
    QList<int> years;
    for (int y = kFirstLoginYear; y <= std::max(today.year() + 1, kFirstLoginYear); ++y)
        years << y;
    return years;
}

SeriesMonth FirstSeriesFor(const QDate &start, int lastListYear)
{
    // The last Tuesday of the start date's month.
    QDate last = QDate(start.year(), start.month(), 1).addMonths(1);
    do
        last = last.addDays(-1);
    while (weekdayNumber(last) != kTuesday);

    // A start on the last Tuesday itself keeps its month; only a later day moves on, with December
    // wrapping to January.
    if (last < start) {
        if (last.month() == 12)
            return {1, std::min(last.year() + 1, lastListYear)};
        return {last.month() + 1, last.year()};
    }
    return {start.month(), std::min(start.year(), lastListYear)};
}

QDate StartDateInMonth(const QDate &start, int month)
{
    QDate d = start;
    // Only a later month is walked to, landing on its first day; the same or an earlier month
    // keeps the start's day. February always takes day 1.
    while (d.month() < month)
        d = d.addDays(1);
    const int day = month == 2 ? 1 : d.day();
    return withDayClamped(d.year(), month, day);
}

QDate StartDateInYear(const QDate &start, int year)
{
    return withDayClamped(year, start.month(), start.day());
}

LoginSeries LoginSeriesFor(const SeriesMonth &chosen, bool nextTwoSeries)
{
    LoginSeries s;
    const QDate first(chosen.year, chosen.month, 1);
    // Year, two-digit month and "01" read as one number: month 3 gives the year times 10000 plus
    // 301.
    s.strSeriesFrom = (QString::number(chosen.year) + MonthToNumber(MonthNumberToStr(chosen.month)) + QStringLiteral("01")).toInt();
    s.dtLoginSeriesExpiry = parseShortDate(LastThursdayOfPrevMonth(shortDate(first.addMonths(1))));
    s.strLoginSeriesExpiry = QString::number(sortDate(s.dtLoginSeriesExpiry));
    s.strSeriesTo = nextTwoSeries ? sortDate(first.addMonths(3)) : 20900101;
    return s;
}

} // namespace kav
