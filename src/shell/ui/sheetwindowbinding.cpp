/*
 * Connects a sheet window to a valuation object and its commit rules. pull copies the window's
 * boxes and state into the valuation's state, and push writes the results back. A nested Scope
 * counter makes only the outermost operation pull and push. The constructor fills the valuation's
 * hooks and the window's hooks with lambdas. It also filters key, focus and mouse events on the
 * parameter boxes, the sheet combo and the window, and binds the menu. Some menu commands go
 * through runAfterRuns, which holds them back while a quit is pending or decided, a QuitHold is
 * held, or a database write is open. BindingLink lets the maintenance windows report deleted or
 * renamed sheets back here.
 */
#include "shell/ui/sheetwindowbinding.h"

#include "core/ui/windowwork.h"

#include "core/ui/boxfocus.h"
#include "core/ui/heldinput.h"

#include "book/daystoexpiry.h"
#include "book/rebuild.h"
#include "book/revaluation.h"
#include "book/sheetranges.h"
#include "book/sheets.h"
#include "book/ui/frmCommonValuesforSheetSymbol.h"
#include "book/ui/frmAddStrike.h"
#include "book/ui/frmDaysDecement.h"
#include "book/ui/frmDeleteSheets.h"
#include "book/ui/frmHideSheets.h"
#include "book/sheetmaintenancelink.h"
#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/numbertext.h"
#include "core/typednumber.h"
#include "core/quithold.h"
#include "core/rounding.h"
#include "core/ui/flexgrid.h"
#include "shell/boxcolours.h"
#include "shell/gridedits.h"
#include "shell/ui/frmColorFontSelect.h"
#include "shell/ui/frmSheetList.h"
#include "shell/ui/sheetmenu.h"
#include "store/settings.h"
#include "store/ui/browsefolder.h"
#include "store/ui/frmContractUpdate.h"
#include "store/ui/frmScriptMaster.h"
#include "store/upgrade.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace kav {

