#include "core/ui/flexgrid.h"
#include "core/ui/resizecontrols.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace kav;

namespace {

// A window laid out for 800 x 600 pixels, with controls placed by hand as the old windows were.
struct DesignedWindow {
    DesignedWindow()
    {
        window = std::make_unique<QWidget>();
        window->setObjectName("frmSheetList");
        QFont f = window->font();
        f.setPointSizeF(8);
        window->setFont(f);
        window->setGeometry(0, 0, 800, 600);
        txtMarket = make<QLineEdit>(window.get(), "txtMarket", QRect(10, 20, 100, 24));
        comExchange = make<QComboBox>(window.get(), "comExchange", QRect(10, 60, 100, 22));
        Frame1 = make<QGroupBox>(window.get(), "Frame1", QRect(200, 100, 300, 200));
        txtDeltaNeutral = make<QLineEdit>(Frame1, "txtDeltaNeutral", QRect(10, 20, 100, 24));
        grid = make<FlexGrid>(window.get(), "MSHFlexGrid1", QRect(0, 320, 800, 280));
        lstSheets = make<QListWidget>(window.get(), "lstSheets", QRect(600, 20, 150, 60));
        // A frame whose controls a layout places.
        auto *Frame2 = make<QGroupBox>(window.get(), "Frame2", QRect(520, 100, 200, 100));
        auto *layout = new QVBoxLayout(Frame2);
        txtExposure = new QLineEdit(Frame2);
        txtExposure->setObjectName("txtExposure");
        layout->addWidget(txtExposure);
    }
    template <class T>
    T *make(QWidget *parent, const char *name, const QRect &r)
    {
        auto *w = new T(parent);
        w->setObjectName(name);
        w->setGeometry(r);
        return w;
    }

    std::unique_ptr<QWidget> window;
    QLineEdit *txtMarket, *txtDeltaNeutral, *txtExposure;
    QComboBox *comExchange;
    QGroupBox *Frame1;
    FlexGrid *grid;
    QListWidget *lstSheets;
};

} // namespace

TEST(ResizeControls, LoadScalesTheDesignToTheScreen)
{
    DesignedWindow d;
    const int comboHeight = d.comExchange->height();
    const QPoint exposurePos = d.txtExposure->pos();
    ControlScaling s;
    s.boolFitToScreen = true;
    s.intScreenWidthPx = 1024;
    s.intScreenHeightPx = 768;
    ResizableWindow rw(d.window.get(), s);
    rw.load();

    EXPECT_EQ(d.txtMarket->geometry(), QRect(13, 26, 128, 31)); // x 1.28 each way
    EXPECT_DOUBLE_EQ(d.txtMarket->font().pointSizeF(), 8 * 1.28);
    EXPECT_EQ(d.Frame1->geometry(), QRect(256, 128, 384, 256));
    // Inside a frame: in the frame's coordinates, and the font scaled once only.
    EXPECT_EQ(d.txtDeltaNeutral->geometry(), QRect(13, 26, 128, 31));
    EXPECT_DOUBLE_EQ(d.txtDeltaNeutral->font().pointSizeF(), 8 * 1.28);
    EXPECT_EQ(d.comExchange->pos(), QPoint(13, 77));
    EXPECT_EQ(d.comExchange->width(), 128);
    EXPECT_EQ(d.comExchange->height(), comboHeight);
    EXPECT_DOUBLE_EQ(d.grid->font().pointSizeF(), 8);
    // A list is no grid: its names grow with the labels beside it.
    EXPECT_DOUBLE_EQ(d.lstSheets->font().pointSizeF(), 8 * 1.28);
    EXPECT_EQ(d.lstSheets->geometry(), QRect(768, 26, 192, 77));
    // A control placed by a layout takes only the font.
    EXPECT_EQ(d.txtExposure->pos(), exposurePos);
    EXPECT_DOUBLE_EQ(d.txtExposure->font().pointSizeF(), 8 * 1.28);
    // The window itself, while its first resize is pending.
    EXPECT_EQ(d.window->size(), QSize(1024, 768));
    EXPECT_EQ(rw.lastScaledSize(), QSize(1024, 768));
    EXPECT_TRUE(d.window->updatesEnabled());
}

