/*
 * A fixed-size dialog asks for the default user's password twice and hands both texts to
 * LoginAccounts::SetDefaultPassword when OK is pressed. If the account code refuses them, its
 * reason is shown, both boxes are emptied and the dialog waits for another try. If it accepts
 * them, the dialog hides and emits chosen(). Cancel and Esc both reach reject(), which hides the
 * dialog and emits cancelled(), so the caller learns the outcome from these two signals.
 */
#include "shell/ui/frmDefaultLogin.h"

#include "core/context.h"
#include "core/ui/windowplacement.h"
#include "shell/accounts.h"

#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace kav {

frmDefaultLogin::frmDefaultLogin(AppContext &ctx, QWidget *parent) : QDialog(parent), m_ctx(ctx)
{
    setObjectName(QStringLiteral("frmDefaultLogin"));
    setWindowTitle(QStringLiteral("Default Login"));
    // The flags keep a title but no title-bar buttons, so the window is left through OK, Cancel or
    // Esc.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    auto *intro = new QLabel(QStringLiteral("First start of this installation.\nChoose the password of the default user \"%1\".\n"
                                            "Letter case does not count.")
                                 .arg(LoginAccounts::defaultUser()),
                             this);
    txtPassword = new QLineEdit(this);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtConfirm = new QLineEdit(this);
    txtConfirm->setObjectName(QStringLiteral("txtConfirm"));
    // Both boxes mask their text and share the account code's length cap, so the two texts
    // compared on OK are limited alike.
    for (QLineEdit *box : {txtPassword, txtConfirm}) {
        box->setEchoMode(QLineEdit::Password);
        box->setMaxLength(LoginAccounts::kMaxPasswordLength);
    }
    cmdOK = new QPushButton(QStringLiteral("&OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    // Only OK is a default button, so Enter in either box presses OK and never Cancel.
    cmdCancel->setAutoDefault(false);
    connect(cmdOK, &QPushButton::clicked, this, &frmDefaultLogin::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmDefaultLogin::reject);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("&Password :"), txtPassword);
    form->addRow(QStringLiteral("&Again :"), txtConfirm);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->setSpacing(10);
    layout->addWidget(intro);
    layout->addLayout(form);
    layout->addLayout(buttons);
    setMinimumWidth(380);
    adjustSize();
    // The size the layout asks for, at least 380 pixels wide, is fixed before the window is
    // centred.
    setFixedSize(size());
    centreOnScreen(*this);
}

void frmDefaultLogin::cmdOK_Click()
{
    LoginAccounts accounts(m_ctx);
    QString why;
    // The account code compares and stores the pair; on a refusal it fills `why`, which is shown
    // unchanged.
    if (!accounts.SetDefaultPassword(txtPassword->text(), txtConfirm->text(), &why)) {
        m_ctx.ui.messageBox(why, MsgButtons::Ok, MsgIcon::Exclamation, QStringLiteral("Default Login"));
        // Both boxes are emptied so the pair is typed again from the start, beginning in the first
        // box.
        txtPassword->clear();
        txtConfirm->clear();
        txtPassword->setFocus();
        return;
    }
    hide();
    emit chosen();
}

// Esc and Cancel arrive here; the base reject is not called, so leaving goes through hide() and
// the cancelled() signal only.
void frmDefaultLogin::reject()
{
    hide();
    emit cancelled();
}

} // namespace kav
