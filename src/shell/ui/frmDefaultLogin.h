#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace kav {

class AppContext;

// The first start of an installation: the user chooses the default account's password, typed
// twice. The installation keeps its hash; "Reset Default Login" asks for it later.
class frmDefaultLogin : public QDialog {
    Q_OBJECT
public:
    explicit frmDefaultLogin(AppContext &ctx, QWidget *parent = nullptr);

    QLineEdit *txtPassword = nullptr;
    QLineEdit *txtConfirm = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdCancel = nullptr;

signals:
    void chosen();
    void cancelled();

protected:
    void reject() override;

private:
    void cmdOK_Click();

    AppContext &m_ctx;
};

} // namespace kav
