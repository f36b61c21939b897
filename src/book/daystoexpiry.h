#pragma once

#include "book/busyflag.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace kav {

class AppContext;
class SheetRevaluation;

// Whole calendar days from today to the expiry, less the day reduction (`dblDaysReduce`),
// rounded to two decimals; never below 0, and 0 once the expiry has passed.
double DaysToExpiry(const AppContext &ctx, const QDate &expiry);
double DaysToSeconds(double days);
// Seconds as days, to two decimals.
double SecondsToDays(double seconds);

// A valuation date and time: the date with an expiry time of day after it (" 03:30:00 PM",
// "15:30:00"; none is midnight), less `lessSeconds`.
QDateTime ValuationDateTime(const QDate &date, const QString &expiryTime, qint64 lessSeconds);

// One step of the intraday decrement: its clock time in minutes after midnight, and the part of
// the trading day still ahead once it is reached (0 at the last step, the one reaching the end time).
struct DayStep {
    int StepMinute = 0;
    double Remaining = 0;
};

enum class DaySegment { NFO, NCD };

// The days to expiry of the sheets through the trading day. Owns the decrement's state: the
// valuation date, the step tables of the two segments, the step applied last and the flag
// `boolSheetDateBusy` that keeps two days changes from running into each other. The main window
// owns one and calls `Timer2_Timer` every minute; the clock is the context's.
class DayDecrement {
public:
    DayDecrement(AppContext &ctx, SheetRevaluation &revaluation);

    // `boolSheetDateBusy`, shared with every other operation that spreads days over the sheets.
    BusyFlag &sheetDateBusy() { return m_busy; }

    // `strDayDecrementDate`: the date the days are counted from (today until set otherwise).
    QDate dayDecrementDate() const { return m_date; }
    void setDayDecrementDate(const QDate &d);

    const QList<DayStep> &DayStepsNFO() const { return m_segments[0].steps; }
    const QList<DayStep> &DayStepsNCD() const { return m_segments[1].steps; }
    // `strLastDayStepNFO` / `strLastDayStepNCD`: the minute of the step applied last, as text.
    QString lastDayStep(DaySegment s) const { return m_segments[int(s)].last; }
    void clearLastDayStep(DaySegment s) { m_segments[int(s)].last.clear(); }

    // Builds the step table of "NFO" or "NCD" from hours.minutes times and minutes per step.
    // An end before the start is shown, the segment's times go back to their defaults and the
    // old table stays; a step of 0 or fewer minutes or of more than a day, or an end equal to the
    // start, is refused the same way, with a log line. False when refused.
    bool CalcStepsOfDayDecrement(const QString &segment, double startTime, double endTime, int stepMinutes);

    // Apply the step the clock has reached: the days of the segment's sheets become the calendar
    // days from the valuation date less the part of the day gone, and changed sheets are revalued.
    void ApplyDayDecrementNFO();
    void ApplyDayDecrementNCD();

    // The minute tick: with [AutoDecrementDays] = 1 both segments, unless a long write holds the
    // database (the next tick does the work then). The first tick on another day of the clock
    // (a later one, or an earlier one when the clock was set back) starts that day as a start of
    // the program would (CalcForToday) before it applies the step reached.
    void Timer2_Timer();

    // The start of the day: the valuation date becomes today, both step tables are built from
    // the settings, and every sheet's days become the whole calendar days to its expiry
    // (revaluing the sheets that change). False when another days change is under way.
    bool CalcForToday();

    // The days a sheet expiring on `expiry` is valued with now: what the last step gave it (the
    // calendar days from the valuation date the step counted from, less the part of the day gone,
    // not below 0, as the Days column holds them), or its DaysToExpiry before a step has been
    // written into the sheets (or since the start of the day was worked out again).
    double DaysOfSheet(const QString &sheet, const QDate &expiry) const;

private:
    struct Segment {
        QList<DayStep> steps;
        QString last;
    };
    // What the last pass over the sheets took off the day: for every sheet (the futures-and-options
    // pass) and for the currency sheets (either pass, whichever ran last), and the valuation date
    // it counted from.
    struct Stepped {
        std::optional<double> all, currency;
        QDate date;
    };
    // True when a step was taken (and the sheet window refreshed).
    bool applyDayDecrement(DaySegment segment);
    // The first tick on another day than the valuation date was set on, later or earlier: the
    // day starts again from today (`newDay`). False when another days change holds the sheets (the next tick
    // tries again).
    bool followClockDay(bool *newDay);
    // Days of each sheet (or of the currency sheets) = calendar days from the valuation date to
    // its expiry less `elapsed`, not below 0; a sheet whose days change is written and revalued.
    // The status text it ends with.
    QString daysPass(bool currencyOnly, double elapsed, const QString &tag);

    AppContext &m_ctx;
    SheetRevaluation &m_revaluation;
    BusyFlag m_busy;
    QDate m_date;
    QDate m_dateSetOn; // the clock's day when the valuation date was set
    Segment m_segments[2];
    Stepped m_stepped;
};

} // namespace kav
