#include "store/calendar.h"

#include "core/datetimeformat.h"
#include "support/fixtures.h"

#include <QDate>

#include <gtest/gtest.h>

namespace {

using kav::Calendar;
using kav::FixedClock;

QDate dmy(const char *ddMMyyyy)
{
    return QDate::fromString(QString::fromLatin1(ddMMyyyy), QStringLiteral("dd/MM/yyyy"));
}

std::string str(const QString &s)
{
    return s.toStdString();
}

FixedClock clockAt(int y, int m, int d)
{
    return FixedClock(QDateTime(QDate(y, m, d), QTime(10, 0)));
}

// The log-in passes the first day of the month after the chosen one; the main window then derives
// the series from it.
struct SeriesCase {
    const char *loginArgument;
    const char *loginExpiry;
    const char *expiryThu;
    const char *seriesStartThu;
    const char *expiryTue;
    const char *seriesStartTue;
    const char *seriesFrom;
    const char *monthFirst;
    const char *monthLast;
};

TEST(Calendar, SeriesDatesOfTheChosenMonth)
{
    const SeriesCase cases[] = {
        // October 2026: the worked example.
        {"01/11/2026", "29/10/2026", "29/10/2026", "25/09/2026", "27/10/2026", "30/09/2026", "20260930",
         "01/10/2026", "31/10/2026"},
        // June 2026 ends on a Tuesday: the July series starts on the 1st.
        {"01/08/2026", "30/07/2026", "30/07/2026", "26/06/2026", "28/07/2026", "01/07/2026", "20260701",
         "01/07/2026", "31/07/2026"},
        // December chosen: the log-in passes January of the next year. November 2024 ends on a
        // Saturday after its last Thursday (28th).
        {"1/1/2025", "26/12/2024", "26/12/2024", "29/11/2024", "31/12/2024", "27/11/2024", "20241127",
         "01/12/2024", "31/12/2024"},
        // March 2026 ends on a Tuesday.
        {"01/05/2026", "30/04/2026", "30/04/2026", "27/03/2026", "28/04/2026", "01/04/2026", "20260401",
         "01/04/2026", "30/04/2026"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.loginArgument);
        const QString login = kav::LastThursdayOfPrevMonth(QString::fromLatin1(c.loginArgument));
        EXPECT_EQ(str(login), c.loginExpiry);

        FixedClock clock = clockAt(2026, 12, 14);
        Calendar cal(clock);
        cal.setLoginSeriesExpiry(dmy(c.loginExpiry));
        cal.LoadSeriesDates();
        EXPECT_EQ(cal.dtExpiryThu(), dmy(c.expiryThu));
        EXPECT_EQ(cal.dtSeriesStartThu(), dmy(c.seriesStartThu));
        EXPECT_EQ(cal.dtExpiryTue(), dmy(c.expiryTue));
        EXPECT_EQ(cal.dtSeriesStartTue(), dmy(c.seriesStartTue));
        EXPECT_EQ(str(cal.seriesFromText()), c.seriesFrom);
        EXPECT_EQ(cal.dtExpiryMonthFirst(), dmy(c.monthFirst));
        EXPECT_EQ(cal.dtExpiryMonthLast(), dmy(c.monthLast));
    }
}

TEST(Calendar, LastThursdayOfPrevMonthRefusesTextThatIsNoDate)
{
    for (const char *text : {"", "31/02/2026", "01-11-2026", "01/13/2026", "aa/11/2026"})
        EXPECT_EQ(str(kav::LastThursdayOfPrevMonth(QString::fromLatin1(text))), "") << text;
}

TEST(Calendar, MonthWindowHoldsExactlyTheLoginMonth)
{
    FixedClock clock = clockAt(2026, 10, 5);
    Calendar cal(clock);
    cal.setLoginSeriesExpiry(dmy("29/10/2026"));
    cal.LoadSeriesDates();
    for (QDate d(2026, 10, 1); d.month() == 10; d = d.addDays(1))
        EXPECT_FALSE(cal.IsOutsideExpiryMonth(d)) << str(kav::shortDate(d));
    EXPECT_TRUE(cal.IsOutsideExpiryMonth(dmy("30/09/2026")));
    EXPECT_TRUE(cal.IsOutsideExpiryMonth(dmy("01/11/2026")));
    EXPECT_TRUE(cal.IsOutsideExpiryMonth(dmy("15/10/2025")));
}

TEST(Calendar, NewSheetDefaultExpiryIsTwoDaysBeforeTheLastThursday)
{
    const struct {
        const char *shown;
        const char *expected;
    } cases[] = {
        {"01/09/2026", "22/09/2026"}, // ends on a Wednesday: a week before the last Tuesday (29th)
        {"15/09/2026", "22/09/2026"},
        {"30/09/2026", "22/09/2026"},
        {"03/10/2026", "27/10/2026"}, // ends on a Saturday: the last Tuesday itself
        {"10/03/2026", "24/03/2026"}, // ends on a Tuesday: a week before the last Tuesday (31st)
    };
    for (const auto &c : cases)
        EXPECT_EQ(kav::NewSheetDefaultExpiry(dmy(c.shown)), dmy(c.expected)) << c.shown;

    FixedClock clock = clockAt(2026, 9, 1);
    Calendar cal(clock);
    cal.setLoginSeriesExpiry(dmy("24/09/2026"));
    EXPECT_EQ(cal.LastTuesdayOfMonth(), dmy("29/09/2026"));
}

TEST(Calendar, WeekdayOfMonth)
{
    const struct {
        int weekday, month, year, week;
        const char *expected;
    } cases[] = {
        {kav::kThursday, 10, 2012, 0, "25OCT2012"},
        {kav::kThursday, 10, 2012, 2, "11OCT2012"},
        {kav::kThursday, 10, 2026, 1, "01OCT2026"},  // the month begins on a Thursday
        {kav::kWednesday, 10, 2026, 1, "30SEP2026"}, // week 1 has no Wednesday: the month before
        {kav::kThursday, 10, 2026, 5, "29OCT2026"},
        {kav::kThursday, 10, 2026, 9, "29OCT2026"}, // past the last week: the last Thursday
        {kav::kSunday, 2, 2026, 0, "22FEB2026"},
        {kav::kSaturday, 2, 2026, 4, "28FEB2026"},
        {kav::kTuesday, 12, 2024, 0, "31DEC2024"},
        {0, 10, 2026, 0, ""}, // no such weekday
        {kav::kThursday, 13, 2026, 0, ""},
        {kav::kThursday, 10, 2026, -1, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(str(kav::WeekdayOfMonth(c.weekday, c.month, c.year, c.week)), c.expected)
            << "weekday " << c.weekday << " month " << c.month << " year " << c.year << " week " << c.week;
}

TEST(Calendar, ExpiryToDate)
{
    const struct {
        const char *text;
        const char *expected;
    } cases[] = {
        {"27-Oct-2026", "27/10/2026"}, {"27OCT26", "27/10/2026"},    {"27oct2026", "27/10/2026"},
        {"27 Oct 2026", "27/10/2026"}, {"27-OCT-26", "27/10/2026"},  {"5-Oct-2026", "05/10/2026"},
        {"05-October-2026", "05/10/2026"}, {"29FEB2028", "29/02/2028"},
        {"27-Okt-2026", ""},           {"27XYZ26", ""},              {"31FEB2026", ""},
        {"AAOCT2026", ""},             {"27OCT20X6", ""},            {"", ""},
        {"2026-10-27", ""},            {"27/10/2026", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(str(kav::ExpiryToDate(QString::fromLatin1(c.text))), c.expected) << "text \"" << c.text << "\"";
}

TEST(Calendar, BuiltInHolidaysAreSkippedBackwardsButWeekendsAreNot)
{
    FixedClock clock = clockAt(2012, 10, 1);
    Calendar cal(clock);
    EXPECT_EQ(cal.HolidayList().size(), 21);
    const struct {
        const char *day;
        const char *expected;
    } cases[] = {
        {"15/08/2012", "14AUG2012"},
        {"06/04/2012", "04APR2012"}, // over 06/04 and 05/04
        {"02/10/2012", "01OCT2012"},
        {"02/04/2012", "01APR2012"}, // a Sunday stays
        {"16/08/2012", "16AUG2012"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(str(cal.SkipHolidaysBack(dmy(c.day))), c.expected) << c.day;
}

TEST(Calendar, HolidayFileOfTheInstallRootReplacesTheBuiltInList)
{
    kav::test::TempRoot t;
    auto &ctx = t.open();
    Calendar cal(ctx.clock);

    cal.LoadHolidays(ctx);
    EXPECT_EQ(cal.HolidayList(), Calendar::defaultHolidays());

    // CR LF and LF lines, blanks, blank lines and one line that is no date.
    kav::test::writeBytes(t.file(QStringLiteral("KavironHolidays.txt")),
                          "20261020\r\n20261021\r\n\r\n  20261110 \n2026-11-11\n\n20261225\r\n");
    cal.LoadHolidays(ctx);
    EXPECT_EQ(cal.HolidayList(),
              (QList<QDate>{dmy("20/10/2026"), dmy("21/10/2026"), dmy("10/11/2026"), dmy("25/12/2026")}));
    EXPECT_FALSE(cal.isHoliday(dmy("02/10/2012")));
    EXPECT_EQ(str(cal.SkipHolidaysBack(dmy("21/10/2026"))), "19OCT2026");
    const QString log = QString::fromLatin1(kav::test::readBytes(ctx.log.fileName()));
    EXPECT_TRUE(log.contains(QStringLiteral("KavironHolidays.txt line 5 is not a date yyyyMMdd: 2026-11-11")))
        << str(log);
    EXPECT_TRUE(log.contains(QStringLiteral(" in LOADHOLIDAYS"))) << str(log);

    // A byte-order mark before the first date reads as without one, and logs nothing.
    const qsizetype logAt = kav::test::readBytes(ctx.log.fileName()).size();
    kav::test::writeBytes(t.file(QStringLiteral("KavironHolidays.txt")), "\xEF\xBB\xBF" "20261020\r\n20261225\r\n");
    cal.LoadHolidays(ctx);
    EXPECT_EQ(cal.HolidayList(), (QList<QDate>{dmy("20/10/2026"), dmy("25/12/2026")}));
    EXPECT_EQ(kav::test::readBytes(ctx.log.fileName()).size(), logAt);

    // An empty file means no holidays at all.
    kav::test::writeBytes(t.file(QStringLiteral("KavironHolidays.txt")), "");
    cal.LoadHolidays(ctx);
    EXPECT_TRUE(cal.HolidayList().isEmpty());
}

struct ContractCase {
    QDate today;
    const char *type;
    const char *code;
    const char *symbol;
    const char *expiry;
    const char *strike;
    const char *option;
    int week;
};

TEST(Calendar, ParseBSEContractCode)
{
    const QDate oct2026(2026, 10, 14);
    const ContractCase cases[] = {
        // Monthly option: year digit 6 of today's decade; two weeks before the last Thursday.
        {oct2026, "IO", "BSX6OC27000", "BSX", "15OCT2026", "27000", "C", 0},
        {oct2026, "SO", "RELI6NP1400", "RELI", "12NOV2026", "1400", "P", 0},
        // A year digit names the year ending in it nearest to today, across a decade's turn too;
        // of two as near, this decade's.
        {oct2026, "IO", "BSX1OC27000", "BSX", "14OCT2021", "27000", "C", 0},
        {QDate(2012, 3, 1), "IO", "BSX2DC05000", "BSX", "13DEC2012", "05000", "C", 0},
        {QDate(2030, 1, 5), "IO", "BSX9DC27000", "BSX", "13DEC2029", "27000", "C", 0},
        {QDate(2029, 12, 20), "SO", "RELI0NP1400", "RELI", "14NOV2030", "1400", "P", 0},
        {QDate(2030, 1, 5), "IO", "BSX0DC27000", "BSX", "12DEC2030", "27000", "C", 0},
        // Weekly series: this year, the Thursday of the lettered week.
        {oct2026, "IO", "BSXBOP26500", "BSX", "08OCT2026", "26500", "P", 2},
        {oct2026, "IO", "BSXAOC26500", "BSX", "01OCT2026", "26500", "C", 1},
        // A weekly month before today's month is taken as last year's.
        {oct2026, "IO", "BSXA1C27000", "BSX", "02JAN2025", "27000", "C", 1},
        // Futures: month name and four-digit year; a year that is no number is this year's.
        {oct2026, "IF", "BSXOCT2026", "BSX", "15OCT2026", "", "", 0},
        {oct2026, "SF", "RELIDEC2026", "RELI", "17DEC2026", "", "", 0},
        {oct2026, "IF", "BSXNOV", "BSX", "12NOV2026", "", "", 0},
        {oct2026, "IF", "BSXJAN", "BSX", "16JAN2025", "", "", 0},
        // Exchange holidays move the expiry back: 08/03/2012 and 05/04/2012 are holidays.
        {QDate(2012, 3, 1), "IO", "BSXB3C05000", "BSX", "07MAR2012", "05000", "C", 2},
        {QDate(2012, 4, 1), "IO", "BSXA4P05000", "BSX", "04APR2012", "05000", "P", 1},
        // Nothing to decode.
        {oct2026, "EF", "BSXOCT2026", "", "", "", "", 0},
        {oct2026, "IO", "BSX6XC27000", "", "", "", "", 0},
        {oct2026, "IF", "BSXXYZ2026", "", "", "", "", 0},
        {oct2026, "IO", "BS", "", "", "", "", 0},
    };
    for (const auto &c : cases) {
        FixedClock clock(QDateTime(c.today, QTime(9, 0)));
        Calendar cal(clock);
        const kav::BSEContract r = cal.ParseBSEContractCode(QString::fromLatin1(c.type), QString::fromLatin1(c.code));
        const std::string row = std::string(c.type) + " " + c.code + " today " + str(kav::shortDate(c.today));
        EXPECT_EQ(str(r.symbol), c.symbol) << row;
        EXPECT_EQ(str(r.expiry), c.expiry) << row;
        EXPECT_EQ(str(r.strike), c.strike) << row;
        EXPECT_EQ(str(r.optionType), c.option) << row;
        if (!r.symbol.isEmpty()) {
            EXPECT_EQ(r.week, c.week) << row;
        }
    }
}

TEST(Calendar, ContractExpiryFollowsTheHolidayFile)
{
    kav::test::TempRoot t(QDateTime(QDate(2026, 10, 14), QTime(9, 0)));
    auto &ctx = t.open();
    kav::test::writeBytes(t.file(QStringLiteral("KavironHolidays.txt")), "20261015\r\n20261014\r\n");
    Calendar cal(ctx.clock);
    cal.LoadHolidays(ctx);
    EXPECT_EQ(str(cal.ParseBSEContractCode(QStringLiteral("IO"), QStringLiteral("BSX6OC27000")).expiry), "13OCT2026");
}

} // namespace