namespace {

// Pairs a window box's object name with the ParameterBox it stands for; bindWindow walks the table
// to register and filter each box it finds.
struct BoxName {
    const char *name;
    ParameterBox box;
};
// Boxes missing from the window are skipped, not reported. The txtLotSize box maps to
// ParameterBox::Token.
const BoxName kParameterBoxes[] = {
    {"txtDays", ParameterBox::Days},  {"txtMarket", ParameterBox::Market}, {"txtCallIV", ParameterBox::CallIV},
    {"txtPutIV", ParameterBox::PutIV}, {"txtIR", ParameterBox::IR},         {"txtReduce", ParameterBox::Reduce},
    {"txtLotSize", ParameterBox::Token},
};

// The sections whose figures the valuation skips while they are hidden.
constexpr int kSectionFrameFutures = 5;
// Section indices are the same numbers passed to m_window.section() and m_window.hideButton().
constexpr int kSectionFrame6 = 7;
constexpr int kSectionFrame5 = 8;
constexpr int kSectionStrikeGrid = 10;
// cmdHide_Click scans hide buttons 0 to 11 with this count when it rebuilds the saved list of
// hidden sections.
constexpr int kHideButtons = 12;

// The screen the sheet window's layout was made for.
const QSize kSheetWindowDesign(1366, 768);

// Keys whose key-up commits a box or puts its last value back.
bool isEnter(int key)
{
    // Main Return and keypad Enter both count.
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

// Takes the window's boxes in at the outermost operation and gives them back when it ends, so
// nested calls (a commit that refreshes the window, which revalues) work on one state.
class SheetWindowBinding::Scope {
public:
    // The post-increment compares the old depth, so only the first Scope (depth 0 to 1) pulls the
    // boxes in; nested ones only count.
    explicit Scope(SheetWindowBinding &b) : m_b(b)
    {
        if (m_b.m_depth++ == 0)
            m_b.pull();
    }
    ~Scope()
    {
        // Only the last Scope to end pushes. It then calls openAskedSheet, after the boxes already
        // show the final figures.
        if (--m_b.m_depth == 0) {
            m_b.push();
            m_b.m_window.openAskedSheet();
        }
    }
    // Copying is barred: each copy would decrement the depth once more and push too early.
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;

private:
    SheetWindowBinding &m_b;
};

// The sheet maintenance windows' road to this window.
class BindingLink final : public SheetMaintenanceLink {
public:
    // Holds references only: the binding owns this link through m_link, and m_services is a member
    // of that binding, so all three outlive it.
    BindingLink(SheetWindowBinding &binding, frmSheetList &window, const SheetWindowServices &services)
        : m_binding(binding), m_window(window), m_services(services)
    {
    }
    bool isOpen() const override { return true; } // made once, kept to the end
    QString shownSheet() const override { return m_window.box(QStringLiteral("txtSymbol"))->text(); }
    // Inside an MDI area the window is active only as the area's active subwindow; outside one,
    // Qt's own activeness decides.
    bool isActive() const override
    {
        if (auto *sub = qobject_cast<QMdiSubWindow *>(m_window.parentWidget()))
            return sub->mdiArea() && sub->mdiArea()->activeSubWindow() == sub;
        return m_window.isActiveWindow();
    }
    void sheetsDeleted(const QStringList &sheets) override
    {
        // If the shown sheet was deleted, letGoOfDeletedSheet refreshes the portfolio grid and
        // refills the combo itself, so the return skips the general path below.
        const QString shown = shownSheet();
        if (!shown.isEmpty() && sheets.contains(shown)) {
            m_binding.logDeletedSheet(shown);
            m_binding.letGoOfDeletedSheet(shown);
            return;
        }
        if (m_services.RefreshPortfolioGrid)
            m_services.RefreshPortfolioGrid();
        m_window.FillSheetCombo();
    }
    void sheetsRenamed() override
    {
        if (m_services.RefreshPortfolioGrid)
            m_services.RefreshPortfolioGrid();
        // The combo is refilled first, and then read. An empty list clears the symbol and current
        // sheet and reloads the blank form. Otherwise the first entry is selected and opened, but
        // only when it was not already selected.
        QComboBox *list = m_window.sheetCombo();
        m_window.FillSheetCombo();
        if (list->count() == 0) {
            m_window.box(QStringLiteral("txtSymbol"))->clear();
            m_window.state().strCurrentSheet.clear();
            m_window.LoadForm();
        } else if (list->currentIndex() != 0) {
            list->setCurrentIndex(0);
            m_window.Combo1_Click();
        }
    }
    void FillSheetCombo() override { m_window.FillSheetCombo(); }
    void CheckMiniMax() override { m_window.CheckMiniMax(); }
    void reloadShownSheet() override
    {
        // Both refresh flags are set before LoadForm, so the grid redraw that follows rebuilds the
        // temp sheet and the main form.
        m_window.state().boolRefreshMainForm = true;
        m_window.state().boolRefreshTempSheet = true;
        m_window.LoadForm();
        m_window.RefreshFlexGrids();
    }

private:
    SheetWindowBinding &m_binding;
    frmSheetList &m_window;
    const SheetWindowServices &m_services;
};

// The revaluation and rebuild objects are given the valuation as their view here; the destructor
// clears both views again.
SheetWindowBinding::SheetWindowBinding(AppContext &ctx, frmSheetList &window, SheetRevaluation &revaluation,
                                       PositionRebuild &rebuild, DayDecrement &days, const ChargesInForce &charges,
                                       ControlScaling &scaling, SheetWindowServices services, QObject *parent)
    : QObject(parent), m_ctx(ctx), m_window(window), m_rebuild(rebuild), m_days(days), m_scaling(scaling),
      m_services(std::move(services)), m_valuation(ctx, charges, revaluation), m_commits(m_valuation, rebuild, days),
      m_book(std::make_unique<SheetBook>(ctx)), m_link(std::make_unique<BindingLink>(*this, window, m_services)),
      m_resizable(&window, scaling, kSheetWindowDesign)
{
    // A cancelled dialog yields an empty string, so callers cannot tell cancel from an empty
    // answer.
    inputBox = [this](const QString &title, const QString &prompt, const QString &value) {
        bool ok = false;
        const QString answer = QInputDialog::getText(&m_window, title, prompt, QLineEdit::Normal, value, &ok);
        return ok ? answer : QString();
    };
    revaluation.setView(&m_valuation);
    rebuild.setView(&m_valuation);

    ShownSheetHooks &h = m_valuation.hooks();
    // Outside any Scope these sync at once; inside one they do nothing, because Scope's own pull
    // and push cover the operation.
    h.syncState = [this] {
        if (m_depth == 0)
            pull();
    };
    h.showState = [this] {
        if (m_depth == 0)
            push();
    };
    // A missing mainLoaded service counts as loaded, while a missing onlinePrices service counts
    // as no online prices.
    h.mainLoaded = [this] { return !m_services.mainLoaded || m_services.mainLoaded(); };
    h.onlinePrices = [this] { return m_services.onlinePrices && m_services.onlinePrices(); };
    h.setRefreshFlags = [this] {
        m_window.state().boolRefreshTempSheet = true;
        m_window.state().boolRefreshMainForm = true;
    };
    h.RefreshShownSheet = [this] { refreshShownSheet(); };
    // Tabs and combo are switched together, so no other sheet can be chosen while the valuation
    // has choice off.
    h.enableSheetChoice = [this](bool on) {
        m_window.tabs()->setEnabled(on);
        m_window.sheetCombo()->setEnabled(on);
    };
    // The window reads the boxes these redraw from, so they see this refresh's figures.
    h.CheckMiniMax = [this] {
        push();
        m_window.CheckMiniMax();
    };
    h.GetSelectedRowOptionGreeks = [this] {
        push();
        m_window.GetSelectedRowOptionGreeks();
    };
    h.ColorTextBoxes = [this] {
        push();
        m_window.ColorTextBoxes();
    };
    // Sets both flags, redraws the grids, then reopens the current sheet through Combo1_Click.
    h.refreshAfterDayStep = [this] {
        m_window.state().boolRefreshTempSheet = true;
        m_window.state().boolRefreshMainForm = true;
        m_window.RefreshFlexGrids();
        m_window.Combo1_Click();
    };

    bindWindow();
    bindMenu();
    // The binding filters the window's events and reaches into it: it goes first, so that the
    // window's own teardown (focus moving, boxes hiding) never reaches a half-gone window.
    connect(&window, &frmSheetList::windowGoing, this, [this] {
        // The flag is set first so eventFilter ignores every event from here on. The binding
        // deletes itself only when the window is its parent; otherwise its owner does.
        m_windowGoing = true;
        if (this->parent() == &m_window)
            delete this;
    });
}

SheetWindowBinding::~SheetWindowBinding()
{
    // Detached first so the revaluation and rebuild no longer call into this binding's valuation.
    m_valuation.revaluation().setView(nullptr);
    m_rebuild.setView(nullptr);
    // A command still waiting goes with the window: panel 1 no longer says it waits.
    for (const QString &word : std::as_const(m_waitingForRuns))
        m_ctx.endWait(word);
}

// A missing box reads as an empty string. The exchange is taken only when the combo exists;
// otherwise the old value stays.
void SheetWindowBinding::pull()
{
    ShownSheetState &s = m_valuation.state();
    const SheetWindowState &w = m_window.state();
    auto text = [this](const char *name) {
        const QLineEdit *b = m_window.box(QLatin1String(name));
        return b ? b->text() : QString();
    };
    s.txtSymbol = text("txtSymbol");
    s.strSheetSymbol = w.strSheetSymbol;
    if (const auto *ex = m_window.findChild<QComboBox *>(QStringLiteral("comExchange")))
        s.comExchange = ex->currentText();
    SheetParameterBoxes &b = s.boxes;
    b.txtDays = text("txtDays");
    b.txtMarket = text("txtMarket");
    b.txtCallIV = text("txtCallIV");
    b.txtPutIV = text("txtPutIV");
    b.txtIR = text("txtIR");
    b.txtReduce = text("txtReduce");
    b.txtLotSize = text("txtLotSize");
    b.txtToday = text("txtToday");
    b.txtTodayTime = text("txtTodayTime");
    b.txtExpiry = text("txtExpiry");
    s.dblSheetDays = w.dblSheetDays;
    s.dblSheetMarket = w.dblSheetMarket;
    s.dblSheetCallIV = w.dblSheetCallIV;
    s.dblSheetPutIV = w.dblSheetPutIV;
    s.intSheetIntRate = w.intSheetIntRate;
    s.lngSheetToken = w.lngSheetToken;
    s.txtExpiryTime = w.txtExpiryTime;
    s.MytxtDateToday = w.MytxtDateToday;
    s.MytxtDateTodayTime = w.MytxtDateTodayTime;
    s.lngLotSize = w.lngLotSize;
    s.dblExpMargin = w.dblExpMargin;
    s.currencydivide = w.currencydivide;
    s.futltp = w.futltp;
    s.eqltp = w.eqltp;
    // A section that does not exist counts as shown.
    auto shown = [this](int section) {
        const QWidget *sec = m_window.section(section);
        return !sec || !sec->isHidden();
    };
    s.frameFuturesShown = shown(kSectionFrameFutures);
    s.frame5Shown = shown(kSectionFrame5);
    s.frame6Shown = shown(kSectionFrame6);
    // A figure box the window wrote itself (opening a sheet zeroes them and shows the stored
    // figures) counts from its text.
    for (const SheetFigures::Field &f : SheetFigures::fields()) {
        const QLineEdit *box = m_window.box(QLatin1String(f.name));
        if (!box)
            continue;
        // A box still holding exactly the text push last wrote is skipped. The panel keeps its own
        // value rather than a re-read of its display text, which for traded averages has only two
        // decimals.
        const auto it = m_pushed.constFind(QLatin1String(f.name));
        if (it != m_pushed.constEnd() && *it == box->text())
            continue;
        // Text that is not a number leaves the panel's value unchanged. Assignment goes through
        // the field's pointer-to-member.
        if (const auto v = numberOf(box->text()))
            s.panels.*f.value = *v;
    }
}

void SheetWindowBinding::push()
{
    const ShownSheetState &s = m_valuation.state();
    SheetWindowState &w = m_window.state();
    // Writes only text that differs, avoiding needless textChanged signals and cursor moves in
    // boxes that already agree.
    auto set = [this](const char *name, const QString &text) {
        QLineEdit *b = m_window.box(QLatin1String(name));
        if (b && b->text() != text)
            b->setText(text);
    };
    // pull reads txtSymbol, txtExpiry and the exchange, but they are not written here.
    const SheetParameterBoxes &b = s.boxes;
    set("txtDays", b.txtDays);
    set("txtMarket", b.txtMarket);
    set("txtCallIV", b.txtCallIV);
    set("txtPutIV", b.txtPutIV);
    set("txtIR", b.txtIR);
    set("txtReduce", b.txtReduce);
    set("txtLotSize", b.txtLotSize);
    set("txtToday", b.txtToday);
    set("txtTodayTime", b.txtTodayTime);
    w.dblSheetDays = s.dblSheetDays;
    w.dblSheetMarket = s.dblSheetMarket;
    w.dblSheetCallIV = s.dblSheetCallIV;
    w.dblSheetPutIV = s.dblSheetPutIV;
    w.intSheetIntRate = s.intSheetIntRate;
    w.lngSheetToken = s.lngSheetToken;
    w.MytxtDateToday = s.MytxtDateToday;
    w.MytxtDateTodayTime = s.MytxtDateTodayTime;
    w.lngLotSize = s.lngLotSize;
    w.currencydivide = s.currencydivide;
    w.futltp = s.futltp;
    w.eqltp = s.eqltp;
    const QMap<QString, QString> texts = s.panels.texts();
    for (auto it = texts.begin(); it != texts.end(); ++it) {
        if (QLineEdit *box = m_window.box(it.key())) {
            // The colouring shows traded averages with two decimals: what is written here after
            // it must not take that back.
            const QString text = IsTradedAverageBox(it.key()) ? TradedAverageText(it.value()) : it.value();
            if (box->text() != text)
                box->setText(text);
            // Remembers the exact text written, for pull's comparison.
            m_pushed.insert(it.key(), text);
        }
    }
    if (auto *label = m_window.findChild<QLabel *>(QStringLiteral("lblNetBalanceAgg")))
        label->setText(s.panels.lblNetBalanceAgg);
}

// Pushes the figures first, so the grids redrawn under both refresh flags see them.
void SheetWindowBinding::refreshShownSheet()
{
    push();
    m_window.state().boolRefreshTempSheet = true;
    m_window.state().boolRefreshMainForm = true;
    m_window.RefreshFlexGrids();
}

void SheetWindowBinding::bindWindow()
{
    SheetWindowHooks &h = m_window.hooks;
    // Each valuation entry point opens a Scope, so the boxes are pulled before the work and pushed
    // after it. Failures are logged under "MDIREFFLEX".
    h.RefreshTempSheet = [this](double filterstrike, const QString &filteropt) {
        Scope scope(*this);
        QString error;
        if (!m_valuation.RefreshTempSheet(filterstrike, filteropt, &error))
            m_ctx.log.LogError(error, QStringLiteral("MDIREFFLEX"));
    };
    h.FillPortfolioGreeks = [this] {
        Scope scope(*this);
        QString error;
        if (!m_valuation.FillPortfolioGreeks(&error))
            m_ctx.log.LogError(error, QStringLiteral("MDIREFFLEX"));
    };
    h.RefreshMainForm = [this] {
        Scope scope(*this);
        m_valuation.RefreshMainForm();
    };
    // True while any Scope is open, including nested commits and refreshes.
    h.ValuationRunning = [this] { return m_depth > 0; };
    // No Scope here: the rebuild works on stored positions, not on the valuation's state.
    h.RecalcAvgQty = [this](const QString &sheet, const QString &exchange) {
        QString error;
        if (!m_rebuild.RecalcAvgQty(sheet, exchange, &error))
            m_ctx.log.LogError(error, QStringLiteral("RECALCAVGQTY"));
    };
    h.DaysToExpiry = [this](const QString &sheet, const QString &expiry) {
        // The expiry text is parsed as a short date before the day count is asked for.
        return m_days.DaysOfSheet(sheet, parseShortDate(expiry));
    };
    h.txtDays_LostFocus = [this] { commitBox(ParameterBox::Days); };
    h.ShowCommonIVStatus = [this] { ShowCommonIVStatus(); };
    h.cmdHide_Click = [this](int index) { cmdHide_Click(index); };
    h.ResizeControls = [this](double, double) {
        // Scaled from the screen its layout was made for, not the old 800 x 600.
        m_scaling.takeScreen(m_window.screen());
        m_resizable.load();
    };
    // The menu is told whether the fast trade load setting is on (intTrdLoadFast == 1).
    h.mnuLoadMethodUpdate = [this] { m_menu->mnuLoadMethodUpdate(m_ctx.settings.intTrdLoadFast == 1); };
    // The window's hook is replaced only when a service is supplied.
    if (m_services.GotoSheetList)
        h.GotoSheetList = m_services.GotoSheetList;
    h.MSHFlexGrid1_BeforeEdit = [this](int row, int col, bool *cancel) { MSHFlexGrid1_BeforeEdit(row, col, cancel); };
    h.MSHFlexGrid1_AfterEdit = [this](int row, int col) { MSHFlexGrid1_AfterEdit(row, col); };
    if (m_services.mainLoaded)
        h.MDILoaded = m_services.mainLoaded;

    // m_parameterBoxes maps each found box widget to its ParameterBox for eventFilter.
    for (const BoxName &p : kParameterBoxes) {
        if (QLineEdit *box = m_window.box(QLatin1String(p.name))) {
            m_parameterBoxes.insert(box, p.box);
            box->installEventFilter(this);
        }
    }
    // The combo is filtered for its focus loss, and the window for pane dragging and resizing.
    m_window.sheetCombo()->installEventFilter(this);
    m_window.installEventFilter(this);
    // Alt+F4 on the sheet window quits the program as "E&xit" does.
    auto *quit = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_F4), &m_window);
    // The shortcut fires only while the focus is inside the sheet window.
    quit->setContext(Qt::WidgetWithChildrenShortcut);
    HeldInput::takenDuringWrites(quit); // the quit waits for a write by itself, and says so
    connect(quit, &QShortcut::activated, this, [this] {
        if (m_services.QuitApplication)
            m_services.QuitApplication();
    });
    if (auto *common = m_window.findChild<QToolButton *>(QStringLiteral("chkCommonIv"))) {
        // The inner block closes the Scope, pushing the figures, before ShowCommonIVStatus reads
        // the setting and sets grid editability.
        connect(common, &QToolButton::clicked, this, [this](bool checked) {
            {
                Scope scope(*this);
                m_commits.chkCommonIv_Click(checked);
            }
            ShowCommonIVStatus();
        });
    }
    // The token box is for a sheet whose strikes do not follow the live prices.
    if (auto *live = m_window.findChild<QCheckBox *>(QStringLiteral("chkMiniMax"))) {
        // The token box is editable only while chkMiniMax is unchecked. The direct call matches
        // the box to the checkbox's state at bind time.
        auto follow = [this](bool checked) {
            if (QLineEdit *token = m_window.box(QStringLiteral("txtLotSize")))
                token->setEnabled(!checked);
        };
        connect(live, &QCheckBox::toggled, this, follow);
        follow(live->isChecked());
    }
}

