#pragma once

#include "import/loadcommands.h"

#include <QPointer>

#include <functional>

class QLineEdit;
class QWidget;

namespace kav {

class AppContext;
class SheetMenu;

// The load commands' view of the running program: the sheet window's menu entries and its
// `txtToday` box, the main window's file dialog, pointer and online-load timer. It lives as long as
// the load commands; the sheet window comes and goes under it.
class SheetWindowLoadView : public LoadCommandsView {
public:
    SheetWindowLoadView(AppContext &ctx, std::function<QWidget *()> dialogParent,
                        std::function<bool()> onlineLoadTimerOn);
    ~SheetWindowLoadView() override;

    // The sheet window now open: its menu and its `txtToday` box. While none is open the entries
    // are not there to switch, and the typed day is empty.
    void attach(SheetMenu *menu, QLineEdit *txtToday);

    void setEntryEnabled(const QString &entry, bool enabled) override;
    void mnuLoadMethodUpdate() override;
    QString txtToday() const override;
    void setBusyPointer(bool busy) override;
    QString chooseFile(const QString &filter) override;
    bool onlineLoadTimerOn() const override;

private:
    AppContext &m_ctx;
    QPointer<SheetMenu> m_menu;
    QPointer<QLineEdit> m_txtToday;
    std::function<QWidget *()> m_dialogParent;
    std::function<bool()> m_onlineLoadTimerOn;
    bool m_busy = false;
};

// Binds the sheet window's load entries (F8, Ctrl+F8, Shift+F8, Ctrl+L, Ctrl+I, the folder and
// range windows, the load method) to the commands; `owner` parents the two windows. The context's
// `boolForeignExchangeEntryVisible` follows the Ctrl+I entry's visibility from then on.
void BindLoadMenu(SheetMenu &menu, AppContext &ctx, LoadCommands &commands, QWidget *owner);

} // namespace kav
