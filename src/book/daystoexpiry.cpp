/*
 * Works out the days to expiry that sheets are valued with, and steps them down through the
 * trading day. CalcStepsOfDayDecrement turns a segment's start, end and step times into a table of
 * step minutes and remaining day fractions. Timer2_Timer calls applyDayDecrement each minute; it
 * finds the last step the clock has passed and, when that differs from the step applied last,
 * daysPass writes each changed sheet's Days and revalues it through SheetRevaluation. m_busy keeps
 * passes from overlapping, and m_stepped keeps what the last pass took off so DaysOfSheet gives
 * the same value. On a new clock day, followClockDay runs CalcForToday, which rebuilds the tables
 * and writes whole calendar days again.
 */
#include "book/daystoexpiry.h"

#include "book/pricing.h"
#include "book/revaluation.h"
#include "book/shownsheet.h"
#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/rounding.h"
#include "store/schema.h"

#include <QHash>
#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cmath>

namespace kav {

namespace {

// Tags passed to LogError and runSheetPass, so each logged failure names the operation it came
// from.
const QString kTagNFO = QStringLiteral("APPLYDAYDECREMENTNFO");
const QString kTagNCD = QStringLiteral("APPLYDAYDECREMENTNCD");
const QString kTagToday = QStringLiteral("CALCFORTODAY");
const QString kTagSteps = QStringLiteral("CALCSTEPSOFDAYDECREMENT");

// hours.minutes as minutes after midnight: 9.15 -> 555.
int minutesOf(double hourMin)
{
    const double hours = std::trunc(hourMin);
    // The fraction is read as minutes times 100, so 15.3 is 15:30 (900 + 30 = 930), not 15:03;
    // rounding absorbs binary error such as 0.3 * 100 = 29.999....
    return int(roundHalfEven(hours * 60.0 + (hourMin - hours) * 100.0));
}

bool isCurrencySheetSymbol(const QString &symbol)
{
    // A prefix test, so any symbol that begins with one of these pairs counts, whatever follows.
    for (const char *prefix : {"EURINR", "GBPINR", "JPYINR", "USDINR"})
        if (symbol.startsWith(QLatin1String(prefix)))
            return true;
    return false;
}

} // namespace

double DaysToExpiry(const AppContext &ctx, const QDate &expiry)
{
    if (!expiry.isValid())
        return 0;
    // daysTo is negative once the expiry has passed, which gives 0 rather than a negative count.
    const qint64 d = ctx.clock.today().daysTo(expiry);
    if (d < 0)
        return 0;
    // For example, 10 days with dblDaysReduce 0.25 gives 9.75; a reduction larger than the days is
    // clamped to 0 on the next line.
    const double days = roundHalfEven(double(d) - ctx.settings.dblDaysReduce, 2);
    return days < 0 ? 0 : days;
}

double DaysToSeconds(double days)
{
    return days * 24 * 60 * 60;
}

double SecondsToDays(double seconds)
{
    // 86400 seconds per day: 43200 seconds gives 0.5.
    return MRound(seconds / 86400.0, 2);
}

QDateTime ValuationDateTime(const QDate &date, const QString &expiryTime, qint64 lessSeconds)
{
    QTime t(0, 0);
    const QString text = expiryTime.trimmed();
    if (!text.isEmpty()) {
        // Formats are tried in order and the first valid parse wins; text matching none leaves
        // midnight. QLocale::c() keeps AM/PM parsing independent of the system locale.
        for (const char *format : {"hh:mm:ss AP", "h:mm:ss AP", "HH:mm:ss", "HH:mm"}) {
            const QTime parsed = QLocale::c().toTime(text, QLatin1String(format));
            if (parsed.isValid()) {
                t = parsed;
                break;
            }
        }
    }
    // The subtraction can cross midnight into the previous date.
    return QDateTime(date, t).addSecs(-lessSeconds);
}

DayDecrement::DayDecrement(AppContext &ctx, SheetRevaluation &revaluation)
    : m_ctx(ctx), m_revaluation(revaluation), m_date(ctx.clock.today()), m_dateSetOn(m_date)
{
}

void DayDecrement::setDayDecrementDate(const QDate &d)
{
    m_date = d;
    // followClockDay compares the clock with m_dateSetOn, so a new day is detected relative to
    // when the date was set, not to the chosen date.
    m_dateSetOn = m_ctx.clock.today();
}

bool DayDecrement::CalcStepsOfDayDecrement(const QString &segment, double startTime, double endTime, int stepMinutes)
{
    const int s = minutesOf(startTime);
    const int e = minutesOf(endTime);
    // Only the settings of the named segment go back to their defaults; its existing step table is
    // kept.
    if (e < s) {
        m_ctx.ui.messageBox(QStringLiteral("There is Some Problem in ") + segment
                                + QStringLiteral(" CalcStepsOfDayDecrement\r\nEndTime(") + QString::number(e)
                                + QStringLiteral(") is Less than StartTime(") + QString::number(s) + u')',
                            MsgButtons::Ok);
        Settings &set = m_ctx.settings;
        if (segment.startsWith(QLatin1String("NFO"))) {
            set.dblAutoDecrementDaysStartTimeNFO = 9.15;
            set.dblAutoDecrementDaysEndTimeNFO = 15.3;
        } else if (segment.startsWith(QLatin1String("NCD"))) {
            set.dblAutoDecrementDaysStartTimeNCD = 9.15;
            set.dblAutoDecrementDaysEndTimeNCD = 17;
        }
        return false;
    }
    // Either would divide by zero below; a step longer than a day adds up past the minutes a
    // clock has.
    if (stepMinutes <= 0 || stepMinutes > 24 * 60 || e == s) {
        m_ctx.log.LogError(QStringLiteral("%1 day steps refused: %2 minutes per step from %3 to %4; the steps stay as "
                                          "they were")
                               .arg(segment)
                               .arg(stepMinutes)
                               .arg(s)
                               .arg(e),
                           kTagSteps);
        return false;
    }

    // Names other than exactly "NFO" or "NCD" pass the checks above but build nothing and still
    // return true.
    Segment *target = segment == QLatin1String("NFO") ? &m_segments[0]
        : segment == QLatin1String("NCD")             ? &m_segments[1]
                                                      : nullptr;
    if (!target)
        return true;
    // Example: 9.15 to 15.3 with 75-minute steps gives s = 555, e = 930, n = 5, steps 630, 705,
    // 780, 855, 930 with 0.8, 0.6, 0.4, 0.2, 0 remaining. With 60-minute steps, n = 6.25 and there
    // are ceil(n) = 7 steps, the last at 975.
    const double n = double(e - s) / double(stepMinutes);
    QList<DayStep> steps;
    steps.reserve(int(std::ceil(n)));
    // Accumulated, not multiplied: the remaining parts are the sums the steps have always had.
    // The table ends with the step that reaches the end time, where the whole day has gone: a
    // step past it would take more than a day off the sheets after the close.
    int minute = s;
    double remaining = 1;
    while (minute < e) {
        minute += stepMinutes;
        remaining -= 1.0 / n;
        // The step that reaches or passes the end gets exactly 0 rather than the accumulated
        // float, which may be slightly off.
        steps.append({minute, minute >= e ? 0.0 : remaining});
    }
    target->steps = steps;
    return true;
}

void DayDecrement::ApplyDayDecrementNFO()
{
    applyDayDecrement(DaySegment::NFO);
}

void DayDecrement::ApplyDayDecrementNCD()
{
    applyDayDecrement(DaySegment::NCD);
}

bool DayDecrement::applyDayDecrement(DaySegment which)
{
    // Decimal days are only applied when this setting is 1; otherwise nothing changes and false is
    // returned.
    if (m_ctx.settings.intAllowDecimalDays != 1)
        return false;
    Segment &seg = m_segments[int(which)];
    const QTime now = m_ctx.clock.now().time();
    // Minutes after midnight, the same scale as StepMinute.
    const int minute = now.hour() * 60 + now.minute();

    QString step;
    double remaining = 0;
    // Before the first step, step stays empty, which equals a cleared last, so the start of the
    // day does nothing.
    if (!seg.steps.isEmpty() && minute >= seg.steps.front().StepMinute) {
        // Steps ascend, so the loop keeps the last one reached. At minute 800 with the 75-minute
        // table, 630, 705 and 780 are reached and 855 stops it: step "780", remaining 0.4.
        for (const DayStep &s : seg.steps) {
            if (s.StepMinute > minute)
                break;
            step = QString::number(s.StepMinute);
            remaining = s.Remaining;
        }
    }
    // The same step as last time means nothing to do, so repeated ticks within one step are
    // no-ops.
    if (step == seg.last)
        return false;
    // Remaining 0.4 takes 0.6 of a day off each sheet's calendar days.
    const double elapsed = 1 - remaining;

    if (m_ctx.settings.intForSheetCommonDate == 1) {
        // When another days change holds the flag, no pass runs for this step.
        BusyGuard busy(m_busy);
        if (busy.acquired()) {
            // The NCD pass covers only currency sheets; the NFO pass covers every sheet.
            const QString done = daysPass(which == DaySegment::NCD, elapsed,
                                          which == DaySegment::NFO ? kTagNFO : kTagNCD);
            // The sheet window opens its sheet again below, and whenever it is chosen: it keeps
            // these days rather than the whole calendar days.
            if (which == DaySegment::NFO)
                m_stepped.all = elapsed;
            // Currency sheets are in both passes, so their value follows whichever pass ran last.
            m_stepped.currency = elapsed;
            m_stepped.date = m_date;
            m_ctx.ui.setStatus(1, done);
        }
    }
    seg.last = step;
    if (ShownSheetView *view = m_revaluation.view())
        view->refreshAfterDayStep();
    return true;
}

QString DayDecrement::daysPass(bool currencyOnly, double elapsed, const QString &tag)
{
    QSqlQuery q(m_ctx.db.sql());
    if (!q.exec(QStringLiteral("SELECT Sheet, Symbol, Expiry, Days FROM TempSheetList ORDER BY Symbol, ExpSort"))) {
        m_ctx.log.LogError(q.lastError().text(), tag);
        return QStringLiteral("No sheet revalued (the log tells why)");
    }
    // Computed days are coerced to the Days column's stored form, so the comparison below matches
    // what the table holds.
    const ColumnDef &daysColumn = *schema::table(QStringLiteral("TempSheetList")).column(QStringLiteral("Days"));
    QStringList sheets;
    QHash<QString, QVariant> newDays; // an invalid value: the expiry cannot be read
    while (q.next()) {
        if (currencyOnly && !isCurrencySheetSymbol(q.value(1).toString()))
            continue;
        const QString sheet = q.value(0).toString();
        const QDate expiry = parseShortDate(q.value(2).toString());
        // An unreadable expiry is queued with an invalid value, so runSheetPass reports it for
        // that sheet through the lambda's error.
        if (!expiry.isValid()) {
            sheets << sheet;
            newDays.insert(sheet, QVariant());
            continue;
        }
        // Example: 7 calendar days and elapsed 0.6 give 6.4; an expiry before m_date gives 0.
        const double x = std::max(0.0, double(m_date.daysTo(expiry)) - elapsed);
        const auto stored = schema::coerce(daysColumn, x);
        // A value the column cannot hold skips the sheet.
        if (!stored)
            continue;
        // Sheets whose stored Days already equal the new value are neither written nor revalued.
        if (!q.value(3).isNull() && q.value(3).toDouble() == stored->toDouble())
            continue;
        sheets << sheet;
        newDays.insert(sheet, *stored);
    }
    // Releases the read query before the update is prepared on the same connection.
    q.finish();
    if (sheets.isEmpty())
        return SheetPassResult().doneText();

    QSqlQuery write(m_ctx.db.sql());
    write.prepare(QStringLiteral("UPDATE TempSheetList SET Days = ? WHERE Sheet = ?"));
    // For each sheet, the lambda writes its new Days and then refreshes its grids; a failure at
    // either step fills error for that sheet.
    return m_revaluation.runSheetPass(
        sheets,
        [&](const QString &sheet, QString *error) {
            const QVariant days = newDays.value(sheet);
            if (!days.isValid()) {
                *error = QStringLiteral("Unreadable expiry");
                return false;
            }
            write.bindValue(0, days);
            write.bindValue(1, sheet);
            if (!write.exec()) {
                *error = write.lastError().text();
                return false;
            }
            return m_revaluation.RefreshFlexGridscommon(sheet, error);
        },
        tag)
        .doneText();
}

void DayDecrement::Timer2_Timer()
{
    // While a long write holds the database, the tick returns and the next tick does the work.
    if (m_ctx.settings.intAutoDecrementDays != 1 || m_ctx.longWriteOpen())
        return;
    bool newDay = false;
    if (!followClockDay(&newDay))
        return;
    // Both segments are applied separately so that each keeps its own last step.
    const bool nfo = applyDayDecrement(DaySegment::NFO);
    const bool ncd = applyDayDecrement(DaySegment::NCD);
    // The sheet window shows the new day's days even before its first step.
    if (newDay && !nfo && !ncd)
        if (ShownSheetView *view = m_revaluation.view())
            view->refreshAfterDayStep();
}

bool DayDecrement::followClockDay(bool *newDay)
{
    *newDay = false;
    if (m_ctx.clock.today() == m_dateSetOn)
        return true;
    // m_dateSetOn stays unchanged, so the next tick tries the new day again.
    if (m_busy.isSet())
        return false;
    // Left running overnight, the steps would count the new day from yesterday's date; with the
    // clock set back across midnight, from a day that has not come yet.
    if (!CalcForToday())
        return false;
    // Clearing last lets the new day's first step differ from it and be applied.
    clearLastDayStep(DaySegment::NFO);
    clearLastDayStep(DaySegment::NCD);
    *newDay = true;
    return true;
}

bool DayDecrement::CalcForToday()
{
    const Settings &s = m_ctx.settings;
    // m_date is set before the pass, so daysPass counts from today.
    m_date = m_ctx.clock.today();
    // Return values are ignored: a refused table keeps the previous one.
    CalcStepsOfDayDecrement(QStringLiteral("NFO"), s.dblAutoDecrementDaysStartTimeNFO, s.dblAutoDecrementDaysEndTimeNFO,
                            s.lngAutoDecrementDaysStepsTimeNFO);
    CalcStepsOfDayDecrement(QStringLiteral("NCD"), s.dblAutoDecrementDaysStartTimeNCD, s.dblAutoDecrementDaysEndTimeNCD,
                            s.lngAutoDecrementDaysStepsTimeNCD);
    BusyGuard busy(m_busy);
    // When busy, m_date has already moved but m_dateSetOn has not, so followClockDay retries on
    // the next tick.
    if (!busy.acquired())
        return false;
    m_ctx.ui.setStatus(1, QStringLiteral("CalcForToday!"));
    // Cleared so DaysOfSheet falls back to DaysToExpiry until a step has been written.
    m_stepped = {};
    // Elapsed 0 gives every sheet whole calendar days from today.
    m_ctx.ui.setStatus(1, daysPass(false, 0, kTagToday));
    m_dateSetOn = m_date;
    return true;
}

double DayDecrement::DaysOfSheet(const QString &sheet, const QDate &expiry) const
{
    // Empty when no pass has run since the last reset, which sends the lookup to DaysToExpiry.
    const std::optional<double> elapsed = isCurrencySheetSymbol(sheet) ? m_stepped.currency : m_stepped.all;
    if (!elapsed || !expiry.isValid())
        return DaysToExpiry(m_ctx, expiry);
    const double x = std::max(0.0, double(m_stepped.date.daysTo(expiry)) - *elapsed);
    // Coerced like daysPass, so the result matches the Days column.
    const auto stored = schema::coerce(*schema::table(QStringLiteral("TempSheetList")).column(QStringLiteral("Days")), x);
    return stored ? stored->toDouble() : x;
}

} // namespace kav
