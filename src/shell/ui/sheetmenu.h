#pragma once

#include "core/ui/windowwork.h"

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>

class QAction;
class QMenu;
class QMenuBar;

namespace kav {

// One entry of the sheet window's menu: its name, the menu it sits in ("" on the bar itself),
// the submenu under that ("" for none), its caption and its keys.
struct SheetMenuEntry {
    const char *name;
    const char *menu;
    const char *submenu;
    const char *caption;
    QList<QKeySequence> keys;
    const char *sameAs = nullptr; // another entry whose command this one runs
    bool separatorBefore = false;
};

// Every entry in menu order.
const QList<SheetMenuEntry> &sheetMenuEntries();

// The application's menu as the sheet window carries it. Every entry starts disabled; an entry
// becomes usable once its command is bound, so a window that is not there yet shows nothing.
// With a `keyOwner` the keys work while the focus is in that window (the sheet window among the
// main window's children), whatever box of it has the focus: a box does not keep a menu key as
// its own (Ctrl+U, Ctrl+A, Ctrl+C ... of a line edit). Else they work while the bar's window is
// active.
class SheetMenu : public QObject {
    Q_OBJECT
public:
    explicit SheetMenu(QMenuBar *bar, QWidget *keyOwner = nullptr, QObject *parent = nullptr);
    // Takes its menus and commands off the bar again.
    ~SheetMenu() override;

    QAction *action(const QString &name) const { return m_actions.value(name); }
    QMenu *menu(const QString &caption) const { return m_menus.value(caption).data(); }
    QList<QAction *> entries() const;
    // What the menu put on the bar: its menus and its commands there, in bar order.
    QList<QAction *> barActions() const;

    // Binds an entry (and the entries that run the same command) to its command and enables it.
    // The command runs as work of the key owner; `quit` says whether a quit asked for meanwhile
    // waits for its end.
    void bind(const QString &name, std::function<void()> command,
              WindowWork::Quit quit = WindowWork::Quit::Waits);
    bool isBound(const QString &name) const { return m_commands.contains(name); }

    // "Load Method : NEW", checked, while incremental loading is on; "Load Method : OLD" off.
    void mnuLoadMethodUpdate(bool fastLoadOn);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_keyOwner;
    QHash<QString, QAction *> m_actions;
    QHash<QString, QPointer<QMenu>> m_menus;
    QHash<QString, std::function<void()>> m_commands;
    QSet<QString> m_quitComesIn;
    QList<QPointer<QAction>> m_barActions;
};

} // namespace kav
