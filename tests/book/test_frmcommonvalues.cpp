/*
 * Drives the frmCommonValuesforSheetSymbol window with real mouse and key events and checks how
 * its checkboxes mirror and write back the Settings fields. The fixture opens a TempRoot. open()
 * builds the window on that context, shows it and waits until it is active so clicks and keys
 * reach it. box() finds a checkbox by object name, and settingsFile() reads the written settings
 * file back as bytes. The tests cover the opening state, Apply by button and by Enter, Escape, and
 * the one-window rule of ShowCommonValues.
 */
#include "book/ui/frmCommonValuesforSheetSymbol.h"
#include "store/settings.h"
#include "support/fixtures.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace kav;

namespace {

class CommonValuesWindow : public ::testing::Test {
protected:
    // The root is opened before any test body, so t.ctx().settings can be set before open() reads
    // them.
    CommonValuesWindow() { t.open(); }

    frmCommonValuesforSheetSymbol &open()
    {
        window = std::make_unique<frmCommonValuesforSheetSymbol>(t.ctx());
        window->show();
        QApplication::setActiveWindow(window.get());
        // Key clicks later in the tests go to the active window, so the window must be active
        // before they are sent.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return *window;
    }
    QCheckBox *box(const char *name)
    {
        auto *b = window->findChild<QCheckBox *>(QLatin1String(name));
        EXPECT_NE(b, nullptr) << name;
        return b;
    }
    // Clicked on the indicator, where a user aims.
    void click(const char *name)
    {
        QCheckBox *b = box(name);
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
    }
    void clickButton(const char *name)
    {
        QTest::mouseClick(window->findChild<QPushButton *>(QLatin1String(name)), Qt::LeftButton);
    }
    QByteArray settingsFile() { return kav::test::readBytes(t.ctx().paths.settingsFile()); }

    kav::test::TempRoot t;
    std::unique_ptr<frmCommonValuesforSheetSymbol> window;
};

} // namespace

TEST_F(CommonValuesWindow, OpensWithTheSettingsAndTheSymbolDateLockedByTheSheetDate)
{
    Settings &s = t.ctx().settings;
    // Settings are set before open(), which reads them when the window is built.
    s.intForSheetCommonDate = 1;
    s.intForSymbolCommonDate = 1;
    s.intForSymbolCommonIR = 1;
    s.varAggGrossOrNetBalance = "1";
    open();
    EXPECT_EQ(window->windowTitle(), "Common Values");
    EXPECT_TRUE(box("chkRefreshDatetoTodaysdate")->isChecked());
    EXPECT_TRUE(box("chkForSheetCommonDate")->isChecked());
    EXPECT_TRUE(box("chkForSheetCommonIR")->isChecked());
    // Disabled, yet showing its own setting.
    EXPECT_FALSE(box("chkForSymbolCommonDate")->isEnabled());
    EXPECT_TRUE(box("chkForSymbolCommonDate")->isChecked());
    EXPECT_TRUE(box("chkForSymbolCommonMarket")->isChecked());
    EXPECT_TRUE(box("chkForSymbolCommonIR")->isChecked());
    EXPECT_TRUE(box("chkAggGrossOrNetBalance")->isChecked());
    EXPECT_EQ(box("chkForSymbolCommonMarket")->text(), "&Market");

    // The symbol date box is enabled only while the sheet date box is unchecked. Checking the
    // sheet date box again both disables and clears it, although it opened checked and disabled.
    click("chkForSheetCommonDate");
    EXPECT_TRUE(box("chkForSymbolCommonDate")->isEnabled());
    click("chkForSheetCommonDate");
    EXPECT_FALSE(box("chkForSymbolCommonDate")->isEnabled());
    EXPECT_FALSE(box("chkForSymbolCommonDate")->isChecked());
}

TEST_F(CommonValuesWindow, ApplyStoresAndWritesAndTheWindowStays)
{
    // With the sheet common date off, the symbol date box is enabled and the click on it below
    // takes effect.
    t.ctx().settings.intForSheetCommonDate = 0;
    open();
    click("chkForSymbolCommonDate");
    click("chkForSheetCommonIR");
    click("chkAggGrossOrNetBalance");
    click("chkRefreshDatetoTodaysdate");
    clickButton("cmdApply");
    const Settings &s = t.ctx().settings;
    // Each clicked box stores the opposite of what it opened with, and the Market box, left alone,
    // keeps 1.
    EXPECT_EQ(s.intForSymbolCommonDate, 1);
    EXPECT_EQ(s.intForSheetCommonIR, 0);
    EXPECT_EQ(s.varAggGrossOrNetBalance, "1");
    EXPECT_EQ(s.intRefreshDatetoTodaysdate, 0);
    EXPECT_EQ(s.intForSymbolCommonMarket, 1);
    EXPECT_EQ(t.ui().texts(), QStringList{"Settings Applied successfully"});
    const QByteArray file = settingsFile();
    // Each setting is written as a line "[Key]=value" ending in CRLF.
    EXPECT_TRUE(file.contains("[ForSymbolCommonDate]=1\r\n"));
    EXPECT_TRUE(file.contains("[ForSheetCommonIR]=0\r\n"));
    EXPECT_TRUE(file.contains("[AggGrossOrNetBalance]=1\r\n"));
    EXPECT_TRUE(window->isVisible());

    // Enter is Apply too; nothing changed rewrites the same values.
    QTest::keyClick(window.get(), Qt::Key_Return);
    // Return triggers Apply a second time, adding a second message, and the file comes out byte
    // for byte the same.
    EXPECT_EQ(t.ui().texts().size(), 2);
    EXPECT_EQ(settingsFile(), file);
}

TEST_F(CommonValuesWindow, ExitLeavesEverySetting)
{
    // SettingsFileText renders the in-memory settings. Comparing it before and after shows that
    // Escape dropped both clicks.
    const QByteArray before = SettingsFileText(t.ctx().settings);
    open();
    click("chkForSymbolCommonMarket");
    click("chkForSheetCommonDate");
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(SettingsFileText(t.ctx().settings), before);
    EXPECT_TRUE(t.ui().shown.isEmpty());
}

TEST_F(CommonValuesWindow, OneWindowAtATime)
{
    QWidget owner;
    frmCommonValuesforSheetSymbol *first = ShowCommonValues(t.ctx(), &owner);
    EXPECT_EQ(ShowCommonValues(t.ctx(), &owner), first);
    // Closing the first window and processing events lets ShowCommonValues hand out a window
    // again.
    first->close();
    QApplication::processEvents();
    EXPECT_NE(ShowCommonValues(t.ctx(), &owner), nullptr);
}
