// The question for the expiry of the sheets a cash-market load creates.
#include "import/expiryquestion.h"

#include "support/scriptedui.h"

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

struct Case {
    const char *name;
    QStringList answers;
    QStringList boxes; // shown between the questions
    QDate result;      // invalid: nothing to create
};

TEST(AskExpiryForNewSheets, RefusesUntilAValidDateOrAnEmptyAnswer)
{
    const Case cases[] = {
        {"valid at once", {"31/12/2026"}, {}, QDate(2026, 12, 31)},
        {"empty creates nothing", {""}, {}, QDate()},
        {"short answer asked again", {"1/1/2027", "31/12/2026"}, {"Lenght <> 10 format dd/MM/yyyy"}, QDate(2026, 12, 31)},
        {"not three parts", {"31-12-2026", ""}, {"format dd/MM/yyyy"}, QDate()},
        {"day, month, year numeric", {"aa/12/2026", "31/bb/2026", "31/12/20cc", "29/01/2027"},
         {"Enter Numeric Day", "Enter Numeric Month", "Enter Numeric Year"}, QDate(2027, 1, 29)},
        {"no such day", {"31/02/2027", ""}, {"Enter Valid Date format dd/MM/yyyy"}, QDate()},
    };
    for (const Case &c : cases) {
        ScriptedUi ui;
        for (const QString &a : c.answers)
            ui.answerInput(a);
        EXPECT_EQ(AskExpiryForNewSheets(ui, {QStringLiteral("XNSE")}, QDate(2026, 12, 14)), c.result) << c.name;
        QStringList boxes;
        qsizetype questions = 0;
        for (const auto &s : ui.shown) {
            if (s.question)
                ++questions;
            else
                boxes << s.text;
        }
        EXPECT_EQ(boxes, c.boxes) << c.name;
        EXPECT_EQ(questions, c.answers.size()) << c.name;
    }
}

} // namespace