void SheetWindowBinding::commitBox(ParameterBox box)
{
    // A commit already running drops this one, for example a focus-out raised while the
    // revaluation runs the event loop.
    if (m_committing)
        return;
    // The revaluation lets the event loop run: the window stays until it has ended.
    const WindowWork work(m_window);
    m_committing = true;
    {
        Scope scope(*this);
        // The Scope ends inside the block, so its push happens before m_committing is cleared.
        m_commits.commit(box);
    }
    m_committing = false;
}

bool SheetWindowBinding::boxKey(QLineEdit *box, ParameterBox which, QEvent *event)
{
    auto *key = static_cast<QKeyEvent *>(event);
    // Called before the press branch returns, so it sees every key event of the box.
    const bool typedLetter = m_typedLetters.released(event);
    if (event->type() == QEvent::KeyPress) {
        // Down from a parameter into the strikes.
        if (key->key() == Qt::Key_Down
            && (which == ParameterBox::Days || which == ParameterBox::Market || which == ParameterBox::CallIV
                || which == ParameterBox::PutIV)) {
            m_window.mnuGotoStrikes_Click();
            return true;
        }
        return false;
    }
    // Commits on key-up, and still passes the release on to the box.
    if (isEnter(key->key())) {
        commitBox(which);
        return false;
    }
    // A typed letter puts back the last accepted text and selects it, in every parameter box but
    // the token box.
    if (typedLetter && which != ParameterBox::Token) {
        // Brings the valuation state up to date first, unless an open Scope already has.
        if (m_depth == 0)
            pull();
        box->setText(m_commits.lastAcceptedText(which));
        box->selectAll();
    }
    return false;
}

