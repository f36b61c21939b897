/*
 * Checks SheetMenu, the menu bar it builds from the sheetMenuEntries() table, and how its actions
 * reach commands. Every table row becomes an action with its caption and keys, disabled until bind
 * gives it a command. Binding also enables twin entries that name it through sameAs, and binding
 * an empty function disables the entry again. Keys go to a shown, active window, because window
 * shortcuts only fire there. The last test checks that the shortcuts win over a focused line
 * edit's or time edit's own editing keys.
 */
#include "shell/ui/sheetmenu.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace kav;

namespace {

class SheetMenuTest : public ::testing::Test {
protected:
    // Shows and activates the window and waits for it before any test sends keys, since shortcuts
    // are only delivered to the active window.
    SheetMenuTest()
    {
        window = std::make_unique<QMainWindow>();
        window->setCentralWidget(new QWidget);
        menu = new SheetMenu(window->menuBar(), nullptr, window.get());
        window->show();
        QApplication::setActiveWindow(window.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // Sends the keys to the window itself, so they go through shortcut handling rather than to a
    // particular child.
    void press(const QKeySequence &k)
    {
        QTest::keySequence(window.get(), k);
    }

    std::unique_ptr<QMainWindow> window;
    SheetMenu *menu;
};

} // namespace

TEST_F(SheetMenuTest, EveryEntryWithItsCaptionAndKeysStartsDisabled)
{
    struct Row {
        const char *name, *caption, *keys;
    };
    // A sample of each menu; the keys as the menu shows them.
    const Row rows[] = {
        {"mnuNew", "&New", "Ctrl+N"},
        {"Delete", "&Delete", "Ctrl+D"},
        {"mnuSave", "&Save", "Ctrl+S"},
        {"Load", "&Load MY(F8)", "F8"},
        {"mnuLoadPartnersEQ", "Load Partner's 2", "Shift+F8"},
        {"mnuLoadMethodOld", "Load Method : NEW", ""},
        {"mnuManualFuture", "&Future", "Ctrl+U; F2"},
        {"mnuManualOption", "&Option", "Ctrl+O; F1"},
        {"mnuNetPosition", "&Net Position", "Shift+F6"},
        {"mnuCommonValuesforSheetSymbol", "Common &Values for Sheet/Symbol", ""},
        {"mnuSheetListHideShow", "SheetList Hide/Show ", "F11"},
        {"mnuSimulationCustom", "SimulationCustom", "Ctrl+F7"},
        {"Track", "&Track Trade History(F5)", ""},
        {"mnuKORVAlgo", "KORV(R) Algo Trading", ""},
        {"mnuShortCuts", "&ShortCuts", ""},
    };
    for (const Row &r : rows) {
        QAction *a = menu->action(r.name);
        ASSERT_NE(a, nullptr) << r.name;
        EXPECT_EQ(a->text(), r.caption) << r.name;
        QStringList keys;
        for (const QKeySequence &k : a->shortcuts())
            keys << k.toString();
        // Several keys are joined with "; " in the order the action holds them, so "Ctrl+U; F2"
        // means two shortcuts and an empty string means none.
        EXPECT_EQ(keys.join("; "), r.keys) << r.name;
    }
    // Every table row has its action, and none starts enabled, since nothing is bound yet.
    EXPECT_EQ(menu->entries().size(), sheetMenuEntries().size());
    for (QAction *a : menu->entries())
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    // The status bar entry starts ticked even though it is disabled.
    EXPECT_TRUE(menu->action("mnuViewStatusBar")->isChecked());

    QStringList bar;
    for (QAction *a : window->menuBar()->actions())
        bar << a->text();
    EXPECT_EQ(bar, (QStringList{"Port&folio", "&Load(F8)", "&Unload (F9)", "Miscellaneous&v", "A&ggregate (F4)",
                                "&Track Trade History(F5)", "&Report (F6)", "&Simulate (F7)", "KORV(R) Algo Trading",
                                "E&xit", "&Help"}));
    QStringList load;
    for (QAction *a : menu->menu("&Load(F8)")->actions())
        load << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(load, (QStringList{"&Load MY(F8)", "Load &Partner's 1", "Load Partner's 2", "-", "Position File",
                                 "&Load Trade File", "Load CSV ForeignExchange", "Load Folder &At Once", "Load Range",
                                 "Load Method : NEW"}));
}

TEST_F(SheetMenuTest, NoKeyIsTakenTwice)
{
    QSet<QString> seen;
    // Keys are compared by their text across all entries, twins included, so a twin may not repeat
    // its target's key either.
    for (const SheetMenuEntry &e : sheetMenuEntries())
        for (const QKeySequence &k : e.keys) {
            EXPECT_FALSE(seen.contains(k.toString())) << k.toString().toStdString() << " again on " << e.name;
            seen.insert(k.toString());
        }
}

TEST_F(SheetMenuTest, BoundEntriesRunByKeyAndByTheirTwins)
{
    int tracks = 0, options = 0, loads = 0;
    // Binding Track also enables mnuAggTrack, a twin that runs the same command.
    menu->bind("Track", [&] { ++tracks; });
    menu->bind("mnuManualOption", [&] { ++options; });
    EXPECT_TRUE(menu->action("Track")->isEnabled());
    EXPECT_TRUE(menu->action("mnuAggTrack")->isEnabled());

    // Track has no key of its own in the table above, so F5 reaches it through another entry bound
    // along with it.
    press(QKeySequence(Qt::Key_F5));
    EXPECT_EQ(tracks, 1);
    menu->action("Track")->trigger();
    EXPECT_EQ(tracks, 2);
    // The option entry has two keys, F1 and Ctrl+O, and each runs the command once.
    press(QKeySequence(Qt::Key_F1));
    press(QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(options, 2);

    // Not bound: the key does nothing.
    press(QKeySequence(Qt::Key_F8));
    EXPECT_EQ(loads, 0);
    // Binding afterwards enables the entry, so the same key now runs it.
    menu->bind("Load", [&] { ++loads; });
    press(QKeySequence(Qt::Key_F8));
    EXPECT_EQ(loads, 1);

    // Unbinding disables it again.
    menu->bind("Load", {});
    EXPECT_FALSE(menu->action("Load")->isEnabled());
}

TEST_F(SheetMenuTest, LoadMethodShowsTheSwitch)
{
    // false shows OLD unticked and true shows NEW ticked; the table starts at NEW.
    menu->mnuLoadMethodUpdate(false);
    EXPECT_EQ(menu->action("mnuLoadMethodOld")->text(), "Load Method : OLD");
    EXPECT_FALSE(menu->action("mnuLoadMethodOld")->isChecked());
    menu->mnuLoadMethodUpdate(true);
    EXPECT_EQ(menu->action("mnuLoadMethodOld")->text(), "Load Method : NEW");
    EXPECT_TRUE(menu->action("mnuLoadMethodOld")->isChecked());
}

// The sheet window's keys whatever box of it has the focus: a line edit or a time box keeps none
// of them as its own editing key (select all, copy, cut, redo, delete the line ...), and its text
// stays as it was.
TEST(SheetMenuKeys, EveryKeyReachesItsEntryFromAFocusedBox)
{
    QMainWindow window;
    auto *owner = new QWidget;
    auto *layout = new QVBoxLayout(owner);
    auto *box = new QLineEdit(QStringLiteral("1505"), owner);
    auto *time = new QTimeEdit(QTime(9, 15), owner);
    layout->addWidget(box);
    layout->addWidget(time);
    window.setCentralWidget(owner);
    SheetMenu menu(window.menuBar(), owner);
    QHash<QString, int> runs;
    // Only entries without sameAs get commands. Each twin is enabled with its target, and its keys
    // are counted against the target's name below.
    for (const SheetMenuEntry &e : sheetMenuEntries())
        if (!e.sameAs)
            menu.bind(QLatin1String(e.name), [&runs, name = QLatin1String(e.name)] { ++runs[name]; });
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    int keys = 0;
    for (QWidget *focused : {static_cast<QWidget *>(box), static_cast<QWidget *>(time)}) {
        for (const SheetMenuEntry &e : sheetMenuEntries()) {
            const QString name = QLatin1String(e.sameAs ? e.sameAs : e.name);
            for (const QKeySequence &k : e.keys) {
                focused->setFocus();
                // The line edit's whole text is selected before each key. A cut, delete or typing
                // key that reached the box would then change the text checked after the loop.
                box->selectAll();
                ASSERT_EQ(QApplication::focusWidget(), focused);
                const int before = runs.value(name);
                // Each key must run its entry exactly once, whichever box has the focus.
                QTest::keySequence(focused, k);
                EXPECT_EQ(runs.value(name), before + 1)
                    << focused->metaObject()->className() << ": " << k.toString().toStdString() << " (" << e.name << ")";
                ++keys;
            }
        }
    }
    // More than 60 keys are tried over both boxes together, so the loop cannot pass by finding an
    // empty table.
    EXPECT_GT(keys, 60);
    EXPECT_EQ(box->text(), "1505");
    EXPECT_EQ(time->time(), QTime(9, 15));

    // An entry with no command leaves the key to the box.
    menu.bind(QStringLiteral("mnuLoadAtOnce"), {});
    box->setFocus();
    box->deselect();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(box->selectedText(), "1505");
}
