/*
 * Builds a fixed-size dialog whose seven check boxes mirror flags kept in the shared Settings, and
 * fills them from m_ctx.settings while it is being constructed. Apply writes every box back as 1
 * or 0 and saves the whole Settings to the settings file, reporting the result in a message box.
 * While the sheet-wide date box is checked, the symbol-wide date box is cleared and disabled.
 * Closing sets a flag that callers can read through closing(). ShowCommonValues hands
 * ShowSingleWindow a factory that builds the window with `owner` as its parent.
 */
#include "book/ui/frmCommonValuesforSheetSymbol.h"

#include "core/ui/okexit.h"
#include "core/ui/windowwork.h"

#include "core/ui/singlewindow.h"

#include "core/context.h"
#include "store/settings.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace kav {

frmCommonValuesforSheetSymbol::frmCommonValuesforSheetSymbol(AppContext &ctx, QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_ctx(ctx)
{
    setObjectName(QStringLiteral("frmCommonValuesforSheetSymbol"));
    setWindowTitle(QStringLiteral("Common Values"));
    // The parent is passed in so that the boxes inside each group box belong to that group box
    // rather than to the window.
    auto box = [this](QWidget *parent, const char *name, const char *caption) {
        auto *b = new QCheckBox(QLatin1String(caption), parent);
        b->setObjectName(QLatin1String(name));
        return b;
    };

    chkRefreshDatetoTodaysdate = box(this, "chkRefreshDatetoTodaysdate", "&Refresh Date to Todays Date");
    chkAggGrossOrNetBalance = box(this, "chkAggGrossOrNetBalance", "Agg &Gross Balance");

    fraSheet = new QGroupBox(QStringLiteral("Apply to All Open Sheets/Portfolio"), this);
    fraSheet->setObjectName(QStringLiteral("fraSheet"));
    chkForSheetCommonDate = box(fraSheet, "chkForSheetCommonDate", "&Date");
    chkForSheetCommonIR = box(fraSheet, "chkForSheetCommonIR", "&Int Rate");
    auto *sheetLayout = new QHBoxLayout(fraSheet);
    sheetLayout->addWidget(chkForSheetCommonDate);
    sheetLayout->addWidget(chkForSheetCommonIR);
    sheetLayout->addStretch(1);

    fraSymbol = new QGroupBox(QStringLiteral("Apply to Sheets/Portfolio with Symbol"), this);
    fraSymbol->setObjectName(QStringLiteral("fraSymbol"));
    chkForSymbolCommonDate = box(fraSymbol, "chkForSymbolCommonDate", "&Date");
    chkForSymbolCommonMarket = box(fraSymbol, "chkForSymbolCommonMarket", "&Market");
    chkForSymbolCommonIR = box(fraSymbol, "chkForSymbolCommonIR", "&Int Rate");
    auto *symbolLayout = new QHBoxLayout(fraSymbol);
    symbolLayout->addWidget(chkForSymbolCommonDate);
    symbolLayout->addWidget(chkForSymbolCommonMarket);
    symbolLayout->addWidget(chkForSymbolCommonIR);
    symbolLayout->addStretch(1);

    lblNote = new QLabel(QStringLiteral("Enable this Setting may Delay Screen Refresh. Confirmation is Displayed in "
                                        "Status Bar as \"Refresh Done!\"."),
                         this);
    lblNote->setObjectName(QStringLiteral("lblNote"));
    lblNote->setWordWrap(true);

    cmdApply = new QPushButton(QStringLiteral("&Apply"), this);
    cmdApply->setObjectName(QStringLiteral("cmdApply"));
    cmdApply->setDefault(true);
    cmdApply->setAutoDefault(true);
    cmdExit = new QPushButton(QStringLiteral("E&xit"), this);
    cmdExit->setObjectName(QStringLiteral("cmdExit"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdApply);
    buttons->addWidget(cmdExit);

    auto *main = new QVBoxLayout(this);
    main->addWidget(chkRefreshDatetoTodaysdate);
    main->addWidget(chkAggGrossOrNetBalance);
    main->addWidget(fraSheet);
    main->addWidget(fraSymbol);
    main->addWidget(lblNote);
    main->addLayout(buttons);

    connect(cmdApply, &QPushButton::clicked, this, &frmCommonValuesforSheetSymbol::cmdApply_Click);
    connect(cmdExit, &QPushButton::clicked, this, &QWidget::close);
    // The handler is connected to toggled rather than clicked, so it also runs when setChecked
    // changes the box in code. Form_Load runs after this connect, so a stored sheet-date value of
    // 1 already disables the symbol-date box while the window is loading.
    connect(chkForSheetCommonDate, &QCheckBox::toggled, this,
            &frmCommonValuesforSheetSymbol::chkForSheetCommonDate_Click);
    // Enter is Apply wherever the focus is; Escape is Exit.
    clickOnEnter(this, cmdApply);
    clickOnEscape(this, cmdExit);

    Form_Load();
    // The window's size is fixed at its layout hint after loading. It is then centred on the
    // available area of its screen, and the move is skipped when there is no screen.
    setFixedSize(sizeHint());
    if (const QScreen *screen = this->screen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void frmCommonValuesforSheetSymbol::Form_Load()
{
    const Settings &s = m_ctx.settings;
    // Only an exact 1 checks a box. Any other stored number shows as unchecked and is written back
    // as 0 on the next Apply.
    chkRefreshDatetoTodaysdate->setChecked(s.intRefreshDatetoTodaysdate == 1);
    chkForSheetCommonDate->setChecked(s.intForSheetCommonDate == 1);
    chkForSheetCommonIR->setChecked(s.intForSheetCommonIR == 1);
    chkForSymbolCommonDate->setChecked(s.intForSymbolCommonDate == 1);
    chkForSymbolCommonMarket->setChecked(s.intForSymbolCommonMarket == 1);
    chkForSymbolCommonIR->setChecked(s.intForSymbolCommonIR == 1);
    // This flag is stored as text, so it is trimmed before the comparison and " 1" still counts as
    // on.
    chkAggGrossOrNetBalance->setChecked(s.varAggGrossOrNetBalance.trimmed() == QLatin1String("1"));
}

void frmCommonValuesforSheetSymbol::chkForSheetCommonDate_Click()
{
    // A date given to every sheet already reaches the symbol's sheets.
    if (chkForSheetCommonDate->isChecked()) {
        chkForSymbolCommonDate->setChecked(false);
        chkForSymbolCommonDate->setEnabled(false);
    } else {
        chkForSymbolCommonDate->setEnabled(true);
    }
}

void frmCommonValuesforSheetSymbol::cmdApply_Click()
{
    const WindowWork work(*this);
    Settings &s = m_ctx.settings;
    auto on = [](const QCheckBox *b) { return b->isChecked() ? 1 : 0; };
    // The in-memory settings take the new values before the save, so they stay changed even when
    // the file write below fails.
    s.intRefreshDatetoTodaysdate = on(chkRefreshDatetoTodaysdate);
    s.intForSheetCommonDate = on(chkForSheetCommonDate);
    s.intForSheetCommonIR = on(chkForSheetCommonIR);
    s.intForSymbolCommonDate = on(chkForSymbolCommonDate);
    s.intForSymbolCommonMarket = on(chkForSymbolCommonMarket);
    s.intForSymbolCommonIR = on(chkForSymbolCommonIR);
    // The value is stored as the text "1" or "0", which is the form Form_Load compares against.
    s.varAggGrossOrNetBalance = QString::number(on(chkAggGrossOrNetBalance));
    QString error;
    // On failure the error is logged under its tag and shown, and the early return skips the
    // success message.
    if (!WriteSettings(s, m_ctx.paths.settingsFile(), &error)) {
        m_ctx.log.LogError(error, QStringLiteral("COMMONVALUESAPPLY"));
        m_ctx.ui.messageBox(SettingsNotSavedText(error), MsgButtons::Ok, MsgIcon::Critical,
                            windowTitle());
        return;
    }
    m_ctx.ui.messageBox(QStringLiteral("Settings Applied successfully"), MsgButtons::Ok, MsgIcon::Information,
                        windowTitle());
}

void frmCommonValuesforSheetSymbol::closeEvent(QCloseEvent *event)
{
    // The flag is set before the base handler runs, so closing() is already true while the close
    // is being processed.
    m_closing = true;
    QWidget::closeEvent(event);
}

frmCommonValuesforSheetSymbol *ShowCommonValues(AppContext &ctx, QWidget *owner)
{
    frmCommonValuesforSheetSymbol *window = ShowSingleWindow<frmCommonValuesforSheetSymbol>(owner, [&] { return new frmCommonValuesforSheetSymbol(ctx, owner); });
    return window;
}

} // namespace kav