bool SheetWindowBinding::eventFilter(QObject *watched, QEvent *event)
{
    if (m_windowGoing)
        return false;
    // Parameter boxes always get their events (false is returned), except the Down press that
    // boxKey eats.
    if (auto *box = qobject_cast<QLineEdit *>(watched); box && m_parameterBoxes.contains(box)) {
        const ParameterBox which = m_parameterBoxes.value(box);
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            return boxKey(box, which, event);
        case QEvent::FocusIn:
            // After the click that gave the focus has placed the cursor.
            QTimer::singleShot(0, box, &QLineEdit::selectAll);
            break;
        case QEvent::FocusOut:
            // Commits only when leavesBox says the focus really leaves.
            if (leavesBox(event))
                commitBox(which);
            break;
        default:
            break;
        }
        return false;
    }
    if (watched == m_window.sheetCombo() && event->type() == QEvent::FocusOut) {
        // Shares m_committing with commitBox, so a box commit and the combo's lost-focus handling
        // never nest.
        if (leavesBox(event) && !m_committing) {
            m_committing = true;
            {
                Scope scope(*this);
                m_commits.Combo1_LostFocus();
            }
            m_committing = false;
        }
        return false;
    }
    if (watched == &m_window) {
        SheetWindowState &w = m_window.state();
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            // Only the strip outside the panel container reaches the window itself.
            w.boolPaneDrag = true;
            return true;
        // The ratio is the cursor's share of the window width. For example, x = 300 in a
        // 1200-pixel-wide window gives 0.25; positions outside are clamped to 0..1. The width
        // check avoids dividing by zero.
        case QEvent::MouseMove:
            if (w.boolPaneDrag && m_window.width() > 0) {
                const double x = static_cast<QMouseEvent *>(event)->position().x();
                w.sngPaneRatio = std::clamp(x / m_window.width(), 0.0, 1.0);
                ChangePaneSizes();
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            // Ending a drag runs Form_Resize, which reapplies the pane width after the layout is
            // rescaled.
            if (w.boolPaneDrag) {
                w.boolPaneDrag = false;
                Form_Resize();
                return true;
            }
            break;
        // Resize is not consumed, so the window still handles it.
        case QEvent::Resize:
            Form_Resize();
            break;
        default:
            break;
        }
    }
    return false;
}

