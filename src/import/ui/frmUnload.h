#pragma once

#include "import/unload.h"

#include <QWidget>

class QCheckBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QRadioButton;

namespace kav {

class TradeImport;

// The "Unload" window: takes the file trades of a day, its hand-typed trades (and those of the
// later days), or both, back out of the sheets.
class frmUnload : public QWidget {
    Q_OBJECT
public:
    frmUnload(TradeImport &import, QWidget *parent = nullptr);

    void cmdUnload_Click();
    bool closing() const { return m_closing; }
    UnloadOutcome lastOutcome() const { return m_outcome; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void Form_Load();
    void chkTodays_Click();
    void chkSelected_Click();

    TradeImport &m_import;
    TradeUnload m_unload;
    QLabel *lblUnload = nullptr;
    QRadioButton *optUnload[3] = {};
    QCheckBox *chkTodays = nullptr;
    QCheckBox *chkSelected = nullptr;
    QDateEdit *txtDate = nullptr;
    QCheckBox *chkUnloadFutureDate = nullptr;
    QPushButton *cmdUnload = nullptr;
    QPushButton *cmdCancel = nullptr;
    UnloadOutcome m_outcome = UnloadOutcome::Done;
    bool m_closing = false;
    bool m_centred = false;
};

// `mnuUnload_Click` (F9): shows the one unload window (owned by `owner`), not modal.
frmUnload *ShowUnload(TradeImport &import, QWidget *owner);

} // namespace kav
