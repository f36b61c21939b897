#pragma once

#include "core/ui/boxfocus.h"
#include "core/ui/singlewindow.h"

#include <QWidget>

class QLineEdit;
class QPushButton;

namespace kav {

// The shape the sheet maintenance windows share: a fixed-size modeless dialog centred on the
// screen, Escape pressing its cancel button, one instance per owner.
class MaintenanceDialog : public QWidget {
    Q_OBJECT
public:
    explicit MaintenanceDialog(QWidget *parent = nullptr);
    bool closing() const { return m_closing; }

protected:
    // Fixes the size to the layout's, centres the window and ties Escape to `cancel`.
    void finishLayout(QPushButton *cancel);
    void closeEvent(QCloseEvent *event) override;

private:
    bool m_closing = false;
};


} // namespace kav
