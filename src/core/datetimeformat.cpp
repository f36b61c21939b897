/*
 * Reads and writes dd/MM/yyyy dates and dd/MM/yyyy HH:mm:ss trade times, with hand-written digit
 * scanners for those fixed forms and QLocale::c() parsing as the fallback for anything else.
 * readTradeTime trusts the fast scan only on a day whose local clock keeps one UTC offset
 * throughout, remembering the last such day per thread together with the TZ it was checked under.
 * Other days, and text not in the fixed form, go through parseTradeTime. formatOldDate renders a
 * date from a pattern of d, m and y runs.
 */
#include "core/datetimeformat.h"

#include <cstdlib>
#include <string>

namespace kav {

namespace {

// Reads n digits at `at`; -1 when any is not a digit.
int digits(const QString &t, qsizetype at, int n)
{
    // Callers check the text's length first, so at + n never passes its end. Example: "07/03/2024"
    // at 3 with n 2 gives 0, then 0 * 10 + 3 = 3.
    int v = 0;
    for (int i = 0; i < n; ++i) {
        const char16_t c = t.at(at + i).unicode();
        if (c < u'0' || c > u'9')
            return -1;
        v = v * 10 + (c - u'0');
    }
    return v;
}

// "dd/MM/yyyy", the form nearly every date arrives in.
QDate fastShortDate(const QString &t)
{
    // Ten characters or more, so a date followed by a time also passes; only the first ten are
    // read.
    if (t.size() < 10 || t.at(2) != u'/' || t.at(5) != u'/')
        return {};
    const int d = digits(t, 0, 2), m = digits(t, 3, 2), y = digits(t, 6, 4);
    if (d < 0 || m < 0 || y < 0)
        return {};
    // Digits that name no day, such as 31/02, give an invalid QDate, which every caller checks.
    return QDate(y, m, d);
}

// "dd/MM/yyyy HH:mm:ss": false when the text is not in that form or names no valid time.
bool fastTradeTime(const QString &t, QDate *date, QTime *time)
{
    if (t.size() != 19 || t.at(10) != u' ' || t.at(13) != u':' || t.at(16) != u':')
        return false;
    const QDate d = fastShortDate(t);
    const int h = digits(t, 11, 2), mi = digits(t, 14, 2), s = digits(t, 17, 2);
    // QTime::isValid turns away hours past 23 and minutes or seconds past 59.
    if (!d.isValid() || h < 0 || mi < 0 || s < 0 || !QTime::isValid(h, mi, s))
        return false;
    *date = d;
    *time = QTime(h, mi, s);
    return true;
}

// Whether the local clock runs through `day` with one offset from UTC: then every time of the day
// is a valid local time standing for itself. Read at each hour, as no zone changes its offset
// twice within one.
bool clockRunsStraightThrough(const QDate &day)
{
    const QDateTime first(day, QTime(0, 0));
    if (!first.isValid())
        return false;
    const int offset = first.offsetFromUtc();
    // The hour 24 is the next midnight, so a change at the day's last hour is caught too; an hour
    // the clock skips gives an invalid QDateTime and fails as well.
    for (int h = 1; h <= 24; ++h) {
        const QDateTime at = h < 24 ? QDateTime(day, QTime(h, 0)) : QDateTime(day.addDays(1), QTime(0, 0));
        if (!at.isValid() || at.offsetFromUtc() != offset)
            return false;
    }
    return true;
}

} // namespace

QString shortDate(const QDate &d)
{
    int y = 0, m = 0, day = 0;
    d.getDate(&y, &m, &day);
    if (!d.isValid() || y < 1 || y > 9999)
        return QLocale::c().toString(d, QStringLiteral("dd/MM/yyyy"));
    // Years 1 to 9999 fit four digits; 2024 gives '2', '0', '2', '4'.
    const char16_t text[10] = {char16_t(u'0' + day / 10), char16_t(u'0' + day % 10), u'/',
                               char16_t(u'0' + m / 10),   char16_t(u'0' + m % 10),   u'/',
                               char16_t(u'0' + y / 1000), char16_t(u'0' + y / 100 % 10),
                               char16_t(u'0' + y / 10 % 10), char16_t(u'0' + y % 10)};
    return QString(reinterpret_cast<const QChar *>(text), 10);
}

bool readTradeTime(const QString &text, QDate *date, QTime *time)
{
    // The C library reads the zone again only when TZ changes; so does this.
    struct PlainDay {
        QDate day;
        bool zoneSet = false;
        std::string zone;
        bool holds(const QDate &d, const char *z) const
        {
            // An unset TZ and a set but empty one count as different zones.
            return d == day && zoneSet == (z != nullptr) && (!z || zone == z);
        }
    };
    thread_local PlainDay plain;
    QDate d;
    QTime t;
    if (fastTradeTime(text, &d, &t)) {
        const char *zone = std::getenv("TZ");
        // Checked again only for a new day or zone; a day that fails leaves the remembered day as
        // it was.
        if (!plain.holds(d, zone) && clockRunsStraightThrough(d))
            plain = {d, zone != nullptr, zone ? zone : ""};
        if (plain.holds(d, zone)) {
            *date = d;
            *time = t;
            return true;
        }
    }
    // Text in another form, or a day whose clock changes offset, gets its date and time from the
    // QDateTime.
    const QDateTime dt = parseTradeTime(text);
    if (!dt.isValid())
        return false;
    *date = dt.date();
    *time = dt.time();
    return true;
}

QDateTime parseTradeTime(const QString &text)
{
    QDate d;
    QTime tm;
    if (fastTradeTime(text, &d, &tm))
        return QDateTime(d, tm);
    // Every date form is tried with every time form in order and the first valid parse wins; the
    // empty time form comes last, so a date alone is read at midnight.
    static const char *const dateForms[] = {"dd/MM/yyyy", "d/M/yyyy", "dd-MMM-yyyy", "d-MMM-yyyy", "dd MMM yyyy",
                                            "d MMM yyyy"};
    static const char *const timeForms[] = {" HH:mm:ss", " H:mm:ss", " HH:mm", " H:mm", ""};
    // Simplifying folds runs of spaces, so "07/03/2024  09:30" still matches " HH:mm".
    const QString t = text.simplified();
    const QLocale c = QLocale::c();
    for (const char *d : dateForms) {
        for (const char *tm : timeForms) {
            const QString form = QLatin1String(d) + QLatin1String(tm);
            QDateTime dt = c.toDateTime(t, form);
            if (dt.isValid())
                return dt;
        }
    }
    return {};
}

QDate parseShortDate(const QString &text)
{
    // The fast path is taken only when the date stands alone or is followed by a space;
    // "07/03/20245" skips it.
    if (text.size() == 10 || (text.size() > 10 && text.at(10) == u' ')) {
        const QDate d = fastShortDate(text);
        if (d.isValid())
            return d;
    }
    const QString t = text.trimmed();
    // Only the first word is parsed, so a trailing time is ignored.
    const QString datePart = t.section(u' ', 0, 0);
    QDate d = QLocale::c().toDate(datePart, QStringLiteral("dd/MM/yyyy"));
    if (!d.isValid())
        d = QLocale::c().toDate(datePart, QStringLiteral("d/M/yyyy"));
    return d;
}

QString formatOldDate(const QDate &d, const QString &oldFormat)
{
    const QLocale c = QLocale::c();
    QString out;
    const qsizetype n = oldFormat.size();
    for (qsizetype i = 0; i < n;) {
        const QChar ch = oldFormat.at(i).toLower();
        if (ch != u'd' && ch != u'm' && ch != u'y') {
            out += oldFormat.at(i++);
            continue;
        }
        // Runs are counted case-insensitively: "DD-mmm-yy" gives runs of 2, 3 and 2, printing
        // "07-Mar-24" for 7 March 2024.
        qsizetype run = 1;
        while (i + run < n && oldFormat.at(i + run).toLower() == ch)
            ++run;
        i += run;
        if (ch == u'd') {
            if (run == 1)
                out += QString::number(d.day());
            else if (run == 2)
                out += QStringLiteral("%1").arg(d.day(), 2, 10, QLatin1Char('0'));
            else
                out += c.dayName(d.dayOfWeek(), run == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
        } else if (ch == u'm') {
            if (run == 1)
                out += QString::number(d.month());
            else if (run == 2)
                out += QStringLiteral("%1").arg(d.month(), 2, 10, QLatin1Char('0'));
            else
                out += c.monthName(d.month(), run == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
        } else {
            // A single y prints the day of the year, two or three a two-digit year, four or more
            // the full year.
            if (run == 1)
                out += QString::number(d.dayOfYear());
            else if (run < 4)
                out += QStringLiteral("%1").arg(d.year() % 100, 2, 10, QLatin1Char('0'));
            else
                out += QString::number(d.year());
        }
    }
    return out;
}

} // namespace kav

