#include "core/context.h"
#include "core/ui/qtuserinterface.h"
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

// A tool window's message box with the program's real message interface: it belongs to the tool
// window, so that closing it gives the keyboard focus back there, not to the main window.
struct ToolWindow {
    const char *name;
    std::function<QWidget *(AppContext &, QWidget *owner)> open;
    const char *button; // pressing it with empty boxes shows a message
};

TEST(ToolWindowMessages, ABoxBelongsToItsToolWindowAndGivesTheFocusBack)
{
    const ToolWindow windows[] = {
        {"Script Master", [](AppContext &ctx, QWidget *owner) -> QWidget * { return ShowScriptMaster(ctx, owner, {}); },
         "cmdAdd1"},
        {"Contract Update",
         [](AppContext &ctx, QWidget *owner) -> QWidget * { return ShowContractUpdate(ctx, owner); }, "cmdUpdate"},
    };
    for (const ToolWindow &tool : windows) {
        SCOPED_TRACE(tool.name);
        QTemporaryDir dir;
        FixedClock clock(QDateTime(QDate(2026, 12, 14), QTime(10, 0)));
        QtUserInterface ui;
        AppContext ctx(InstallPaths(dir.path()), clock, ui);
        QString why;
        ASSERT_TRUE(OpenInstallRoot(ctx, &why)) << why.toStdString();

        QMainWindow main;
        main.resize(800, 600);
        ui.attach(&main, nullptr, nullptr, nullptr);
        main.show();
        QWidget *window = tool.open(ctx, &main);
        ASSERT_NE(window, nullptr);
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QLineEdit *typing = window->findChild<QLineEdit *>();
        ASSERT_NE(typing, nullptr);
        typing->setFocus();

        // The user answers the box with Enter.
        bool seen = false;
        QWidget *boxParent = nullptr;
        QWindow *boxTransientFor = nullptr;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto *shown = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!shown || !shown->isVisible())
                return;
            seen = true;
            boxParent = shown->parentWidget();
            boxTransientFor = shown->windowHandle() ? shown->windowHandle()->transientParent() : nullptr;
            answer.stop();
            QTest::keyClick(shown, Qt::Key_Return);
        });
        answer.start(10);
        QPushButton *button = window->findChild<QPushButton *>(QLatin1String(tool.button));
        ASSERT_NE(button, nullptr);
        button->click(); // as its access key does: the focus stays in the box
        answer.stop();

        ASSERT_TRUE(seen) << "no message box was shown";
        EXPECT_EQ(boxParent, window);
        // The window manager gives the focus back to the window a box is transient for, and that
        // window hands it to the box that had it.
        EXPECT_EQ(boxTransientFor, window->windowHandle());
        EXPECT_EQ(window->focusWidget(), typing);
        window->close();
        QApplication::processEvents();
    }
}

} // namespace
