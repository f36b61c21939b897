/*
 * Builds and runs the sheet window: a tab strip and a list for choosing a sheet, a strip of
 * parameter boxes, the strike grid and the panels of figures around it, each panel with a hide
 * button. Choosing a sheet in the list or the tabs runs Combo1_Click or TabStrip1_Click, which
 * call LoadForm. LoadForm reads the sheet's stored row and fills the boxes, then Open_Click writes
 * the days back and RefreshFlexGrids refills the grids through the hooks. The flags
 * boolSheetListBusy, boolRefreshBusy, boolRefreshTempSheet and boolRefreshMainForm in m_state are
 * shared by these steps; they stop re-entry and say which refresh is still owed. An
 * application-wide event filter sees each key first, for Ctrl+Tab, Ctrl+PgUp/PgDn and
 * type-to-search, and two timers run the search and the live-price refresh.
 */
#include "shell/ui/frmSheetList.h"

#include "core/ui/windowwork.h"

#include "book/sheets.h"
#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/numbertext.h"
#include "core/quithold.h"
#include "core/rounding.h"
#include "core/ui/flexgrid.h"
#include "core/ui/flowlayout.h"
#include "shell/boxcolours.h"
#include "shell/sheetboxes.h"
#include "shell/sheetlist.h"
#include "shell/sheetopen.h"
#include "shell/strikegrid.h"
#include "shell/ui/frmColorFontSelect.h"
#include "shell/ui/gridformats.h"
#include "shell/ui/sheetpanels.h"
#include "store/classifiers.h"
#include "store/scriptmaster.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabBar>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kav {

namespace {

// Boxes the opening of a sheet leaves alone when it zeroes the others.
const QStringList kNotZeroed = {QStringLiteral("txtReduce"), QStringLiteral("txtLotSize"), QStringLiteral("txtToday"),
                                QStringLiteral("txtExpiry")};

// Uses the C locale with a fixed pattern, so the box shows a two-digit day and month and a
// four-digit year, slash-separated, whatever the user's locale is.
QString shownDate(const QDate &d) { return QLocale::c().toString(d, QStringLiteral("dd/MM/yyyy")); }

// True when the focused widget or any widget above it is a combo box, so the combo's own edit
// field and popup also count; false when nothing has the focus.
bool focusInComboBox()
{
    for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (qobject_cast<QComboBox *>(w))
            return true;
    return false;
}

} // namespace

// m_book is owned here and handed by reference to PrepareSheetRows each time a sheet is loaded.
frmSheetList::frmSheetList(AppContext &ctx, const SymbolMaps &maps, QWidget *parent)
    : QWidget(parent), m_ctx(ctx), m_maps(maps), m_book(std::make_unique<SheetBook>(ctx))
{
    setObjectName(QStringLiteral("frmSheetList"));
    setWindowTitle(QStringLiteral("Sheet"));
    // The controls are built before the timers and the filter exist, so nothing can run against a
    // half-built window.
    buildControls();

    // Neither timer is started here: Form_Load starts the search timer, and the typed letters in
    // handleKey restart it.
    m_timerSearch = new QTimer(this);
    m_timerSearch->setObjectName(QStringLiteral("TimerSearch"));
    m_timerSearch->setInterval(1000);
    connect(m_timerSearch, &QTimer::timeout, this, [this] { TimerSearch_Timer(); });
    // Each refresh tick runs TimerRefresh_Timer, which skips the tick while a previous one or a
    // long database write is still going on.
    m_timerRefresh = new QTimer(this);
    m_timerRefresh->setObjectName(QStringLiteral("TimerRefresh"));
    m_timerRefresh->setInterval(5000);
    connect(m_timerRefresh, &QTimer::timeout, this, [this] { TimerRefresh_Timer(); });

    // The window sees every key before the control that has the focus.
    qApp->installEventFilter(this);
}

frmSheetList::~frmSheetList()
{
    // Emitted while the window is being destroyed, so receivers hear of it before its child
    // widgets go.
    emit windowGoing();
}

// Picture1 holds everything; the sections are built first and then placed by arrangeSections,
// which needs all of them.
void frmSheetList::buildControls()
{
    Picture1 = new QWidget(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 6, 0); // the strip at the right edge is the pane splitter's
    outer->addWidget(Picture1);

    QHBoxLayout *sheetChoice = buildSheetChoice();
    QGroupBox *frame4 = buildParameterStrip();
    buildStrikeGrid();
    const SheetPanels panels = BuildSheetPanels(Picture1, m_boxes);
    lblDNOpt = panels.lblDNOpt;
    lblDNValNet = panels.lblDNValNet;
    lblNetBalanceAgg = panels.lblNetBalanceAgg;
    lblLastTrade = panels.lblLastTrade;
    // The two date boxes are taken out of the numeric list after the panels are built, so whatever
    // BuildSheetPanels added, they are never treated as numbers there.
    m_boxes.numeric.removeAll(QStringLiteral("txtToday"));
    m_boxes.numeric.removeAll(QStringLiteral("txtExpiry"));
    arrangeSections(panels, sheetChoice, frame4);
}

// The sheet tabs, the sheet list and the switches beside it.
QHBoxLayout *frmSheetList::buildSheetChoice()
{
    TabStrip1 = new QTabBar(Picture1);
    TabStrip1->setObjectName(QStringLiteral("TabStrip1"));
    TabStrip1->setUsesScrollButtons(true);
    TabStrip1->setElideMode(Qt::ElideNone);
    TabStrip1->setExpanding(false);
    TabStrip1->setDrawBase(false);
    // currentChanged also fires when code moves the tab; code that must not open a sheet blocks
    // the signals or sets boolSheetListBusy first.
    connect(TabStrip1, &QTabBar::currentChanged, this, [this] { TabStrip1_Click(); });

    Combo1 = new QComboBox(Picture1);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo1->setMinimumContentsLength(20);
    Combo1->setMaxVisibleItems(30);
    // activated fires only on a choice by the user; code that picks an entry goes through
    // selectEntry, which calls Combo1_Click itself.
    connect(Combo1, &QComboBox::activated, this, [this] { Combo1_Click(); });
    auto *comboLabel = new QLabel(QStringLiteral("&aSheetList"), Picture1);
    // The label's '&' gives the list an Alt shortcut through its buddy.
    comboLabel->setBuddy(Combo1);

    // Every switch is a checkable tool button; only chkSheetList starts checked, and only it acts
    // on a click here.
    auto check = [this](const char *name, const char *text, const char *tip) {
        auto *b = new QToolButton(Picture1);
        b->setObjectName(QLatin1String(name));
        b->setText(QLatin1String(text));
        b->setToolTip(QLatin1String(tip));
        b->setCheckable(true);
        return b;
    };
    chkSheetList = check("chkSheetList", "SL", "Live Summary");
    chkSheetList->setChecked(true);
    connect(chkSheetList, &QToolButton::clicked, this, [this] { GotoSheetList(); });
    chkOnline = check("chkOnline", "On", "Online Price");
    chkLiveIV = check("chkLiveIV", "%", "Live IV");
    // The Live IV switch exists for the code that reads it but is never shown.
    chkLiveIV->hide();
    chkCommonIv = check("chkCommonIv", "CIV", "Common Iv");

    auto *sheetChoice = new QHBoxLayout;
    sheetChoice->addWidget(comboLabel);
    sheetChoice->addWidget(Combo1);
    for (QToolButton *b : {chkSheetList, chkOnline, chkLiveIV, chkCommonIv})
        sheetChoice->addWidget(b);
    return sheetChoice;
}

