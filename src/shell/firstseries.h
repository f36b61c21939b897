#pragma once

#include <QDate>
#include <QList>
#include <QString>

namespace kav {

// "JAN" -> "01" ... "DEC" -> "12", any letter case; any other text gives "".
QString MonthToNumber(const QString &MonthName);
// 1 -> "JAN" ... 12 -> "DEC"; any other number gives "".
QString MonthNumberToStr(int MonthNo);

// The years the log-in offers for the first series: 2004 up to the year after `today`, so that
// December always has a next January to go to.
inline constexpr int kFirstLoginYear = 2004;
QList<int> LoginYears(const QDate &today);

// A month and year of the log-in's first-series lists.
struct SeriesMonth {
    int month = 0; // 1..12
    int year = 0;
    bool operator==(const SeriesMonth &) const = default;
};

// The first-series rule: the month whose series runs on `start`. Once the month's last Tuesday
// has passed, that is the next month. A year past `lastListYear` shows as `lastListYear`.
SeriesMonth FirstSeriesFor(const QDate &start, int lastListYear);

// The start date moved into `month` (1..12) of its year, or into `year`, as the month and year
// lists move it. A day the new month does not have becomes its last day.
QDate StartDateInMonth(const QDate &start, int month);
QDate StartDateInYear(const QDate &start, int year);

// What the log-in's first series gives the working tables.
struct LoginSeries {
    int strSeriesFrom = 0;        // yyyyMM01 of the chosen month
    QDate dtLoginSeriesExpiry;    // the last Thursday of the chosen month
    QString strLoginSeriesExpiry; // the same as "yyyyMMdd"
    int strSeriesTo = 0;          // first of the month three months on, or 20900101 for all series
};
LoginSeries LoginSeriesFor(const SeriesMonth &chosen, bool nextTwoSeries);

} // namespace kav
