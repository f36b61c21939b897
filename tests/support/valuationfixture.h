#pragma once

#include "book/daystoexpiry.h"
#include "book/rebuild.h"
#include "book/revaluation.h"
#include "book/shownsheet.h"
#include "support/bookfixture.h"

#include <QVariantMap>

#include <optional>

namespace kav::test {

// Stands in for the sheet window: says which sheet is shown and records what it is asked to show.
class RecordingSheetView : public ShownSheetView {
public:
    QString shownSheet() const override { return sheet; }
    QString exchangeText() const override { return exchange; }
    QDate valuationDate() const override { return today; }
    void showGreeksByKind(const SheetGreekBoxes &b) override { greeks = b; }
    void showTodayExpense(double today, long long prev) override
    {
        expToday = today;
        expPrev = prev;
    }
    void showUnits(const SheetUnitBoxes &u) override { units = u; }
    void ShowSymbolTotals(const QString &s) override { symbolTotals << s; }
    void refreshAfterDayStep() override { ++dayStepRefreshes; }

    QString sheet;
    QString exchange = QStringLiteral("(ALL)");
    QDate today;
    std::optional<SheetGreekBoxes> greeks;
    std::optional<double> expToday;
    long long expPrev = 0;
    std::optional<SheetUnitBoxes> units;
    QStringList symbolTotals;
    int dayStepRefreshes = 0;
};

// The booking fixture with the valuation engines on top: revaluation, rebuild and the day
// decrement, all seeing the recording view.
class ValuationFixture : public BookFixture {
public:
    explicit ValuationFixture(QDateTime now = QDateTime(QDate(2026, 12, 14), QTime(10, 0, 0)));

    SheetRevaluation &revaluation() { return m_revaluation; }
    PositionRebuild &rebuild() { return m_rebuild; }
    DayDecrement &decrement() { return m_decrement; }
    RecordingSheetView view;

    // A sheet with its ScriptMaster row (exposure margin in percent), market, days and rate.
    QString valuedSheet(const QString &symbol, const QDate &expiry, double market, double days, double intRate = 0,
                        double expMargin = 3);
    // Sets columns of the sheet's TempSheetList row.
    void setSheet(const QString &sheet, const QVariantMap &columns);
    // A strike row (added through AddStrikeRow when missing) with the given columns set.
    void strikeRow(const QString &sheet, double strike, const QString &kind, const QVariantMap &columns);
    // Columns of one strike row / of the sheet row.
    QVariantMap strike(const QString &sheet, double strike, const QString &kind);
    QVariantMap sheetRow(const QString &sheet);

private:
    SheetRevaluation m_revaluation;
    PositionRebuild m_rebuild;
    DayDecrement m_decrement;
};

} // namespace kav::test