// The parameter strip: captions above their boxes, the exchange list, and the hidden boxes of
// the sheet id and the valuation time.
QGroupBox *frmSheetList::buildParameterStrip()
{
    // Two grid rows: the captions on row 0 and their boxes on row 1, one column per parameter.
    auto *frame4 = new QGroupBox(Picture1);
    frame4->setObjectName(QStringLiteral("Frame4"));
    auto *params = new QGridLayout(frame4);
    params->setContentsMargins(4, 2, 4, 2);
    params->setHorizontalSpacing(4);
    params->setVerticalSpacing(0);
    int col = 0;
    for (const auto &[caption, name] : std::initializer_list<std::pair<const char *, const char *>>{
             {"&Market", "txtMarket"}, {"&Days", "txtDays"}, {"(&C IV)", "txtCallIV"}, {"(&P IV)", "txtPutIV"},
             {"(IR%)", "txtIR"}, {"Today", "txtToday"}, {"Expiry", "txtExpiry"}, {"Reduce", "txtReduce"},
             {"Token", "txtLotSize"}}) {
        // Today and Expiry are made with the third argument false, unlike every other parameter
        // box.
        const bool shownOnly = !qstrcmp(name, "txtToday") || !qstrcmp(name, "txtExpiry");
        QLineEdit *b = m_boxes.make(Picture1, QLatin1String(name), !shownOnly);
        auto *label = new QLabel(QLatin1String(caption), frame4);
        // name + 3 skips the "txt" prefix, so "txtMarket" gets the label "lblMarket".
        label->setObjectName(QStringLiteral("lbl") + QLatin1String(name + 3));
        label->setBuddy(b);
        params->addWidget(label, 0, col);
        params->addWidget(b, 1, col++);
    }
    comExchange = new QComboBox(frame4);
    comExchange->setObjectName(QStringLiteral("comExchange"));
    comExchange->addItems({QStringLiteral("(ALL)"), QStringLiteral("NSE"), QStringLiteral("MCX"), QStringLiteral("BSE")});
    connect(comExchange, &QComboBox::activated, this, [this] { comExchange_Click(); });
    // The exchange list takes the column after the last box, on the row of the boxes.
    params->addWidget(comExchange, 1, col);
    // The sheet name and the valuation time live in hidden boxes so the rest of the window reads
    // them like any other box.
    for (QLineEdit **hidden : {&txtSymbol, &txtTodayTime}) {
        *hidden = new QLineEdit(frame4);
        (*hidden)->hide();
    }
    txtSymbol->setObjectName(QStringLiteral("txtSymbol"));
    txtTodayTime->setObjectName(QStringLiteral("txtTodayTime"));
    // Registered by name so setBoxText and boxText reach them as well.
    m_boxes.byName.insert(QStringLiteral("txtSymbol"), txtSymbol);
    m_boxes.byName.insert(QStringLiteral("txtTodayTime"), txtTodayTime);
    return frame4;
}

// The strike grid with its edits and its menu, and the hidden Live switch under it.
void frmSheetList::buildStrikeGrid()
{
    MSHFlexGrid1 = new FlexGrid(Picture1);
    MSHFlexGrid1->setObjectName(QStringLiteral("MSHFlexGrid1"));
    // Whole rows are selected, so the current row names one strike for the Greeks panel.
    MSHFlexGrid1->setFlexSelectionMode(FlexGrid::SelectionMode::ByRow);
    MSHFlexGrid1->setMinimumSize(240, 120);
    // Moving in the grid by key or mouse refreshes the boxes of the selected row's Greeks.
    connect(MSHFlexGrid1, &FlexGrid::keyUp, this, [this] { GetSelectedRowOptionGreeks(); });
    connect(MSHFlexGrid1, &FlexGrid::mouseUp, this, [this] { GetSelectedRowOptionGreeks(); });
    connect(MSHFlexGrid1, &FlexGrid::beforeEdit, this, [this](int row, int col, bool *cancel) {
        if (hooks.MSHFlexGrid1_BeforeEdit)
            hooks.MSHFlexGrid1_BeforeEdit(row, col, cancel);
        else
            *cancel = true;
    });
    connect(MSHFlexGrid1, &FlexGrid::afterEdit, this, [this](int row, int col) {
        if (hooks.MSHFlexGrid1_AfterEdit)
            hooks.MSHFlexGrid1_AfterEdit(row, col);
    });
    QMenu *popup = MSHFlexGrid1->popupMenu();
    QAction *colProfile = popup->addAction(QStringLiteral("ColumnProfile"));
    colProfile->setObjectName(QStringLiteral("mnuColumnProfile"));
    connect(colProfile, &QAction::triggered, this, [this] {
        if (hooks.mnuColumnProfileStrikeList_Click)
            hooks.mnuColumnProfileStrikeList_Click();
    });
    QAction *colorFont = popup->addAction(QStringLiteral("Color/Font"));
    colorFont->setObjectName(QStringLiteral("mnuColorFont"));
    connect(colorFont, &QAction::triggered, this, [this] {
        frmColorFontSelect *w = ShowColorFontSelect(m_ctx, this, QStringLiteral("StrikeList"));
        // UniqueConnection keeps a dialog that is shown again from getting a second connection and
        // applying the profiles twice.
        connect(w, &frmColorFontSelect::profilesApplied, this, &frmSheetList::profilesApplied, Qt::UniqueConnection);
    });
    chkMiniMax = new QCheckBox(QStringLiteral("L&ive"), Picture1);
    chkMiniMax->setObjectName(QStringLiteral("chkMiniMax"));
    // Checked and hidden: the Live switch keeps its state without being shown.
    chkMiniMax->setChecked(true);
    chkMiniMax->hide();
}

// Sections in the order of their hide buttons. Profit and loss with the aggregate units beside
// the grid, margins, delta neutral and the symbol totals beside that, the Greeks and unit panels
// below: the window fits a 1366 x 768 screen, and the scaled fonts of other screens.
void frmSheetList::arrangeSections(const SheetPanels &panels, QHBoxLayout *sheetChoice, QGroupBox *frame4)
{
    // The grid and the hidden Live switch form one section, so one hide button covers both.
    QWidget *gridSection = new QWidget(Picture1);
    auto *gridLayout = new QVBoxLayout(gridSection);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->addWidget(MSHFlexGrid1, 1);
    gridLayout->addWidget(chkMiniMax);
    // The array index is the hide button's index, the one cmdHide_Click receives and
    // strSectionHide stores; Frame9 has no entry and so no hide button.
    QWidget *const sections[12] = {panels.Frame3, panels.Frame2,      panels.Frame8, panels.frameGreeks,
                                   panels.Frame7, panels.frameFutures, panels.Frame1, panels.Frame6,
                                   panels.Frame5, TabStrip1,          gridSection,   frame4};
    // Each call registers the section and its button under index i and returns the row holding
    // both.
    auto section = [this, &sections](int i) { return withHideButton(i, sections[i]); };

    // The parameter strip goes below the sheet list on a narrow window.
    auto *top = new FlowLayout(6);
    top->addLayout(sheetChoice);
    top->addLayout(section(11));
    auto *profit = new QVBoxLayout;
    for (int i : {0, 2})
        profit->addLayout(section(i));
    profit->addWidget(panels.Frame9);
    profit->addStretch();
    auto *margins = new QVBoxLayout;
    for (int i : {1, 6, 7})
        margins->addLayout(section(i));
    margins->addStretch();
    auto *middle = new QHBoxLayout;
    // Stretch 1 gives the grid all the width the profit and margin columns leave over.
    middle->addLayout(section(10), 1);
    middle->addLayout(profit);
    middle->addLayout(margins);
    // On a narrow window the last panels go to a second line instead of past its edge.
    auto *bottom = new FlowLayout(6);
    for (int i : {3, 5, 8, 4})
        bottom->addLayout(section(i));

    // What a small window cannot hold scrolls instead of being squeezed over its neighbours.
    auto *panes = new QWidget;
    auto *layout = new QVBoxLayout(panes);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    layout->addLayout(section(9));
    layout->addLayout(top);
    // Only the middle row stretches, so extra height goes to the grid and not to the strips above
    // and below it.
    layout->addLayout(middle, 1);
    layout->addLayout(bottom);
    auto *scroll = new QScrollArea(Picture1);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    // The panes follow the scroll area's size until their minimum is reached; below that, scroll
    // bars appear.
    scroll->setWidgetResizable(true);
    scroll->setWidget(panes);
    auto *picture = new QVBoxLayout(Picture1);
    picture->setContentsMargins(0, 0, 0, 0);
    picture->addWidget(scroll);
}

