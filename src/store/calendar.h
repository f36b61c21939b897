#pragma once

#include <QDate>
#include <QList>
#include <QSet>
#include <QString>

namespace kav {

class AppContext;
class Clock;

// Weekdays as the system numbers them: Sunday = 1 ... Saturday = 7.
inline constexpr int kSunday = 1;
inline constexpr int kMonday = 2;
inline constexpr int kTuesday = 3;
inline constexpr int kWednesday = 4;
inline constexpr int kThursday = 5;
inline constexpr int kFriday = 6;
inline constexpr int kSaturday = 7;

int weekdayNumber(const QDate &d); // 1..7 from Sunday; 0 for an invalid date

// Expiry texts in the exchange style: upper-case "ddMMMyyyy" (02OCT2012).
QString expiryText(const QDate &d);

// The last Thursday of the month before the month of `dateText` ("d/M/yyyy"), as "dd/MM/yyyy".
// The log-in passes the first day of the month after the chosen one. Empty for unreadable text.
QString LastThursdayOfPrevMonth(const QString &dateText);

// The new-sheet window's default expiry for the month it shows: the Tuesday two days before the
// month's last Thursday (a week before the last Tuesday when the month ends on Tue or Wed).
QDate NewSheetDefaultExpiry(const QDate &shown);

// The `weekday` (1 = Sunday) of calendar week `week` of the month (weeks run Sunday to Saturday,
// week 1 holds the first day); week 0 is the month's last such weekday. As "ddMMMyyyy"; empty
// for arguments that name no month or weekday.
QString WeekdayOfMonth(int weekday, int month, int year, int week);

// An expiry written ddMMMyy, ddMMMyyyy, dd-MMM-yyyy or dd MMM yyyy (any letter case) as
// "dd/MM/yyyy"; empty when it does not name a calendar date.
QString ExpiryToDate(const QString &text);

// What a BSE derivatives contract code says. An instrument type other than IF, SF, IO, SO, or a
// code that cannot be read, gives an empty symbol: the loaders pass such contracts over.
struct BSEContract {
    QString symbol;
    QString expiry;     // "ddMMMyyyy"
    QString strike;     // options only, as written in the code
    QString optionType; // options only: "C" or "P"
    int month = 0;
    int year = 0;
    int week = 0; // 1..5 for a weekly series, 0 for the monthly one
};

// The series dates, the exchange holidays and the rules on them. One instance per program, owned
// next to the context; "today" comes from the clock.
class Calendar {
public:
    explicit Calendar(const Clock &clock);

    // The last Thursday of the month chosen at log-in.
    void setLoginSeriesExpiry(const QDate &d) { m_loginSeriesExpiry = d; }
    QDate dtLoginSeriesExpiry() const { return m_loginSeriesExpiry; }

    // The series dates in the main window's order: by Thursday, then by Tuesday. The Tuesday
    // dates are the ones the program works with; the Thursday gives the loaders' month window.
    void LoadSeriesDates();

    // Also sets the month window that IsOutsideExpiryMonth tests.
    QDate LastThursdayOfMonth();
    QDate LastTuesdayOfMonth() const;
    QDate SeriesStartAfterLastTuesday() const;
    QDate SeriesStartAfterLastThursday() const;

    QDate dtExpiryThu() const { return m_expiryThu; }
    QDate dtSeriesStartThu() const { return m_seriesStartThu; }
    QDate dtExpiryTue() const { return m_expiryTue; }
    QDate dtSeriesStartTue() const { return m_seriesStartTue; }
    QDate dtExpiryMonthFirst() const { return m_expiryMonthFirst; }
    QDate dtExpiryMonthLast() const { return m_expiryMonthLast; }
    // The series window's lower bound as the main window sets it: dtSeriesStartTue as yyyyMMdd.
    QString seriesFromText() const;

    bool IsOutsideExpiryMonth(const QDate &d) const;

    // The built-in holidays, or those of "KavironHolidays.txt" in the install root when it exists
    // (one yyyyMMdd per line; lines that are no date are logged and skipped).
    void LoadHolidays(const AppContext &ctx);
    static QList<QDate> defaultHolidays();
    static QString holidayFileName() { return QStringLiteral("KavironHolidays.txt"); }
    bool isHoliday(const QDate &d) const { return m_holidays.contains(d); }
    QList<QDate> HolidayList() const; // in date order

    // Moves back over holidays (not weekends); as "ddMMMyyyy".
    QString SkipHolidaysBack(const QDate &d) const;

    BSEContract ParseBSEContractCode(const QString &contractType, const QString &code) const;

private:
    const Clock &m_clock;
    QDate m_loginSeriesExpiry;
    QDate m_expiryThu;
    QDate m_seriesStartThu;
    QDate m_expiryTue;
    QDate m_seriesStartTue;
    QDate m_expiryMonthFirst;
    QDate m_expiryMonthLast;
    QSet<QDate> m_holidays;
};

} // namespace kav
