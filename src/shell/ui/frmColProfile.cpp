/*
 * Edits which columns a grid shows and in what order. setKind picks the profile, fills Available
 * with that kind's fixed columns and fills Selected from the stored profile string. Each edit
 * button reads both lists into a ColumnProfileLists through lists(), applies one change and
 * redraws only Selected through showLists, so the edits never touch Available. Save turns the
 * lists into the settings string that profile() refers to, emits profileSaved and then writes the
 * settings file. ShowColumnProfile reuses a window that is a direct child of the owner.
 */
#include "shell/ui/frmColProfile.h"

#include "core/context.h"
#include "store/settings.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace kav {

frmColProfile::frmColProfile(AppContext &ctx, QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_ctx(ctx)
{
    setObjectName(QStringLiteral("frmColProfile"));
    setWindowTitle(QStringLiteral("Column Profile"));
    lstAvailable = new QListWidget(this);
    lstAvailable->setObjectName(QStringLiteral("lstAvailable"));
    lstSelected = new QListWidget(this);
    lstSelected->setObjectName(QStringLiteral("lstSelected"));
    // Buttons are not auto-default, so a focused button does not take Enter away from cmdAdd, the
    // one default.
    auto button = [this](const char *name, const char *caption) {
        auto *b = new QPushButton(QLatin1String(caption), this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        return b;
    };
    cmdAdd = button("cmdAdd", "&Add");
    cmdAdd->setDefault(true);
    cmdRemove = button("cmdRemove", "&Remove");
    cmdMoveUp = button("cmdMoveUp", "Move &Up");
    cmdMoveDown = button("cmdMoveDown", "Move &Down");
    cmdSave = button("cmdSave", "&Save");
    cmdExit = button("cmdExit", "E&xit");
    connect(cmdAdd, &QPushButton::clicked, this, &frmColProfile::cmdAdd_Click);
    connect(cmdRemove, &QPushButton::clicked, this, &frmColProfile::cmdRemove_Click);
    connect(cmdMoveUp, &QPushButton::clicked, this, &frmColProfile::cmdMoveUp_Click);
    connect(cmdMoveDown, &QPushButton::clicked, this, &frmColProfile::cmdMoveDown_Click);
    connect(cmdSave, &QPushButton::clicked, this, &frmColProfile::cmdSave_Click);
    connect(cmdExit, &QPushButton::clicked, this, &QWidget::close);
    // A double-click on an available column adds it, the same as "&Add".
    connect(lstAvailable, &QListWidget::itemDoubleClicked, this, &frmColProfile::cmdAdd_Click);

    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Available"), this), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Selected"), this), 0, 2);
    grid->addWidget(lstAvailable, 1, 0);
    auto *middle = new QVBoxLayout;
    middle->addStretch();
    middle->addWidget(cmdAdd);
    middle->addWidget(cmdRemove);
    middle->addStretch();
    grid->addLayout(middle, 1, 1);
    grid->addWidget(lstSelected, 1, 2);
    auto *right = new QVBoxLayout;
    right->addWidget(cmdMoveUp);
    right->addWidget(cmdMoveDown);
    right->addStretch();
    right->addWidget(cmdSave);
    right->addWidget(cmdExit);
    grid->addLayout(right, 1, 3);
    resize(480, 380);
}

// Esc closes the window. Enter adds the current available column unless Save or Exit has the
// focus; in that case the key goes to the base handler instead.
void frmColProfile::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !cmdSave->hasFocus()
        && !cmdExit->hasFocus()) {
        cmdAdd_Click();
        return;
    }
    QWidget::keyPressEvent(event);
}

QString &frmColProfile::profile()
{
    // Returns a reference into the settings, so Save can assign the new profile in place.
    // SheetList uses colproForm1, and any other kind uses colproStrikeList.
    return m_kind == ColumnProfileKind::SheetList ? m_ctx.settings.colproForm1 : m_ctx.settings.colproStrikeList;
}

