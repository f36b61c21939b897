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

inline QString shortDate(const QDate &d)
{
    return QLocale::c().toString(d, QStringLiteral("dd/MM/yyyy"));
}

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