// A section with its hide button at its top right.
QHBoxLayout *frmSheetList::withHideButton(int index, QWidget *section)
{
    // m_section and m_hide are fixed arrays of 12; index must stay in 0..11.
    m_section[index] = section;
    m_hide[index] = new QToolButton(Picture1);
    m_hide[index]->setObjectName(QStringLiteral("cmdHide_%1").arg(index));
    m_hide[index]->setText(QStringLiteral("X"));
    m_hide[index]->setAutoRaise(true);
    // Hidden until Combo1_Click shows all twelve when intViewHideButtons is non-zero.
    m_hide[index]->hide();
    connect(m_hide[index], &QToolButton::clicked, this, [this, index] {
        if (hooks.cmdHide_Click)
            hooks.cmdHide_Click(index);
    });
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    row->addWidget(section, 1);
    row->addWidget(m_hide[index], 0, Qt::AlignTop);
    return row;
}

QToolButton *frmSheetList::hideButton(int index) const
{
    // Any index outside 0..11 gives null instead of reading past the array.
    return index >= 0 && index < 12 ? m_hide[index] : nullptr;
}

// With no hook the main window counts as loaded; with no Quitting hook the program never counts as
// quitting.
bool frmSheetList::mdiLoaded() const { return !hooks.MDILoaded || hooks.MDILoaded(); }
bool frmSheetList::quitting() const { return hooks.Quitting && hooks.Quitting(); }

void frmSheetList::setBoxText(const QString &name, const QString &text)
{
    // A name with no box is ignored; boxText gives an empty string for it.
    if (QLineEdit *b = m_boxes.byName.value(name))
        b->setText(text);
}

QString frmSheetList::boxText(const QString &name) const
{
    const QLineEdit *b = m_boxes.byName.value(name);
    return b ? b->text() : QString();
}

void frmSheetList::zeroNumericBoxes()
{
    // Writes "0" into each numeric box except the four in kNotZeroed, which keep their values
    // across a sheet change.
    for (const QString &name : m_boxes.numeric)
        if (!kNotZeroed.contains(name))
            setBoxText(name, QStringLiteral("0"));
}

// The start tick is taken even when debug logging is off, so debugOut always gets a value.
void frmSheetList::debugIn(const QString &name, qint64 *start) const
{
    *start = m_ctx.clock.tickMs();
    m_ctx.log.DebugIn(name);
}

// Does nothing unless debug logging is on; then lngTickElapsed holds the milliseconds since the
// matching debugIn.
void frmSheetList::debugOut(const QString &name, qint64 start)
{
    if (!m_ctx.log.debug())
        return;
    m_ctx.log.DebugOut(name, start);
    lngTickMark = m_ctx.clock.tickMs();
    lngTickElapsed = lngTickMark - start;
}

void frmSheetList::Form_Load()
{
    // Starts at 1 so nothing divides by zero before Open_Click sets it from the lot size.
    m_state.currencydivide = 1;
    m_state.sngPaneRatio = 1;
    // The window was laid out for an 800 x 600 screen.
    if (const QScreen *s = screen(); s && hooks.ResizeControls)
        hooks.ResizeControls(s->geometry().width() / 800.0, s->geometry().height() / 600.0);
    // The size is taken after the scaling, so it is the scaled size.
    m_state.lngFormHeight = height();
    m_state.lngFormWidth = width();
    if (hooks.GetCheckOnline)
        hooks.GetCheckOnline();
    // Shown before LoadForm: LoadForm activates the window only when it is visible.
    show();
    LoadForm();
    if (hooks.SheetWindowOpened)
        hooks.SheetWindowOpened();
    // Fills the list and tabs and opens the first or remembered sheet through selectEntry.
    FillSheetCombo();
    if (hooks.mnuLoadMethodUpdate)
        hooks.mnuLoadMethodUpdate();
    // Restores the hidden sections: each saved entry puts its mark on the button and then runs the
    // hide hook as if the button had been clicked.
    for (const auto &[index, mark] : SectionHideEntries(m_ctx.settings.strSectionHide)) {
        m_hide[index]->setText(mark);
        if (hooks.cmdHide_Click)
            hooks.cmdHide_Click(index);
    }
    FormatSheetListGrid();
    // Started once here; TimerSearch_Timer stops it after a search, and handleKey starts it again.
    m_timerSearch->start(); // its ticks do nothing until letters are typed
    // Set only now, so the Form_Activate calls made during the load above return early.
    m_state.boolFormLoaded = true;
    QPalette red = lblDNValNet->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    lblDNValNet->setPalette(red);
    // Common IV counts as on only for the exact setting 1.
    chkCommonIv->setChecked(m_ctx.settings.intCommonIV == 1);
}

void frmSheetList::LoadForm()
{
    qint64 start = 0;
    debugIn(QStringLiteral("LoadForm"), &start);
    SheetWindowState &s = m_state;
    const Settings &set = m_ctx.settings;
    s.currencydivide = 1;
    // With a single sheet and no sheet shown yet, that sheet is taken; the signals are blocked so
    // setting the index does not open it a second time.
    if (Combo1->count() == 1 && txtSymbol->text().isEmpty()) {
        txtSymbol->setText(Combo1->itemText(0));
        const QSignalBlocker block(Combo1);
        Combo1->setCurrentIndex(0);
    }
    s.strEditOldValue.clear();
    // With common IV on, the grid refuses edits; editing also needs the BeforeEdit hook.
    MSHFlexGrid1->setEditable(set.intCommonIV != 1);
    // The sheet to show comes from strCurrentSheet, set by whoever asked for the load, and
    // overrides the text put in above.
    txtSymbol->setText(s.strCurrentSheet);
    zeroNumericBoxes();

    const QString sheet = s.strCurrentSheet;
    std::optional<SheetListValues> row;
    QString error;
    // A failed read is only logged; with no row the rest runs with the sheet name alone.
    if (!ReadSheetListValues(m_ctx.db, sheet, &row, &error))
        m_ctx.log.LogError(error, QStringLiteral("MDILOAD"));
    s.queries = BuildStrikeQueries(set);
    if (row) {
        // Preparing the rows can change the stored values, so the row is read again after it; a
        // failed preparation keeps the first read.
        if (PrepareSheetRows(m_ctx.db, *m_book, sheet, hooks.RecalcAvgQty, comExchange->currentText(), &error))
            ReadSheetListValues(m_ctx.db, sheet, &row, &error);
        else
            m_ctx.log.LogError(error, QStringLiteral("MDILOAD"));
    }
    // Without a stored row the sheet name stands in as its symbol.
    s.strSheetSymbol = row ? row->Symbol : sheet;
    s.strSheetExchange = SheetExchange(m_ctx.db, sheet);

    // A sheet whose name contains NIFTY or CNXIT has its equity boxes disabled and
    // lngEquityAllowed set to 0; any other sheet has them enabled and 1.
    const bool index = sheet.contains(QLatin1String("NIFTY")) || sheet.contains(QLatin1String("CNXIT"));
    for (const char *name : {"txtEquity", "txtEquityTraded", "txtEquityAgg", "txtEquityToday", "txtEquityPrev"})
        m_boxes.byName[QLatin1String(name)]->setEnabled(!index);
    s.lngEquityAllowed = index ? 0 : 1;

    const QDate today = m_ctx.clock.today();
    // Both date boxes start at today; the sheet's parameter texts below and Open_Click may write
    // over them.
    setBoxText(QStringLiteral("txtToday"), shownDate(today));
    setBoxText(QStringLiteral("txtExpiry"), shownDate(today));
    txtTodayTime->setText(generalDate(m_ctx.clock.now()));
    s.boolRefreshTempSheet = false;
    s.boolRefreshMainForm = false;
    if (row) {
        for (const auto &[name, text] : SheetParameterTexts(*row))
            setBoxText(name, text);
        s.dblSheetDays = row->Days;
    }
    // With this setting the days reduction is reset to 0 on each load, both in the settings and in
    // its box.
    if (set.intRefreshDatetoTodaysdate == 1) {
        m_ctx.settings.dblDaysReduce = 0;
        setBoxText(QStringLiteral("txtReduce"), QStringLiteral("0"));
    }
    if (row && hooks.DaysToExpiry) {
        const double days = hooks.DaysToExpiry(row->Sheet, row->Expiry);
        // value_or(-1) makes a box that does not parse get rewritten; for example, a box showing
        // "7" while the expiry gives 6 is set to 6 and the days-changed hook runs.
        if (numberOf(boxText(QStringLiteral("txtDays"))).value_or(-1) != days) {
            setBoxText(QStringLiteral("txtDays"), numberText(days));
            if (hooks.txtDays_LostFocus)
                hooks.txtDays_LostFocus();
        }
    }
    // Open_Click reads the row again, writes the days back and refreshes the grids; the strike
    // menu step then puts the focus on the grid's IV column.
    Open_Click();
    MSHFlexGrid1->viewport()->update();
    mnuGotoStrikes_Click();
    // Activating while quitting or while hidden would pull focus for a window that is not there to
    // be used.
    if (!quitting() && isVisible())
        activateWindow();

    // The two IV boxes are enabled only when common IV is on and live IV is off; they are touched
    // only in that case or when common IV is disabled outright, and otherwise keep their state.
    const bool volBoxes = set.intCommonIV == 1 && set.intLiveIV != 1;
    if (volBoxes || set.intEnableCommonIV == 0) {
        m_boxes.byName[QStringLiteral("txtCallIV")]->setEnabled(volBoxes);
        m_boxes.byName[QStringLiteral("txtPutIV")]->setEnabled(volBoxes);
    }
    // StrongFocus puts the control in the Tab order; ClickFocus leaves it reachable only by mouse.
    m_boxes.byName[QStringLiteral("txtIR")]->setFocusPolicy(set.intStopOnIntRate == 1 ? Qt::StrongFocus : Qt::ClickFocus);
    TabStrip1->setFocusPolicy(set.intStopOnTabList == 1 ? Qt::StrongFocus : Qt::ClickFocus);
    MSHFlexGrid1->setFocusPolicy(set.intStopOnStrikeList == 1 ? Qt::StrongFocus : Qt::ClickFocus);
    QPalette red = lblDNValNet->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    lblDNValNet->setPalette(red);
    if (hooks.ShowCommonIVStatus)
        hooks.ShowCommonIVStatus();
    // An empty sheet name gives the title "Sheet".
    setWindowTitle(txtSymbol->text().isEmpty() ? QStringLiteral("Sheet") : txtSymbol->text());
    debugOut(QStringLiteral("LoadForm"), start);
}

