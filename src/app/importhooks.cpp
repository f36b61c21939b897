// What a trade load reaches beyond the import: the valuation engines (ImportValuation) and the
// windows (ImportWindows).
#include "app/programhooks.h"

#include "core/context.h"
#include "core/datetimeformat.h"
#include "shell/session.h"
#include "shell/ui/portfoliolistwindow.h"
#include "shell/ui/frmMDI.h"
#include "shell/ui/frmSheetList.h"
#include "shell/ui/sheetmenu.h"
#include "shell/ui/sheetwindowbinding.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

namespace kav {

// ---- ImportValuation ----

bool Program::RefreshFlexGridscommon(const QString &sheet, QString *error)
{
    QString why;
    if (m_revaluation.RefreshFlexGridscommon(sheet, &why))
        return true;
    m_session.ctx.log.LogError(why + QStringLiteral(" (") + sheet + u')', QStringLiteral("REFRESHFLEXGRIDSCOMMON"));
    if (error)
        *error = why;
    return false;
}

void Program::showHeldBoxes()
{
    m_revaluation.showHeldBoxes();
}

void Program::RecalcAvgQty(const QString &sheet, const QString &exchange)
{
    QString error;
    if (!m_rebuild.RecalcAvgQty(sheet, exchange, &error))
        m_session.ctx.log.LogError(error, QStringLiteral("RECALCAVGQTY"));
}

void Program::CalcTodayPositions()
{
    QString error;
    if (!kav::CalcTodayPositions(m_session.ctx, m_livePriceGrid, &error))
        m_session.ctx.log.LogError(error, QStringLiteral("CALCTODAYPOSITIONS"));
}

// ---- ImportWindows ----

int Program::openSheetWindows()
{
    return m_session.sheetWindowsOpen() ? m_session.Tag.toInt() : 0;
}

void Program::setSheetSelectorEnabled(bool enabled)
{
    if (!m_sheetWindow)
        return;
    QComboBox *list = m_sheetWindow->sheetCombo();
    list->setEnabled(enabled);
    // A load that made the first sheets, or took the shown one away, named another sheet in the
    // list while it held the list: that sheet opens now, as choosing it does.
    if (enabled && list->currentIndex() >= 0
        && m_sheetWindow->state().strCurrentSheet != m_sheetWindow->box(QStringLiteral("txtSymbol"))->text())
        m_sheetWindow->Combo1_Click();
}

int Program::FindSheetWindow(const QString &sheet)
{
    return m_session.ctx.sheetWindow.FindSheetWindow(sheet);
}

QString Program::txtSymbol()
{
    return m_sheetWindow ? m_sheetWindow->box(QStringLiteral("txtSymbol"))->text() : QString();
}

void Program::setSheetWindowToday(const QDate &d)
{
    if (!m_sheetWindow)
        return;
    m_sheetWindow->state().MytxtDateToday = shortDate(d);
    m_sheetWindow->box(QStringLiteral("txtToday"))->setText(shortDate(d));
}

void Program::refreshSheetWindow()
{
    if (!m_sheetWindow)
        return;
    m_sheetWindow->state().boolRefreshMainForm = true;
    m_sheetWindow->state().boolRefreshTempSheet = true;
    m_sheetWindow->RefreshFlexGrids();
    m_sheetWindow->update();
}

void Program::lblLastTrade(const QString &text)
{
    if (m_sheetWindow)
        m_sheetWindow->showLastTrade(text);
}

void Program::FillSheetCombo()
{
    if (m_sheetWindow)
        m_sheetWindow->FillSheetCombo();
}

void Program::clearHideBalance()
{
    m_boolHideBalance = false;
}

bool Program::tmrOnlinePriceEnabled()
{
    frmMDI *mdi = m_chain.mainWindow();
    return mdi && mdi->tmrOnlinePrice && mdi->tmrOnlinePrice->isActive();
}

void Program::Form1_RefreshFlexGrid()
{
    refreshPortfolioList();
}

void Program::Form1_mnuOpen_Click()
{
    if (Form1 *list = portfolioList())
        list->mnuOpen_Click();
}

void Program::MDIForm_Resize()
{
    if (frmMDI *mdi = m_chain.mainWindow())
        mdi->MDIForm_Resize();
}

// the automatic run after a load, while "&Span File" is in the menu.
bool Program::mnuSpanLoadEnabled()
{
    QAction *a = m_binding ? m_binding->menu().action(QStringLiteral("mnuSpanLoad")) : nullptr;
    return a && a->isEnabled();
}

// The risk-parameter file of the last "&Span File", kept apart from the files other loads choose.
QString Program::strLastFilePath()
{
    return m_span.lastRiskFile();
}

void Program::RunSpanCalculation(const QString &file)
{
    m_span.RunSpanCalculation(file, true);
}

void Program::mnuSpanLoad_Click()
{
    QWidget *parent = m_chain.mainWindow() ? static_cast<QWidget *>(m_chain.mainWindow()) : m_sheetWindow.data();
    auto choose = spanFileDialog ? spanFileDialog : [parent](const QString &proposed, const QString &filter) {
        return QFileDialog::getOpenFileName(parent, QString(), proposed, filter);
    };
    m_span.mnuSpanLoad_Click(choose, &m_triplets, [this] { refreshSheetWindow(); });
}

} // namespace kav
