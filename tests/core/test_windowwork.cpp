// Long work in a window: closes that come while it yields wait for it, and with Stop they stop it.
#include "core/quithold.h"
#include "core/ui/windowwork.h"
#include "support/scriptedui.h"

#include <QCoreApplication>
#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

using namespace kav;

namespace {

// How the user makes the window go while its work yields.
enum class Gone { CloseBox, DialogEsc, OwnerCloses, OwnerDeletedLater };

struct WorkCase {
    const char *name;
    WindowWork::OnClose onClose;
    Gone gone;
    bool stops;      // the work is asked to stop
    bool hiddenSoon; // the window leaves the screen at once
};

class WindowWorkCases : public ::testing::TestWithParam<WorkCase> {};

// A main window with a tool window (a dialog, gone on close) whose work yields three times.
TEST_P(WindowWorkCases, TheWindowOutlivesItsWorkAndGoesAfter)
{
    const WorkCase &c = GetParam();
    QPointer<QWidget> owner = new QWidget;
    owner->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QDialog> window = new QDialog(owner);
    window->setAttribute(Qt::WA_DeleteOnClose);
    owner->show();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    int steps = 0;
    bool aliveAfterClose = false, visibleAfterClose = false, stoppedSeen = false;
    auto yield = [&] {
        if (steps == 1) {
            switch (c.gone) {
            case Gone::CloseBox: window->close(); break;
            case Gone::DialogEsc: QTest::keyClick(window, Qt::Key_Escape); break;
            case Gone::OwnerCloses: owner->close(); break;
            case Gone::OwnerDeletedLater: owner->deleteLater(); break;
            }
            // What the event loop does next: the deletes a close asked for.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            aliveAfterClose = !window.isNull();
            visibleAfterClose = aliveAfterClose && window->isVisible();
        }
    };
    {
        const WindowWork work(*window, c.onClose);
        for (; steps < 3; ++steps) {
            yield();
            if (work.stopRequested()) {
                stoppedSeen = true;
                break;
            }
        }
        EXPECT_TRUE(WindowWork::running(*window));
    }
    EXPECT_TRUE(aliveAfterClose) << c.name;
    EXPECT_EQ(visibleAfterClose, !c.hiddenSoon) << c.name;
    EXPECT_EQ(stoppedSeen, c.stops) << c.name;
    EXPECT_EQ(steps, c.stops ? 1 : 3) << c.name;
    ASSERT_FALSE(window.isNull());
    EXPECT_FALSE(WindowWork::running(*window));

    // The held close goes ahead from the event loop once the work is over.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull()) << c.name;
    const bool ownerGoes = c.gone == Gone::OwnerCloses || c.gone == Gone::OwnerDeletedLater;
    EXPECT_EQ(owner.isNull(), ownerGoes) << c.name;
    delete owner;
}

INSTANTIATE_TEST_SUITE_P(
    Closes, WindowWorkCases,
    // A dialog's Esc hides it before anything can hold it; only its delete waits.
    ::testing::Values(WorkCase{"finish, close box", WindowWork::OnClose::Finish, Gone::CloseBox, false, false},
                      WorkCase{"finish, Esc", WindowWork::OnClose::Finish, Gone::DialogEsc, false, true},
                      WorkCase{"finish, owner closes", WindowWork::OnClose::Finish, Gone::OwnerCloses, false, false},
                      WorkCase{"finish, owner deleted", WindowWork::OnClose::Finish, Gone::OwnerDeletedLater, false,
                               false},
                      WorkCase{"stop, close box", WindowWork::OnClose::Stop, Gone::CloseBox, true, true},
                      WorkCase{"stop, Esc", WindowWork::OnClose::Stop, Gone::DialogEsc, true, true},
                      WorkCase{"stop, owner closes", WindowWork::OnClose::Stop, Gone::OwnerCloses, true, false}),
    [](const ::testing::TestParamInfo<WorkCase> &info) {
        QString name = QString::fromLatin1(info.param.name);
        name.remove(u',').replace(u' ', u'_');
        return name.toStdString();
    });

TEST(WindowWork, NestedWorkHoldsTheCloseUntilTheOutermostEnds)
{
    QPointer<QWidget> window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    {
        const WindowWork outer(*window);
        {
            const WindowWork inner(*window);
            test::userCloses(window);
        }
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(window.isNull());
        EXPECT_TRUE(WindowWork::closePending(*window));
    }
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

// The main window's close is the quit: the works inside it do not hold it back (those that stop
// at a close still stop), and the quit itself waits for every work that holds it, however nested.
TEST(WindowWork, AQuitWaitsForTheWorksThatHoldItAndComesInUnderThoseThatLetIt)
{
    struct Closes : QObject {
        int seen = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() != QEvent::Close)
                return false;
            ++seen;
            event->ignore();
            return true;
        }
    } closes;
    QWidget main;
    WindowWork::letCloseDecide(main);
    main.installEventFilter(&closes);
    auto *tool = new QWidget(&main);
    main.show();

