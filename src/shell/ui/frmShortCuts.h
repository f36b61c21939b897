#pragma once

#include <QDialog>
#include <QStringList>

class QListWidget;
class QPushButton;

namespace kav {

// The list of the program's keyboard shortcuts.
class frmShortCuts : public QDialog {
    Q_OBJECT
public:
    explicit frmShortCuts(QWidget *parent = nullptr);

    // The lines of the list: key, tab and ": ", the text, and on some lines tabs and the F key.
    static const QStringList &shortCutLines();

    QListWidget *List1 = nullptr;
    QPushButton *cmdOK = nullptr;
};

// Opens the shortcut list over `parent` (one at a time).
frmShortCuts *ShowShortCuts(QWidget *parent);

} // namespace kav
