/*
 * Tests four shell helpers: the key filter that keeps letters out of a numeric line edit, the
 * sheet-window slot's lookup, the MDI form opening a sheet window from the portfolio grid's
 * current row, and the splash version label. The MDI test passes lambdas in as main-window hooks
 * so it can count refreshes and record which tag and sheet were shown.
 */
#include "core/ui/flexgrid.h"
#include "core/ui/numerickeyup.h"
#include "shell/session.h"
#include "shell/ui/frmMDI.h"
#include "shell/ui/frmSplash.h"
#include "support/fixtures.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace kav {
namespace {

TEST(NumericKeyUp, LettersNeverGetIntoANumericBox)
{
    QLineEdit box;
    NumericKeyUp::install(&box);
    // The letters a, E and x are dropped, while digits, '.' and '-' are kept, so "12a.5E-x3"
    // becomes "12.5-3".
    QTest::keyClicks(&box, "12a.5E-x3");
    EXPECT_EQ(box.text(), "12.5-3");
    // A digit from the keypad also gets through.
    QTest::keyClick(&box, Qt::Key_7, Qt::KeypadModifier);
    EXPECT_EQ(box.text(), "12.5-37");
    // Ctrl+A selects, it types nothing.
    QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(box.text(), "12.5-37");
    EXPECT_EQ(box.selectedText(), "12.5-37");
    // Typing replaces the selected text, and the space and '+' are kept, leaving " +9".
    QTest::keyClicks(&box, " +9");
    EXPECT_EQ(box.text(), " +9");
}

TEST(SheetWindowSlot, FindSheetWindowNeedsTheSlotInUseAndTheExactSheet)
{
    SheetWindowSlot slot;
    QString box = QStringLiteral("NIFTY|29-Dec-2026");
    slot.txtSymbol = [&] { return box; };
    EXPECT_EQ(slot.FindSheetWindow(box), -1); // closed
    // Taking the free slot returns 1 and sets arySheetFormFree to 0, which marks it in use. Only
    // then does the lookup match txtSymbol.
    EXPECT_EQ(slot.GetFreeSheetWindow(), 1);
    EXPECT_EQ(slot.arySheetFormFree, 0);
    EXPECT_EQ(slot.FindSheetWindow("NIFTY|29-Dec-2026"), 1);
    EXPECT_EQ(slot.FindSheetWindow("nifty|29-Dec-2026"), -1); // letter case counts
    EXPECT_EQ(slot.GetFreeSheetWindow(), 1);
    // -1 marks the slot closed, so the lookup fails even though the text still matches.
    slot.arySheetFormFree = -1; // the sheet window closed
    EXPECT_EQ(slot.FindSheetWindow("NIFTY|29-Dec-2026"), -1);
}

TEST(OpenSheetListForm, OpensOnTheCurrentRowsSheet)
{
    test::TempRoot t;
    t.open();
    Session session(t.ctx());
    FlexGrid grid;
    grid.setCols(3);
    grid.setHeaderTexts({"Symbol", "Sheet", "Days"});
    QString shownTag, shownSheet;
    int refreshes = 0;
    MainWindowHooks hooks;
    hooks.RefreshPortfolioGrid = [&] { ++refreshes; };
    hooks.PortfolioGrid = [&] { return &grid; };
    hooks.ShowSheetWindow = [&](const QString &tag, const QString &sheet) {
        shownTag = tag;
        shownSheet = sheet;
    };
    frmMDI mdi(session, hooks);

    // Only the header row: an empty sheet box.
    mdi.OpenSheetListForm();
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(shownTag, "1");
    EXPECT_EQ(shownSheet, "");
    // The form took the slot kept in the shared context.
    EXPECT_EQ(t.ctx().sheetWindow.arySheetFormFree, 0);

    grid.setRows(3);
    grid.setTextMatrix(1, 1, "ACC|29-Dec-2026");
    grid.setTextMatrix(2, 1, "NIFTY|29-Dec-2026");
    // Row 2 is current, so its Sheet column is the one opened and stored on the session.
    grid.setRow(2);
    mdi.OpenSheetListForm();
    EXPECT_EQ(shownSheet, "NIFTY|29-Dec-2026");
    EXPECT_EQ(session.strCurrentSheet, "NIFTY|29-Dec-2026");
}

TEST(Splash, VersionLabelShowsMajorMinorRevision)
{
    EXPECT_EQ(frmSplash::versionLabel("1.1.159"), "Version 1.1.159");
    EXPECT_EQ(frmSplash::versionLabel("0.1.0"), "Version 0.1.0");
    // Missing parts are filled with zeros, so "2" shows as 2.0.0.
    EXPECT_EQ(frmSplash::versionLabel("2"), "Version 2.0.0");
}

} // namespace
} // namespace kav
