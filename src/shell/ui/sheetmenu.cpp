/*
 * Builds the sheet window's menu from one static table and sends its clicks and keys to commands
 * bound later. The constructor turns each entry into an action straight on the bar, in a top menu
 * found by caption, or in a submenu found by menu and submenu caption; every action starts
 * disabled and is kept under its entry name. bind() stores a command under a name and under every
 * entry whose sameAs is that name, and enables them; a triggered action looks up its command only
 * when it fires, so binding again changes what the next click runs. With a key owner, an
 * application-wide filter hands enabled menu keys pressed inside that window to the menu, and the
 * destructor takes off the bar what the constructor put there.
 */
#include "shell/ui/sheetmenu.h"

#include "core/ui/windowwork.h"

#include <optional>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace kav {

namespace {

// The constructor groups entries into one top menu by equal caption text, so entries of one menu
// share one constant; two differing copies of a caption would make two menus.
constexpr const char *kPortfolio = "Port&folio";
constexpr const char *kLoad = "&Load(F8)";
constexpr const char *kMisc = "Miscellaneous&v";
constexpr const char *kAggregate = "A&ggregate (F4)";
constexpr const char *kHelp = "&Help";

// A sequence of a single key, for entries such as F8 or F4 that need no modifier.
QKeySequence key(int k)
{
    return QKeySequence(k);
}

} // namespace

