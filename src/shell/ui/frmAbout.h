#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace kav {

// The About window: the program's logo, company, title, version and the disclaimer.
class frmAbout : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(QWidget *parent = nullptr);

    // Caption, title, company and the running program's version.
    void Form_Load();

    QLabel *imgLogo = nullptr;
    QLabel *lblCompany = nullptr;
    QLabel *lblTitle = nullptr;
    QLabel *lblVersion = nullptr;
    QLabel *lblDisclaimer = nullptr;
    QPushButton *cmdOK = nullptr;
};

// Opens the About window over `parent` (one at a time).
frmAbout *ShowAbout(QWidget *parent);

} // namespace kav
