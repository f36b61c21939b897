/*
 * Drives a frmColorFontSelect window built on a temporary install root, with its colour and font
 * dialogs swapped for lambdas so that button clicks run without a person. The fixture records each
 * colour a dialog was opened with in `starts` and returns the queued `answers` in order. Tests
 * switch profiles by the combo or by selectProfile, press buttons and keys, then compare the
 * sample boxes, the sample grid, the profile held in the context, the profile file on disk and the
 * profilesApplied signal. Messages the window shows are read back through root.ui().
 */
#include "core/ui/flexgrid.h"
#include "shell/colorfontprofiles.h"
#include "shell/ui/frmColorFontSelect.h"
#include "shell/ui/gridformats.h"
#include "support/fixtures.h"
#include "support/qtprint.h"
#include "support/userkeys.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace kav;

namespace {

class ColorFontWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The window is built on this context, so the root must be opened before make_unique
        // below.
        ctx = &root.open();
        window = std::make_unique<frmColorFontSelect>(*ctx);
        window->chooseColor = [this](const QColor &start, QWidget *) {
            starts << start;
            // An empty queue returns an invalid QColor, which the window takes as a cancelled
            // dialog (see the Command5 click in the second test).
            return answers.isEmpty() ? QColor() : answers.takeFirst();
        };
        // The window must be shown and active, or the key clicks below would not reach the focused
        // line edits; the ASSERT stops the test early if activation never happens.
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // findChild returns nullptr for an unknown name, and the tests dereference the result
    // directly, so each name must exist in the window.
    QLineEdit *box(const char *name) { return window->findChild<QLineEdit *>(QLatin1String(name)); }
    QPushButton *button(const char *name) { return window->findChild<QPushButton *>(QLatin1String(name)); }
    FlexGrid *grid() { return window->findChild<FlexGrid *>(QStringLiteral("MSHFlexGrid1")); }
    // The sample boxes show a profile's colour as their palette's Text colour, which is what this
    // reads.
    QColor textColour(const char *name) { return box(name)->palette().color(QPalette::Text); }

    test::TempRoot root;
    AppContext *ctx = nullptr;
    std::unique_ptr<frmColorFontSelect> window;
    QList<QColor> answers;
    QList<QColor> starts;
};

} // namespace

TEST_F(ColorFontWindow, OpensOnLongGainAndShowsGridProfilesOnTheSampleGrid)
{
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Color and Font Settings"));
    // LongGain is a profile without the grid: only Text4 and the font button are visible.
    EXPECT_EQ(window->shownProfile(), QStringLiteral("LongGain"));
    EXPECT_TRUE(box("Text4")->isVisible());
    EXPECT_FALSE(box("Text1")->isVisible());
    EXPECT_FALSE(box("Text5")->isVisible());
    EXPECT_FALSE(grid()->isVisible());
    EXPECT_TRUE(button("Command2")->isVisible());
    EXPECT_EQ(textColour("Text4"), ProfileColor(ctx->colorFont.LongGain.ForeColor));

    // Index 2 of Combo1 is StrikeList, a profile that shows its colours on the sample grid.
    window->findChild<QComboBox *>(QStringLiteral("Combo1"))->setCurrentIndex(2);
    ASSERT_EQ(window->shownProfile(), QStringLiteral("StrikeList"));
    EXPECT_TRUE(grid()->isVisible());
    // A header row plus one call row and one put row.
    EXPECT_EQ(grid()->rows(), 3);
    const ColorFontProfile &p = ctx->colorFont.StrikeList;
    EXPECT_EQ(grid()->cellForeColor(1, 0), ProfileColor(p.CallColor));
    EXPECT_EQ(grid()->cellForeColor(2, 0), ProfileColor(p.PutColor));
    EXPECT_EQ(grid()->cellForeColor(1, 2), ProfileColor(p.ShortColor)) << "-4200";
    EXPECT_EQ(grid()->cellForeColor(2, 3), ProfileColor(p.LongColor)) << "9000";
    EXPECT_EQ(textColour("Text3"), ProfileColor(p.PutColor));
    EXPECT_EQ(box("Text6")->text(), p.ColSpacing);
    EXPECT_EQ(box("Text7")->text(), p.RowSpacing);
    // The line rebuilt from the sample widgets equals the line made from the stored profile, so
    // merely showing a profile changes nothing.
    EXPECT_EQ(window->dataLineFromSamples(), ColorFontDataLine(QStringLiteral("StrikeList"), p));
}