void SheetWindowBinding::Form_Resize()
{
    SheetWindowState &w = m_window.state();
    // Scaling counts as active when no resizeActive service is given.
    const bool active = !m_services.resizeActive || m_services.resizeActive();
    m_resizable.Form_Resize(active);
    w.lngFormHeight = m_resizable.lastScaledSize().height();
    w.lngFormWidth = m_resizable.lastScaledSize().width();
    // A ratio of exactly 1 leaves the picture's width as the layout set it.
    if (w.sngPaneRatio != 1)
        ChangePaneSizes();
}

void SheetWindowBinding::ChangePaneSizes()
{
    m_ctx.log.DebugIn(QStringLiteral("ChangePaneSizes"));
    // A minimized window keeps its last pane width.
    if (m_window.isMinimized())
        return;
    QWidget *picture = m_window.findChild<QWidget *>(QStringLiteral("Picture1"));
    if (!picture)
        return;
    const double ratio = m_window.state().sngPaneRatio;
    // The width is the window width, less a 105-twip margin, times the ratio, and never below 400
    // twips. With ratio 0.5 the picture takes half of what is left after the margin.
    const int width = std::max(FlexGrid::twipsToPixels(400),
                               int((m_window.width() - FlexGrid::twipsToPixels(105)) * ratio));
    picture->setFixedWidth(width);
}

void SheetWindowBinding::cmdHide_Click(int index)
{
    QToolButton *button = m_window.hideButton(index);
    QWidget *section = m_window.section(index);
    if (!button || !section)
        return;
    // The button's text holds the state: "X" means shown and "<" means hidden.
    if (button->text() == QLatin1String("X")) {
        section->hide();
        button->setText(QStringLiteral("<"));
    } else {
        section->show();
        // Showing the strike grid also shows the chkMiniMax checkbox.
        if (index == kSectionStrikeGrid)
            if (auto *live = m_window.findChild<QCheckBox *>(QStringLiteral("chkMiniMax")))
                live->show();
        button->setText(QStringLiteral("X"));
    }
    QString hidden;
    // Builds the saved list from every button now showing "<". For example, sections 5 and 10
    // hidden give "5-X,10-X,".
    for (int i = 0; i < kHideButtons; ++i)
        if (QToolButton *b = m_window.hideButton(i); b && b->text() == QLatin1String("<"))
            hidden += QString::number(i) + QStringLiteral("-X,");
    m_ctx.settings.strSectionHide = hidden;
    QString error;
    // The section stays toggled even when saving fails; the failure is logged and shown.
    if (!WriteSettings(m_ctx.settings, m_ctx.paths.settingsFile(), &error)) {
        m_ctx.log.LogError(error, QStringLiteral("CMDHIDE"));
        m_ctx.ui.messageBox(SettingsNotSavedText(error), MsgButtons::Ok, MsgIcon::Critical);
    }
}

void SheetWindowBinding::ShowCommonIVStatus()
{
    // The button's check and tooltip follow intCommonIV == 1.
    const bool on = m_ctx.settings.intCommonIV == 1;
    if (auto *common = m_window.findChild<QToolButton *>(QStringLiteral("chkCommonIv"))) {
        common->setChecked(on);
        common->setToolTip(CommonIVStatusTip(m_ctx.settings));
    }
    // Strike volatilities are typed only while each strike keeps its own.
    m_window.grid()->setEditable(!on);
}

