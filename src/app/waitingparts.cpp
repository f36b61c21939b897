/*
 * Checks that the program's hook groups are wired. Each unsetHooks overload names the empty
 * members of one group under that group's prefix. wiringFaults compares such a list with
 * kWaitingHooks, the hooks allowed to stay empty. kWaitingHooks is declared as an empty array, so
 * waitingHooks always returns an empty list and every unset hook a caller passes in becomes a
 * fault line.
 */
#include "app/waitingparts.h"

#include "shell/ui/frmLogin.h"
#include "shell/ui/frmMDI.h"
#include "shell/ui/frmSheetList.h"
#include "shell/ui/sheetwindowbinding.h"

namespace kav {

namespace {

// Collects the names of the unset hooks of one group.
class Unset {
public:
    // Names are stored as the prefix plus the member name, so "login." and "WriteSettings2" give
    // "login.WriteSettings2".
    explicit Unset(QString prefix) : m_prefix(std::move(prefix)) {}
    template <class F>
    Unset &operator()(const char *name, const F &hook)
    {
        // A hook counts as unset when it tests false, as an empty callable or a null pointer such
        // as menuBar does. Returning *this lets one statement chain every member of a group.
        if (!hook)
            m_names << m_prefix + QLatin1String(name);
        return *this;
    }
    QStringList names() const { return m_names; }

private:
    QString m_prefix;
    QStringList m_names;
};

// Expands to a parenthesised argument list, so u KAV_HOOK(h, A) KAV_HOOK(h, B) becomes u("A",
// h.A)("B", h.B), and the recorded name is always the member that was tested.
#define KAV_HOOK(h, name) (#name, h.name)

} // namespace

// The default empty prefix matches every entry.
QStringList waitingHooks(const QString &prefix)
{
    QStringList out;
    for (const WaitingHook &w : kWaitingHooks) {
        const QString name = QLatin1String(w.hook);
        if (name.startsWith(prefix))
            out << name;
    }
    return out;
}

QStringList wiringFaults(const QString &prefix, const QStringList &unset, const QStringList &waitingButSet)
{
    const QStringList waiting = waitingHooks(prefix);
    QStringList faults;
    // First pass: an unset hook is a fault unless the waiting list excuses it.
    for (const QString &name : unset)
        if (!waiting.contains(name))
            faults << name + QStringLiteral(" is not wired");
    // Second pass: a waiting hook of this group that is absent from unset is already set. Names
    // under "import." are exempt from this pass.
    for (const WaitingHook &w : kWaitingHooks) {
        const QString name = QLatin1String(w.hook);
        if (name.startsWith(prefix) && !unset.contains(name) && !name.startsWith(QLatin1String("import.")))
            faults << name + QStringLiteral(" is wired but still listed as waiting for ") + QLatin1String(w.part);
    }
    // Third pass: names the caller itself found set while still listed, reported without their
    // part.
    for (const QString &name : waitingButSet)
        faults << name + QStringLiteral(" is wired but still listed as waiting");
    return faults;
}

QStringList unsetHooks(const LoginHooks &h)
{
    Unset u(QStringLiteral("login."));
    // If only WriteSettings2 is empty, this returns ["login.WriteSettings2"], and
    // wiringFaults("login.", that list) turns it into "login.WriteSettings2 is not wired".
    u KAV_HOOK(h, CheckProgramUpdate) KAV_HOOK(h, ReadSettings2) KAV_HOOK(h, WriteSettings2);
    return u.names();
}

QStringList unsetHooks(const MainWindowHooks &h)
{
    // The window fills its own moves (show, status panels, layout) before the load.
    const StartupHooks &s = h.startup;
    // The startup steps get their own prefix and come first in the result. Since "main.startup."
    // also begins with "main.", a check under "main." covers them too.
    Unset st(QStringLiteral("main.startup."));
    st KAV_HOOK(s, FocusPortfolioList) KAV_HOOK(s, FocusSheetWindow) KAV_HOOK(s, ReadColorFontProfiles)
        KAV_HOOK(s, ReadHideSheets) KAV_HOOK(s, CreateLoaders) KAV_HOOK(s, ShowPortfolioList) KAV_HOOK(s, RecalcAvgQty)
            KAV_HOOK(s, CalcStepsOfDayDecrement) KAV_HOOK(s, RecomputeDaysAtStart) KAV_HOOK(s, OpenSheetWindow)
                KAV_HOOK(s, PrepareTradeFileLoad) KAV_HOOK(s, PrepareOnlinePrices) KAV_HOOK(s, FindTerminalFolders)
                    KAV_HOOK(s, TogglePortfolioList) KAV_HOOK(s, SelectFirstSheet) KAV_HOOK(s, ShowLastTrade);
    Unset m(QStringLiteral("main."));
    m KAV_HOOK(h, ReplaceSavedMarkers) KAV_HOOK(h, Timer2_Timer) KAV_HOOK(h, tmrOnlineLoad_Timer)
        KAV_HOOK(h, timerDynamicDelta_Timer) KAV_HOOK(h, CloseOnlineSockets) KAV_HOOK(h, ShowAbout)
            KAV_HOOK(h, PortfolioListWindow) KAV_HOOK(h, SheetWindow) KAV_HOOK(h, PortfolioGrid)
                KAV_HOOK(h, RefreshPortfolioGrid) KAV_HOOK(h, ShowSheetWindow) KAV_HOOK(h, TimerRefresh)
                    KAV_HOOK(h, CloseSheetWindow) KAV_HOOK(h, StopSpanRun)
                        KAV_HOOK(h, ResumeSpanRun);
    return st.names() + m.names();
}

QStringList unsetHooks(const SheetWindowHooks &h)
{
    Unset u(QStringLiteral("sheetWindow."));
    u KAV_HOOK(h, RefreshTempSheet) KAV_HOOK(h, FillPortfolioGreeks) KAV_HOOK(h, RefreshMainForm)
        KAV_HOOK(h, RecalcAvgQty) KAV_HOOK(h, DaysToExpiry) KAV_HOOK(h, txtDays_LostFocus)
            KAV_HOOK(h, ShowCommonIVStatus) KAV_HOOK(h, cmdHide_Click) KAV_HOOK(h, ResizeControls)
                KAV_HOOK(h, mnuLoadMethodUpdate) KAV_HOOK(h, GetCheckOnline) KAV_HOOK(h, LivePricesTick)
                    KAV_HOOK(h, GotoSheetList)
                    KAV_HOOK(h, MSHFlexGrid1_BeforeEdit) KAV_HOOK(h, MSHFlexGrid1_AfterEdit)
                        KAV_HOOK(h, mnuColumnProfileStrikeList_Click) KAV_HOOK(h, MDILoaded) KAV_HOOK(h, Quitting)
                            KAV_HOOK(h, SheetWindowOpened) KAV_HOOK(h, SheetWindowClosed)
                                KAV_HOOK(h, ValuationRunning);
    return u.names();
}

QStringList unsetHooks(const SheetWindowServices &s)
{
    Unset u(QStringLiteral("sheetServices."));
    // menuBar is tested like the callbacks, so services built without a main window report it as
    // unset.
    u KAV_HOOK(s, mainLoaded) KAV_HOOK(s, onlinePrices) KAV_HOOK(s, resizeActive) KAV_HOOK(s, QuitApplication)
        KAV_HOOK(s, showStatusBar) KAV_HOOK(s, GotoSheetList) KAV_HOOK(s, RefreshPortfolioGrid) KAV_HOOK(s, ShowAbout)
            KAV_HOOK(s, ReplaceSavedMarkers) KAV_HOOK(s, databaseTimers) KAV_HOOK(s, menuBar);
    return u.names();
}

} // namespace kav