TEST(ResizeControls, AWindowInAMaximisedFrameTakesTheFontsButKeepsTheFramesSize)
{
    DesignedWindow d;
    QMdiArea area;
    area.resize(900, 700);
    QWidget *window = d.window.release();
    QMdiSubWindow *frame = area.addSubWindow(window);
    area.show();
    frame->showMaximized();
    QApplication::processEvents();
    const QSize held = window->size();
    ControlScaling s;
    s.boolFitToScreen = true;
    s.intScreenWidthPx = 1024;
    s.intScreenHeightPx = 768;
    ResizableWindow rw(window, s);
    rw.load();
    EXPECT_EQ(window->size(), held);
    EXPECT_EQ(rw.lastScaledSize(), held);
    EXPECT_DOUBLE_EQ(window->findChild<QLineEdit *>("txtMarket")->font().pointSizeF(), 8 * 1.28);
    // Nothing undoes a size the load never set: no resize comes to be counted as the user's.
    QApplication::processEvents();
    EXPECT_EQ(window->size(), held);
}

TEST(ResizeControls, WithoutFitToScreenTheDesignStays)
{
    DesignedWindow d;
    ControlScaling s;
    s.intScreenWidthPx = 1024;
    s.intScreenHeightPx = 768;
    ResizableWindow rw(d.window.get(), s);
    rw.load();
    EXPECT_EQ(d.txtMarket->geometry(), QRect(10, 20, 100, 24));
    EXPECT_DOUBLE_EQ(d.txtMarket->font().pointSizeF(), 8);
    EXPECT_EQ(d.window->size(), QSize(800, 600));
    EXPECT_TRUE(d.window->updatesEnabled());
}

TEST(ResizeControls, LaterResizesScaleByTheRatioOfTheSizes)
{
    DesignedWindow d;
    ControlScaling s;
    s.boolFitToScreen = true;
    ResizableWindow rw(d.window.get(), s); // an 800 x 600 screen: the load changes nothing
    d.window->show();
    rw.load();
    EXPECT_EQ(d.txtMarket->geometry(), QRect(10, 20, 100, 24));

    d.window->resize(1000, 600);
    rw.Form_Resize(true); // the resize the load caused: only noted
    EXPECT_TRUE(s.boolResized);
    EXPECT_EQ(d.txtMarket->geometry(), QRect(10, 20, 100, 24));

    rw.Form_Resize(true);
    EXPECT_FALSE(s.boolResizePending);
    EXPECT_EQ(d.txtMarket->geometry(), QRect(12, 20, 125, 24)); // 12.5 to the even 12
    EXPECT_DOUBLE_EQ(d.txtMarket->font().pointSizeF(), 8 * 1.125);
    EXPECT_DOUBLE_EQ(d.grid->font().pointSizeF(), 8);
    EXPECT_EQ(d.window->size(), QSize(1000, 600)); // the window is not scaled again

    // Without a counted sheet window (or with the main window minimised) nothing happens.
    d.window->resize(1200, 600);
    rw.Form_Resize(false);
    EXPECT_EQ(d.txtMarket->width(), 125);
    EXPECT_EQ(rw.lastScaledSize(), QSize(1000, 600));
}

TEST(ResizeControls, AWindowNotOnScreenIsPlacedNotScaled)
{
    DesignedWindow d;
    ControlScaling s;
    s.boolFitToScreen = true;
    ResizableWindow rw(d.window.get(), s);
    rw.load();
    rw.Form_Resize(true);
    d.window->resize(1000, 600);
    rw.Form_Resize(true);
    EXPECT_EQ(d.txtMarket->geometry(), QRect(10, 20, 100, 24));
    EXPECT_EQ(rw.lastScaledSize(), QSize(1000, 600));
}

TEST(ResizeControls, AWindowLaidOutForAnotherScreenScalesFromIt)
{
    DesignedWindow d;
    ControlScaling s;
    s.boolFitToScreen = true;
    s.intScreenWidthPx = 1366;
    s.intScreenHeightPx = 768;
    ResizableWindow rw(d.window.get(), s, QSize(1366, 768));
    rw.load();
    EXPECT_EQ(d.txtMarket->geometry(), QRect(10, 20, 100, 24));
    EXPECT_DOUBLE_EQ(d.txtMarket->font().pointSizeF(), 8);
}
