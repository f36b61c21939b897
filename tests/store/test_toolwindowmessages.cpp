#include "core/context.h"
#include "core/ui/qtuserinterface.h"
#include "analysis/ui/frmKORVAlgo.h"
#include "book/charges.h"
#include "expiry/ui/frmCharges.h"
#include "store/installroot.h"
#include "store/ui/frmContractUpdate.h"
#include "store/ui/frmScriptMaster.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

using namespace kav;

namespace {

// A tool window's message boxes with the program's real message interface: they belong to the
// tool window, so that closing them gives the keyboard focus back there, not to the main window.
struct ToolWindow {
    const char *name;
    std::function<void(AppContext &)> prepare;
    std::function<QWidget *(AppContext &, QWidget *owner)> open;
    // Shows one box or more; none: opening the window shows its box, before the window is there.
    std::function<void(QWidget *window)> act;
};

void clickButton(QWidget *window, const char *name)
{
    QPushButton *button = window->findChild<QPushButton *>(QLatin1String(name));
    ASSERT_NE(button, nullptr) << name;
    button->click(); // as its access key does: the focus stays in the box
}

TEST(ToolWindowMessages, ABoxBelongsToItsToolWindowAndGivesTheFocusBack)
{
    ChargesInForce charges;
    const ToolWindow windows[] = {
        {"Script Master", {},
         [](AppContext &ctx, QWidget *owner) -> QWidget * { return ShowScriptMaster(ctx, owner, {}); },
         [](QWidget *w) { clickButton(w, "cmdAdd1"); }},
        {"Contract Update", {},
         [](AppContext &ctx, QWidget *owner) -> QWidget * { return ShowContractUpdate(ctx, owner); },
         [](QWidget *w) { clickButton(w, "cmdUpdate"); }},
        // A question, then the answer: both belong to the window.
        {"Charges", {},
         [&charges](AppContext &ctx, QWidget *owner) -> QWidget * { return ShowCharges(ctx, charges, owner); },
         [](QWidget *w) {
             clickButton(w, "cmdDefaults");
             w->findChild<QLineEdit *>(QStringLiteral("txtBase(0)"))->setText(QStringLiteral("100000"));
             clickButton(w, "cmdUpdate");
         }},
        {"KORV",
         [](AppContext &ctx) {
             ASSERT_TRUE(ctx.db.exec(QStringLiteral("INSERT INTO TempSheetList (Sheet, Symbol, ExpSort) "
                                                    "VALUES ('NIFTY|29-Dec-2026', 'NIFTY', 20261229)")));
         },
         [](AppContext &ctx, QWidget *owner) -> QWidget * { return ShowKORVAlgo(ctx, nullptr, owner); }, {}},
    };
    for (const ToolWindow &tool : windows) {
        SCOPED_TRACE(tool.name);
        QTemporaryDir dir;
        FixedClock clock(QDateTime(QDate(2026, 12, 14), QTime(10, 0)));
        QtUserInterface ui;
        AppContext ctx(InstallPaths(dir.path()), clock, ui);
        QString why;
        ASSERT_TRUE(OpenInstallRoot(ctx, &why)) << why.toStdString();
        if (tool.prepare)
            tool.prepare(ctx);

        QMainWindow main;
        main.resize(800, 600);
        ui.attach(&main, nullptr, nullptr, nullptr);
        main.show();
        QApplication::setActiveWindow(&main);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&main));

        // The user answers every box with Enter.
        QStringList seen;
        QList<QWidget *> boxParents;
        QList<QWindow *> boxTransientFor;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto *shown = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!shown || !shown->isVisible() || (!seen.isEmpty() && seen.last() == shown->text()))
                return;
            seen << shown->text();
            boxParents << shown->parentWidget();
            boxTransientFor << (shown->windowHandle() ? shown->windowHandle()->transientParent() : nullptr);
            QTest::keyClick(shown, Qt::Key_Return);
        });
        answer.start(10);

        QWidget *window = tool.open(ctx, &main);
        ASSERT_NE(window, nullptr);
        QLineEdit *typing = window->findChild<QLineEdit *>();
        if (tool.act) {
            QApplication::setActiveWindow(window);
            ASSERT_TRUE(QTest::qWaitForWindowActive(window));
            ASSERT_NE(typing, nullptr);
            typing->setFocus();
            tool.act(window);
        }
        answer.stop();

        ASSERT_FALSE(seen.isEmpty()) << "no message box was shown";
        if (tool.act) {
            for (int i = 0; i < seen.size(); ++i) {
                EXPECT_EQ(boxParents[i], window) << seen[i].toStdString();
                // The window manager gives the focus back to the window a box is transient for,
                // and that window hands it to the box that had it.
                EXPECT_EQ(boxTransientFor[i], window->windowHandle()) << seen[i].toStdString();
            }
            EXPECT_EQ(window->focusWidget(), typing);
        } else {
            // The box came first; the window then took the activation it asked for.
            EXPECT_NE(boxParents[0], window);
            EXPECT_TRUE(QTest::qWaitForWindowActive(window, 1000)) << seen.join(" / ").toStdString();
        }
        window->close();
        QApplication::processEvents();
    }
}

} // namespace