void SheetWindowBinding::DaysReducePopUp()
{
    // With the pop-up setting off, the focus simply moves to the reduce box.
    if (m_ctx.settings.intDayReducePopUp != 1) {
        if (QLineEdit *reduce = m_window.box(QStringLiteral("txtReduce")))
            reduce->setFocus();
        return;
    }
    // The dialog runs before the Scope opens, so the pull happens after the user has answered. A
    // cancel passes an empty answer on.
    const QString answer =
        inputBox(QStringLiteral("Days Reduce"), QStringLiteral("Days Reduce"), numberText(m_ctx.settings.dblDaysReduce));
    Scope scope(*this);
    m_commits.DaysReduceAnswer(answer);
}

void SheetWindowBinding::Delete_Click()
{
    const QString sheet = m_window.box(QStringLiteral("txtSymbol"))->text();
    // An empty symbol or a refused delete changes nothing.
    if (sheet.isEmpty() || !m_book->DeleteSheet(sheet))
        return;
    logDeletedSheet(sheet);
    letGoOfDeletedSheet(sheet);
}

void SheetWindowBinding::logDeletedSheet(const QString &sheet)
{
    m_ctx.log.LogEvent(m_ctx.strClientID, QStringLiteral("DELETED Sheet : ") + sheet);
}

void SheetWindowBinding::letGoOfDeletedSheet(const QString &sheet)
{
    QComboBox *list = m_window.sheetCombo();
    // The window lets go of the sheet and opens its neighbour in the list.
    int position = -1;
    m_window.grid()->clearCells();
    m_window.state().boolDeleted = true;
    // Takes the last entry equal to the sheet, or empty. After the refill, the entry now at that
    // index is the neighbour that slid up. For example, in A,B,C deleting B gives position 1, and
    // C is opened. Deleting C gives position 2, which is past the new count of 2, so A at index 0
    // is opened.
    for (int i = 0; i < list->count(); ++i)
        if (list->itemText(i) == sheet || list->itemText(i).isEmpty())
            position = i;
    if (m_services.RefreshPortfolioGrid)
        m_services.RefreshPortfolioGrid();
    m_window.state().strCurrentSheet.clear();
    m_window.FillSheetCombo();
    if (list->count() > 0) {
        const int target = position >= 0 && position < list->count() ? position : 0;
        // Combo1_Click runs only when the selection actually moves.
        if (list->currentIndex() != target) {
            list->setCurrentIndex(target);
            m_window.Combo1_Click();
        }
    } else {
        m_window.box(QStringLiteral("txtSymbol"))->clear();
        m_window.LoadForm();
    }
}

void SheetWindowBinding::MSHFlexGrid1_BeforeEdit(int row, int col, bool *cancel)
{
    const FlexGrid &g = *m_window.grid();
    // Edits the header's column refuses under the current common-IV setting are cancelled before
    // they start.
    if (!StrikeGridEditAllowed(g.textMatrix(0, col), m_ctx.settings.intCommonIV)) {
        *cancel = true;
        return;
    }
    const QString text = g.textMatrix(row, col);
    // Only a numeric old value is remembered, for restore to put back.
    if (numberOf(text))
        m_window.state().strEditOldValue = text;
}

