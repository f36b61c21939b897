/*
 * Builds the Hide Sheets window: a grid with one row per sheet, where only the Hide tick can be
 * edited, above four view filters and Save/Exit buttons. FillFlexGrid passes the four filter ticks
 * to ReadHideSheetRows and rewrites the whole grid from the rows it returns. Toggling a filter
 * refills the grid at once, so ticks not yet saved are lost. cmdSave_Click gathers each row's
 * sheet name and tick, hands them to SaveHideSheets, and then asks the link, when there is one, to
 * refill its sheet combo.
 */
#include "book/ui/frmHideSheets.h"

#include "core/ui/windowwork.h"

#include "book/hiddensheets.h"
#include "book/sheetmaintenancelink.h"
#include "core/context.h"
#include "core/numbertext.h"
#include "core/ui/flexgrid.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace kav {

namespace {

// The column order matches the header texts set in the constructor; ColCount is the number of
// columns and bounds the autosize range.
enum Col { ColHide, ColSheet, ColFuture, ColEquity, ColOptions, ColDNeutral, ColCount };

// A missing value shows as a blank cell rather than 0; a present value is read as a double and
// formatted by numberText.
QString cellText(const QVariant &v)
{
    return v.isValid() ? numberText(v.toDouble()) : QString();
}

} // namespace

frmHideSheets::frmHideSheets(AppContext &ctx, SheetMaintenanceLink *link, QWidget *parent)
    : MaintenanceDialog(parent), m_ctx(ctx), m_link(link)
{
    setObjectName(QStringLiteral("frmHideSheets"));
    setWindowTitle(QStringLiteral("Hide Sheets"));

    vsFlexGrid1 = new FlexGrid(this);
    vsFlexGrid1->setObjectName(QStringLiteral("vsFlexGrid1"));
    vsFlexGrid1->setFixedCols(0);
    vsFlexGrid1->setCols(ColCount);
    vsFlexGrid1->setRows(1);
    vsFlexGrid1->setHeaderTexts({QStringLiteral("Hide"), QStringLiteral("Sheet"), QStringLiteral("Future"),
                                 QStringLiteral("Equity"), QStringLiteral("Options"), QStringLiteral("DNeutral")});
    vsFlexGrid1->setColDataType(ColHide, FlexGrid::ColType::Boolean);
    vsFlexGrid1->setEditable(true);
    vsFlexGrid1->setMinimumSize(520, 360);
    // beforeEdit cancels an edit in every column except Hide, so sheet names and quantities stay
    // as they were read.
    connect(vsFlexGrid1, &FlexGrid::beforeEdit, this, [](int, int col, bool *cancel) { *cancel = col != ColHide; });

    auto *view = new QGroupBox(QStringLiteral("View"), this);
    auto check = [view](const char *name, const char *caption) {
        auto *b = new QCheckBox(QLatin1String(caption), view);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    chkFuture = check("chkFuture", "Future = 0");
    chkEquity = check("chkEquity", "Equity = 0");
    chkOptions = check("chkOptions", "Options = 0");
    chkDNeutral = check("chkDNeutral", "DNeutral = 0");
    auto *viewLayout = new QHBoxLayout(view);
    for (QCheckBox *b : {chkFuture, chkEquity, chkOptions, chkDNeutral}) {
        viewLayout->addWidget(b);
        // Each filter toggle reloads the grid from storage, which drops any ticks not yet saved.
        connect(b, &QCheckBox::toggled, this, &frmHideSheets::FillFlexGrid);
    }
    viewLayout->addStretch(1);

    cmdSave = new QPushButton(QStringLiteral("&Save"), this);
    cmdSave->setObjectName(QStringLiteral("cmdSave"));
    cmdCancel1 = new QPushButton(QStringLiteral("E&xit"), this);
    cmdCancel1->setObjectName(QStringLiteral("cmdCancel1"));
    connect(cmdSave, &QPushButton::clicked, this, &frmHideSheets::cmdSave_Click);
    connect(cmdCancel1, &QPushButton::clicked, this, &QWidget::close);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdSave);
    buttons->addWidget(cmdCancel1);

    auto *main = new QVBoxLayout(this);
    main->addWidget(vsFlexGrid1, 1);
    main->addWidget(view);
    main->addLayout(buttons);

    // The first fill runs with all four filters off, because new check boxes start unchecked.
    FillFlexGrid();
    finishLayout(cmdCancel1);
}

void frmHideSheets::FillFlexGrid()
{
    HideSheetFilters filters;
    filters.futureZero = chkFuture->isChecked();
    filters.equityZero = chkEquity->isChecked();
    filters.optionsZero = chkOptions->isChecked();
    filters.dNeutralZero = chkDNeutral->isChecked();
    QList<HideSheetRow> rows;
    QString error;
    // On a read failure the error is logged and shown, and the grid keeps the rows it already had.
    if (!ReadHideSheetRows(m_ctx, filters, &rows, &error)) {
        m_ctx.log.LogError(error, QStringLiteral("HIDESHEETSFILL"));
        m_ctx.ui.messageBox(error, MsgButtons::Ok, MsgIcon::Critical, windowTitle());
        return;
    }
    FlexGrid *g = vsFlexGrid1;
    g->setRedraw(false);
    // Row 0 is the header, so data rows start at 1; for example, three sheets give setRows(4) and
    // fill rows 1 to 3.
    g->setRows(1 + int(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        const HideSheetRow &r = rows[i];
        const int row = i + 1;
        // The Hide column is a Boolean column, so the tick is written as the text "1" or "0".
        g->setTextMatrix(row, ColHide, r.hidden ? QStringLiteral("1") : QStringLiteral("0"));
        g->setTextMatrix(row, ColSheet, r.Sheet);
        g->setTextMatrix(row, ColFuture, cellText(r.Future));
        g->setTextMatrix(row, ColEquity, cellText(r.Equity));
        g->setTextMatrix(row, ColOptions, cellText(r.Options));
        g->setTextMatrix(row, ColDNeutral, cellText(r.DNeutral));
    }
    g->setRedraw(true);
    g->autoSizeCols(0, ColCount - 1, 8);
}

void frmHideSheets::cmdSave_Click()
{
    const WindowWork work(*this);
    QList<HideSheetRow> rows;
    // Only the sheet name and the tick are sent; the quantity columns are for display only and are
    // not saved.
    for (int row = 1; row < vsFlexGrid1->rows(); ++row) {
        HideSheetRow r;
        r.Sheet = vsFlexGrid1->textMatrix(row, ColSheet);
        r.hidden = vsFlexGrid1->cellChecked(row, ColHide);
        rows.append(r);
    }
    QString error;
    // On failure the user is told that nothing was saved, but the sheet combo below is still
    // refilled.
    if (!SaveHideSheets(m_ctx, rows, &error)) {
        m_ctx.log.LogError(error, QStringLiteral("HIDESHEETSSAVE"));
        m_ctx.ui.messageBox(QStringLiteral("Hidden Sheets NOT Saved !\r\n") + error, MsgButtons::Ok,
                            MsgIcon::Critical, windowTitle());
    }
    // The link may be null, for example when the window was opened without a sheet window.
    if (m_link)
        m_link->FillSheetCombo();
}

frmHideSheets *ShowHideSheets(AppContext &ctx, SheetMaintenanceLink *link, QWidget *owner)
{
    // The lambda builds the window with `owner` as its parent when ShowSingleWindow needs a new
    // one.
    return ShowSingleWindow<frmHideSheets>(owner, [&] { return new frmHideSheets(ctx, link, owner); });
}

} // namespace kav