void frmSheetList::openError(const QString &description, const QString &source)
{
    // Logged under "MDIOPEN" with error number 0 before the message box is shown.
    m_ctx.log.LogError(ErrorInfo{0, source, description}, QStringLiteral("MDIOPEN"));
    m_ctx.ui.messageBox(description + QStringLiteral("Error Opening ") + txtSymbol->text(), MsgButtons::Ok,
                        MsgIcon::None, source);
    // Since closeEvent refuses, the window usually stays open and shows what it had.
    close(); // refused unless the program is quitting or the sheet was deleted
}

void frmSheetList::Open_Click()
{
    qint64 start = 0;
    debugIn(QStringLiteral("Open_Click"), &start);
    SheetWindowState &s = m_state;
    const Settings &set = m_ctx.settings;
    // The sheet opened is the one in the hidden txtSymbol box, not the list's entry.
    const QString sheet = txtSymbol->text();
    // Only a status message: the read below still runs and, finding no row, clears the shown
    // sheet.
    if (sheet == QLatin1String("Sheet") || sheet.isEmpty())
        m_ctx.ui.setStatus(1, QStringLiteral("Select a Sheet First"));

    std::optional<SheetListValues> row;
    QString error;
    // Only a failed read stops the open; a missing row is handled below.
    if (!ReadSheetListValues(m_ctx.db, sheet, &row, &error)) {
        openError(error, QStringLiteral("Kaviron"));
        return;
    }
    if (row) {
        if (const auto sm = findScriptMaster(m_ctx.db, row->Symbol, &error))
            TakeScriptMaster(s, *sm); // without a row the previous sheet's values stay
    }
    if (!row) {
        // No stored row: the token, the name box and strCurrentSheet are cleared, so the window
        // shows no sheet.
        s.lngSheetToken = 0;
        txtSymbol->clear();
        s.strCurrentSheet.clear();
    } else {
        // A sheet is shown now: an earlier "Select a Sheet First" no longer holds.
        if (m_ctx.ui.status(1) == QLatin1String("Select a Sheet First"))
            m_ctx.ui.setStatus(1, QString());
        const SheetListValues &v = *row;
        txtSymbol->setText(v.Sheet);
        for (const auto &[name, text] : SheetRowBoxTexts(v))
            setBoxText(name, text);
        s.dblPriceDiff = v.PriceDiff;
        // A date kept from before is shown in the display format when it parses, as it stands when
        // it does not; with none kept, today and now are shown.
        if (!s.MytxtDateToday.isEmpty()) {
            const QDate d = parseShortDate(s.MytxtDateToday);
            setBoxText(QStringLiteral("txtToday"), d.isValid() ? shownDate(d) : s.MytxtDateToday);
            txtTodayTime->setText(s.MytxtDateTodayTime);
        } else {
            setBoxText(QStringLiteral("txtToday"), shownDate(m_ctx.clock.today()));
            txtTodayTime->setText(generalDate(m_ctx.clock.now()));
        }
        const auto lot = GetLotSize(m_ctx, m_maps, v.Sheet, &error);
        if (!lot)
            m_ctx.log.LogError(error, QStringLiteral("MDIOPEN"));
        // The lot size becomes the divisor of the grid's figures; a missing lot or a lot of 0
        // gives 1.
        s.currencydivide = lot && *lot != 0 ? *lot : 1;
        s.txtExpiryTime = ExpiryTimeOfSheet(set, v.Sheet);
        // The days come from the expiry through the hook when there is one, or else the stored
        // Days value.
        setBoxText(QStringLiteral("txtDays"), numberText(hooks.DaysToExpiry ? hooks.DaysToExpiry(v.Sheet, v.Expiry) : v.Days));
        s.lngSheetToken = v.Above;
    }
    // The last prices are looked up with the market figure from the box; a box that does not parse
    // gives 0.
    SheetLastPrices(m_ctx.db, txtSymbol->text(), numberOf(boxText(QStringLiteral("txtMarket"))).value_or(0), &s.futltp,
                    &s.eqltp);
    const bool hoursMinutes = set.intShowHoursMinutes == 1;
    m_boxes.byName[QStringLiteral("txtDays")]->setVisible(!hoursMinutes);
    // The expiry time is kept only when days are shown in hours and minutes; then the days box is
    // hidden.
    if (!hoursMinutes)
        s.txtExpiryTime.clear();
    for (const char *name : {"txtPremiumGain", "txtFutureGainU", "txtCallGainU"})
        setBoxText(QLatin1String(name), QStringLiteral("0"));
    // The Token box shows lngSheetToken, which is the row's Above value, or 0 with no row.
    setBoxText(QStringLiteral("txtLotSize"), QString::number(s.lngSheetToken));
    s.dblSheetDays = numberOf(boxText(QStringLiteral("txtDays"))).value_or(0);
    s.dblSheetMarket = numberOf(boxText(QStringLiteral("txtMarket"))).value_or(0);
    s.dblSheetCallIV = numberOf(boxText(QStringLiteral("txtCallIV"))).value_or(0);
    s.dblSheetPutIV = numberOf(boxText(QStringLiteral("txtPutIV"))).value_or(0);
    // The rate must fit a 16-bit integer: a box reading "70000" gives 0, as does one that does not
    // parse.
    s.intSheetIntRate = toInt16(numberOf(boxText(QStringLiteral("txtIR"))).value_or(0)).value_or(0);
    // The days shown are written back to the sheet's row; a failed write stops the open through
    // openError.
    if (row && !StoreSheetDays(m_ctx.db, row->Sheet, s.dblSheetDays, &error)) {
        openError(error, QStringLiteral("Kaviron"));
        return;
    }
    for (const char *name : {"txtMarket", "txtDays", "txtCallIV", "txtPutIV"})
        m_boxes.byName[QLatin1String(name)]->setEnabled(true);
    MSHFlexGrid1->setEnabled(true);
    m_boxes.byName[QStringLiteral("txtIR")]->setEnabled(set.intEnableIntRate == 1);
    comExchange->setEnabled(set.intEnableExchangeList == 1);
    // No temporary-sheet refresh is asked for here, only the main form's, so RefreshFlexGrids
    // fills the portfolio Greeks and then the strike grid.
    s.boolRefreshTempSheet = false;
    s.boolRefreshMainForm = true;
    RefreshFlexGrids();
    debugOut(QStringLiteral("Open_Click"), start);
}

