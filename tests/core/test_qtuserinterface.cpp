#include "core/ui/heldinput.h"
#include "core/ui/qtuserinterface.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QWindow>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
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

// Opens a message box with `text` and counts the lines its label lays out, then presses OK.
int linesShown(kav::QtUserInterface &ui, const QString &text)
{
    int lines = 0;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        auto *label = box->findChild<QLabel *>("qt_msgbox_label");
        ASSERT_NE(label, nullptr);
        lines = qRound(double(label->sizeHint().height()) / label->fontMetrics().lineSpacing());
        box->button(QMessageBox::Ok)->click();
    });
    ui.messageBox(text, kav::MsgButtons::Ok, kav::MsgIcon::None, {}, 1);
    return lines;
}

} // namespace

// Messages join their lines with CR LF, a bare CR or a bare LF; each shows as a line of its own,
// also in a text that starts like markup.
TEST(QtUserInterface, AMessageShowsEveryLineBreakAsALineBreak)
{
    kav::QtUserInterface ui;
    struct Case {
        const char *text;
        int lines;
    };
    for (const Case &c : {Case{"Record Not Found :\rStrike = 0\rOption = FE", 3}, Case{"Squared off\r\nRemove ?", 2},
                          Case{"File Not Found!\n/tmp/a.csv", 2}, Case{"<b>Sure</b> to\rUpdate", 2},
                          Case{"Charges Updated Successfully", 1}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(linesShown(ui, QString::fromLatin1(c.text)), c.lines);
    }
}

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

namespace {

// A window that counts the closes asked of it and stays.
class Counting : public QWidget {
public:
    int closes = 0;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        ++closes;
        event->ignore();
    }
};

} // namespace

// While a write yields, the user's keys and the close boxes wait, in the order given, for the
// event loop's next turn; the save's key and the close box of a window that takes them during
// writes come through at once.
TEST(QtUserInterface, AWritesTurnHoldsTheUsersInputButWhatIsTakenDuringWrites)
{
    kav::QtUserInterface ui;
    Counting main, plain;
    auto *box = new QLineEdit(&main);
    auto *save = new QAction(&main);
    save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    auto *other = new QAction(&main);
    other->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    main.addAction(save);
    main.addAction(other);
    kav::HeldInput::takenDuringWrites(save);
    kav::HeldInput::takenDuringWrites(&main);
    int saves = 0, others = 0;
    QObject::connect(save, &QAction::triggered, [&] { ++saves; });
    QObject::connect(other, &QAction::triggered, [&] { ++others; });
    plain.show();
    main.show();
    QApplication::setActiveWindow(&main);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    box->setFocus();

    QStringList during;
    QTimer::singleShot(0, [&] {
        QTest::keyClicks(box, "ab");
        QTest::keyClick(box, Qt::Key_S, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_D, Qt::ControlModifier);
        // The close boxes, as the window system gives them.
        plain.windowHandle()->close();
        main.windowHandle()->close();
        during << box->text() << QString::number(saves) << QString::number(others) << QString::number(main.closes)
               << QString::number(plain.closes);
    });
    ui.processEventsHoldingInput();
    EXPECT_EQ(during, QStringList({"", "1", "0", "1", "0"}));

    ui.processEvents();
    EXPECT_EQ(box->text(), "ab");
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(others, 1);
    EXPECT_EQ(plain.closes, 1);
    EXPECT_EQ(main.closes, 1);
}