// Built once on first call and shared by the constructor, bind() and entries(); its order is the
// order entries reach the bar and each menu. An entry with sameAs runs another entry's command:
// "mnuAggUnload" runs whatever is bound to "mnuUnload". Only "mnuLoadPositionFile" has a separator
// before it.
const QList<SheetMenuEntry> &sheetMenuEntries()
{
    using K = QKeySequence;
    static const QList<SheetMenuEntry> all = {
        {"mnuNew", kPortfolio, "", "&New", {K(Qt::CTRL | Qt::Key_N)}},
        {"Delete", kPortfolio, "", "&Delete", {K(Qt::CTRL | Qt::Key_D)}},
        {"mnuSave", kPortfolio, "", "&Save", {K(Qt::CTRL | Qt::Key_S)}},
        {"mnuModify", kPortfolio, "", "&Modify", {}},
        {"mnuHideSheets", kPortfolio, "", "Hide Sheets", {K(Qt::CTRL | Qt::Key_H)}},
        {"mnuCorporateAction", kPortfolio, "", "Corporate Action", {}},
        {"mnuDeleteSheets", kPortfolio, "", "Delete Sheets/Change Symbol", {}},
        {"mnuExit", kPortfolio, "", "E&xit", {}},
        {"Load", kLoad, "", "&Load MY(F8)", {key(Qt::Key_F8)}},
        {"mnuLoadPartners", kLoad, "", "Load &Partner's 1", {K(Qt::CTRL | Qt::Key_F8)}},
        {"mnuLoadPartnersEQ", kLoad, "", "Load Partner's 2", {K(Qt::SHIFT | Qt::Key_F8)}},
        {"mnuLoadPositionFile", kLoad, "", "Position File", {}, nullptr, true},
        {"mnuLoadTradeFile", kLoad, "", "&Load Trade File", {K(Qt::CTRL | Qt::Key_L)}},
        {"mnuLoadCSVForeignExchange", kLoad, "", "Load CSV ForeignExchange", {K(Qt::CTRL | Qt::Key_I)}},
        {"mnuLoadAtOnce", kLoad, "", "Load Folder &At Once", {K(Qt::CTRL | Qt::Key_A)}},
        {"mnuLoadRange", kLoad, "", "Load Range", {K(Qt::CTRL | Qt::Key_Y)}},
        {"mnuLoadMethodOld", kLoad, "", "Load Method : NEW", {}},
        {"mnuUnload", "", "", "&Unload (F9)", {}},
        {"mnuManualFuture", kMisc, "Trade Manual", "&Future", {K(Qt::CTRL | Qt::Key_U), key(Qt::Key_F2)}},
        {"mnuManualEquity", kMisc, "Trade Manual", "&Equity", {}},
        {"mnuManualOption", kMisc, "Trade Manual", "&Option", {K(Qt::CTRL | Qt::Key_O), key(Qt::Key_F1)}},
        {"mnuPreferences", kMisc, "", "P&references", {K(Qt::CTRL | Qt::Key_R)}},
        {"mnuScriptMaster", kMisc, "", "Script &Master", {K(Qt::CTRL | Qt::Key_M)}},
        {"mnuContractUpdate", kMisc, "", "Contract Update", {}},
        {"mnuExposureMultiplier", kMisc, "", "&ExposureMultiplier", {}},
        {"mnuSpanLoad", kMisc, "", "&Span File", {}},
        {"mnuMarginReport", kMisc, "", "&Margin Report", {}},
        {"mnuCharges", kMisc, "", "&Charges", {K(Qt::CTRL | Qt::Key_C)}},
        {"mnuFindCarryFwTrades", kMisc, "", "Find &Carry Forward Delivery", {}},
        {"mnuExpenses", kMisc, "", "&Expenses", {K(Qt::CTRL | Qt::Key_E)}},
        {"mnuNetPosition", kMisc, "", "&Net Position", {K(Qt::SHIFT | Qt::Key_F6)}},
        {"mnuAutoSquareOff", kMisc, "", "Auto Square Off On Expiry", {}},
        {"mnuAddStrike", kMisc, "", "&Add Strike", {}},
        {"mnuGotoStrikes", kMisc, "", "Goto Strikes", {key(Qt::Key_F3)}},
        {"mnuGotoSheetList", kMisc, "", "Goto SheetList", {K(Qt::CTRL | Qt::Key_Q)}},
        {"mnuRoughSheet", kMisc, "", "Rough Sheet", {K(Qt::CTRL | Qt::Key_G)}},
        {"mnuCommonValuesforSheetSymbol", kMisc, "", "Common &Values for Sheet/Symbol", {}},
        {"mnuAutoDecrementDays", kMisc, "", "Auto Decrement Days", {}},
        {"mnuColorFontSettings", kMisc, "", "Color and Font Settings", {K(Qt::CTRL | Qt::Key_F)}},
        {"mnuViewStatusBar", kMisc, "", "View Status Bar", {}},
        {"mnuUpdateDatabase", kMisc, "", "Update Database", {}},
        {"mnuCompactDatabase", kMisc, "", "Compact Kaviron Database", {}},
        {"mnuBackupDatabase", kMisc, "", "Backup Database", {}},
        {"mnuExtraSettings", kMisc, "", "Extra Settings", {K(Qt::CTRL | Qt::Key_X)}},
        {"mnuAggregate", kAggregate, "", "A&ggregate", {key(Qt::Key_F4)}},
        {"mnuAggTrack", kAggregate, "", "Track Trade History", {key(Qt::Key_F5)}, "Track"},
        {"mnuAggReports", kAggregate, "", "Reports", {key(Qt::Key_F6)}, "mnuReport"},
        {"mnuAggSimulation", kAggregate, "", "Simulation", {key(Qt::Key_F7)}, "mnuSimulate"},
        {"mnuSimulationCustom", kAggregate, "", "SimulationCustom", {K(Qt::CTRL | Qt::Key_F7)}},
        {"mnuAggUnload", kAggregate, "", "Unload", {key(Qt::Key_F9)}, "mnuUnload"},
        {"mnuSheetListHideShow", kAggregate, "", "SheetList Hide/Show ", {key(Qt::Key_F11)}},
        {"mnuSheetListFullHalf", kAggregate, "", "SheetList Full/Half Screen", {key(Qt::Key_F12)}},
        {"Track", "", "", "&Track Trade History(F5)", {}},
        {"mnuReport", "", "", "&Report (F6)", {}},
        {"mnuSimulate", "", "", "&Simulate (F7)", {}},
        {"mnuKORVAlgo", "", "", "KORV(R) Algo Trading", {}},
        {"mnuExitApp", "", "", "E&xit", {}, "mnuExit"},
        {"mnuWhatsNew", kHelp, "", "Whats New", {}},
        {"mnuShortCuts", kHelp, "", "&ShortCuts", {}},
        {"mnuAbout", kHelp, "", "&About", {}},
    };
    return all;
}

