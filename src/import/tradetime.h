#pragma once

#include <QDate>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <optional>

namespace kav {

// Trade times are counted as whole seconds since 01/01/1980 00:00:00, by plain calendar
// arithmetic (no time zone, no daylight saving).
qint64 secondsSince1980(const QDate &date, int secondsOfDay);
// The day a count of seconds since 01/01/1980 falls on.
QDate dateOfSeconds1980(qint64 seconds);

// A trade time as the system accepts it ("dd/MM/yyyy HH:mm:ss", "dd/MM/yyyy HH:mm",
// "dd/MM/yyyy", and the same with "dd-MMM-yyyy" or "dd MMM yyyy"), as seconds since 01/01/1980;
// nullopt when the text is no such time. The common forms are read without the locale's parser.
std::optional<qint64> tradeTimeSeconds(QLatin1StringView text);
std::optional<qint64> tradeTimeSeconds(const QString &text);

// A trimmed decimal with an optional sign and point ("12", "-3.5", " 7 "); nothing else.
bool isDecimalText(QStringView text);
bool isDecimalText(QLatin1StringView text);

} // namespace kav