void frmColProfile::setKind(ColumnProfileKind kind)
{
    m_kind = kind;
    ListFillAvailable();
    ListFillSelected();
}

void frmColProfile::ListFillAvailable()
{
    lstAvailable->clear();
    lstAvailable->addItems(ColumnProfileColumns(m_kind));
}

void frmColProfile::ListFillSelected()
{
    lstSelected->clear();
    lstSelected->addItems(ColumnProfileSelected(profile()));
}

ColumnProfileLists frmColProfile::lists() const
{
    ColumnProfileLists l;
    for (int i = 0; i < lstAvailable->count(); ++i)
        l.available << lstAvailable->item(i)->text();
    for (int i = 0; i < lstSelected->count(); ++i)
        l.selected << lstSelected->item(i)->text();
    // The row counts as current only if its item is also selected; otherwise it is -1, which is
    // what remove and the moves receive.
    l.current = lstSelected->currentItem() && lstSelected->currentItem()->isSelected() ? lstSelected->currentRow() : -1;
    return l;
}

void frmColProfile::showLists(const ColumnProfileLists &l)
{
    lstSelected->clear();
    lstSelected->addItems(l.selected);
    // After the clear, a current index out of range leaves Selected with no current row.
    if (l.current >= 0 && l.current < lstSelected->count())
        lstSelected->setCurrentRow(l.current);
}

void frmColProfile::cmdAdd_Click()
{
    const QListWidgetItem *item = lstAvailable->currentItem();
    // Nothing happens unless the current available item is also selected.
    if (!item || !item->isSelected())
        return;
    ColumnProfileLists l = lists();
    const qsizetype before = l.selected.size();
    l.add(item->text());
    // When add leaves the count unchanged, nothing is redrawn. A new column lands at the end and
    // becomes current: with 3 selected, it becomes row 3.
    if (l.selected.size() != before) {
        l.current = int(l.selected.size()) - 1;
        showLists(l);
    }
}

void frmColProfile::cmdRemove_Click()
{
    ColumnProfileLists l = lists();
    l.remove();
    showLists(l);
}

void frmColProfile::cmdMoveUp_Click()
{
    ColumnProfileLists l = lists();
    l.moveUp();
    showLists(l);
}

void frmColProfile::cmdMoveDown_Click()
{
    ColumnProfileLists l = lists();
    l.moveDown();
    showLists(l);
}

void frmColProfile::cmdSave_Click()
{
    const ColumnProfileLists l = lists();
    // The old profile string goes in with both lists, and the result replaces it in the in-memory
    // settings.
    profile() = SaveColumnProfile(profile(), l.selected, l.available);
    // Emitted before the file is written, so the grid is refilled from memory even if the write
    // then fails.
    emit profileSaved(m_kind);
    QString error;
    // A failed write is logged under COLPROFILESAVE and reported in a message box titled with this
    // window's caption.
    if (!WriteSettings(m_ctx.settings, m_ctx.paths.settingsFile(), &error)) {
        m_ctx.log.LogError(error, QStringLiteral("COLPROFILESAVE"));
        m_ctx.ui.messageBox(SettingsNotSavedText(error), MsgButtons::Ok, MsgIcon::Critical, windowTitle());
    }
}

frmColProfile *ShowColumnProfile(AppContext &ctx, QWidget *owner, ColumnProfileKind kind)
{
    // Only a direct child counts. With no owner, a new parentless window is built on every call.
    frmColProfile *window = owner ? owner->findChild<frmColProfile *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    // Closing only hides it: the next opening takes the same window.
    if (!window)
        window = new frmColProfile(ctx, owner);
    // setKind refills both lists, so a reused window drops any unsaved edits.
    window->setKind(kind);
    // Centred on the screen it opens on.
    if (const QScreen *screen = owner ? owner->screen() : window->screen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

} // namespace kav
