#include "core/ui/qtuserinterface.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Answers the input box that is about to open: the text it proposes, then what the user does.
void answerInputBox(QString *proposed, QString *title, const QString &typed, bool accept)
{
    QTimer::singleShot(0, [=] {
        auto *dlg = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        *title = dlg->windowTitle();
        auto *edit = dlg->findChild<QLineEdit *>();
        *proposed = edit->text();
        if (!typed.isNull()) {
            edit->selectAll();
            QTest::keyClicks(edit, typed);
        }
        accept ? dlg->accept() : dlg->reject();
    });
}

} // namespace

TEST(QtUserInterface, TheInputBoxProposesItsTextAndACancelGivesNothing)
{
    kav::QtUserInterface ui;
    QString proposed, title;
    answerInputBox(&proposed, &title, {}, true);
    EXPECT_EQ(ui.inputBox("Enter it", "Enter Expiry Date", "29/12/2026"), "29/12/2026");
    EXPECT_EQ(proposed, "29/12/2026");
    EXPECT_EQ(title, "Enter Expiry Date");

    answerInputBox(&proposed, &title, "31/03/2026", true);
    EXPECT_EQ(ui.inputBox("Enter it", "Enter Expiry Date", "29/12/2026"), "31/03/2026");

    answerInputBox(&proposed, &title, "31/03/2026", false);
    EXPECT_EQ(ui.inputBox("Enter it", "Enter Expiry Date", "29/12/2026"), "");
}

TEST(QtUserInterface, TheInputBoxBelongsToTheToolWindowAndGivesItsFocusBack)
{
    QMainWindow main;
    main.resize(800, 600);
    kav::QtUserInterface ui;
    ui.attach(&main, nullptr, nullptr, nullptr);
    main.show();
    QWidget tool(&main, Qt::Window);
    auto *typing = new QLineEdit(&tool);
    tool.show();
    QApplication::setActiveWindow(&tool);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tool));
    typing->setFocus();

    QWidget *parent = nullptr;
    QTimer::singleShot(0, [&] {
        auto *dlg = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        parent = dlg->parentWidget();
        dlg->accept();
    });
    EXPECT_EQ(ui.inputBox("Enter it", "Enter Expiry Date", "29/12/2026"), "29/12/2026");
    EXPECT_EQ(parent, &tool);
    QApplication::processEvents();
    EXPECT_EQ(tool.focusWidget(), typing);
}
