/*
 * Builds and runs the "Unload" window. The constructor lays out three radio choices, the
 * today/selected checkbox pair with a date, the later-days checkbox and the two buttons, wires
 * their clicks, then calls Form_Load for defaults. cmdUnload_Click turns the checked radio into an
 * UnloadChoice and passes it to TradeUnload::Unload along with the date and the later-days flag.
 * The window closes afterwards unless the outcome is Busy. Closing first drains pending events and
 * only then sets m_closing. ShowUnload hands creation to ShowSingleWindow.
 */
#include "import/ui/frmUnload.h"

#include "core/ui/boxfocus.h"
#include "core/ui/okexit.h"
#include "core/ui/windowwork.h"

#include "core/ui/singlewindow.h"

#include "core/context.h"
#include "core/ui/windowplacement.h"
#include "import/tradeimport.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

namespace kav {

// m_unload is built from the same TradeImport that m_import keeps, so both work on one import.
frmUnload::frmUnload(TradeImport &import, QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_import(import), m_unload(import)
{
    setObjectName(QStringLiteral("frmUnload"));
    setWindowTitle(QStringLiteral("Unload"));

    lblUnload = new QLabel(QStringLiteral("---: Unload :---"), this);
    lblUnload->setObjectName(QStringLiteral("lblUnload"));
    lblUnload->setAlignment(Qt::AlignCenter);
    QFont bold = lblUnload->font();
    bold.setBold(true);
    lblUnload->setFont(bold);

    auto *choices = new QButtonGroup(this);
    const char *captions[] = {"&Trades", "&Manual", "&Both"};
    auto *options = new QHBoxLayout;
    // Each button's group id and array slot are its index 0..2. cmdUnload_Click reads slots 1 and
    // 2, so slot 0 is also the fallback.
    for (int i = 0; i < 3; ++i) {
        optUnload[i] = new QRadioButton(QLatin1String(captions[i]), this);
        optUnload[i]->setObjectName(QStringLiteral("optUnload%1").arg(i));
        choices->addButton(optUnload[i], i);
        options->addWidget(optUnload[i]);
    }

    auto check = [this](const char *name, const char *caption) {
        auto *b = new QCheckBox(QLatin1String(caption), this);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    chkTodays = check("chkTodays", "T&odays File");
    chkSelected = check("chkSelected", "&Selected");
    chkUnloadFutureDate = check("chkUnloadFutureDate", "and Future Date");
    txtDate = new QDateEdit(this);
    typeIntoClickedPart(txtDate);
    txtDate->setObjectName(QStringLiteral("txtDate"));
    txtDate->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    txtDate->setCalendarPopup(true);

    cmdUnload = new QPushButton(QStringLiteral("&Unload"), this);
    cmdUnload->setObjectName(QStringLiteral("cmdUnload"));
    cmdUnload->setDefault(true);
    cmdUnload->setAutoDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));

    auto *when = new QGridLayout;
    when->addWidget(chkTodays, 0, 0);
    when->addWidget(chkSelected, 0, 1);
    when->addWidget(txtDate, 1, 0);
    when->addWidget(chkUnloadFutureDate, 1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdUnload);
    buttons->addWidget(cmdCancel);
    auto *main = new QVBoxLayout(this);
    main->addWidget(lblUnload);
    main->addLayout(options);
    main->addLayout(when);
    main->addLayout(buttons);

    connect(chkTodays, &QCheckBox::clicked, this, &frmUnload::chkTodays_Click);
    connect(chkSelected, &QCheckBox::clicked, this, &frmUnload::chkSelected_Click);
    connect(cmdUnload, &QPushButton::clicked, this, &frmUnload::cmdUnload_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &QWidget::close);
    clickOnEnter(this, cmdUnload);
    clickOnEscape(this, cmdCancel);

    // The defaults are set before the size is fixed, so the fixed size is taken with the controls
    // already filled.
    Form_Load();
    setFixedSize(sizeHint());
}

// Defaults are: Trades, today's file with today's date, not Selected, and later days included.
void frmUnload::Form_Load()
{
    txtDate->setDate(m_import.ctx().clock.today());
    optUnload[0]->setChecked(true);
    chkTodays->setChecked(true);
    chkSelected->setChecked(false);
    chkUnloadFutureDate->setChecked(true);
}

// "T&odays File" and "&Selected" take turns; today's file puts the date back to today.
void frmUnload::chkTodays_Click()
{
    if (chkTodays->isChecked()) {
        chkSelected->setChecked(false);
        txtDate->setDate(m_import.ctx().clock.today());
    } else {
        chkSelected->setChecked(true);
    }
}

// This mirrors chkTodays_Click. Unchecking Selected turns today's file back on and puts the date
// back to today, so exactly one of the pair stays checked.
void frmUnload::chkSelected_Click()
{
    if (chkSelected->isChecked()) {
        chkTodays->setChecked(false);
    } else {
        chkTodays->setChecked(true);
        txtDate->setDate(m_import.ctx().clock.today());
    }
}

void frmUnload::cmdUnload_Click()
{
    // The unload yields to events, so Enter or a click could arrive again mid-run. The disabled
    // button makes such a second call return here.
    if (!cmdUnload->isEnabled())
        return;
    {
        // The unload yields between its rows: a close waits until it has ended.
        const WindowWork work(*this);
        cmdUnload->setEnabled(false);
        // A checked Manual gives Manual and a checked Both gives Both. Anything else, including no
        // radio checked, gives Trades.
        const UnloadChoice choice = optUnload[1]->isChecked()   ? UnloadChoice::Manual
                                    : optUnload[2]->isChecked() ? UnloadChoice::Both
                                                                : UnloadChoice::Trades;
        // With today's file checked, txtDate already holds today, because both click handlers
        // reset it. So the date passed is always the one shown.
        m_outcome = m_unload.Unload(choice, txtDate->date(), chkUnloadFutureDate->isChecked());
        // The button is enabled again inside the scope, before the WindowWork guard ends. The Busy
        // path below therefore leaves it usable for a retry.
        cmdUnload->setEnabled(true);
    }
    // A load holding the guard leaves the window open for another try.
    if (m_outcome == UnloadOutcome::Busy) {
        m_import.ctx().ui.messageBox(
            QStringLiteral("A trade load is running: nothing was unloaded.\rUnload again when it has ended."),
            MsgButtons::Ok, MsgIcon::Exclamation, QStringLiteral("Unload"));
        return;
    }
    // Every outcome other than Busy ends the window, including Done.
    close();
}

void frmUnload::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    centreOnFirstShow(*this, m_centred);
}

void frmUnload::closeEvent(QCloseEvent *event)
{
    // Pending events are processed before m_closing is set and the close is accepted, so a running
    // unload can finish first.
    drainEventsBeforeClose(*this, m_import.ctx().ui);
    m_closing = true;
    event->accept();
}

frmUnload *ShowUnload(TradeImport &import, QWidget *owner)
{
    // The lambda captures by reference and builds a new window only when ShowSingleWindow asks for
    // one.
    frmUnload *window = ShowSingleWindow<frmUnload>(owner, [&] { return new frmUnload(import, owner); });
    return window;
}

} // namespace kav
