/*
 * Checks how text committed into the sheet parameter boxes (market, days, volatilities, interest
 * rate, token, reduction) is cleaned, capped or refused, written to the shown sheet and passed on
 * to other live sheets under the common-value settings. A Book builds four sheets on a
 * ShownSheetFixture with a fixed clock and shows one of them. The tests read back sheet columns,
 * box texts, status panel history, message texts and busy guards. Revaluation passes are observed
 * through the sheet names in status panel 1, the shownRefreshes count and the sheetChoice record.
 * Tests that change a setting the sheets depend on set it before calling book().
 */
#include "core/rounding.h"
#include "core/typednumber.h"
#include "support/shownsheetfixture.h"

#include <QSqlQuery>

#include <gtest/gtest.h>

using namespace kav;
using kav::test::ShownSheetFixture;

namespace {

// The fixture clock's date; the expired sheet lies four days before it, and the passes below leave
// that sheet alone.
const QDate kToday(2026, 12, 14);
const QDate kExpiry(2026, 12, 24); // ten calendar days ahead
const QDate kNext(2027, 1, 28);    // 45 days ahead
const QDate kExpired(2026, 12, 10);

// The shown INFY sheet with a valued call, another INFY sheet, a TCS sheet and an expired INFY
// sheet.
struct Book {
    // f is a member, so it is already constructed when this body clears intCalcTodayExpense,
    // before any sheet exists.
    Book() { f.ctx().settings.intCalcTodayExpense = 0; }

    void book()
    {
        // The last three arguments come back as the sheet's Market, Days and IntRate: the tests
        // read 1500, 10 and 6 for this sheet before any commit.
        shown = f.valuedSheet("INFY", kExpiry, 1500, 10, 6);
        // A short call at the market gives the shown sheet a priced row, so a market far below the
        // strike drives its Price under 1 in the first test.
        f.strikeRow(shown, 1500, "CE", {{"Units", -100}, {"IV", 20}, {"TIV", 20}});
        sameSymbol = f.valuedSheet("INFY", kNext, 1500, 45, 6);
        f.strikeRow(sameSymbol, 1500, "CE", {{"Units", 10}, {"IV", 20}, {"TIV", 20}});
        otherSymbol = f.valuedSheet("TCS", kNext, 4000, 45, 6);
        f.strikeRow(otherSymbol, 4000, "CE", {{"Units", 10}, {"IV", 20}, {"TIV", 20}});
        // Zero days and an expiry before today make this sheet expired; its columns change only
        // when the expired-sheet question is answered Yes.
        expired = f.valuedSheet("INFY", kExpired, 1400, 0, 6);
        f.show(shown);
    }
    double column(const QString &sheet, const char *name) { return f.sheetRow(sheet)[name].toDouble(); }
    // The sheets the sheet revaluation went over (it names each in status panel 1).
    QStringList revalued()
    {
        QStringList out;
        // Status entries that contain '|' are sheet names; progress counts such as "1/2" and
        // "Refresh Done!" have none and are left out.
        for (const QString &s : f.ui().statusHistory)
            if (s.contains(u'|'))
                out << s;
        return out;
    }

    // The clock is fixed at 10:00 of kToday, so Days and valuation dates are the same on every
    // run.
    ShownSheetFixture f{QDateTime(kToday, QTime(10, 0))};
    QString shown, sameSymbol, otherSymbol, expired;
};

// Tests reach f, the sheet names and the helpers directly through Book; the interest-rate test
// builds further Book values so each case starts from fresh sheets.
class Parameters : public ::testing::Test, public Book {};

} // namespace

