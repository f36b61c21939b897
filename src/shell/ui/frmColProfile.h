#pragma once

#include "shell/columnprofiles.h"

#include <QWidget>

class QListWidget;
class QPushButton;

namespace kav {

class AppContext;

// The window "Column Profile": which columns the portfolio list (Tag "1") or the strike grid
// (Tag "2") shows and in which order. "&Save" stores the profile in the settings file and says
// so by `profileSaved`; the window stays open until "E&xit" (or Esc).
class frmColProfile : public QWidget {
    Q_OBJECT
public:
    explicit frmColProfile(AppContext &ctx, QWidget *parent = nullptr);

    // Sets the Tag and fills both lists from the fixed columns and the Tag's profile.
    void setKind(ColumnProfileKind kind);
    ColumnProfileKind kind() const { return m_kind; }
    QString Tag() const { return QString::number(int(m_kind)); }

    void ListFillAvailable();
    void ListFillSelected();
    void cmdAdd_Click();
    void cmdRemove_Click();
    void cmdMoveUp_Click();
    void cmdMoveDown_Click();
    void cmdSave_Click();

    QListWidget *lstAvailable = nullptr;
    QListWidget *lstSelected = nullptr;
    QPushButton *cmdAdd = nullptr;
    QPushButton *cmdRemove = nullptr;
    QPushButton *cmdMoveUp = nullptr;
    QPushButton *cmdMoveDown = nullptr;
    QPushButton *cmdSave = nullptr;
    QPushButton *cmdExit = nullptr;

signals:
    // After a save: the grid of that profile is filled again.
    void profileSaved(kav::ColumnProfileKind kind);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString &profile();
    ColumnProfileLists lists() const;
    void showLists(const ColumnProfileLists &l);

    AppContext &m_ctx;
    ColumnProfileKind m_kind = ColumnProfileKind::SheetList;
};

// Shows the one column profile window (owned by `owner`) on the profile of `kind`.
frmColProfile *ShowColumnProfile(AppContext &ctx, QWidget *owner, ColumnProfileKind kind);

} // namespace kav
