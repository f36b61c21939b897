/*
 * Reads trade date-times into whole seconds counted from 1 January 1980, and checks whether text
 * is a plain decimal number. A hand-written reader handles the common day-first forms byte by byte
 * and returns nullopt for anything it does not recognise. The QString overload then passes that
 * text to parseTradeTime. The Latin-1 overload first tries the fast reader, then converts and goes
 * through the QString path. Both directions of the seconds arithmetic share one Julian-day anchor,
 * so converting a date to seconds and back gives the same day.
 */
#include "import/tradetime.h"

#include "core/datetimeformat.h"

#include <QTime>

namespace kav {

namespace {

// Julian day of the epoch. Both conversions subtract or add it, so 01/01/1980 is day 0.
const qint64 kDay1980 = QDate(1980, 1, 1).toJulianDay();

// Returns 1..12 for a three-letter month name in any letter case ("feb" or "Feb" gives 2), and 0
// when nothing matches. Exactly three bytes are read, so the caller must make sure they exist.
int monthOfName(const char *p)
{
    static const char names[12][4] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                      "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    char up[3];
    for (int i = 0; i < 3; ++i) {
        const char c = p[i];
        up[i] = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    }
    for (int m = 0; m < 12; ++m)
        if (up[0] == names[m][0] && up[1] == names[m][1] && up[2] == names[m][2])
            return m + 1;
    return 0;
}

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads 1..maxDigits digits at p[i]; -1 when there are none.
int readNumber(const char *p, qsizetype n, qsizetype &i, int maxDigits)
{
    int v = 0;
    int got = 0;
    while (i < n && got < maxDigits && isDigit(p[i])) {
        v = v * 10 + (p[i] - '0');
        ++i;
        ++got;
    }
    // Zero digits gives -1, so the caller can tell "no number" from a real 0. At most maxDigits
    // are taken: "2021" with maxDigits 2 gives 20 and leaves i on the "2".
    return got == 0 ? -1 : v;
}

// The forms nearly every trade file uses. nullopt means "not read here", not "invalid".
std::optional<qint64> fastSeconds(const char *p, qsizetype n)
{
    // Spaces are trimmed at both ends by moving i and n, without copying.
    qsizetype i = 0;
    while (i < n && p[i] == ' ')
        ++i;
    while (n > i && p[n - 1] == ' ')
        --n;
    const int day = readNumber(p, n, i, 2);
    if (day < 0 || i >= n)
        return std::nullopt;
    const char sep = p[i++];
    int month = 0;
    if (sep == '/') {
        // With '/' the month is 1 or 2 digits. With '-' or ' ' it is a three-letter name that must
        // be followed by the same separator again.
        month = readNumber(p, n, i, 2);
    } else if (sep == '-' || sep == ' ') {
        if (i + 3 > n)
            return std::nullopt;
        month = monthOfName(p + i);
        i += 3;
    } else {
        return std::nullopt;
    }
    if (month <= 0 || i >= n || p[i++] != sep)
        return std::nullopt;
    const qsizetype yearStart = i;
    const int year = readNumber(p, n, i, 4);
    // The year must be exactly four digits. "5/3/21" is refused here and left to the general
    // parser.
    if (year < 0 || i - yearStart != 4)
        return std::nullopt;
    // Impossible dates such as 31/02/2021 make an invalid QDate and are refused.
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    // A date with no time part means midnight.
    if (i == n)
        return secondsSince1980(date, 0);
    if (p[i++] != ' ')
        return std::nullopt;
    while (i < n && p[i] == ' ')
        ++i;
    // The hour may have 1 or 2 digits; minutes and seconds must have exactly 2. Example:
    // "05/03/2021 9:15" gives h=9, mi=15, s=0, which is 9*3600+15*60 = 33300 seconds into the day.
    const int h = readNumber(p, n, i, 2);
    if (h < 0 || i >= n || p[i++] != ':')
        return std::nullopt;
    const qsizetype minuteStart = i;
    const int mi = readNumber(p, n, i, 2);
    if (mi < 0 || i - minuteStart != 2)
        return std::nullopt;
    int s = 0;
    if (i < n) {
        if (p[i++] != ':')
            return std::nullopt;
        const qsizetype secondStart = i;
        s = readNumber(p, n, i, 2);
        if (s < 0 || i - secondStart != 2)
            return std::nullopt;
    }
    // Any trailing text, or a time such as 24:00 or 12:60, sends the text back to the caller as
    // unread.
    if (i != n || !QTime::isValid(h, mi, s))
        return std::nullopt;
    return secondsSince1980(date, h * 3600 + mi * 60 + s);
}

// Works on both view types. It accepts trimmed text with an optional sign, digits and at most one
// point, and needs at least one digit: "5." and "+.5" pass, while "", "-", "." and "1.2.3" fail.
// Only spaces are trimmed, not tabs.
template <typename View>
bool numericText(View text)
{
    qsizetype i = 0;
    qsizetype n = text.size();
    while (i < n && text[i] == u' ')
        ++i;
    while (n > i && text[n - 1] == u' ')
        --n;
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    bool digits = false;
    bool point = false;
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (c >= u'0' && c <= u'9')
            digits = true;
        else if (c == u'.' && !point)
            point = true;
        else
            return false;
    }
    return digits;
}

} // namespace

// Plain day count times 86400. For example, 02/01/1980 with 1 second gives 86401; dates before
// 1980 give negative counts.
qint64 secondsSince1980(const QDate &date, int secondsOfDay)
{
    return (date.toJulianDay() - kDay1980) * 86400 + secondsOfDay;
}

QDate dateOfSeconds1980(qint64 seconds)
{
    qint64 days = seconds / 86400;
    // Division rounds down rather than toward zero, so -1 falls on 31/12/1979 and not on
    // 01/01/1980. Exactly -86400 needs no correction and also gives 31/12/1979.
    if (seconds < 0 && seconds % 86400 != 0)
        --days;
    return QDate::fromJulianDay(kDay1980 + days);
}

std::optional<qint64> tradeTimeSeconds(QLatin1StringView text)
{
    if (const auto s = fastSeconds(text.data(), text.size()))
        return s;
    // Only text the fast reader turns down pays for the QString conversion.
    return tradeTimeSeconds(QString(text));
}

std::optional<qint64> tradeTimeSeconds(const QString &text)
{
    // toLatin1 turns characters outside Latin-1 into '?', so such text fails the fast reader and
    // is left to parseTradeTime.
    const QByteArray latin = text.toLatin1();
    if (const auto s = fastSeconds(latin.constData(), latin.size()))
        return s;
    const QDateTime t = parseTradeTime(text);
    if (!t.isValid())
        return std::nullopt;
    // Milliseconds are dropped by integer division, keeping whole seconds.
    return secondsSince1980(t.date(), t.time().msecsSinceStartOfDay() / 1000);
}

bool isDecimalText(QStringView text)
{
    return numericText(text);
}

bool isDecimalText(QLatin1StringView text)
{
    return numericText(text);
}

} // namespace kav