SheetMenu::SheetMenu(QMenuBar *bar, QWidget *keyOwner, QObject *parent) : QObject(parent), m_keyOwner(keyOwner)
{
    // Keyed by "menu/submenu", so a submenu caption repeated under two menus makes two submenus;
    // the map is needed only while building, because each submenu belongs to its top menu
    // afterwards.
    QHash<QString, QMenu *> submenus;
    for (const SheetMenuEntry &e : sheetMenuEntries()) {
        const QString menuCaption = QLatin1String(e.menu);
        QAction *a = nullptr;
        // An empty menu caption puts the command on the bar itself; it is recorded in m_barActions
        // so the destructor can take it off again.
        if (menuCaption.isEmpty()) {
            // A command straight on the bar.
            a = bar->addAction(QLatin1String(e.caption));
            m_barActions << a;
        } else {
            // Indexing inserts an empty QPointer on a caption's first sight, and the menu is made
            // then; as the new slot already counts, the first top menu is named "mnuTop1".
            QPointer<QMenu> &m = m_menus[menuCaption];
            if (!m) {
                m = bar->addMenu(menuCaption);
                m->setObjectName(QStringLiteral("mnuTop%1").arg(m_menus.size()));
                m_barActions << m->menuAction();
            }
            QMenu *target = m;
            // Only the first character is tested, so submenu must be a string, never nullptr; ""
            // means no submenu. The first submenu made is named "mnuSub1" for the same counting
            // reason as the top menus.
            if (*e.submenu) {
                const QString key = menuCaption + u'/' + QLatin1String(e.submenu);
                QMenu *&sub = submenus[key];
                if (!sub) {
                    sub = m->addMenu(QLatin1String(e.submenu));
                    sub->setObjectName(QStringLiteral("mnuSub%1").arg(submenus.size()));
                }
                target = sub;
            }
            if (e.separatorBefore)
                target->addSeparator();
            a = target->addAction(QLatin1String(e.caption));
        }
        a->setObjectName(QLatin1String(e.name));
        a->setShortcuts(e.keys);
        // With a key owner the keys are limited to that window and its children; adding the action
        // to the owner is what ties that shortcut context to the owner. Without one the keys work
        // anywhere in the window holding the bar.
        a->setShortcutContext(keyOwner ? Qt::WidgetWithChildrenShortcut : Qt::WindowShortcut);
        if (keyOwner)
            keyOwner->addAction(a);
        // Disabled until bind() gives the entry a command, so neither a click nor a key does
        // anything before then.
        a->setEnabled(false);
        m_actions.insert(QLatin1String(e.name), a);
        const QString name = QLatin1String(e.name);
        connect(a, &QAction::triggered, this, [this, name, a] {
            // The command is found by name at trigger time; an unbound entry or one bound to an
            // empty function does nothing.
            const auto it = m_commands.constFind(name);
            if (it == m_commands.constEnd() || !*it)
                return;
            // A command may let the event loop run (a load, a SPAN run, a revaluation): the sheet
            // window, and with it this menu, stays until the command has ended. A wait for it is
            // told by the entry's caption.
            const std::function<void()> command = *it;
            // The command is run from a copy, so a bind() made while it runs cannot destroy the
            // function in mid-run. The WindowWork guard is made only while the key owner still
            // exists and lasts until the command returns; its caption is the entry's text without
            // '&', so "&Load MY(F8)" becomes "Load MY(F8)".
            std::optional<WindowWork> work;
            if (m_keyOwner)
                work.emplace(*m_keyOwner, WindowWork::OnClose::Finish,
                             m_quitComesIn.contains(name) ? WindowWork::Quit::ComesIn : WindowWork::Quit::Waits,
                             QString(a->text()).remove(u'&'));
            command();
        });
    }
    // A box asks for the keys it edits with before the menu sees them; the menu's keys stay the
    // menu's.
    if (keyOwner)
        qApp->installEventFilter(this);
    // Only these two entries are checkable; "mnuViewStatusBar" starts checked and
    // "mnuLoadMethodOld" unchecked until mnuLoadMethodUpdate() is called.
    for (const char *checkable : {"mnuLoadMethodOld", "mnuViewStatusBar"})
        m_actions.value(QLatin1String(checkable))->setCheckable(true);
    m_actions.value(QStringLiteral("mnuViewStatusBar"))->setChecked(true);
}

