#include "core/datetimeformat.h"

#include <QByteArray>
#include <QLocale>

#include <gtest/gtest.h>

#include <ctime>
#include <optional>

using namespace kav;

namespace {

// Sets the process's time zone for one test and puts the old one back.
class TimeZoneScope {
public:
    explicit TimeZoneScope(const char *zone)
    {
        if (qEnvironmentVariableIsSet("TZ"))
            m_old = qgetenv("TZ");
        qputenv("TZ", zone);
        tzset();
    }
    ~TimeZoneScope()
    {
        if (m_old)
            qputenv("TZ", *m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    std::optional<QByteArray> m_old;
};

} // namespace

TEST(ShortDate, WritesWhatTheLocaleWrites)
{
    const QDate dates[] = {QDate(2026, 12, 4), QDate(2011, 1, 27), QDate(999, 1, 2), QDate(5, 11, 30),
                           QDate(9999, 12, 31), QDate(12345, 1, 1), QDate(-44, 3, 15), QDate()};
    for (const QDate &d : dates) {
        const QString expected = QLocale::c().toString(d, QStringLiteral("dd/MM/yyyy"));
        EXPECT_EQ(shortDate(d), expected) << d.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(shortDate(d).isNull(), expected.isNull());
    }
}

// Local time skips an hour in spring and repeats one in autumn: a trade time in the skipped hour
// is no time, as the local-time object reads it; every other one stands for itself, on a day
// with a change and on a plain day alike.
TEST(ReadTradeTime, AgreesWithTheLocalTimeReadingAcrossDaylightSaving)
{
    const TimeZoneScope london("Europe/London");
    const char *const texts[] = {"29/03/2026 00:59:59", "29/03/2026 01:00:00", "29/03/2026 01:30:00",
                                 "29/03/2026 02:00:00", "29/03/2026 23:59:59", "25/10/2026 01:30:00",
                                 "14/12/2026 10:15:00", "14/12/2026 00:00:00", "14-Dec-2026 10:15",
                                 "14/12/2026",          "31/02/2026 10:00:00", "yesterday"};
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        const QDateTime expected = parseTradeTime(QString::fromLatin1(text));
        // Twice: the second reading of a day takes what the first one learnt of it.
        for (int round = 0; round < 2; ++round) {
            QDate date;
            QTime time;
            ASSERT_EQ(readTradeTime(QString::fromLatin1(text), &date, &time), expected.isValid());
            if (expected.isValid()) {
                EXPECT_EQ(date, expected.date());
                EXPECT_EQ(time, expected.time());
            }
        }
    }
    EXPECT_FALSE(parseTradeTime(QStringLiteral("29/03/2026 01:30:00")).isValid()); // the case above is real
}

TEST(ReadTradeTime, ANewTimeZoneIsReadAgain)
{
    QDate date;
    QTime time;
    const QString inTheGap = QStringLiteral("29/03/2026 01:30:00");
    {
        const TimeZoneScope utc("UTC");
        ASSERT_TRUE(readTradeTime(inTheGap, &date, &time)); // a plain day without daylight saving
        EXPECT_EQ(time, QTime(1, 30));
    }
    const TimeZoneScope london("Europe/London");
    EXPECT_FALSE(readTradeTime(inTheGap, &date, &time));
}