TEST_F(ColorFontWindow, SampleTextAndCallShareOneColourAndApplyWritesTheProfile)
{
    window->selectProfile(QStringLiteral("SheetList"));
    // Used in order: red for Command1 and blue for Command3. Command5 then finds the queue empty
    // and is cancelled.
    answers = {QColor(255, 0, 0), QColor(0, 0, 255)};
    QTest::mouseClick(button("Command1"), Qt::LeftButton); // "Fore Color" of "Sample Text"
    EXPECT_EQ(starts.last(), ProfileColor(ctx->colorFont.SheetList.ForeColor));
    EXPECT_EQ(textColour("Text1"), QColor(255, 0, 0));
    EXPECT_EQ(textColour("Text2"), QColor(255, 0, 0));
    QTest::mouseClick(button("Command3"), Qt::LeftButton); // "Back Color"
    QTest::mouseClick(button("Command5"), Qt::LeftButton); // cancelled: nothing changes
    EXPECT_EQ(starts.last(), ProfileColor(ctx->colorFont.StrikeList.PutColor)) << "the PUT dialog starts there";
    EXPECT_EQ(textColour("Text3"), ProfileColor(ctx->colorFont.SheetList.PutColor));

    QSignalSpy applied(window.get(), &frmColorFontSelect::profilesApplied);
    QTest::mouseClick(button("cmdApply"), Qt::LeftButton);
    EXPECT_EQ(applied.count(), 1);
    EXPECT_EQ(ctx->colorFont.SheetList.ForeColor, QStringLiteral("255"));
    EXPECT_EQ(ctx->colorFont.SheetList.CallColor, QStringLiteral("255"));
    // Stored colours put blue in the high byte: blue 255 gives 255 * 65536 = 16711680 and red 255
    // gives 255.
    EXPECT_EQ(ctx->colorFont.SheetList.BackColor, QStringLiteral("16711680"));
    // The whole file is compared byte for byte: a header line, a column line, the profile line and
    // a trailing blank line, each ending in CRLF.
    EXPECT_EQ(test::readBytes(ColorFontFilePath(ctx->paths, QStringLiteral("SheetList"))),
              QByteArray("Kaviron|1.0.0|1|\r\nProfile|Font|BackColor|ForeColor|ColSpacing|RowSpacing\r\n"
                         "SheetList|Microsoft Sans Serif,8.25,True,False,False,False,|16711680|255|255|16777215|"
                         "16776960|255|10|3|\r\n\r\n"));
}

TEST_F(ColorFontWindow, LettersCannotBeTypedIntoASpacing)
{
    window->selectProfile(QStringLiteral("StrikeList"));
    QLineEdit *spacing = box("Text6");
    spacing->setFocus();
    spacing->setText(QStringLiteral("12"));
    spacing->end(false);
    // The letter is refused and "12" is selected again, so the "4" typed next replaces it instead
    // of giving "124".
    QTest::keyClicks(spacing, QStringLiteral("a"));
    EXPECT_EQ(spacing->text(), QStringLiteral("12"));
    EXPECT_EQ(spacing->selectedText(), QStringLiteral("12")) << "selected again, ready to be typed over";
    QTest::keyClicks(spacing, QStringLiteral("4"));
    EXPECT_EQ(spacing->text(), QStringLiteral("4"));
    // Ctrl+V is a paste, not a letter, whichever key the hand lets go first.
    for (const bool ctrlFirst : {true, false}) {
        const QString pasted = ctrlFirst ? QStringLiteral("34") : QStringLiteral("35");
        QApplication::clipboard()->setText(pasted);
        // Selecting all makes the paste replace the digits already there instead of being appended
        // to them.
        spacing->selectAll();
        test::ctrlKey(spacing, Qt::Key_V, ctrlFirst);
        EXPECT_EQ(spacing->text(), pasted) << "Ctrl let go first: " << ctrlFirst;
    }
}

