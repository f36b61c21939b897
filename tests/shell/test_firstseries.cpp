#include "shell/firstseries.h"
#include "shell/mainload.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace kav {
namespace {

std::string text(const QDate &d)
{
    return QLocale::c().toString(d, QStringLiteral("dd/MM/yyyy")).toStdString();
}

TEST(MonthNames, MonthToNumberTakesThreeLettersInAnyCase)
{
    const struct {
        const char *name;
        const char *number;
    } cases[] = {{"JAN", "01"}, {"jan", "01"}, {"Feb", "02"}, {"sep", "09"}, {"DEC", "12"},
                 {"JANUARY", ""}, {"JAN ", ""}, {"", ""}, {"13", ""}};
    for (const auto &c : cases)
        EXPECT_EQ(MonthToNumber(QString::fromLatin1(c.name)), QString::fromLatin1(c.number)) << "name '" << c.name << "'";
}

TEST(MonthNames, MonthNumberToStrOutsideOneToTwelveIsEmpty)
{
    EXPECT_EQ(MonthNumberToStr(1), "JAN");
    EXPECT_EQ(MonthNumberToStr(12), "DEC");
    EXPECT_EQ(MonthNumberToStr(0), "");
    EXPECT_EQ(MonthNumberToStr(13), "");
    EXPECT_EQ(MonthNumberToStr(-1), "");
}

TEST(FirstSeries, YearListRunsFrom2004ToTheYearAfterToday)
{
    const QList<int> years = LoginYears(QDate(2031, 6, 15));
    ASSERT_FALSE(years.isEmpty());
    EXPECT_EQ(years.first(), 2004);
    EXPECT_EQ(years.last(), 2032);
    EXPECT_EQ(years.size(), 2032 - 2004 + 1);
    EXPECT_TRUE(std::is_sorted(years.begin(), years.end()));
}

TEST(FirstSeries, RuleMovesToTheNextMonthOnceTheLastTuesdayHasPassed)
{
    // Last Tuesdays: 27 Jan 2026, 29 Dec 2026, 26 Dec 2028, 31 Mar 2026.
    const struct {
        QDate start;
        int lastYear;
        SeriesMonth expected;
    } cases[] = {
        {QDate(2026, 1, 28), 2027, {2, 2026}},  // the day after the last Tuesday
        {QDate(2026, 1, 27), 2027, {1, 2026}},  // on the last Tuesday the month still runs
        {QDate(2026, 1, 5), 2027, {1, 2026}},
        {QDate(2026, 12, 30), 2027, {1, 2027}}, // December goes to January of the next year
        {QDate(2026, 12, 30), 2026, {1, 2026}}, // ... or the list's last year when that is past it
        {QDate(2026, 3, 31), 2027, {3, 2026}},  // the last Tuesday is the month's last day
        {QDate(2028, 12, 27), 2027, {1, 2027}},
        {QDate(2028, 6, 1), 2027, {6, 2027}},   // a start past the list shows its last year
    };
    for (const auto &c : cases) {
        const SeriesMonth got = FirstSeriesFor(c.start, c.lastYear);
        EXPECT_EQ(got, c.expected) << "start " << text(c.start) << " last year " << c.lastYear << ": got "
                                   << got.month << "/" << got.year;
    }
}

TEST(FirstSeries, MonthAndYearChoicesKeepTheStartDateValid)
{
    const struct {
        QDate start;
        int month;
        int year; // 0: a month choice
        QDate expected;
    } cases[] = {
        {QDate(2026, 5, 31), 4, 0, QDate(2026, 4, 30)}, // April has no 31st
        {QDate(2026, 1, 31), 3, 0, QDate(2026, 3, 1)},  // steps forward day by day into March
        {QDate(2026, 1, 20), 2, 0, QDate(2026, 2, 1)},  // February always starts on its 1st
        {QDate(2026, 3, 30), 2, 0, QDate(2026, 2, 1)},
        {QDate(2026, 12, 15), 1, 0, QDate(2026, 1, 15)},
        {QDate(2024, 2, 29), 0, 2025, QDate(2025, 2, 28)}, // no 29 February in 2025
        {QDate(2026, 7, 14), 0, 2030, QDate(2030, 7, 14)},
    };
    for (const auto &c : cases) {
        const QDate got = c.year ? StartDateInYear(c.start, c.year) : StartDateInMonth(c.start, c.month);
        EXPECT_TRUE(got.isValid()) << "start " << text(c.start) << " month " << c.month << " year " << c.year;
        EXPECT_EQ(got, c.expected) << "start " << text(c.start) << " month " << c.month << " year " << c.year
                                   << ": got " << text(got);
    }
}

TEST(FirstSeries, LoginSeriesOfDecemberWithTwoSeries)
{
    const LoginSeries s = LoginSeriesFor({12, 2024}, true);
    EXPECT_EQ(s.strSeriesFrom, 20241201);
    EXPECT_EQ(s.strSeriesTo, 20250301);
    EXPECT_EQ(s.dtLoginSeriesExpiry, QDate(2024, 12, 26)); // the last Thursday of December 2024
    EXPECT_EQ(s.strLoginSeriesExpiry, "20241226");
}

TEST(FirstSeries, LoginSeriesWithAllSeriesRunsTo2090)
{
    const LoginSeries s = LoginSeriesFor({3, 2026}, false);
    EXPECT_EQ(s.strSeriesFrom, 20260301);
    EXPECT_EQ(s.strSeriesTo, 20900101);
    EXPECT_EQ(s.dtLoginSeriesExpiry, QDate(2026, 3, 26));
}

TEST(MainCaption, ShowsTheTimeOnlyWithTheSwitchOn)
{
    const QDateTime at(QDate(2026, 12, 14), QTime(9, 5, 7));
    EXPECT_EQ(MainCaption("1.1.159", false, at), "Varnex : Kaviron : Version.1.1.159 : ");
    EXPECT_EQ(MainCaption("1.1.159", true, at), "Varnex : Kaviron : Version.1.1.159 : 14/12/2026 09:05:07 : Monday : ");
}

} // namespace
} // namespace kav