TEST_F(Parameters, MarketIsCleanedCappedAndPassedToTheSymbolsLiveSheets)
{
    book();
    // The cleaning drops the leading minus, so -12.345 becomes 12.345; with the common-market
    // setting at its default, the symbol's live sheets take it.
    f.commit(ParameterBox::Market, "-12.345");
    EXPECT_EQ(f.state().boxes.txtMarket, "12.345");
    EXPECT_EQ(column(shown, "Market"), 12.345);
    EXPECT_EQ(column(sameSymbol, "Market"), 12.345);
    EXPECT_EQ(column(otherSymbol, "Market"), 4000);
    EXPECT_EQ(column(expired, "Market"), 1400);
    // Only sameSymbol is named: the shown sheet is refreshed on its own, and the TCS and expired
    // sheets are not visited.
    EXPECT_EQ(revalued(), QStringList{sameSymbol});
    EXPECT_EQ(f.ui().status(1), "Refresh Done!");
    // The sheet choice is switched off for the pass and back on after it.
    EXPECT_EQ(f.sheetChoice, (QList<bool>{false, true}));
    EXPECT_FALSE(f.commits().symbolMarketBusy().isSet());
    // The shown sheet was revalued at the new market.
    EXPECT_EQ(f.shownRefreshes, 1);
    EXPECT_EQ(f.state().dblSheetMarket, 12.345);
    EXPECT_LT(f.strike(shown, 1500, "CE")["Price"].toDouble(), 1);

    // Above the 500000 cap, the box shows the cap with a message and nothing is written to the
    // sheet.
    f.commit(ParameterBox::Market, "600000");
    EXPECT_EQ(f.state().boxes.txtMarket, "500000");
    EXPECT_EQ(f.ui().texts(), QStringList{"Max Market Value = 500000"});
    EXPECT_EQ(column(shown, "Market"), 12.345);
    // The 500000 it shows is then accepted.
    f.commit(ParameterBox::Market, "500000");
    EXPECT_EQ(column(shown, "Market"), 500000);

    // The same value again does nothing.
    const int refreshes = f.shownRefreshes;
    // This differs from 500000 by a hundred-thousandth and counts as the stored value, so no
    // refresh follows.
    f.commit(ParameterBox::Market, "500000.00001");
    EXPECT_EQ(f.shownRefreshes, refreshes);

    // Text that is no number puts the last accepted value back.
    f.commit(ParameterBox::Market, "abc");
    EXPECT_EQ(f.state().boxes.txtMarket, "500000");
}