TEST_F(ColorFontWindow, ChosenFontGoesIntoTheProfileAndEscapeCloses)
{
    window->selectProfile(QStringLiteral("ShortLoss"));
    QFont chosen(QStringLiteral("DejaVu Serif"));
    chosen.setPointSizeF(11);
    chosen.setItalic(true);
    // Only the returned font matters, so the starting font and parent are ignored.
    window->chooseFont = [&](const QFont &, QWidget *) { return std::optional<QFont>(chosen); };
    QTest::mouseClick(button("Command2"), Qt::LeftButton);
    EXPECT_EQ(window->dataLineFromSamples(),
              QStringLiteral("ShortLoss|DejaVu Serif,11,False,True,False,False,|0|65535|"));
    // Escape only hides the window; it stays alive for the fixture to destroy.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

// A spacing box takes a whole number of 0 to 200 pixels: "5|7" would shift the fields of the
// profile line after it and "-999" would be read back as the default. Either is refused with a
// word, nothing is written and the box gets the focus; the same goes for a font the grids cannot
// take. A value in range is written.
TEST_F(ColorFontWindow, ASpacingOrFontTheProfileCannotKeepIsRefusedWithAWord)
{
    window->selectProfile(QStringLiteral("SheetList"));
    const QString file = ColorFontFilePath(ctx->paths, QStringLiteral("SheetList"));
    const QByteArray before = test::readBytes(file);
    const struct {
        const char *box, *typed, *label;
    } refused[] = {{"Text6", "5|7", "Col Spacing"}, {"Text7", "-999", "Row Spacing"}, {"Text6", "2.5", "Col Spacing"},
                   {"Text7", "201", "Row Spacing"}, {"Text6", "", "Col Spacing"}};
    QSignalSpy applied(window.get(), &frmColorFontSelect::profilesApplied);
    for (const auto &c : refused) {
        SCOPED_TRACE(c.typed);
        // Both boxes are reset to valid values each round, so only the box under test can be
        // refused.
        box("Text6")->setText("10");
        box("Text7")->setText("3");
        QLineEdit *spacing = box(c.box);
        spacing->setFocus();
        spacing->selectAll();
        QTest::keyClicks(spacing, QString::fromLatin1(c.typed));
        // keyClicks of an empty string types nothing, so Delete clears the selected text to leave
        // the box empty.
        if (!*c.typed)
            QTest::keyClick(spacing, Qt::Key_Delete);
        // Cleared so that texts() holds only the message from this Apply.
        root.ui().shown.clear();
        QTest::mouseClick(button("cmdApply"), Qt::LeftButton);
        EXPECT_EQ(root.ui().texts(), QStringList({QStringLiteral("Color and Font Settings NOT Saved !\r%1 must be a "
                                                                 "whole number of pixels from 0 to 200, not \"%2\".")
                                                      .arg(QLatin1String(c.label), QLatin1String(c.typed))}));
        EXPECT_EQ(test::readBytes(file), before);
        EXPECT_EQ(applied.count(), 0);
        // After a refusal, focus returns to the box whose value was refused.
        EXPECT_EQ(QApplication::focusWidget(), spacing);
    }
    // The refusals left the in-memory profile at the values set before the loop.
    EXPECT_EQ(ctx->colorFont.SheetList.ColSpacing, "10");
    EXPECT_EQ(ctx->colorFont.SheetList.RowSpacing, "3");

    QFont huge(QStringLiteral("DejaVu Sans"));
    huge.setPointSizeF(500);
    // A 500 point font is above the 400 point limit named in the message.
    window->chooseFont = [&](const QFont &, QWidget *) { return std::optional<QFont>(huge); };
    QTest::mouseClick(button("Command2"), Qt::LeftButton);
    box("Text6")->setText("10");
    box("Text7")->setText("3");
    root.ui().shown.clear();
    QTest::mouseClick(button("cmdApply"), Qt::LeftButton);
    EXPECT_EQ(root.ui().texts(), QStringList({"Color and Font Settings NOT Saved !\rA font of 500 points cannot be "
                                              "kept: choose one of 1 to 400 points."}));
    EXPECT_EQ(test::readBytes(file), before);

    // The lambda captures `huge` by reference, so the next Command2 click returns it at 12 points.
    huge.setPointSizeF(12);
    QTest::mouseClick(button("Command2"), Qt::LeftButton);
    // The leading blank is trimmed, and both ends of the 0 to 200 range are accepted.
    box("Text6")->setText(" 0");
    box("Text7")->setText("200");
    root.ui().shown.clear();
    QTest::mouseClick(button("cmdApply"), Qt::LeftButton);
    EXPECT_TRUE(root.ui().texts().isEmpty()) << root.ui().texts().join(" / ").toStdString();
    EXPECT_EQ(applied.count(), 1);
    EXPECT_EQ(ctx->colorFont.SheetList.ColSpacing, "0");
    EXPECT_EQ(ctx->colorFont.SheetList.RowSpacing, "200");
}
