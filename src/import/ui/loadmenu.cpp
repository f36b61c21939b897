/*
 * Connects the load commands to the running program. SheetWindowLoadView answers the commands'
 * requests for menu entry state, the typed day, a busy pointer, a file choice and the online-load
 * timer. BindLoadMenu wires each sheet-menu entry to a command. The view holds the sheet window's
 * menu and text box only through guarded pointers set by attach, so its methods do nothing or
 * return empty while none is attached. The dialog parent and the timer state are asked for through
 * callbacks at each call.
 */
#include "import/ui/loadmenu.h"

#include "core/context.h"
#include "import/ui/frmAtonce.h"
#include "import/ui/frmLoadTradeFilesRange.h"
#include "shell/ui/sheetmenu.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>

namespace kav {

SheetWindowLoadView::SheetWindowLoadView(AppContext &ctx, std::function<QWidget *()> dialogParent,
                                         std::function<bool()> onlineLoadTimerOn)
    : m_ctx(ctx), m_dialogParent(std::move(dialogParent)), m_onlineLoadTimerOn(std::move(onlineLoadTimerOn))
{
}

void SheetWindowLoadView::attach(SheetMenu *menu, QLineEdit *txtToday)
{
    m_menu = menu;
    m_txtToday = txtToday;
}

// A wait cursor still set is restored here, so the application's override-cursor stack is not left
// with an entry pushed.
SheetWindowLoadView::~SheetWindowLoadView()
{
    setBusyPointer(false);
}

void SheetWindowLoadView::setEntryEnabled(const QString &entry, bool enabled)
{
    if (m_menu)
        if (QAction *a = m_menu->action(entry))
            a->setEnabled(enabled);
}

void SheetWindowLoadView::mnuLoadMethodUpdate()
{
    if (m_menu)
        m_menu->mnuLoadMethodUpdate(m_ctx.settings.intTrdLoadFast > 0);
}

QString SheetWindowLoadView::txtToday() const
{
    return m_txtToday ? m_txtToday->text() : QString();
}

void SheetWindowLoadView::setBusyPointer(bool busy)
{
    // QApplication keeps override cursors on a stack, so each set needs exactly one restore;
    // skipping repeated calls with the same value keeps that one-to-one pairing.
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

QString SheetWindowLoadView::chooseFile(const QString &filter)
{
    QFileDialog dialog(m_dialogParent ? m_dialogParent() : nullptr, QString(), QString());
    dialog.setObjectName(QStringLiteral("CMDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(filter);
    // "*.txt" takes ".TXT" as well.
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first();
}

bool SheetWindowLoadView::onlineLoadTimerOn() const
{
    // False when no callback was given.
    return m_onlineLoadTimerOn && m_onlineLoadTimerOn();
}

void BindLoadMenu(SheetMenu &menu, AppContext &ctx, LoadCommands &commands, QWidget *owner)
{
    LoadCommands *c = &commands;
    menu.bind(QStringLiteral("Load"), [c] { c->Load_Click(); });
    menu.bind(QStringLiteral("mnuLoadPartners"), [c] { c->mnuLoadPartners_Click(); });
    menu.bind(QStringLiteral("mnuLoadPartnersEQ"), [c] { c->mnuLoadPartnersEQ_Click(); });
    menu.bind(QStringLiteral("mnuLoadTradeFile"), [c] { c->mnuLoadTradeFile_Click(); });
    // These two entries open windows parented to owner instead of calling a command; the lambdas
    // hold ctx by reference, so ctx must outlive the menu.
    menu.bind(QStringLiteral("mnuLoadAtOnce"), [&ctx, c, owner] { ShowAtOnce(ctx, *c, owner); });
    menu.bind(QStringLiteral("mnuLoadRange"), [&ctx, c, owner] { ShowLoadTradeFilesRange(ctx, *c, owner); });
    menu.bind(QStringLiteral("mnuLoadCSVForeignExchange"), [c] { c->mnuLoadCSVForeignExchange_Click(); });
    // The lot size of CME sheets follows whether this entry shows.
    if (QAction *foreign = menu.action(QStringLiteral("mnuLoadCSVForeignExchange"))) {
        ctx.boolForeignExchangeEntryVisible = foreign->isVisible();
        // The action itself is the connection's context object, so the connection ends when the
        // action is destroyed.
        QObject::connect(foreign, &QAction::changed, foreign,
                         [&ctx, foreign] { ctx.boolForeignExchangeEntryVisible = foreign->isVisible(); });
    }
    QAction *method = menu.action(QStringLiteral("mnuLoadMethodOld"));
    // The click has turned the check over already.
    menu.bind(QStringLiteral("mnuLoadMethodOld"), [c, method] { c->mnuLoadMethodOld_Click(!method->isChecked()); });
    // The check mark is set once from the stored setting here; later changes reach it through the
    // view's mnuLoadMethodUpdate.
    menu.mnuLoadMethodUpdate(ctx.settings.intTrdLoadFast > 0);
}

} // namespace kav
