/*
 * Loads the path-list trade files for every day between two chosen dates. Both pickers start at
 * the context clock's date. OK passes both dates to LoadCommands::LoadRange, with a callback that
 * shows each day as it is loaded. Afterwards the first panel shows either "Complete !" or
 * LoadCommands' refusal text.
 */
#include "import/ui/frmLoadTradeFilesRange.h"

#include "core/ui/boxfocus.h"
#include "core/ui/okexit.h"
#include "core/ui/singlewindow.h"
#include "core/ui/windowwork.h"

#include "core/context.h"
#include "import/loadcommands.h"

#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace kav {

frmLoadTradeFilesRange::frmLoadTradeFilesRange(AppContext &ctx, LoadCommands &commands, QWidget *parent)
    : QDialog(parent), m_commands(commands)
{
    setObjectName(QStringLiteral("frmLoadTradeFilesRange"));
    setWindowTitle(QStringLiteral("Load Trade Files Range"));
    setModal(false);

    // The C locale and a fixed dd/MM/yyyy format keep the shown dates day-first, whatever the
    // system locale is.
    auto picker = [this, &ctx](const char *name) {
        auto *p = new QDateEdit(ctx.clock.today(), this);
        typeIntoClickedPart(p);
        p->setObjectName(QLatin1String(name));
        p->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        p->setCalendarPopup(true);
        p->setLocale(QLocale::c());
        return p;
    };
    DTPicker1 = picker("DTPicker1");
    DTPicker2 = picker("DTPicker2");

    cmdOK = new QPushButton(QStringLiteral("&OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdExit = makeExitButton(this);

    auto *status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar1"));
    status->setSizeGripEnabled(false);
    for (int i = 0; i < 2; ++i) {
        m_panels[i] = new QLabel(this);
        m_panels[i]->setObjectName(QStringLiteral("StatusBar1_Panel%1").arg(i + 1));
        m_panels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        status->addPermanentWidget(m_panels[i], 1);
    }

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("From Date :"), DTPicker1);
    form->addRow(QStringLiteral("To Date :"), DTPicker2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdExit);
    auto *outer = new QVBoxLayout(this);
    outer->addLayout(form);
    outer->addLayout(buttons);
    outer->addWidget(status);

    connect(cmdOK, &QPushButton::clicked, this, &frmLoadTradeFilesRange::cmdOK_Click);
    connect(cmdExit, &QPushButton::clicked, this, &QDialog::close);
    // Fixed at the layout's natural size, but never narrower than 300 px.
    setFixedSize(sizeHint().expandedTo(QSize(300, 0)));
}

void frmLoadTradeFilesRange::cmdOK_Click()
{
    // The load yields between days: the window stays until it ends.
    const WindowWork work(*this);
    m_panels[0]->setText(QStringLiteral("Loading ..."));
    cmdOK->setEnabled(false);
    // The callback writes each day into panel 2 as the range is walked.
    const bool ran = m_commands.LoadRange(DTPicker1->date(), DTPicker2->date(), [this](const QDate &day) {
        m_panels[1]->setText(QLocale::c().toString(day, QStringLiteral("dd/MM/yyyy")));
    });
    // Brings the window back to the front after a load that may have raised others.
    activateWindow();
    cmdOK->setEnabled(true);
    // The last day shown is cleared, so only the outcome in panel 1 remains.
    m_panels[1]->clear();
    m_panels[0]->setText(ran ? QStringLiteral("Complete !") : LoadCommands::refusedText());
}

frmLoadTradeFilesRange *ShowLoadTradeFilesRange(AppContext &ctx, LoadCommands &commands, QWidget *parent)
{
    frmLoadTradeFilesRange *window = ShowSingleWindow<frmLoadTradeFilesRange>(parent, [&] { return new frmLoadTradeFilesRange(ctx, commands, parent); });
    return window;
}

} // namespace kav