void SheetWindowBinding::MSHFlexGrid1_AfterEdit(int row, int col)
{
    FlexGrid &g = *m_window.grid();
    SheetWindowState &w = m_window.state();
    const QString typedText = g.textMatrix(row, col);
    const QString cleaned = CleanGridEdit(typedText);
    // The cleaned text replaces what was typed before any check.
    g.setTextMatrix(row, col, cleaned);
    auto restore = [&] {
        // Puts back the remembered value when it is numeric, otherwise "0".
        g.setTextMatrix(row, col, numberOf(w.strEditOldValue) ? w.strEditOldValue : QStringLiteral("0"));
    };
    // If cleaning would change the number typed, the edit is refused with a warning rather than
    // stored altered.
    if (cleaningChangesNumber(typedText)) {
        restore();
        m_ctx.ui.messageBox(changedByCleaningRefusal(g.textMatrix(0, col), typedText), MsgButtons::Ok,
                            MsgIcon::Exclamation);
        return;
    }
    const std::optional<double> typed = typedNumberOf(cleaned);
    if (!typed) {
        restore();
        return;
    }
    const StrikeColumns &k = w.columns;
    // Without a strike or C/P column nothing is stored; the cleaned text stays in the cell.
    if (k.intColStrike < 0 || k.intColC_P < 0)
        return;
    StrikeRowKey key;
    key.sheet = m_window.box(QStringLiteral("txtSymbol"))->text();
    // A strike cell that is not a number gives strike 0 in the key.
    key.strike = numberOf(g.textMatrix(row, k.intColStrike)).value_or(0);
    key.kind = g.textMatrix(row, k.intColC_P);
    const QString header = g.textMatrix(0, col).toLower();
    const bool on = FlexGrid::isTrueText(cleaned);
    const QColor blue = colorFromWin(16711680);
    QString error;
    // Logs a failed store under the grid's tag and passes the result through, so each branch can
    // return early.
    auto stored = [&](bool ok) {
        if (!ok)
            m_ctx.log.LogError(error, QStringLiteral("MSHFLEXGRID1AFTEREDIT"));
        return ok;
    };
    // UnH edits count only while lngUnHedgeSelected is 1. The quantity comes from column 2,
    // rounded half to even, so 2.5 gives 2 and 3.5 gives 4.
    if (header == u"unh" && m_ctx.settings.lngUnHedgeSelected == 1) {
        auto quantity = static_cast<long long>(roundHalfEven(numberOf(g.textMatrix(row, 2)).value_or(0)));
        // Turning UnH on reads the strike's limits and asks how much to keep. Turning it off
        // stores 0 with the column's quantity.
        if (on) {
            UnhedgeLimits limits;
            if (!stored(ReadUnhedgeLimits(m_ctx.db, key.sheet, key.strike, key.kind, &limits, &error)))
                return;
            const QString units = k.intColUnits >= 0 ? g.displayText(row, k.intColUnits) : QString();
            const QString answer = inputBox(QStringLiteral("Quantity To Keep UnHedge"), UnhedgePrompt(units, limits),
                                            QString::number(quantity));
            quantity = UnhedgeQuantity(answer, limits);
        }
        if (!stored(StoreStrikeEdit(m_ctx, key, {{QStringLiteral("UnH"), on ? 1 : 0}, {QStringLiteral("UnHQty"), quantity}},
                                    {}, &error)))
            return;
        // The cell is coloured while UnH is on and cleared when it is off.
        g.setCellBackColor(row, col, on ? blue : QColor());
        refreshShownSheet();
    } else if (header == u"liv") {
        // On and off store different second maps, Price/LTP versus IV/TIV. The cell is coloured
        // when LIV is off, the reverse of UnH.
        const bool ok = on ? StoreStrikeEdit(m_ctx, key, {{QStringLiteral("LIV"), 1}},
                                             {{QStringLiteral("Price"), QStringLiteral("LTP")}}, &error)
                           : StoreStrikeEdit(m_ctx, key, {{QStringLiteral("LIV"), 0}},
                                             {{QStringLiteral("IV"), QStringLiteral("TIV")}}, &error);
        if (!stored(ok))
            return;
        g.setCellBackColor(row, col, on ? QColor() : blue);
        refreshShownSheet();
    } else if (header == u"iv") {
        // The strike's volatility takes what the sheet's volatility boxes take.
        if (!kSheetVolatilityRange.holds(*typed)) {
            restore();
            m_ctx.ui.messageBox(kSheetVolatilityRange.refusal(QStringLiteral("IV")), MsgButtons::Ok,
                                MsgIcon::Exclamation);
            return;
        }
        // The main form is flagged before storing, so it is redrawn even when only the row refresh
        // below runs.
        w.boolRefreshMainForm = true;
        const double iv = *typed;
        // IV and TIV both take the typed figure.
        if (!stored(StoreStrikeEdit(m_ctx, key, {{QStringLiteral("IV"), iv}, {QStringLiteral("TIV"), iv}}, {}, &error)))
            return;
        // Only this row is valued again; the summary follows.
        if (m_window.hooks.RefreshTempSheet)
            m_window.hooks.RefreshTempSheet(key.strike, key.kind);
        m_window.RefreshFlexGrids();
    }
}

void SheetWindowBinding::bindMenu()
{
    // Uses the bar the services supply, or makes one that the window's layout places as its menu
    // bar.
    m_bar = m_services.menuBar;
    if (!m_bar) {
        m_bar = new QMenuBar(&m_window);
        m_bar->setObjectName(QStringLiteral("mnuSheetMenuBar"));
        if (QLayout *layout = m_window.layout())
            layout->setMenuBar(m_bar);
    }
    // The menu is parented to this binding and goes with it.
    m_menu = new SheetMenu(m_bar, &m_window, this);
    SheetMenu &m = *m_menu;
    AppContext &ctx = m_ctx;
    QWidget *owner = &m_window;
    // Reads the symbol when the command runs, not at bind time.
    auto shownSheet = [this] { return m_window.box(QStringLiteral("txtSymbol"))->text(); };

    m.bind(QStringLiteral("Delete"), [this] { Delete_Click(); });
    // Save waits for running work through bindAfterRuns, under the word "Save".
    bindAfterRuns(QStringLiteral("mnuSave"), QStringLiteral("Save"),
                  [this] { SaveAllSheetsAsk(m_ctx, m_services.ReplaceSavedMarkers); });
    // The quit may come in under its own command: it waits for whatever else is running.
    if (m_services.QuitApplication)
        m.bind(QStringLiteral("mnuExit"), m_services.QuitApplication, WindowWork::Quit::ComesIn);
    m.bind(QStringLiteral("mnuScriptMaster"), [&ctx, owner, shownSheet] { ShowScriptMaster(ctx, owner, shownSheet()); });
    m.bind(QStringLiteral("mnuContractUpdate"), [this, &ctx, owner] {
        // The cash-market update walks the sheet list and revalues each sheet on screen.
        SheetListHook list;
        list.listCount = [this] { return m_window.sheetCombo()->count(); };
        list.listIndex = [this] { return m_window.sheetCombo()->currentIndex(); };
        // Each step selects, opens and revalues the sheet before the update moves on.
        list.selectAndRefresh = [this](int index) {
            m_window.sheetCombo()->setCurrentIndex(index);
            m_window.Combo1_Click();
            refreshShownSheet();
        };
        ShowContractUpdate(ctx, owner, list);
    });
    m.bind(QStringLiteral("mnuExposureMultiplier"), [&ctx, owner] { LoadExposureMarginFile(ctx, owner); });
    m.bind(QStringLiteral("mnuDeleteSheets"), [this, &ctx, owner] { ShowDeleteSheets(ctx, *m_book, m_link.get(), owner); });
    m.bind(QStringLiteral("mnuAddStrike"), [this, &ctx, owner] { ShowAddStrike(ctx, *m_book, m_link.get(), owner); });
    m.bind(QStringLiteral("mnuHideSheets"), [this, &ctx, owner] { ShowHideSheets(ctx, m_link.get(), owner); });
    m.bind(QStringLiteral("mnuGotoStrikes"), [this] { m_window.mnuGotoStrikes_Click(); });
    if (m_services.GotoSheetList)
        m.bind(QStringLiteral("mnuGotoSheetList"), [this] { m_window.GotoSheetList(); });
    m.bind(QStringLiteral("mnuCommonValuesforSheetSymbol"), [&ctx, owner] { ShowCommonValues(ctx, owner); });
    m.bind(QStringLiteral("mnuAutoDecrementDays"), [this, &ctx, owner] { ShowDaysDecrement(ctx, m_days, owner); });
    m.bind(QStringLiteral("mnuColorFontSettings"), [this, &ctx, owner] {
        // Opened from the menu it starts on the first profile; the strike grid's pop-up starts on its own.
        frmColorFontSelect *w = ShowColorFontSelect(ctx, owner, QStringLiteral("LongGain"));
        // UniqueConnection keeps a repeated call for a form already connected from adding a second
        // connection.
        connect(w, &frmColorFontSelect::profilesApplied, &m_window, &frmSheetList::profilesApplied,
                Qt::UniqueConnection);
    });
    if (m_services.showStatusBar) {
        // The action is looked up once; its checked state is read each time the command runs.
        QAction *statusBar = m.action(QStringLiteral("mnuViewStatusBar"));
        m.bind(QStringLiteral("mnuViewStatusBar"),
               [this, statusBar] { m_services.showStatusBar(statusBar->isChecked()); });
    }
    m.bind(QStringLiteral("mnuUpdateDatabase"), [&ctx] { UpgradeDatabase(ctx, true); });
    bindAfterRuns(QStringLiteral("mnuCompactDatabase"), QStringLiteral("Compact"), [this, &ctx] {
        DatabaseTimers timers;
        timers.TimerRefresh = m_window.TimerRefresh();
        // The services' timers are used when given; otherwise a control is built around the
        // window's refresh timer.
        CompactDatabaseAsk(ctx, true, m_services.databaseTimers ? m_services.databaseTimers() : timerControl(timers));
    });
    bindAfterRuns(QStringLiteral("mnuBackupDatabase"), QStringLiteral("Backup"), [this, &ctx, owner] {
        // A supplied backup service replaces the folder prompt entirely.
        if (m_services.BackupDatabase) {
            m_services.BackupDatabase();
            return;
        }
        const QString folder =
            BrowseFolder(owner, ctx.paths.mapStoredPath(ctx.settings.strBackupFolder), ctx.paths.root());
        // A cancelled folder choice, which gives an empty path, backs nothing up.
        if (!folder.isEmpty())
            BackupDatabase(ctx, folder, m_services.ReplaceSavedMarkers);
    });
    // F12: the portfolio list's own half of it waits for the list.
    m.bind(QStringLiteral("mnuSheetListFullHalf"), [this] { DaysReducePopUp(); });
    if (m_services.ShowAbout)
        m.bind(QStringLiteral("mnuAbout"), m_services.ShowAbout);
}

