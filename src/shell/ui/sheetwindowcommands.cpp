/*
 * Binds the sheet window's manual-trade, new-sheet and modify commands on its menu, then serves as
 * the windows' way back to the sheet window by reading its boxes, combo and grid and calling its
 * load and refresh methods. Each call that needs the wider program goes through a service
 * function. An unset service makes its call do nothing, except `sheetWindowOpen`, which then
 * answers yes.
 */
#include "shell/ui/sheetwindowcommands.h"

#include "book/ui/frmManual.h"
#include "book/ui/frmSheetModify.h"
#include "core/context.h"
#include "core/ui/flexgrid.h"
#include "shell/ui/frmSheetList.h"
#include "shell/ui/sheetmenu.h"

#include <QComboBox>
#include <QLineEdit>

namespace kav {

SheetWindowCommands::SheetWindowCommands(AppContext &ctx, frmSheetList &window, SheetMenu &menu,
                                         BookingEngine &booking, SheetEditEngines engines,
                                         SheetWindowCommandServices services, QObject *parent)
    : QObject(parent), m_ctx(ctx), m_window(window), m_engines(engines), m_services(std::move(services))
{
    QWidget *owner = &m_window;
    // Makes one menu command per prefill. Each command captures `ctx` and `booking` by reference,
    // so both must outlive the menu's bindings.
    auto manual = [this, &ctx, &booking, owner](ManualPrefill prefill) {
        return [this, &ctx, &booking, owner, prefill] { ShowManualTrade(ctx, booking, *this, owner, prefill); };
    };
    menu.bind(QStringLiteral("mnuManualFuture"), manual(ManualPrefill::Future));
    menu.bind(QStringLiteral("mnuManualEquity"), manual(ManualPrefill::Equity));
    menu.bind(QStringLiteral("mnuManualOption"), manual(ManualPrefill::Option));
    menu.bind(QStringLiteral("mnuNew"), [this] { showNewSheet(NewSheetFrom::SheetWindow); });
    // `engines` is copied into the command, so Modify uses the engines as they were when this
    // object was built.
    menu.bind(QStringLiteral("mnuModify"), [this, &ctx, engines, owner] { ShowSheetModify(ctx, engines, *this, owner); });
}

frmNew *SheetWindowCommands::showNewSheet(NewSheetFrom from)
{
    return ShowNewSheet(m_ctx, m_engines, *this, &m_window, from);
}

bool SheetWindowCommands::sheetWindowOpen() const
{
    // An unset service counts the window as open.
    return !m_services.sheetWindowOpen || m_services.sheetWindowOpen();
}

QString SheetWindowCommands::txtSymbol() const
{
    // A box the window does not have reads as an empty text rather than failing.
    const QLineEdit *box = m_window.box(QStringLiteral("txtSymbol"));
    return box ? box->text() : QString();
}

QString SheetWindowCommands::boxText(const QString &name) const
{
    const QLineEdit *box = m_window.box(name);
    return box ? box->text() : QString();
}

QString SheetWindowCommands::comExchange() const
{
    const auto *list = m_window.findChild<QComboBox *>(QStringLiteral("comExchange"));
    return list ? list->currentText() : QString();
}

double SheetWindowCommands::currencydivide() const
{
    return m_window.state().currencydivide;
}

FlexGrid *SheetWindowCommands::strikeGrid() const
{
    return m_window.grid();
}

void SheetWindowCommands::focusStrikeGrid()
{
    m_window.mnuGotoStrikes_Click();
}

// The flags are only raised here, never cleared. A false argument leaves that flag as it was.
void SheetWindowCommands::setRefreshFlags(bool tempSheet, bool mainForm)
{
    if (tempSheet)
        m_window.state().boolRefreshTempSheet = true;
    if (mainForm)
        m_window.state().boolRefreshMainForm = true;
}

void SheetWindowCommands::RefreshFlexGrids()
{
    m_window.RefreshFlexGrids();
}

void SheetWindowCommands::RefreshPortfolioGrid()
{
    if (m_services.RefreshPortfolioGrid)
        m_services.RefreshPortfolioGrid();
}

void SheetWindowCommands::PortfolioOpen()
{
    if (m_services.PortfolioOpen)
        m_services.PortfolioOpen();
}

void SheetWindowCommands::OpenFirstSheet(const QString &sheet)
{
    // The program's current sheet is set before the window's own, so `LoadForm` and the refresh
    // that follow see the same sheet in both places.
    if (m_services.setCurrentSheet)
        m_services.setCurrentSheet(sheet);
    m_window.state().strCurrentSheet = sheet;
    // The form is loaded before the combo is filled. The flags are raised before the grids
    // refresh, so that refresh redoes both the sheet and the main form.
    m_window.LoadForm();
    m_window.FillSheetCombo();
    setRefreshFlags(true, true);
    m_window.RefreshFlexGrids();
}

void SheetWindowCommands::SwitchToNewSheet(const QString &sheet)
{
    // The combo is refilled first so a sheet made a moment ago is in it before it is looked up.
    m_window.FillSheetCombo();
    if (m_services.layoutMainWindow)
        m_services.layoutMainWindow();
    QComboBox *list = m_window.sheetCombo();
    // The match is exact and case-sensitive. A sheet not in the list leaves the selection alone.
    const int index = list->findText(sheet, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // `Combo1_Click` runs only when the selection really moves, so asking for the sheet already
    // shown does not reload it.
    if (index >= 0 && list->currentIndex() != index) {
        list->setCurrentIndex(index);
        m_window.Combo1_Click();
    }
}

void SheetWindowCommands::RunDayLoads()
{
    if (!m_services.loadTrades)
        return;
    // The three loads always run in this order, each with its key text.
    for (const char *key : {"F8", "Ctr+F8", "Shf+F8"})
        m_services.loadTrades(QLatin1String(key));
}

} // namespace kav