    QStringList ran;
    {
        const WindowWork command(main, WindowWork::OnClose::Finish, WindowWork::Quit::ComesIn);
        EXPECT_FALSE(QuitHold::held()) << "a work the quit may come into";
        EXPECT_TRUE(WindowWork::anyRunning());
        {
            const WindowWork run(*tool, WindowWork::OnClose::Stop);
            EXPECT_TRUE(QuitHold::held());
            QuitHold::afterRelease(&main, [&] { ran << "quit"; });
            WindowWork::afterAllWork(&main, [&] { ran << "end"; });
            {
                const QuitHold pass;
                main.close();
                EXPECT_EQ(closes.seen, 1) << "the close reached the main window at once";
                EXPECT_TRUE(run.stopRequested());
                EXPECT_TRUE(tool->isVisible());
            }
            QCoreApplication::processEvents();
            EXPECT_TRUE(ran.isEmpty()) << "the run still holds the quit";
        }
        EXPECT_FALSE(QuitHold::held());
        EXPECT_TRUE(ran.isEmpty()) << "from the event loop, not from inside the work's end";
        QCoreApplication::processEvents();
        EXPECT_EQ(ran, QStringList{"quit"});
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, QStringList({"quit", "end"}));
    EXPECT_FALSE(WindowWork::anyRunning());
    // With nothing going on the wait ends at the next turn.
    QuitHold::afterRelease(&main, [&] { ran << "at once"; });
    QCoreApplication::processEvents();
    EXPECT_EQ(ran.last(), "at once");
}

// A wait is told by the work the user started (the outermost named one), not by its steps; a work
// without a name of its own goes by its window's title, and one that lets the quit in is no hold.
TEST(WindowWork, WaitsAreToldByTheOutermostNamedWork)
{
    QWidget window;
    window.setWindowTitle("Load Trade Files Range");
    EXPECT_TRUE(QuitHold::what().isEmpty());
    {
        const QuitHold unnamed;
        const WindowWork command(window, WindowWork::OnClose::Finish, WindowWork::Quit::ComesIn, "Span File");
        {
            const WindowWork load(window);
            const QuitHold step("Revaluation");
            EXPECT_EQ(QuitHold::what(), "Load Trade Files Range");
            EXPECT_EQ(WindowWork::what(), "Span File");
        }
        EXPECT_EQ(QuitHold::what(), "");
        EXPECT_TRUE(QuitHold::held());
    }
    EXPECT_FALSE(QuitHold::held());
    EXPECT_FALSE(WindowWork::anyRunning());
}

TEST(WindowWork, AWindowDeletedOutrightEndsItsWorkQuietly)
{
    auto *window = new QWidget;
    std::function<bool()> stop;
    {
        const WindowWork work(*window, WindowWork::OnClose::Stop);
        stop = work.stopCheck();
        delete window;
    }
    EXPECT_FALSE(stop());
}

} // namespace
