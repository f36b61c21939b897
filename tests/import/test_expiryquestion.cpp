// The question for the expiry of the sheets a cash-market load creates.
#include "import/expiryquestion.h"

#include "core/clock.h"
#include "core/log.h"
#include "support/scriptedui.h"
#include "support/shortlist.h"

#include <QTemporaryDir>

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
    const FixedClock clock(QDateTime(QDate(2026, 12, 14), QTime(10, 0)));
    QTemporaryDir dir;
    const clsLog log(clock, dir.path());
    for (const Case &c : cases) {
        ScriptedUi ui;
        for (const QString &a : c.answers)
            ui.answerInput(a);
        EXPECT_EQ(AskExpiryForNewSheets(ui, log, {QStringLiteral("XNSE")}, QDate(2026, 12, 14)), c.result) << c.name;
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

// A file of a hundred new symbols: the question names the first ones and still fits the screen,
// and asked again after a bad answer it is the same question.
TEST(AskExpiryForNewSheets, AQuestionAboutManySymbolsNamesTheFirstAndLogsThemAll)
{
    const FixedClock clock(QDateTime(QDate(2026, 12, 14), QTime(10, 0)));
    QTemporaryDir dir;
    const clsLog log(clock, dir.path());
    const QStringList symbols = numberedNames(QStringLiteral("EQSYM"), 100);
    ScriptedUi ui;
    ui.answerInput(QStringLiteral("31-12-2026"));
    ui.answerInput(QStringLiteral("31/12/2026"));
    EXPECT_EQ(AskExpiryForNewSheets(ui, log, symbols, QDate(2026, 12, 14)), QDate(2026, 12, 31));
    ASSERT_EQ(ui.shown.size(), 3);
    const QString question = ui.shown[0].text;
    EXPECT_TRUE(question.startsWith(QStringLiteral("There are EQ-Trades of \r\nEQSYM001\r\n")));
    EXPECT_TRUE(question.endsWith(QStringLiteral("and 80 more, listed in the log\r\n for Which Portfolio is not "
                                                 "created!\r\nEnter Expiry Date in dd/MM/yyyy format\r\nLeave "
                                                 "Blank If You Don't Want To Create Portfolio")))
        << question.toStdString();
    expectShortList(question, symbols, logText(log.fileName()));
    EXPECT_EQ(ui.shown[2].text, question);
    // Every symbol is logged once, not once for each time the question is asked.
    EXPECT_EQ(logText(log.fileName()).count(QStringLiteral("EQSYM100")), 1);
}

} // namespace