// Menus are deleted first; each menu owns its own bar action and submenus, so once a menu is gone
// its QPointer in m_barActions reads null and the second loop skips it, deleting only the commands
// placed straight on the bar.
SheetMenu::~SheetMenu()
{
    // The bar outlives the sheet window (it is the main window's): a window opened later brings
    // its own set.
    for (const QPointer<QMenu> &m : std::as_const(m_menus))
        if (m)
            delete m.data();
    for (const QPointer<QAction> &a : std::as_const(m_barActions))
        if (a)
            delete a.data();
}

// The filter sees every object's events, but acts only on ShortcutOverride for widgets inside the
// key owner. Ignoring the override and returning true stops the focused widget from taking the
// key, so the key falls through to the menu shortcut: Ctrl+U in a line edit then runs
// "mnuManualFuture". Disabled entries are skipped, so an unbound Ctrl+C still reaches the box's
// own copy. The pressed combination is matched only against whole single-key sequences.
bool SheetMenu::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ShortcutOverride || !m_keyOwner || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto *w = static_cast<QWidget *>(watched);
    if (w != m_keyOwner && !m_keyOwner->isAncestorOf(w))
        return QObject::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    const QKeySequence pressed(key->keyCombination());
    for (const QAction *a : std::as_const(m_actions)) {
        if (!a->isEnabled() || !a->shortcuts().contains(pressed))
            continue;
        // Not taken by the box: the key goes to the menu entry.
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// Entries already deleted elsewhere are left out, so the list may be shorter than what was first
// added.
QList<QAction *> SheetMenu::barActions() const
{
    QList<QAction *> out;
    for (const QPointer<QAction> &a : m_barActions)
        if (a)
            out << a.data();
    return out;
}

// One action per table entry, in table order, so index i matches sheetMenuEntries()[i].
QList<QAction *> SheetMenu::entries() const
{
    QList<QAction *> out;
    for (const SheetMenuEntry &e : sheetMenuEntries())
        out << m_actions.value(QLatin1String(e.name));
    return out;
}

// Only one level of aliasing: bind("mnuUnload", f) also binds "mnuAggUnload" and "mnuSimulate"
// binds "mnuAggSimulation", but binding "mnuAggUnload" binds that entry alone. Names without an
// action are skipped. An empty function disables the entries, yet isBound() still reports true for
// them. Each call sets the quit rule afresh, so a later Waits bind clears an earlier ComesIn.
void SheetMenu::bind(const QString &name, std::function<void()> command, WindowWork::Quit quit)
{
    QStringList names{name};
    for (const SheetMenuEntry &e : sheetMenuEntries())
        if (e.sameAs && name == QLatin1String(e.sameAs))
            names << QLatin1String(e.name);
    for (const QString &n : names) {
        QAction *a = m_actions.value(n);
        if (!a)
            continue;
        m_commands.insert(n, command);
        if (quit == WindowWork::Quit::ComesIn)
            m_quitComesIn.insert(n);
        else
            m_quitComesIn.remove(n);
        a->setEnabled(bool(command));
    }
}

// Both the caption and the check mark follow the flag on every call, so the entry shows OLD,
// unchecked, after a call with false.
void SheetMenu::mnuLoadMethodUpdate(bool fastLoadOn)
{
    QAction *a = m_actions.value(QStringLiteral("mnuLoadMethodOld"));
    a->setText(fastLoadOn ? QStringLiteral("Load Method : NEW") : QStringLiteral("Load Method : OLD"));
    a->setChecked(fastLoadOn);
}

} // namespace kav
