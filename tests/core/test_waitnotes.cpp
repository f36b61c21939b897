// Panel 1 while a quit or a save waits for work: it says so, whatever the work writes there, and
// gives the work's own text back once nothing waits.
#include "core/waitnotes.h"
#include "support/scriptedui.h"

#include <gtest/gtest.h>

using namespace kav;

namespace {

TEST(WaitNotes, PanelOneSaysWhatWaitsUntilNothingDoes)
{
    test::ScriptedUi shown;
    WaitNotesUserInterface ui(shown);
    ui.setStatus(1, "Loading 1214trd.txt");

    ui.waitFor("Save", "Load Range");
    ui.setStatus(1, "Loading 1215trd.txt"); // the work goes on writing its progress
    ui.setStatus(2, "2/3");
    EXPECT_EQ(shown.status(1), "Save waits for : Load Range");
    EXPECT_EQ(shown.status(2), "2/3");
    EXPECT_EQ(ui.status(1), "Loading 1215trd.txt") << "the work reads back its own text";

    ui.waitFor("Quit", "Load Range");
    EXPECT_EQ(shown.status(1), "Quit waits for : Load Range");
    ui.waitFor("Save", "Quit"); // told again: the latest shows
    EXPECT_EQ(shown.status(1), "Save waits for : Quit");
    EXPECT_TRUE(ui.waiting("Quit"));

    ui.endWait("Save");
    EXPECT_EQ(shown.status(1), "Quit waits for : Load Range");
    ui.endWait("Quit");
    ui.endWait("Quit"); // once ended, nothing more to end
    EXPECT_EQ(shown.status(1), "Loading 1215trd.txt");
    EXPECT_FALSE(ui.waiting("Quit"));
    ui.setStatus(1, "Complete !");
    EXPECT_EQ(shown.status(1), "Complete !");
}

} // namespace
