/*
 * Runs the Add Strike window, which widens one sheet's strike range. FillListBox fills the sheet
 * list and chooses the sheet the link shows, and that choice fires comSheet_Click. comSheet_Click
 * puts the sheet's highest and lowest strikes into the two labels and its step into the step box.
 * cmdAdd1_Click checks the count and the step and reads the range again. It refuses when the
 * chosen side no longer matches its label; otherwise it has StrikesToAdd list the new strikes and
 * AddStrikes write them.
 */
#include "book/ui/frmAddStrike.h"

#include "core/ui/windowwork.h"

#include "book/addstrikes.h"
#include "book/sheetmaintenancelink.h"
#include "core/context.h"
#include "book/sheets.h"
#include "core/numbertext.h"
#include "core/rounding.h"
#include "core/ui/numerickeyup.h"

#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

namespace kav {

namespace {


} // namespace

frmAddStrike::frmAddStrike(AppContext &ctx, SheetBook &sheets, SheetMaintenanceLink *link, QWidget *parent)
    : MaintenanceDialog(parent), m_ctx(ctx), m_sheets(sheets), m_link(link)
{
    setObjectName(QStringLiteral("frmAddStrike"));
    setWindowTitle(QStringLiteral("Add Strike"));

    comSheet = new QComboBox(this);
    comSheet->setObjectName(QStringLiteral("comSheet"));
    comSheet->setMinimumContentsLength(22);
    // Every change of the chosen sheet reloads the labels and the step box, including the change
    // FillListBox makes at its end.
    connect(comSheet, &QComboBox::currentIndexChanged, this, &frmAddStrike::comSheet_Click);

    auto *side = new QGroupBox(QStringLiteral("Above/Below"), this);
    optAbove = new QRadioButton(QStringLiteral("Above"), side);
    optAbove->setObjectName(QStringLiteral("optAbove"));
    optAbove->setChecked(true);
    optBelow = new QRadioButton(QStringLiteral("Below"), side);
    optBelow->setObjectName(QStringLiteral("optBelow"));
    lblAbove = new QLabel(side);
    lblAbove->setObjectName(QStringLiteral("lblAbove"));
    lblBelow = new QLabel(side);
    lblBelow->setObjectName(QStringLiteral("lblBelow"));
    for (QLabel *l : {lblAbove, lblBelow}) {
        l->setMinimumWidth(70);
        l->setFrameShape(QFrame::StyledPanel);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    auto *sideLayout = new QFormLayout(side);
    sideLayout->addRow(optAbove, lblAbove);
    sideLayout->addRow(optBelow, lblBelow);

    // Both number boxes start at 10, take keys through NumericKeyUp and select their text on
    // focus; the count's three digits match the 999 limit in cmdAdd1_Click.
    auto numeric = [this](const char *name, int maxLength) {
        auto *box = new QLineEdit(QStringLiteral("10"), this);
        box->setObjectName(QLatin1String(name));
        box->setMaxLength(maxLength);
        box->setAlignment(Qt::AlignRight);
        NumericKeyUp::install(box);
        selectAllOnFocus(box);
        return box;
    };
    txtPriceDiff = numeric("txtPriceDiff", 5);
    txtStrikes = numeric("txtStrikes", 3);

    cmdAdd1 = new QPushButton(QStringLiteral("&Add"), this);
    cmdAdd1->setObjectName(QStringLiteral("cmdAdd1"));
    cmdAdd1->setDefault(true);
    cmdAdd1->setAutoDefault(true);
    cmdCancel1 = new QPushButton(QStringLiteral("&Cancel"), this);
    cmdCancel1->setObjectName(QStringLiteral("cmdCancel1"));
    connect(cmdAdd1, &QPushButton::clicked, this, &frmAddStrike::cmdAdd1_Click);
    connect(cmdCancel1, &QPushButton::clicked, this, &QWidget::close);
    // Enter in a box adds, as the default button does in a dialog.
    for (QLineEdit *box : {txtPriceDiff, txtStrikes})
        connect(box, &QLineEdit::returnPressed, cmdAdd1, &QPushButton::click);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Sheet"), comSheet);
    form->addRow(side);
    form->addRow(QStringLiteral("Strike Diff"), txtPriceDiff);
    form->addRow(QStringLiteral("No of Strikes"), txtStrikes);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdAdd1);
    buttons->addWidget(cmdCancel1);
    auto *main = new QVBoxLayout(this);
    main->addLayout(form);
    main->addLayout(buttons);

    FillListBox();
    finishLayout(cmdCancel1);
}

void frmAddStrike::FillListBox()
{
    QStringList sheets;
    QString error;
    // A failed read is only logged; the window still opens, with whatever names the read left in
    // the list.
    if (!ReadWorkingSheetsByExpiry(m_ctx, &sheets, &error))
        m_ctx.log.LogError(error, QStringLiteral("ADDSTRIKELOAD"));
    // The first sheet is chosen unless the link is active and shows a listed sheet. Names compare
    // trimmed and upper-cased, and with duplicates the last match wins.
    int target = sheets.isEmpty() ? -1 : 0;
    if (m_link && m_link->isActive()) {
        const QString shown = m_link->shownSheet().trimmed().toUpper();
        for (int i = 0; i < sheets.size(); ++i)
            if (sheets[i].trimmed().toUpper() == shown)
                target = i;
    }
    {
        // With signals blocked, the refill raises no comSheet_Click. The reset to -1 makes the
        // unblocked setCurrentIndex below a real change even when target is 0, so comSheet_Click
        // fires once; with an empty list, target stays -1 and nothing fires.
        const QSignalBlocker block(comSheet);
        comSheet->clear();
        comSheet->addItems(sheets);
        comSheet->setCurrentIndex(-1);
    }
    comSheet->setCurrentIndex(target);
}

void frmAddStrike::comSheet_Click()
{
    const QString sheet = comSheet->currentText();
    if (sheet.isEmpty())
        return;
    SheetStrikeRange range;
    double priceDiff = 0;
    QString error;
    // A failure in either read is logged and leaves the labels and the step box as they were.
    if (!ReadSheetStrikeRange(m_ctx, sheet, &range, &error) || !ReadSheetPriceDiff(m_ctx, sheet, &priceDiff, &error)) {
        m_ctx.log.LogError(error, QStringLiteral("ADDSTRIKESHEET"));
        return;
    }
    if (range.found) {
        lblAbove->setText(numberText(range.highest));
        lblBelow->setText(numberText(range.lowest));
    } else {
        m_ctx.ui.messageBox(QStringLiteral("Error : No Max or Min Strike Found!!!") + sheet);
    }
    txtPriceDiff->setText(numberText(priceDiff));
}

void frmAddStrike::cmdAdd1_Click()
{
    const WindowWork work(*this);
    const QString sheet = comSheet->currentText();
    // As many strikes as the box has digits for; a step the strike rows can hold.
    const auto strikes = numberOf(txtStrikes->text().trimmed());
    // The count is rounded half to even before the range check, so 2.5 gives 2 and 0.4 gives 0,
    // which is refused; a text that is no number counts as 0.
    const double count = strikes ? roundHalfEven(*strikes) : 0;
    if (count <= 0 || count > 999) {
        m_ctx.ui.messageBox(QStringLiteral("Strikes! Invalid"));
        txtStrikes->setFocus();
        return;
    }
    const auto step = numberOf(txtPriceDiff->text().trimmed());
    if (!step || *step <= 0 || !StrikeFitsSheets(*step)) {
        m_ctx.ui.messageBox(QStringLiteral("Price Diff! Invalid"));
        txtPriceDiff->setFocus();
        return;
    }
    // The boxes are checked before the sheet, so a bad box is reported even with an empty list;
    // with no sheet the click ends silently.
    if (sheet.isEmpty())
        return;

    SheetStrikeRange range;
    QString error;
    if (!ReadSheetStrikeRange(m_ctx, sheet, &range, &error)) {
        m_ctx.log.LogError(error, QStringLiteral("ADDSTRIKE"));
        m_ctx.ui.messageBox(error, MsgButtons::Ok, MsgIcon::Critical, windowTitle());
        return;
    }
    if (!range.found) {
        m_ctx.ui.messageBox(QStringLiteral("Error : No Max or Min Strike Found!!!") + sheet);
        return;
    }
    // The labels hold the range the user saw: a range changed since then is not widened blindly.
    const bool above = optAbove->isChecked();
    const QString seen = above ? lblAbove->text() : lblBelow->text();
    const double now = above ? range.highest : range.lowest;
    // The check compares formatted text. A label showing 18000 while the sheet's highest is now
    // 18500 stops the add with "Max Strike is 18500Not 18000".
    if (numberText(now) != seen) {
        m_ctx.ui.messageBox((above ? QStringLiteral("Max Strike is ") : QStringLiteral("Min Strike is "))
                            + numberText(now) + QStringLiteral("Not ") + seen);
        return;
    }

    int added = 0;
    // StrikesToAdd gets the side, both ends of the range, the count and the step; AddStrikes
    // writes the strikes to the sheet through the book.
    const QList<double> wanted = StrikesToAdd(above, range.highest, range.lowest, int(count), *step);
    if (!AddStrikes(m_ctx, m_sheets, sheet, wanted, &added, &error)) {
        m_ctx.log.LogError(error, QStringLiteral("ADDSTRIKE"));
        m_ctx.ui.messageBox(QStringLiteral("Strikes NOT Added !\r\n") + error, MsgButtons::Ok, MsgIcon::Critical,
                            windowTitle());
        return;
    }
    m_ctx.ui.messageBox(QStringLiteral("Strikes Added!\r\nrefresh (alt+i) the Portfolio"));
    // The reread moves the label to the new end, so a second Add is checked against the widened
    // range. The strike grid is refilled only when the link shows this very sheet.
    comSheet_Click();
    if (m_link && m_link->shownSheet() == sheet)
        m_link->CheckMiniMax();
}

frmAddStrike *ShowAddStrike(AppContext &ctx, SheetBook &sheets, SheetMaintenanceLink *link, QWidget *owner)
{
    // ShowSingleWindow is given a factory that builds the window with this context, book and link,
    // parented to owner.
    return ShowSingleWindow<frmAddStrike>(owner, [&] { return new frmAddStrike(ctx, sheets, link, owner); });
}

} // namespace kav