void SheetWindowBinding::bindAfterRuns(const QString &name, const QString &word, std::function<void()> command)
{
    // Its own menu turn holds no run: it looks only at those around it.
    m_menu->bind(name, [this, name, word, command] {
        // One wait per command: a trigger while the same name is already waiting is dropped.
        if (!m_waitingForRuns.contains(name))
            runAfterRuns(name, word, command);
    }, WindowWork::Quit::ComesIn);
    // Its key during a write says at once what the command waits for.
    HeldInput::takenDuringWrites(m_menu->action(name));
}

void SheetWindowBinding::runAfterRuns(const QString &name, const QString &word, const std::function<void()> &command)
{
    // Checks run in order: a quit going on drops the command; a pending quit, a held QuitHold, or
    // an open write each defer it. Only when none applies does the command run.
    const QuitRequest &quit = m_ctx.quitRequest;
    // A quit that goes on saves (or, from File -> E&xit, drops everything) and ends by itself.
    if (quit.goesOn()) {
        // The command is dropped, and its wait is cleared from the panel.
        m_waitingForRuns.remove(name);
        m_ctx.endWait(word);
        return;
    }
    // Waited for again from the event loop; the window stays while the command works, as it does
    // from the menu.
    auto again = [this, name, word, command] {
        const WindowWork work(m_window, WindowWork::OnClose::Finish, WindowWork::Quit::ComesIn, word);
        runAfterRuns(name, word, command);
    };
    // One quit, one save: a quit asked for first answers before this asks anything.
    if (quit.pending()) {
        // Each deferral records name and word, which the destructor uses to end the waits, and
        // tells the panel what it waits for.
        m_waitingForRuns.insert(name, word);
        m_ctx.waitFor(word, QStringLiteral("Quit"));
        m_ctx.quitRequest.afterDecided(this, again);
        return;
    }
    if (QuitHold::held()) {
        m_waitingForRuns.insert(name, word);
        const QString what = QuitHold::what();
        // A hold that names nothing is shown as "the work going on".
        m_ctx.waitFor(word, what.isEmpty() ? QStringLiteral("the work going on") : what);
        QuitHold::afterRelease(this, again);
        return;
    }
    // A write with no run around it (its key came in during the write): looked at again shortly.
    if (m_ctx.longWriteOpen() || m_ctx.dbSEC.inTransaction()) {
        m_waitingForRuns.insert(name, word);
        m_ctx.waitFor(word, QStringLiteral("a write to the database"));
        // Polled every 50 ms until the write and the transaction are both closed.
        QTimer::singleShot(50, this, again);
        return;
    }
    // While the command runs its name is no longer waiting, so a second trigger goes through the
    // checks above again.
    m_waitingForRuns.remove(name);
    m_ctx.endWait(word);
    // A quit asked for meanwhile waits for its end, so that it never asks over this command's
    // question nor saves beside it.
    const QuitHold quitWaits(word);
    // quitWaits lives until the command returns, so the hold covers the whole command.
    command();
}

} // namespace kav
