#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace kav {

class AppContext;
class BookingEngine;
class SettlementPrices;
class SheetRevaluation;

// Where the close-out rate of a later sheet's open position comes from.
enum class SquareOffMethod { CloseFile, AvgRate, LIFO, Manual, ExpenseOnly };

// One row of the manual-rate grid: the position it names (its exact units and average price) and
// the close-out rate typed for it.
struct ManualRate {
    QString Series, Symbol, Sheet, OptType;
    double Strike = 0;
    long long Units = 0;
    double Traded = 0;
    double Price = 0;
};

// What the square-off window hands over with each pair.
struct SquareOffInputs {
    bool Futures = true;
    bool Options = true;
    QString BhavCopy;     // the bhavcopy path box
    QDate expiry;         // the chosen expiry date, for the series tag
    QList<ManualRate> manualRates;
    QString Exchange;     // `strCurrentExchange`
};

// "DEC2026" for any day of December 2026.
QString SeriesTag(const QDate &d);

// The expiry roll-over of one pair of sheets of a symbol: every open position of the later sheet
// `FromSheet` is taken out at its price and put back at a close-out rate, the difference, the
// flat rows' realised amounts and the later sheet's charges go to the expiring sheet `ToSheet`,
// and both sheets are revalued. A pair is one transaction level: it books all or nothing.
class SquareOff {
public:
    SquareOff(AppContext &ctx, BookingEngine &booking, SheetRevaluation &revaluation);
    ~SquareOff();

    // Each answers whether the pair was squared off (false: skipped or rolled back, and told).
    bool SqareOffSheet(const QString &ToSheet, const QString &FromSheet, const SquareOffInputs &in);
    bool SqareOffSheetAvg(const QString &ToSheet, const QString &FromSheet, const SquareOffInputs &in);
    bool SqareOffSheetLIFO(const QString &ToSheet, const QString &FromSheet, const SquareOffInputs &in);
    bool SqareOffSheetManual(const QString &ToSheet, const QString &FromSheet, const SquareOffInputs &in);
    bool SqareOffSheetExpenseOnly(const QString &ToSheet, const QString &FromSheet, const SquareOffInputs &in);
    bool squareOff(SquareOffMethod method, const QString &ToSheet, const QString &FromSheet,
                   const SquareOffInputs &in);

    // A run over many pairs reads each bhavcopy once: between these calls the prices found are
    // kept. Outside a run every pair reads its file afresh. The positions a run left without a
    // close-out rate are told in one box when it ends; outside a run, one box per pair.
    void startRun();
    void endRun();

    // The positions of the last pair that found no close-out rate, as listed to the user.
    QStringList lastWithoutRate() const { return m_withoutRate; }

private:
    struct Position;
    struct FromRow;
    bool readFrom(const QString &sheet, FromRow &row, QString *error);
    bool readPositions(const QString &sheet, const FromRow &row, const SquareOffInputs &in,
                       QList<Position> &positions, QString *error);
    std::optional<double> closeOutRate(SquareOffMethod method, const QString &FromSheet, const FromRow &row,
                                       const Position &p, const SquareOffInputs &in, SettlementPrices &prices);
    bool bookPosition(const QString &ToSheet, const QString &FromSheet, const Position &p, double S,
                      const SquareOffInputs &in);
    bool moveCharges(const QString &ToSheet, const QString &FromSheet, QString *error);
    void revalue(const QString &sheet);
    void tellWithoutRate(const QString &FromSheet);

    AppContext &m_ctx;
    BookingEngine &m_booking;
    SheetRevaluation &m_revaluation;
    std::unique_ptr<SettlementPrices> m_runPrices;
    QStringList m_withoutRate;
    QStringList m_runWithoutRate; // "<later sheet>  <position>"
};

} // namespace kav