FlexGrid *frmSheetList::typingGrid(bool anyGrid) const
{
    // While the strike grid is being typed into, it counts only if it still holds the shown
    // sheet's rows; rows of a sheet already left are not worth waiting for.
    if (MSHFlexGrid1->typing())
        return txtSymbol->text() == m_strikeGridSheet ? MSHFlexGrid1 : nullptr;
    // anyGrid also takes a grid of any other window that is being typed into.
    return anyGrid ? FlexGrid::typingGrid() : nullptr;
}

void frmSheetList::RefreshFlexGrids()
{
    // The revaluation lets the event loop run: the window stays until it has ended.
    const WindowWork work(*this);
    if (!mdiLoaded())
        return;
    qint64 start = 0;
    debugIn(QStringLiteral("RefreshFlexGrids"), &start);
    SheetWindowState &s = m_state;
    if (!txtSymbol->text().isEmpty()) {
        // The two flags say which refresh is owed: a full temporary-sheet recalculation, or else
        // just the portfolio Greeks; each flag is cleared once its refresh has run.
        if (s.boolRefreshTempSheet) {
            if (hooks.RefreshTempSheet)
                hooks.RefreshTempSheet(-1, QString());
            s.boolRefreshTempSheet = false;
        } else if (hooks.FillPortfolioGreeks) {
            hooks.FillPortfolioGreeks();
        }
        if (s.boolRefreshMainForm) {
            // The hook replaces the built-in refill: with it set, the strike grid, the Greeks
            // boxes and the box colours here are not run.
            if (hooks.RefreshMainForm) {
                hooks.RefreshMainForm();
            } else {
                CheckMiniMax();
                GetSelectedRowOptionGreeks();
                ColorTextBoxes();
            }
            s.boolRefreshMainForm = false;
        }
    }
    update();
    debugOut(QStringLiteral("RefreshFlexGrids"), start);
}

void frmSheetList::FillSheetCombo()
{
    // The entry shown before the refill is looked up again in the new list.
    const QString remembered = Combo1->currentText();
    QStringList ids;
    QString error;
    if (!ReadSheetList(m_ctx.db, m_ctx.strHideSheets.ids(), &ids, &error))
        m_ctx.log.LogError(error, QStringLiteral("FILLSHEETCOMBO"));
    {
        // Signals are blocked while the list and tabs are rebuilt, so no step of the rebuild opens
        // a sheet.
        const QSignalBlocker blockList(Combo1);
        const QSignalBlocker blockTabs(TabStrip1);
        Combo1->clear();
        while (TabStrip1->count() > 0)
            TabStrip1->removeTab(TabStrip1->count() - 1);
        Combo1->addItems(ids);
        // Tabs stop at kMaxSheetTabs; entries past it are in the list only.
        for (int i = 0; i < ids.size() && i < kMaxSheetTabs; ++i)
            TabStrip1->addTab(TabCaptionOfSheet(ids[i]));
        // No entry is current until the target below is chosen.
        Combo1->setCurrentIndex(-1);
    }
    int target = int(ids.indexOf(remembered));
    // When the remembered sheet is gone, the first sheet is taken and put into txtSymbol; with an
    // empty list nothing is opened.
    if (target < 0 && !ids.isEmpty()) {
        txtSymbol->setText(ids.first());
        target = 0;
    }
    if (target < 0)
        return;
    // The new tabs show the first sheet; they follow the list also when choosing the entry opens
    // nothing (a trade load holds the shown sheet and keeps the list disabled).
    if (target < TabStrip1->count()) {
        const QSignalBlocker blockTabs(TabStrip1);
        TabStrip1->setCurrentIndex(target);
    }
    // Opens the target the same way a choice in the list does.
    selectEntry(target);
}

void frmSheetList::selectEntry(int index)
{
    {
        // Blocked so the index change itself opens nothing; the explicit call below opens the
        // entry exactly once.
        const QSignalBlocker block(Combo1);
        Combo1->setCurrentIndex(index);
    }
    Combo1_Click(); // choosing an entry, by hand or by code, opens it
}

void frmSheetList::Combo1_Click()
{
    const WindowWork work(*this);
    // A disabled list with more than one entry means a load holds it: the choice is ignored; a
    // disabled list of one entry or none still goes on.
    if ((!Combo1->isEnabled() && Combo1->count() > 1) || !mdiLoaded())
        return;
    SheetWindowState &s = m_state;
    // While a valuation runs, the sheet is remembered in askedDuringValuation and opened later by
    // openAskedSheet.
    if (s.boolSheetListBusy || askedDuringValuation(Combo1->currentText()))
        return;
    // The sheet opened again by code (a day step, the list refilled after a load) would take the
    // focus, and with it a value half typed into a grid: it waits for the edit. Another sheet
    // opens at once; the strike grid's rows go, and an edit in them.
    FlexGrid *typing = typingGrid(true);
    // The open waits when another window's grid is being typed into, or when the strike grid is
    // and the same sheet is being opened again; a different sheet opens at once.
    if (typing && (typing != MSHFlexGrid1 || Combo1->currentText() == txtSymbol->text())) {
        // The grid may be another window's, which can outlive this one.
        typing->afterTyping(QStringLiteral("Combo1_Click"), [window = QPointer<frmSheetList>(this)] {
            // The QPointer turns the delayed call into nothing if this window has gone by then.
            if (window)
                window->Combo1_Click();
        });
        return;
    }
    qint64 start = 0;
    debugIn(QStringLiteral("Combo1_Click"), &start);
    // The disabled list and the busy flag keep the tabs and further list choices from starting a
    // second load meanwhile.
    Combo1->setEnabled(false);
    s.boolSheetListBusy = true;
    const QString sheet = Combo1->currentText();
    if (!sheet.isEmpty()) {
        s.strCurrentSheet = sheet;
        txtSymbol->setText(sheet);
        LoadForm();
        // After a load both refreshes are owed, including the temporary-sheet recalculation that
        // Open_Click alone does not ask for.
        s.boolRefreshTempSheet = true;
        s.boolRefreshMainForm = true;
        RefreshFlexGrids();
    }
    // Cleared before Form_Activate, which syncs the list and tabs only when the flag is down.
    s.boolSheetListBusy = false;
    Form_Activate();
    for (QToolButton *b : m_hide)
        b->setVisible(m_ctx.settings.intViewHideButtons != 0);
    Combo1->setEnabled(true);
    // The focus ends on the list; moveToEntry puts it back where it was when the move came from
    // the keyboard.
    Combo1->setFocus();
    debugOut(QStringLiteral("Combo1_Click"), start);
}

