#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace kav {

// The system's "general date" form, used in log lines and captions.
inline QString generalDate(const QDateTime &at)
{
    return QLocale::c().toString(at, QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

// "dd/MM/yyyy"; empty for an invalid date.
QString shortDate(const QDate &d);

// Sort dates are whole numbers yyyyMMdd.
inline int sortDate(const QDate &d)
{
    return d.isValid() ? d.year() * 10000 + d.month() * 100 + d.day() : 0;
}

inline QDate fromSortDate(int yyyymmdd)
{
    return QDate(yyyymmdd / 10000, (yyyymmdd / 100) % 100, yyyymmdd % 100);
}

} // namespace kav

namespace kav {

// A trade time as the system accepts it: "dd/MM/yyyy HH:mm:ss", "dd/MM/yyyy HH:mm", "dd/MM/yyyy",
// and the same with "dd-MMM-yyyy" or "dd MMM yyyy" (English month names). Invalid when none fits.
QDateTime parseTradeTime(const QString &text);

// The local date and time parseTradeTime gives for `text`; false where it gives an invalid time.
// On a day whose local clock runs straight through (no daylight-saving change) the common form is
// read with no time-zone work: the day's shape is worked out once per day and time-zone setting.
bool readTradeTime(const QString &text, QDate *date, QTime *time);

// A date text "dd/MM/yyyy" (a time after it is ignored); invalid when it is not one.
QDate parseShortDate(const QString &text);

// A date written with a date format of the old settings and lists ("mmdd", "ddMMyyyy"): the
// letters are read without case, "d"/"dd" the day, "m"/"mm" the month ("mmm" its short English
// name), "yy"/"yyyy" the year, "y" the day of the year; anything else is copied as it stands.
QString formatOldDate(const QDate &d, const QString &oldFormat);

} // namespace kav
