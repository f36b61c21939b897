/*
 * Checks the sheet list's helpers without a window. It covers the ids ReadSheetList takes from a
 * BookFixture database, sorted by symbol and then by expiry with hidden ids left out, and the
 * parsing of the hidden-sheet text. It also covers tab captions and their reverse, the
 * Ctrl+Tab/PgUp/PgDn targets, type-ahead search, and the box colour rules with their count.
 */
#include "shell/boxcolours.h"
#include "shell/sheetlist.h"
#include "support/bookfixture.h"
#include "support/qtprint.h"

#include <gtest/gtest.h>

using namespace kav;

TEST(SheetList, OrderedBySymbolThenExpiryWithoutTheHiddenOnes)
{
    test::BookFixture f;
    const QString niftyFeb = f.addSheet(QStringLiteral("NIFTY"), QDate(2027, 2, 23));
    const QString bank = f.addSheet(QStringLiteral("BANKNIFTY"), QDate(2026, 12, 29));
    const QString niftyDec = f.addSheet(QStringLiteral("NIFTY"), QDate(2026, 12, 29));
    const QString mm = f.addSheet(QStringLiteral("M&M"), QDate(2026, 12, 29));
    QStringList ids;
    ASSERT_TRUE(ReadSheetList(f.ctx().db, {}, &ids));
    // BANKNIFTY, M&M and NIFTY sort by symbol, and the two NIFTY sheets then sort by expiry:
    // December comes before February, though February was added first.
    EXPECT_EQ(ids, QStringList({bank, mm, niftyDec, niftyFeb}));

    // NIFTY|29-Dec-2026 hidden does not hide BANKNIFTY|29-Dec-2026, and a quote in the text
    // cannot reach the statement (an id runs to the apostrophe before its comma).
    const QString hide = QStringLiteral("'NIFTY|29-Dec-2026','x'') OR 1=1 --',");
    EXPECT_EQ(HiddenSheetIds(hide), QStringList({"NIFTY|29-Dec-2026", "x'') OR 1=1 --"}));
    ASSERT_TRUE(ReadSheetList(f.ctx().db, HiddenSheetIds(hide), &ids));
    EXPECT_EQ(ids, QStringList({bank, mm, niftyFeb}));
    EXPECT_TRUE(HiddenSheetIds(QString()).isEmpty());
    EXPECT_EQ(HiddenSheetIds(QStringLiteral("'NIFTY|25-Jan-2024','BANKNIFTY|25-Jan-2024',")),
              QStringList({"NIFTY|25-Jan-2024", "BANKNIFTY|25-Jan-2024"}));

    // An '&' in the id becomes ':' in the caption, and SheetOfTabCaption turns that caption back
    // into the same id.
    EXPECT_EQ(TabCaptionOfSheet(mm), QStringLiteral("M:M|29-Dec-2026"));
    EXPECT_EQ(SheetOfTabCaption(TabCaptionOfSheet(mm)), mm);
}

TEST(SheetList, KeyMovesBetweenEntries)
{
    struct Case {
        int selected, count, ctrlTab, pgUp, pgDn;
    };
    // A target of -1 means no move. Ctrl+Tab wraps: 2 of 3 goes to 0, and a lone entry goes to
    // itself. PgUp steps to the next index and PgDn to the previous one, with no wrapping. With
    // nothing selected, Ctrl+Tab and PgUp go to 0 and PgDn goes nowhere.
    const Case cases[] = {
        {0, 3, 1, 1, -1}, {1, 3, 2, 2, 0}, {2, 3, 0, -1, 1}, {-1, 3, 0, 0, -1}, {0, 1, 0, -1, -1}, {-1, 0, -1, -1, -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CtrlTabTarget(c.selected, c.count), c.ctrlTab) << c.selected << " of " << c.count;
        EXPECT_EQ(CtrlPgUpTarget(c.selected, c.count), c.pgUp) << c.selected << " of " << c.count;
        EXPECT_EQ(CtrlPgDnTarget(c.selected, c.count), c.pgDn) << c.selected << " of " << c.count;
    }
}

TEST(SheetList, TypeAheadSearchWrapsAndNeverPicksTheShownSheet)
{
    // The search starts after the shown index, so from 3 it passes TCS and ACC before reaching
    // NIFTY at 1.
    const QStringList entries = {"ACC|1", "NIFTY|1", "NIFTY|2", "NIITTECH|1", "TCS|1"};
    EXPECT_EQ(SearchPortfolioTarget(entries, 0, "NI"), 1);
    EXPECT_EQ(SearchPortfolioTarget(entries, 1, "NI"), 2);
    EXPECT_EQ(SearchPortfolioTarget(entries, 3, "NI"), 1) << "wraps to the start";
    EXPECT_EQ(SearchPortfolioTarget(entries, 3, "NIIT"), -1) << "only the shown sheet matches";
    EXPECT_EQ(SearchPortfolioTarget(entries, 0, "ni"), -1) << "exact characters";
    EXPECT_EQ(SearchPortfolioTarget(entries, -1, "A"), 0);
    EXPECT_EQ(SearchPortfolioTarget(entries, 2, ""), -1);
}

TEST(BoxColours, SignPicksTheColoursAndCostsAreReversed)
{
    struct Case {
        const char *text;
        bool reverse;
        bool shortLoss;
    };
    // Negative text shows a short loss unless the rule is reversed, and zero or positive text
    // shows one only when reversed. A date, an empty text or other text never does.
    const Case cases[] = {
        {"0", false, false},  {"0", true, true},         {"-12.5", false, true}, {"-12.5", true, false},
        {"7", false, false},  {"7", true, true},         {"14/12/2026", false, false}, {"14/12/2026", true, false},
        {"", true, false},    {"abc", false, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BoxShowsShortLoss(QLatin1String(c.text), c.reverse), c.shortLoss)
            << "\"" << c.text << "\" reverse " << c.reverse;

    int reversed = 0;
    for (const BoxColourRule &r : ColorTextBoxesRules())
        reversed += r.reverse;
    // 71 plain rules plus 11 reversed ones, which the reversed count below checks.
    EXPECT_EQ(ColorTextBoxesRules().size(), 71 + 11);
    EXPECT_EQ(reversed, 11);
    // A number gets two decimals, and text that is not a number passes through unchanged.
    EXPECT_EQ(TradedAverageText(QStringLiteral("5050.5")), QStringLiteral("5050.50"));
    EXPECT_EQ(TradedAverageText(QStringLiteral("n/a")), QStringLiteral("n/a"));
}