void frmSheetList::showSheet(const QString &sheet)
{
    // A sheet in the list is opened the list's way, with its refresh; one not in it is loaded
    // straight into the window without the temporary-sheet refresh.
    const int entry = Combo1->findText(sheet, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (entry >= 0) {
        selectEntry(entry);
        return;
    }
    m_state.strCurrentSheet = sheet;
    txtSymbol->setText(sheet);
    LoadForm();
}

void frmSheetList::TabStrip1_Click()
{
    const WindowWork work(*this);
    SheetWindowState &s = m_state;
    // Ignored during another load or with no tab current; during a valuation the tab's sheet is
    // remembered for later.
    if (!mdiLoaded() || s.boolSheetListBusy || TabStrip1->currentIndex() < 0
        || askedDuringValuation(SheetOfTabCaption(TabStrip1->tabText(TabStrip1->currentIndex()))))
        return;
    qint64 start = 0;
    debugIn(QStringLiteral("TabStrip1_Click"), &start);
    TabStrip1->setEnabled(false);
    s.boolSheetListBusy = true;
    const QString sheet = SheetOfTabCaption(TabStrip1->tabText(TabStrip1->currentIndex()));
    // The sheet is loaded only when the tab names a different sheet from the list's current entry.
    if (sheet != Combo1->currentText()) {
        s.strCurrentSheet = sheet;
        txtSymbol->setText(sheet);
        LoadForm();
    }
    // The flag is down again before the list is synced; the list's signals are blocked instead, so
    // syncing it opens nothing.
    s.boolSheetListBusy = false;
    {
        const QSignalBlocker block(Combo1);
        Combo1->setEnabled(false);
        // findText gives -1 for a sheet not in the list, leaving no entry current.
        Combo1->setCurrentIndex(Combo1->findText(sheet, Qt::MatchExactly | Qt::MatchCaseSensitive));
        Combo1->setEnabled(true);
    }
    TabStrip1->setEnabled(true);
    TabStrip1->setFocus();
    debugOut(QStringLiteral("TabStrip1_Click"), start);
}

// The valuation under way works on the sheet it began with and shows its figures when it ends:
// a sheet opened under it would get them.
bool frmSheetList::askedDuringValuation(const QString &sheet)
{
    if (!hooks.ValuationRunning || !hooks.ValuationRunning())
        return false;
    // Only the last asked sheet is kept: a later request replaces an earlier one.
    m_askedSheet = sheet;
    return true;
}

void frmSheetList::openAskedSheet()
{
    if (!m_askedSheet)
        return;
    const QString sheet = *m_askedSheet;
    // Cleared before opening, so a request coming in during the open is kept as a new one instead
    // of being lost.
    m_askedSheet.reset();
    const int entry = Combo1->findText(sheet, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (entry >= 0) {
        selectEntry(entry);
        return;
    }
    // Gone meanwhile: the list and the tabs name the shown sheet again.
    Form_Activate();
}

void frmSheetList::comExchange_Click()
{
    // Reopens the list's current sheet; preparing its rows uses the exchange shown in this list.
    Combo1_Click();
    if (comExchange->isEnabled())
        comExchange->setFocus();
}

void frmSheetList::Form_Activate()
{
    const WindowWork work(*this);
    // Pending events run first, so a load they start can set boolSheetListBusy before the check
    // below.
    m_ctx.ui.processEvents();
    SheetWindowState &s = m_state;
    if (!mdiLoaded() || !s.boolFormLoaded)
        return;
    if (!s.boolSheetListBusy) {
        // The tab move is not signal-blocked; the raised busy flag makes the TabStrip1_Click it
        // fires return at once.
        s.boolSheetListBusy = true;
        const int i = Combo1->findText(txtSymbol->text(), Qt::MatchExactly | Qt::MatchCaseSensitive);
        {
            const QSignalBlocker block(Combo1);
            Combo1->setCurrentIndex(i);
        }
        // A sheet past the last tab leaves the tab where it was.
        if (i >= 0 && i < TabStrip1->count())
            TabStrip1->setCurrentIndex(i);
        s.boolSheetListBusy = false;
    }
    if (m_ctx.settings.intRefreshDatetoTodaysdate == 1) {
        m_ctx.settings.dblDaysReduce = 0;
        setBoxText(QStringLiteral("txtReduce"), QStringLiteral("0"));
    }
    const auto shown = numberOf(boxText(QStringLiteral("txtDays")));
    // The days are recomputed only for a shown sheet and a box that parses; a change reruns the
    // days-changed hook.
    if (shown && hooks.DaysToExpiry && !txtSymbol->text().isEmpty()) {
        const double days = hooks.DaysToExpiry(txtSymbol->text(), boxText(QStringLiteral("txtExpiry")));
        if (*shown != days) {
            setBoxText(QStringLiteral("txtDays"), numberText(days));
            if (hooks.txtDays_LostFocus)
                hooks.txtDays_LostFocus();
        }
    }
}

void frmSheetList::GotoSheetList()
{
    // Hands the shown sheet's name to the hook; without one the SL button does nothing.
    if (hooks.GotoSheetList)
        hooks.GotoSheetList(txtSymbol->text());
}

void frmSheetList::CheckMiniMax()
{
    // A value being typed into a strike would go with the refill (a price tick's, a load's): the
    // grid keeps its rows until the edit has ended, and is filled then. The figures around it
    // move on meanwhile; the edit's own refresh fills the grid after the typing.
    if (FlexGrid *typing = typingGrid(false)) {
        m_strikeGridStale = true;
        typing->afterTyping(QStringLiteral("CheckMiniMax"), [this] {
            // A refill that ran meanwhile has cleared the flag, so the deferred call then does
            // nothing.
            if (!m_strikeGridStale)
                return;
            CheckMiniMax();
            GetSelectedRowOptionGreeks();
        });
        return;
    }
    m_strikeGridStale = false;
    qint64 start = 0;
    debugIn(QStringLiteral("CheckMiniMax-vsFlex"), &start);
    const Settings &set = m_ctx.settings;
    FlexGrid &g = *MSHFlexGrid1;
    // Redraw is off while the grid is rebuilt, so it is never painted half filled.
    g.setRedraw(false);
    g.clearCells();
    // Recorded before the read, so typingGrid knows whose rows the grid holds even when the fill
    // fails.
    m_strikeGridSheet = txtSymbol->text();
    const QString sql = StrikeQueryToUse(m_state.queries, set.intShowStrikeList);
    StrikeRows rows;
    QString error;
    // No query for this setting leaves the grid cleared and empty.
    if (sql.isEmpty()) {
        g.setRedraw(true);
        return;
    }
    if (!ReadStrikeRows(m_ctx.db, sql, txtSymbol->text(), &rows, &error)) {
        m_ctx.log.LogError(error, QStringLiteral("MDIMINMAX"));
        g.setRedraw(true);
        return;
    }
    // Figures are divided by currencydivide, the lot size set by Open_Click or 1.
    const StrikeGridFill f = FillStrikeGrid(rows, set.colproStrikeList, m_state.currencydivide);
    g.setCols(f.cols);
    g.setRows(f.rows);
    for (int c = 0; c < f.cols; ++c) {
        // The first two columns hold booleans; all others are general text.
        g.setColDataType(c, c < 2 ? FlexGrid::ColType::Boolean : FlexGrid::ColType::General);
        g.setColAlignment(c, {});
        g.setTextMatrix(0, c, f.headers[c]);
        const int twips = f.widthsTwips[c];
        // A width below 0 leaves the column as it is, 0 hides it, and any positive twips value
        // shows at least one pixel.
        if (twips >= 0)
            g.setColWidth(c, twips > 0 ? std::max(1, FlexGrid::twipsToPixels(twips)) : 0);
    }
    for (const QString &entry : f.pending)
        m_ctx.ui.setStatus(1, QStringLiteral("pending col: ") + entry);
    for (int r = 0; r < f.cells.size(); ++r)
        for (int c = 0; c < f.cols; ++c)
            if (!f.headers[c].isEmpty())
                g.setTextMatrix(r + 1, c, f.cells[r][c]);
    // An error found during the fill is logged, and the grid keeps the cells filled so far without
    // the colours or fitting.
    if (!f.error.isEmpty()) {
        m_ctx.log.LogError(f.error, QStringLiteral("MDIMINMAX"));
        g.setRedraw(true);
        return;
    }
    setWorkingColumnWidths();
    setColNumbers(f.headers, m_state.columns);
    ColorTempSheet();
    // ColorTempSheet gives back the redraw state it found; redraw is turned off again for the
    // alignment and fitting.
    g.setRedraw(false);
    if (m_state.columns.intColC_P >= 0)
        g.setColAlignment(m_state.columns.intColC_P, Qt::AlignRight | Qt::AlignVCenter);
    fitStrikeGrid();
    g.setRedraw(true);
    debugOut(QStringLiteral("CheckMiniMax-vsFlex"), start);
}

void frmSheetList::setWorkingColumnWidths()
{
    FlexGrid &g = *MSHFlexGrid1;
    const bool unhedge = m_ctx.settings.lngUnHedgeSelected == 1;
    const bool liveIV = m_ctx.settings.intLiveIV == 1;
    const int shown = FlexGrid::twipsToPixels(800);
    // Columns 0 and 2 show only when unhedge is selected and column 1 only when live IV is on,
    // each at least 800 twips wide; width 0 hides the column.
    g.setColWidth(0, unhedge ? std::max(g.colWidth(0), shown) : 0);
    g.setColWidth(2, unhedge ? std::max(g.colWidth(2), shown) : 0);
    g.setColWidth(1, liveIV ? std::max(g.colWidth(1), shown) : 0);
}

void frmSheetList::fitStrikeGrid()
{
    FlexGrid &g = *MSHFlexGrid1;
    // Below three columns the grid has no sheet's rows to fit.
    if (g.cols() < 3)
        return; // no sheet's rows yet
    const ColorFontProfile &p = m_ctx.colorFont.StrikeList;
    g.autoSizeRows(p.RowSpacing.toInt());
    const int spacing = std::max(0, p.ColSpacing.toInt());
    auto sizeColumns = [&](int extra) {
        g.autoSizeCols(0, g.cols() - 1, extra);
        // Columns from kFirstColumnHiddenByName on whose header names a hidden column are set to 0
        // after the autosize; setWorkingColumnWidths runs again because the autosize resized the
        // first three columns too.
        for (int c = kFirstColumnHiddenByName; c < g.cols(); ++c)
            if (StrikeColumnHiddenByName(g.textMatrix(0, c)))
                g.setColWidth(c, 0);
        setWorkingColumnWidths();
    };
    sizeColumns(spacing);
    // The spacing between columns gives way before a column is pushed past the grid's edge,
    // where only a part of its figures would show.
    int shown = 0, total = 0;
    for (int c = 0; c < g.cols(); ++c) {
        const int w = g.colWidth(c);
        total += w;
        // Only visible columns from lngStrikeGridColOffset on share the cut in spacing.
        shown += c >= lngStrikeGridColOffset && w > 0;
    }
    const int over = total - g.viewport()->width();
    if (over > 0 && spacing > 0 && shown > 0)
        sizeColumns(std::max(0, spacing - (over + shown - 1) / shown));
    // The width fitted to is kept so the resize filter refits only when the viewport width
    // changes.
    m_strikeGridFittedTo = g.viewport()->width();
}

void frmSheetList::ColorTempSheet()
{
    FlexGrid &g = *MSHFlexGrid1;
    if (txtSymbol->text().isEmpty() || g.rows() <= 1)
        return;
    qint64 start = 0;
    debugIn(QStringLiteral("ColorTempSheet"), &start);
    // The redraw state, row and column are saved and restored at the end, so callers find the grid
    // as they left it.
    const bool drawing = g.redraw();
    g.setRedraw(false);
    const int row = g.row(), col = g.col();
    for (int c = 0; c < g.cols(); ++c)
        g.setColFormat(c, StrikeColumnFormat(g.textMatrix(0, c), m_ctx.settings.dblPrecisionPrice));
    const ColorFontProfile &p = m_ctx.colorFont.StrikeList;
    const QColor put = ProfileColor(p.PutColor);
    const QColor longColour = ProfileColor(p.LongColor);
    const QColor shortColour = ProfileColor(p.ShortColor);
    const QColor blue = colorFromWin(16711680);
    const StrikeColumns &k = m_state.columns;
    const bool workingShown = g.colWidth(0) > 0;
    for (int r = 1; r < g.rows(); ++r) {
        // A row whose C/P column starts with P, either case, is a put: its non-fixed cells take
        // the put colour; other rows get an empty QColor.
        const bool isPut = k.intColC_P >= 0 && g.textMatrix(r, k.intColC_P).startsWith(u'P', Qt::CaseInsensitive);
        g.setRangeForeColor(r, g.fixedCols(), r, g.cols() - 1, isPut ? put : QColor());
        if (workingShown) {
            const QString unh = g.textMatrix(r, 0), liv = g.textMatrix(r, 1);
            // Shaded only while column 0 is visible: column 0 when its text reads as true, column
            // 1 when its text is present and does not.
            g.setCellBackColor(r, 0, !unh.isEmpty() && FlexGrid::isTrueText(unh) ? blue : QColor());
            g.setCellBackColor(r, 1, !liv.isEmpty() && !FlexGrid::isTrueText(liv) ? blue : QColor());
        }
        if (k.intColUnits >= 0) {
            // Units below 0 are short; a text that does not parse counts as 0, so as long.
            const bool isShort = numberOf(g.textMatrix(r, k.intColUnits)).value_or(0) < 0;
            g.setCellForeColor(r, k.intColUnits, isShort ? shortColour : longColour);
            if (k.intColTraded >= 0)
                g.setCellForeColor(r, k.intColTraded, isShort ? shortColour : longColour);
        }
    }
    g.setRow(row);
    g.setCol(col);
    g.setRedraw(drawing);
    debugOut(QStringLiteral("ColorTempSheet"), start);
}

void frmSheetList::GetSelectedRowOptionGreeks()
{
    // Skipped during a refresh tick, so the built-in main-form refill does not refill the boxes
    // here either then.
    if (m_state.boolRefreshBusy)
        return;
    qint64 start = 0;
    debugIn(QStringLiteral("GetSelectedRowOptionGreeks"), &start);
    FlexGrid &g = *MSHFlexGrid1;
    g.viewport()->update();
    QStringList headers, cells;
    for (int c = 0; c < g.cols(); ++c) {
        headers << g.textMatrix(0, c);
        // With only the header row, the cells list stays empty and SelectedRowOptionGreeks gets
        // headers alone.
        if (g.row() >= 1)
            cells << g.textMatrix(g.row(), c);
    }
    const ContractBoxes boxes = SelectedRowOptionGreeks(headers, cells, boxText(QStringLiteral("txtDeltaNeutral")));
    for (const auto &[name, text] : boxes.texts)
        setBoxText(name, text);
    // An empty label leaves the previous label showing.
    if (!boxes.label.isEmpty())
        lblDNOpt->setText(boxes.label);
    for (const char *name : {"txtDeltaNeutralOpt", "txtDeltaOpt", "txtGammaOpt", "txtVegaOpt", "txtThetaOpt", "txtRhoOpt"})
        colorIndividualTextBox(m_boxes.byName[QLatin1String(name)], false);
    debugOut(QStringLiteral("GetSelectedRowOptionGreeks"), start);
}

void frmSheetList::mnuGotoStrikes_Click()
{
    MSHFlexGrid1->setFocus();
    // The IV column is known only after a fill has set the column numbers; -1 leaves the column as
    // it is.
    if (m_state.columns.intColIV >= 0)
        MSHFlexGrid1->setCol(m_state.columns.intColIV);
    GetSelectedRowOptionGreeks();
}

void frmSheetList::FormatSheetListGrid()
{
    // Applying the profile can change the font, hence the refit that follows.
    ApplyGridProfile(*MSHFlexGrid1, m_ctx.colorFont.StrikeList);
    // The columns were fitted to the font the grid had: figures would be cut in a larger one.
    if (MSHFlexGrid1->rows() > 1) {
        const bool drawing = MSHFlexGrid1->redraw();
        MSHFlexGrid1->setRedraw(false);
        fitStrikeGrid();
        MSHFlexGrid1->setRedraw(drawing);
    }
    // Flat or three-dimensional boxes, as [FlatControls] says.
    const bool raised = m_ctx.settings.intFlatControls == 1;
    for (QLineEdit *b : std::as_const(m_boxes.byName))
        b->setFrame(raised);
}

void frmSheetList::profilesApplied()
{
    // Profiles applied before the main window has loaded are not formatted here; Form_Load formats
    // the grid itself.
    if (mdiLoaded())
        FormatSheetListGrid();
}

void frmSheetList::ColorTextBoxes()
{
    qint64 start = 0;
    debugIn(QStringLiteral("ColorTextBoxes"), &start);
    for (const BoxColourRule &rule : ColorTextBoxesRules())
        if (QLineEdit *b = m_boxes.byName.value(rule.box))
            colorIndividualTextBox(b, rule.reverse);
    for (const char *name : {"txtFutureTraded", "txtEquityTraded", "txtEQFUTraded"})
        setBoxText(QLatin1String(name), TradedAverageText(boxText(QLatin1String(name))));
    debugOut(QStringLiteral("ColorTextBoxes"), start);
}

void frmSheetList::colorIndividualTextBox(QLineEdit *box, bool reverse)
{
    if (!box)
        return;
    const ColorFontProfile &p =
        BoxShowsShortLoss(box->text(), reverse) ? m_ctx.colorFont.ShortLoss : m_ctx.colorFont.LongGain;
    QPalette pal = box->palette();
    pal.setColor(QPalette::Base, ProfileColor(p.BackColor));
    pal.setColor(QPalette::Text, ProfileColor(p.ForeColor));
    box->setPalette(pal);
}

void frmSheetList::TimerSearch_Timer()
{
    // Opening the sheet found writes its figures: while a load or pass holds the database the
    // search waits for the timer's next round.
    if (m_state.SearchString.isEmpty() || m_ctx.longWriteOpen())
        return;
    SearchPortfolio();
    // The typed letters are used once: cleared and the timer stopped whether or not a sheet
    // matched.
    m_state.SearchString.clear();
    m_timerSearch->stop();
}

void frmSheetList::TimerRefresh_Timer()
{
    SheetWindowState &s = m_state;
    // The refresh writes the sheet: it waits for a load or pass that holds the database.
    if (s.boolRefreshBusy || m_ctx.longWriteOpen())
        return;
    // The prices and the refresh yield between their steps: a quit waits for the tick's end.
    const QuitHold quitWaits(QStringLiteral("Live Prices"));
    s.boolRefreshBusy = true;
    if (hooks.LivePricesTick) {
        // It lets the events run: the window may be gone when it returns.
        QPointer<frmSheetList> alive(this);
        hooks.LivePricesTick();
        // The window was destroyed during the tick; nothing more may touch it.
        if (!alive)
            return;
    }
    if (s.boolRefreshTempSheet || s.boolRefreshMainForm)
        RefreshFlexGrids();
    // Cleared only after the grids are refilled, so GetSelectedRowOptionGreeks stays skipped for
    // the whole tick.
    s.boolRefreshBusy = false;
}

void frmSheetList::SearchPortfolio()
{
    m_ctx.log.DebugIn(QStringLiteral("SearchPortfolio"));
    // With nothing focused the letters are kept here; TimerSearch_Timer clears them after this
    // call anyway.
    if (m_state.SearchString.isEmpty() || !QApplication::focusWidget())
        return;
    // Letters typed while a combo box has the focus are its own search, not this one.
    if (focusInComboBox()) {
        m_state.SearchString.clear();
        return;
    }
    QStringList entries;
    for (int i = 0; i < Combo1->count(); ++i)
        entries << Combo1->itemText(i);
    // The typed letters pick the target entry from the list and the current position; a negative
    // target moves nothing.
    const int target = SearchPortfolioTarget(entries, Combo1->currentIndex(), m_state.SearchString);
    if (target >= 0)
        moveToEntry(target);
}

void frmSheetList::moveToEntry(int index)
{
    // Combo1_Click moves the focus to the list; the widget focused before gets it back, unless it
    // was destroyed meanwhile.
    QPointer<QWidget> focus = QApplication::focusWidget();
    selectEntry(index);
    if (focus)
        focus->setFocus();
}

void frmSheetList::HandleCtrlTab()
{
    m_ctx.log.DebugIn(QStringLiteral("HandleCtrlTab"));
    // With an empty list there is nothing to move to; the name box is cleared only when a combo
    // has the focus.
    if (Combo1->count() == 0) {
        if (focusInComboBox())
            txtSymbol->clear();
        return;
    }
    moveToEntry(CtrlTabTarget(Combo1->currentIndex(), Combo1->count()));
}

void frmSheetList::HandleCtrlPgUpPgDown(bool pageUp)
{
    m_ctx.log.DebugIn(QStringLiteral("HandleCtrlPgUpPgDown"));
    const int target = pageUp ? CtrlPgUpTarget(Combo1->currentIndex(), Combo1->count())
                              : CtrlPgDnTarget(Combo1->currentIndex(), Combo1->count());
    // A negative target, such as at the end of the list, leaves the sheet as it is.
    if (target >= 0)
        moveToEntry(target);
}

bool frmSheetList::handleKey(QKeyEvent *key)
{
    const Qt::KeyboardModifiers mods = key->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    // Only plain Ctrl+Tab: with Alt or Shift the key goes on to the control.
    if (key->key() == Qt::Key_Tab && ctrl && !(mods & (Qt::AltModifier | Qt::ShiftModifier))) {
        const WindowWork work(*this);
        // Pending events run before the move, under WindowWork so the window stays for them.
        m_ctx.ui.processEvents();
        HandleCtrlTab();
        return true;
    }
    if ((key->key() == Qt::Key_PageUp || key->key() == Qt::Key_PageDown) && ctrl) {
        const WindowWork work(*this);
        m_ctx.ui.processEvents();
        HandleCtrlPgUpPgDown(key->key() == Qt::Key_PageUp);
        return true;
    }
    // Plain letters count only when a sheet is shown and no combo has the focus; modified letters
    // do not.
    if (key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z
        && !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier)) && !txtSymbol->text().isEmpty()
        && !focusInComboBox()) {
        if (m_state.SearchString.isEmpty())
            m_timerSearch->start();
        // Letters are appended as capitals: typing n then i gives "NI".
        m_state.SearchString += QChar(u'A' + (key->key() - Qt::Key_A));
    }
    // Letters return false, so the focused control still gets the key.
    return false;
}