TEST_F(Parameters, MarketOfAnExpiredSheetIsAskedFor)
{
    book();
    f.show(expired);
    // The queued No answers the question the next commit asks; the expired sheet keeps 1400 while
    // the symbol's live sheets take 1600.
    f.ui().answer(MsgAnswer::No);
    f.commit(ParameterBox::Market, "1600");
    ASSERT_EQ(f.ui().shown.size(), 1);
    EXPECT_EQ(f.ui().shown[0].text, "Portfolio has expired !!!\r\nStill Change Market Price ?");
    EXPECT_EQ(f.ui().shown[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(f.ui().shown[0].defaultButton, 2);
    EXPECT_EQ(column(expired, "Market"), 1400);
    // The symbol's live sheets still take it.
    EXPECT_EQ(column(shown, "Market"), 1600);
    EXPECT_EQ(column(sameSymbol, "Market"), 1600);

    f.ui().answer(MsgAnswer::Yes);
    f.commit(ParameterBox::Market, "1700");
    EXPECT_EQ(column(expired, "Market"), 1700);
}

TEST_F(Parameters, MarketStaysOnTheSheetWithoutTheSymbolSetting)
{
    // Set before book() so the sheets are built with the symbol-wide market switched off.
    f.ctx().settings.intForSymbolCommonMarket = 0;
    book();
    f.commit(ParameterBox::Market, "1550");
    EXPECT_EQ(column(shown, "Market"), 1550);
    EXPECT_EQ(column(sameSymbol, "Market"), 1500);
    EXPECT_TRUE(f.sheetChoice.isEmpty());
}

TEST_F(Parameters, DaysBecomeAReductionAndPassToEveryLiveSheet)
{
    book();
    f.state().txtExpiryTime = " 03:30:00 PM";
    // The shown sheet has 10 days, so 7.5 days is a reduction of 2.5. The valuation time is the
    // expiry's 15:30 less 7.5 days, which is 03:30 seven days before expiry.
    f.commit(ParameterBox::Days, "7.5");

    EXPECT_EQ(f.state().boxes.txtDays, "7.5");
    EXPECT_EQ(f.ctx().settings.dblDaysReduce, 2.5);
    EXPECT_EQ(f.state().boxes.txtReduce, "2.5");
    EXPECT_EQ(f.state().boxes.txtToday, "17/12/2026");
    EXPECT_EQ(f.state().boxes.txtTodayTime, "17/12/2026 03:30:00"); // 15:30 less half a day
    EXPECT_EQ(f.state().MytxtDateToday, "17/12/2026");
    EXPECT_EQ(f.state().MytxtDateTodayTime, "17/12/2026 03:30:00");
    EXPECT_EQ(column(shown, "Days"), 7.5);
    // Every other live sheet loses the same 2.5 days, so 45 becomes 42.5 whatever its symbol; the
    // expired sheet stays at 0.
    EXPECT_EQ(column(sameSymbol, "Days"), 42.5);
    EXPECT_EQ(column(otherSymbol, "Days"), 42.5);
    EXPECT_EQ(column(expired, "Days"), 0);
    // Symbol order, latest expiry first within a symbol; both visited rows counted.
    EXPECT_EQ(revalued(), (QStringList{sameSymbol, otherSymbol}));
    EXPECT_TRUE(f.ui().statusHistory.contains("1/2"));
    EXPECT_TRUE(f.ui().statusHistory.contains("2/2"));
    EXPECT_EQ(f.ui().status(1), "Refresh Done!");
    EXPECT_FALSE(f.commits().sheetDateBusy().isSet());
    EXPECT_EQ(f.sheetChoice, (QList<bool>{false, true}));
    EXPECT_EQ(f.shownRefreshes, 1);
}

TEST_F(Parameters, DaysPassToTheSymbolOnlyUnderTheSymbolSetting)
{
    // With only the symbol rule on, the reduction of 2 reaches INFY's other sheet (45 to 43) but
    // not the TCS one.
    f.ctx().settings.intForSheetCommonDate = 0;
    f.ctx().settings.intForSymbolCommonDate = 1;
    book();
    f.commit(ParameterBox::Days, "8");
    EXPECT_EQ(column(sameSymbol, "Days"), 43);
    EXPECT_EQ(column(otherSymbol, "Days"), 45);
    EXPECT_TRUE(f.ui().statusHistory.contains("2/2")); // the other symbol's sheet is still counted
}

TEST_F(Parameters, DaysWithAValuationDateInThePastStayOnTheSheet)
{
    book();
    // 12 days on a 10-day sheet is a reduction of -2, which puts the valuation date two days
    // before today; such days stay on the shown sheet.
    f.commit(ParameterBox::Days, "12");
    EXPECT_EQ(f.state().boxes.txtToday, "12/12/2026");
    EXPECT_EQ(f.ctx().settings.dblDaysReduce, -2);
    EXPECT_EQ(column(shown, "Days"), 12);
    EXPECT_EQ(column(sameSymbol, "Days"), 45);
    EXPECT_TRUE(f.sheetChoice.isEmpty());
}

TEST_F(Parameters, DaysAreNotPassedOnWhileAnotherDaysChangeRuns)
{
    book();
    {
        // Holding the decrement side's date guard makes this commit skip the pass; the guard is
        // released when the block ends.
        BusyGuard other(f.decrement().sheetDateBusy());
        f.commit(ParameterBox::Days, "8");
        EXPECT_EQ(column(shown, "Days"), 8);
        EXPECT_EQ(column(sameSymbol, "Days"), 45);
    }
    EXPECT_FALSE(f.decrement().sheetDateBusy().isSet());
}

TEST_F(Parameters, FailingRevaluationInAPassReleasesTheGuardAndTheSheetChoice)
{
    book();
    // TCS loses its script master row: its revaluation fails.
    QSqlQuery q(f.ctx().db.sql());
    // Removing TCS from ScriptMaster makes only the other-symbol sheet fail in the next pass.
    ASSERT_TRUE(q.exec("DELETE FROM ScriptMaster WHERE Symbol = 'TCS'"));
    f.commit(ParameterBox::Days, "8");
    EXPECT_EQ(column(sameSymbol, "Days"), 43);
    EXPECT_EQ(column(otherSymbol, "Days"), 45); // rolled back with its failed revaluation
    EXPECT_FALSE(f.commits().sheetDateBusy().isSet());
    EXPECT_EQ(f.sheetChoice, (QList<bool>{false, true}));
    // Never "Refresh Done!" after a pass that left a sheet as it was.
    EXPECT_EQ(f.ui().status(1), QString("1 sheet not revalued: %1 (the log tells why)").arg(otherSymbol));

    // The next change is passed on again.
    f.commit(ParameterBox::Days, "9");
    EXPECT_EQ(column(sameSymbol, "Days"), 44);
    EXPECT_FALSE(f.commits().sheetDateBusy().isSet());

    // The IR and market passes still run after the failed one, and each clears its own guard.
    f.commit(ParameterBox::IR, "7");
    EXPECT_EQ(column(sameSymbol, "IntRate"), 7);
    EXPECT_FALSE(f.commits().sheetIRBusy().isSet());
    f.commit(ParameterBox::Market, "1600");
    EXPECT_FALSE(f.commits().symbolMarketBusy().isSet());
}

TEST_F(Parameters, DayWisePositionsCountTradesUpToTheValuationDate)
{
    // Set before book() so the shown sheet counts positions by trade date.
    f.ctx().settings.intDayWisePosition = 1;
    book();
    // Two trades: 10 at 1500 dated three days before today and 5 at 1510 dated today; together
    // they give Future 15.
    ASSERT_TRUE(f.engine().ModifyFuture(shown, 10, 1500, 1, "1", "11/12/2026 10:00:00", true, false, "NFO"));
    ASSERT_TRUE(f.engine().ModifyFuture(shown, 5, 1510, 2, "2", "14/12/2026 10:00:00", true, false, "NFO"));
    EXPECT_EQ(column(shown, "Future"), 15);
    // 12.5 days on the 10-day sheet moves valuation 2.5 days back, between the two trades, so only
    // the 10 at 1500 remain.
    f.commit(ParameterBox::Days, "12.5"); // valued as of 12/12/2026
    EXPECT_EQ(column(shown, "Future"), 10);
    EXPECT_EQ(column(shown, "Traded"), 1500);
}

TEST_F(Parameters, DaysCommitWaitsForTheMainWindow)
{
    book();
    // With the main window not loaded, the Days, IR and Reduce commits change neither sheet nor
    // reduction and trigger no refresh.
    f.mainLoaded = false;
    f.commit(ParameterBox::Days, "8");
    f.commit(ParameterBox::IR, "9");
    f.commit(ParameterBox::Reduce, "1");
    EXPECT_EQ(column(shown, "Days"), 10);
    EXPECT_EQ(column(shown, "IntRate"), 6);
    EXPECT_EQ(f.ctx().settings.dblDaysReduce, 0);
    EXPECT_EQ(f.shownRefreshes, 0);
}

TEST_F(Parameters, VolatilitiesStayOnTheLiveSheet)
{
    book();
    // Text that is no number puts back the stored volatility at two decimals: 20.456 reads 20.46.
    f.state().dblSheetCallIV = 20.456;
    f.commit(ParameterBox::CallIV, "abc");
    EXPECT_EQ(f.state().boxes.txtCallIV, "20.46");

    // 25.555 is stored and shown as 25.56 on the shown sheet only; without Common IV the strike
    // rows keep their own IV.
    f.commit(ParameterBox::CallIV, "25.555");
    EXPECT_EQ(f.state().boxes.txtCallIV, "25.56");
    EXPECT_EQ(column(shown, "CallIV"), 25.56);
    EXPECT_EQ(column(sameSymbol, "CallIV"), 20);
    EXPECT_EQ(f.strike(shown, 1500, "CE")["IV"].toDouble(), 20); // rows keep theirs without Common IV
    EXPECT_EQ(f.flagSets, 1);

    f.ctx().settings.intCommonIV = 1;
    f.commit(ParameterBox::PutIV, "31");
    EXPECT_EQ(column(shown, "PutIV"), 31);

    // An expired sheet keeps its stored volatility.
    f.show(expired);
    // On an expired sheet the in-memory value takes 40 but the stored CallIV stays 20.
    f.commit(ParameterBox::CallIV, "40");
    EXPECT_EQ(column(expired, "CallIV"), 20);
    EXPECT_EQ(f.state().dblSheetCallIV, 40);
}

TEST_F(Parameters, CommonVolatilitySetsTheStrikeRows)
{
    f.ctx().settings.intCommonIV = 1;
    book();
    // With a put row as well, Common IV gives each row the volatility of its own side.
    f.strikeRow(shown, 1400, "PE", {{"Units", 5}, {"IV", 20}});
    f.commit(ParameterBox::CallIV, "33");
    EXPECT_EQ(f.strike(shown, 1500, "CE")["IV"].toDouble(), 33);
    EXPECT_EQ(f.strike(shown, 1400, "PE")["IV"].toDouble(), 22); // the sheet's put volatility
}

TEST_F(Parameters, InterestRateIsWholeAndPassedOn)
{
    // sheetRule and symbolRule go into intForSheetCommonIR and intForSymbolCommonIR; the three
    // rates are the expected IntRate of the shown, same-symbol and other-symbol sheets, all of
    // which start at 6.
    struct Case {
        int sheetRule, symbolRule;
        const char *typed;
        double shownRate, sameSymbolRate, otherSymbolRate;
    };
    const Case cases[] = {
        {1, 1, "7.5", 8, 8, 8}, // the all-sheets rule wins
        {0, 1, "6.5", 6, 6, 6}, // 6: unchanged, nothing passed on
        {0, 1, "9", 9, 9, 6},
        {0, 0, "9", 9, 6, 6},
    };
    // The typed rate is made whole: 7.5 becomes 8, but 6.5 becomes 6, which equals the stored
    // rate, so that case changes nothing.
    for (const Case &c : cases) {
        Book t;
        t.f.ctx().settings.intForSheetCommonIR = c.sheetRule;
        t.f.ctx().settings.intForSymbolCommonIR = c.symbolRule;
        t.book();
        t.f.commit(ParameterBox::IR, c.typed);
        // Labels each failure with the case's rules and typed text.
        const std::string what = std::string("rules ") + std::to_string(c.sheetRule) + "/" +
            std::to_string(c.symbolRule) + " typed " + c.typed;
        EXPECT_EQ(t.f.state().boxes.txtIR, QString::number(c.shownRate)) << what;
        EXPECT_EQ(t.column(t.shown, "IntRate"), c.shownRate) << what;
        EXPECT_EQ(t.column(t.sameSymbol, "IntRate"), c.sameSymbolRate) << what;
        EXPECT_EQ(t.column(t.otherSymbol, "IntRate"), c.otherSymbolRate) << what;
        EXPECT_EQ(t.column(t.expired, "IntRate"), 6) << what;
    }
}

TEST_F(Parameters, ReductionRecomputesTheDays)
{
    book();
    f.commit(ParameterBox::Reduce, "-1"); // a negative reduction lengthens the days
    EXPECT_EQ(f.ctx().settings.dblDaysReduce, -1);
    // Days are recomputed as the sheet's 10 less the reduction: 10 - (-1) = 11.
    EXPECT_EQ(f.state().boxes.txtDays, "11");
    EXPECT_EQ(column(shown, "Days"), 11);

    // Text that is no number restores the last accepted reduction, -1.
    f.commit(ParameterBox::Reduce, "x");
    EXPECT_EQ(f.state().boxes.txtReduce, "-1");
}

TEST_F(Parameters, TokenIsStoredWhole)
{
    book();
    // The fraction is dropped: 1234.5 is stored as 1234 in the Above column, and one refresh
    // follows.
    f.commit(ParameterBox::Token, "1234.5");
    EXPECT_EQ(f.state().boxes.txtLotSize, "1234");
    EXPECT_EQ(column(shown, "Above"), 1234);
    EXPECT_EQ(f.shownRefreshes, 1);
}

TEST_F(Parameters, LetterKeysPutBackTheLastAcceptedValues)
{
    book();
    f.state().dblSheetPutIV = 21.005;
    f.state().intSheetIntRate = 7;
    f.ctx().settings.dblDaysReduce = 1.5;
    // The texts show whole numbers without decimals and 21.005 as 21; Days reads the sheet's 10
    // even with a reduction of 1.5 set.
    EXPECT_EQ(f.commits().lastAcceptedText(ParameterBox::Days), "10");
    EXPECT_EQ(f.commits().lastAcceptedText(ParameterBox::Market), "1500");
    EXPECT_EQ(f.commits().lastAcceptedText(ParameterBox::PutIV), "21");
    EXPECT_EQ(f.commits().lastAcceptedText(ParameterBox::IR), "7");
    EXPECT_EQ(f.commits().lastAcceptedText(ParameterBox::Reduce), "1.5");
}

TEST_F(Parameters, CommonVolatilitySwitchIsSavedAndRevalues)
{
    book();
    f.setSheet(shown, {{"CallIV", 27}});
    // Switching Common IV on writes the setting to the settings file and revalues, so the call row
    // takes the sheet's CallIV of 27.
    f.commits().chkCommonIv_Click(true);
    EXPECT_EQ(f.ctx().settings.intCommonIV, 1);
    EXPECT_TRUE(kav::test::readBytes(f.ctx().paths.settingsFile()).contains("[CommonIV]=1\r\n"));
    EXPECT_EQ(f.strike(shown, 1500, "CE")["IV"].toDouble(), 27);
    EXPECT_EQ(CommonIVStatusTip(f.ctx().settings), "[CommonIV] Status = ON -- Click to Stop");
    f.commits().chkCommonIv_Click(false);
    EXPECT_EQ(CommonIVStatusTip(f.ctx().settings), "[CommonIV] Status = OFF -- Click to Start");
}

TEST_F(Parameters, LeavingTheSheetListResetsTheDays)
{
    book();
    f.ctx().settings.intDayRefresh = 1;
    f.ctx().settings.dblDaysReduce = 3;
    f.state().boxes.txtDays = "7";
    f.state().dblSheetDays = 7;
    // With intDayRefresh on, leaving the list drops the reduction of 3, shows the sheet's 10 days
    // again and refreshes once.
    f.commits().Combo1_LostFocus();
    EXPECT_EQ(f.ctx().settings.dblDaysReduce, 0);
    EXPECT_EQ(f.state().boxes.txtDays, "10");
    EXPECT_EQ(f.shownRefreshes, 1);
}

TEST_F(Parameters, DaysReduceAnswer)
{
    book();
    f.commits().DaysReduceAnswer(""); // cancelled
    EXPECT_EQ(f.shownRefreshes, 0);
    // Surrounding spaces are trimmed; 2 days off the sheet's 10 leaves 8.
    f.commits().DaysReduceAnswer(" 2 ");
    EXPECT_EQ(f.ctx().settings.dblDaysReduce, 2);
    EXPECT_EQ(f.state().boxes.txtReduce, "2");
    EXPECT_EQ(column(shown, "Days"), 8);
}

// A sign inside a number would be dropped by the cleaning and change the number ("1e-5" would be
// 100000): such a text is refused with a word and the box shows its last accepted value; a sign
// in front is dropped as ever, and an exponent's "+" changes nothing.
TEST_F(Parameters, ANumberTheCleaningWouldChangeIsRefusedWithAWord)
{
    book();
    struct Case {
        ParameterBox box;
        const char *label;
        const char *typed;
        const char *column;
    };
    // Each text has a sign after its first character. The Reduce case has no column and is checked
    // through the reduction after the loop.
    const Case refused[] = {{ParameterBox::Market, "Market", "1e-5", "Market"},
                            {ParameterBox::Market, "Market", "1-2", "Market"},
                            {ParameterBox::Days, "Days", "1e-1", "Days"},
                            {ParameterBox::CallIV, "C IV", "2e-1", "CallIV"},
                            {ParameterBox::PutIV, "P IV", "2E-1", "PutIV"},
                            {ParameterBox::IR, "IR%", "7e-1", "IntRate"},
                            {ParameterBox::Token, "Token", "1e-3", "Above"},
                            {ParameterBox::Reduce, "Reduce", "1+2", nullptr}};
    for (const Case &c : refused) {
        SCOPED_TRACE(c.typed);
        f.ui().shown.clear();
        // Captured before the commit so a refusal can be shown to leave both the box text and the
        // stored column unchanged.
        const QString before = f.commits().lastAcceptedText(c.box);
        const double stored = c.column ? column(shown, c.column) : 0;
        f.commit(c.box, c.typed);
        EXPECT_EQ(f.ui().texts(), QStringList{changedByCleaningRefusal(c.label, c.typed)});
        EXPECT_TRUE(f.ui().texts().value(0).startsWith(QLatin1String(c.label) + ": \"" + c.typed + "\" is not taken"));
        EXPECT_EQ(f.commits().lastAcceptedText(c.box), before);
        if (c.column) {
            EXPECT_EQ(column(shown, c.column), stored);
        }
    }
    EXPECT_EQ(f.ctx().settings.dblDaysReduce, 0);
    EXPECT_EQ(f.shownRefreshes, 0);

    f.ui().shown.clear();
    // The leading minus is dropped and the exponent's plus sign is harmless, so -1e+3 gives 1000;
    // on Reduce the leading minus stays, so -1e-1 gives -0.1.
    f.commit(ParameterBox::Market, "-1e+3");
    EXPECT_EQ(column(shown, "Market"), 1000);
    f.commit(ParameterBox::Reduce, "-1e-1");
    EXPECT_EQ(f.ctx().settings.dblDaysReduce, -0.1);
    EXPECT_TRUE(f.ui().texts().isEmpty()) << f.ui().texts().join('|').toStdString();
}

// A reduction whose days the Days box cannot take is refused in the Reduce box's words (or the
// days-reduce question's), and leaves the reduction and the days as they were.
TEST_F(Parameters, AReductionThatMakesTooManyDaysIsRefusedInItsOwnWords)
{
    book();
    // -36500 would give the 10-day sheet 10 + 36500 = 36510 days, above the Days limit of 36500,
    // so the reduction and the days both stay.
    f.commit(ParameterBox::Reduce, "-36500");
    EXPECT_EQ(f.ui().texts(),
              QStringList{"Reduce: -36500 would make the days 36510, and Days take a number from 0 to 36500"});
    EXPECT_EQ(f.ctx().settings.dblDaysReduce, 0);
    EXPECT_EQ(f.state().boxes.txtReduce, "0");
    EXPECT_EQ(column(shown, "Days"), 10);

    f.ui().shown.clear();
    f.commits().DaysReduceAnswer("-36495");
    EXPECT_EQ(f.ui().texts(),
              QStringList{"Days Reduce: -36495 would make the days 36505, and Days take a number from 0 to 36500"});
    EXPECT_EQ(f.ctx().settings.dblDaysReduce, 0);
}

// A box left as the row holds it writes nothing: a market a live price wrote above the box's
// 500000 stays as it is when Return is pressed in the box, with no word; a volatility likewise.
TEST_F(Parameters, ABoxTheUserDidNotChangeWritesNothing)
{
    book();
    // Writing the market straight into TempSheetList and refreshing puts 630000, above the box's
    // cap, into the box text.
    ASSERT_TRUE(f.ctx().db.exec(QStringLiteral("UPDATE TempSheetList SET Market = 630000 WHERE Sheet = '%1'").arg(shown)));
    ASSERT_TRUE(f.shown().Refresh(true, true)); // the refresh tick shows the new market
    ASSERT_EQ(f.state().boxes.txtMarket, "630000");
    const double balance = column(shown, "Balance");
    const double sameSymbolMarket = column(sameSymbol, "Market");
    // Committing the box text unchanged writes nothing: no cap, no message, no revaluation, and
    // Balance and the other sheet stay as they are.
    f.commit(ParameterBox::Market, f.state().boxes.txtMarket);
    EXPECT_EQ(column(shown, "Market"), 630000);
    EXPECT_EQ(column(shown, "Balance"), balance);
    EXPECT_EQ(column(sameSymbol, "Market"), sameSymbolMarket);
    EXPECT_EQ(f.state().boxes.txtMarket, "630000");
    EXPECT_TRUE(f.ui().texts().isEmpty()) << f.ui().texts().join('|').toStdString();
    EXPECT_EQ(f.shownRefreshes, 0);
    // Typed over, the box's limit holds as before.
    f.commit(ParameterBox::Market, "600000");
    EXPECT_EQ(f.ui().texts(), QStringList{"Max Market Value = 500000"});
    EXPECT_EQ(column(shown, "Market"), 630000);

    ASSERT_TRUE(f.ctx().db.exec(QStringLiteral("UPDATE TempSheetList SET CallIV = 33 WHERE Sheet = '%1'").arg(shown)));
    ASSERT_TRUE(f.shown().Refresh(true, true));
    // The unchanged volatility text likewise leaves the 33 read by the refresh and triggers no
    // refresh.
    f.commit(ParameterBox::CallIV, f.state().boxes.txtCallIV);
    EXPECT_EQ(f.state().dblSheetCallIV, 33);
    EXPECT_EQ(f.shownRefreshes, 0);
}