bool frmSheetList::eventFilter(QObject *watched, QEvent *event)
{
    // Refits the strike grid when its viewport width changes and rows are shown; the event still
    // goes on to the grid.
    if (event->type() == QEvent::Resize && watched == MSHFlexGrid1->viewport()
        && MSHFlexGrid1->viewport()->width() != m_strikeGridFittedTo && MSHFlexGrid1->rows() > 1) {
        const bool drawing = MSHFlexGrid1->redraw();
        MSHFlexGrid1->setRedraw(false);
        fitStrikeGrid();
        MSHFlexGrid1->setRedraw(drawing);
        return false;
    }
    if (event->type() == QEvent::KeyRelease) {
        // A release ends the key press, so the next press is never taken for the same event.
        m_lastKeyPress = nullptr;
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *w = qobject_cast<QWidget *>(watched);
    // Only keys aimed at this window or its children are looked at.
    if (!w || (w != this && !isAncestorOf(w)))
        return false;
    // A key a control leaves unused travels up to its parents: look at it once.
    auto *key = static_cast<QKeyEvent *>(event);
    // The same event object reaching a parent after its child passed it on is handled once only.
    if (event == m_lastKeyPress && key->key() == m_lastKey)
        return false;
    m_lastKeyPress = event;
    m_lastKey = key->key();
    // True consumes the key, so Ctrl+Tab and Ctrl+PgUp/PgDn never reach the control.
    return handleKey(key);
}

bool frmSheetList::event(QEvent *event)
{
    if (event->type() == QEvent::Show) {
        // Ahead of the main window's own key filter (Ctrl+Tab between its child windows):
        // filters installed later run first, and installing again moves ours to the front.
        qApp->installEventFilter(this);
    } else if (event->type() == QEvent::WindowActivate) {
        // Each activation syncs the list and tabs with the shown sheet and checks the days again.
        Form_Activate();
    }
    return QWidget::event(event);
}

void frmSheetList::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // Focus on the window itself asks for both refreshes and runs them at once.
    m_state.boolRefreshTempSheet = true;
    m_state.boolRefreshMainForm = true;
    RefreshFlexGrids();
}

void frmSheetList::showLastTrade(const QString &text)
{
    lblLastTrade->setText(text);
    QPalette red = lblLastTrade->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    // The last-trade text is always drawn in red.
    lblLastTrade->setPalette(red);
    update();
}

void frmSheetList::closeEvent(QCloseEvent *event)
{
    // Closing is refused unless the program is quitting or the sheet was deleted; the window
    // otherwise stays open.
    if (!quitting() && !m_state.boolDeleted) {
        event->ignore();
        return;
    }
    // After this, Form_Activate returns early, even if events still reach the window before it
    // goes.
    m_state.boolFormLoaded = false;
    if (hooks.SheetWindowClosed)
        hooks.SheetWindowClosed();
    event->accept();
}

} // namespace kav
