/*
 * Shows a modeless window listing MarginReport rows between two chosen days, with a total margin
 * per row and a totals row. The constructor builds the date pickers, buttons and a grid sized to
 * the screen, then calls Form_Load, which sets both days to today and runs cmdOK_Click.
 * cmdOK_Click reads the rows, writes them into the grid after an empty fixed column, adds the
 * computed TotalMargin column and hands the grid to AddGridTotalRow. ShowMarginReport hands out
 * the window through ShowSingleWindow.
 */
#include "expiry/ui/frmMarginReport.h"

#include "core/ui/boxfocus.h"
#include "core/ui/okexit.h"
#include "core/ui/windowwork.h"

#include "core/context.h"
#include "core/numbertext.h"
#include "core/ui/flexgrid.h"
#include "core/ui/gridtotals.h"
#include "core/ui/singlewindow.h"

#include <QDateEdit>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVBoxLayout>

namespace kav {

namespace {

// The order matches the SELECT list: each row reads its values by index i, and value c goes to
// grid column c + 1.
const QStringList kColumns = {"Date",     "Sheet",           "Expiry",          "Prim",     "PrimR",
                              "Stock",    "Symbol",          "ExpSort",         "SPAN Margin", "Exposure",
                              "Exposure Margin", "Addition Margin", "DateSort"};

} // namespace

frmMarginReport::frmMarginReport(AppContext &ctx, QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_ctx(ctx)
{
    setObjectName(QStringLiteral("frmMarginReport"));
    setWindowTitle(QStringLiteral("Margin Report"));
    setModal(false);

    auto picker = [this](const char *name) {
        auto *d = new QDateEdit(this);
        typeIntoClickedPart(d);
        d->setObjectName(QLatin1String(name));
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        d->setCalendarPopup(true);
        return d;
    };
    DTPicker1 = picker("DTPicker1");
    DTPicker2 = picker("DTPicker2");
    cmdOK = makeOkButton(this);
    cmdExit = makeExitButton(this);
    MSHFlexGrid1 = new FlexGrid(this);
    MSHFlexGrid1->setObjectName(QStringLiteral("MSHFlexGrid1"));

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("From Date :"), this));
    top->addWidget(DTPicker1);
    top->addSpacing(16);
    top->addWidget(new QLabel(QStringLiteral("To Date :"), this));
    top->addWidget(DTPicker2);
    top->addSpacing(16);
    top->addWidget(cmdOK);
    top->addWidget(cmdExit);
    top->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(MSHFlexGrid1, 1);

    connect(cmdOK, &QPushButton::clicked, this, &frmMarginReport::cmdOK_Click);
    connect(cmdExit, &QPushButton::clicked, this, &QDialog::close);
    // The grid takes the screen but a margin of 20 pixels across and 113 down; the window is
    // fixed around it.
    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QSize area = screen->geometry().size();
        // On a 1920x1080 screen the grid is fixed at 1900x967.
        MSHFlexGrid1->setFixedSize(area.width() - 20, area.height() - 113);
    }
    layout->setContentsMargins(10, 10, 10, 10); // the window as wide as the screen
    layout->setSizeConstraint(QLayout::SetFixedSize);
    Form_Load();
}

void frmMarginReport::Form_Load()
{
    const QDate today = m_ctx.clock.today();
    DTPicker1->setDate(today);
    DTPicker2->setDate(today);
    // Because the constructor calls Form_Load, the window opens already showing today's rows.
    cmdOK_Click();
}

void frmMarginReport::cmdOK_Click()
{
    const WindowWork work(*this);
    // OK stays disabled while the query and fill run; the failed and the successful query both
    // reach the re-enable at the end.
    cmdOK->setEnabled(false);
    // DateSort is compared as text, so both bounds use fixed-width yyyyMMdd in the C locale, whose
    // text order is the day order. Both ends are inclusive; a From day after the To day gives no
    // rows.
    const QString from = QLocale::c().toString(DTPicker1->date(), QStringLiteral("yyyyMMdd"));
    const QString to = QLocale::c().toString(DTPicker2->date(), QStringLiteral("yyyyMMdd"));

    QSqlQuery q(m_ctx.db.sql());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT Date, Sheet, Expiry, Prim, PrimR, Stock, Symbol, ExpSort, \"SPAN Margin\", "
                             "Exposure, \"Exposure Margin\", \"Addition Margin\", DateSort FROM MarginReport "
                             "WHERE DateSort >= ? AND DateSort <= ?"));
    q.addBindValue(from);
    q.addBindValue(to);
    QList<QStringList> rows;
    // On failure the error is logged and shown, and the grid is still rebuilt with no data rows.
    if (!q.exec()) {
        m_ctx.log.LogError(q.lastError().text(), QStringLiteral("MARGINREPORT"));
        m_ctx.ui.messageBox(q.lastError().text(), MsgButtons::Ok, MsgIcon::Exclamation);
    } else {
        while (q.next()) {
            QStringList r;
            for (int i = 0; i < kColumns.size(); ++i)
                r << storedValueText(q.value(i));
            rows << r;
        }
    }

    FlexGrid &g = *MSHFlexGrid1;
    g.setRedraw(false);
    g.clearCells();
    g.setFixedCols(1);
    // 13 columns plus the fixed column and TotalMargin give 15: column 0 fixed, 1 to 13 data, 14
    // TotalMargin.
    g.setCols(kColumns.size() + 2);
    // One extra row for the header.
    g.setRows(int(rows.size()) + 1);
    // The empty first header belongs to the fixed column.
    QStringList headers{QString()};
    headers << kColumns << QStringLiteral("TotalMargin");
    g.setHeaderTexts(headers);
    // Indexes 8 and 10, which are also their positions in each row list, since rows hold values in
    // kColumns order.
    const int spanCol = int(kColumns.indexOf(QStringLiteral("SPAN Margin")));
    const int expCol = int(kColumns.indexOf(QStringLiteral("Exposure Margin")));
    for (int r = 0; r < rows.size(); ++r) {
        const QStringList &row = rows[r];
        for (int c = 0; c < row.size(); ++c)
            g.setTextMatrix(r + 1, c + 1, row[c]);
        // An empty margin cell counts as nothing.
        const double total = numberOf(row[spanCol]).value_or(0) + numberOf(row[expCol]).value_or(0);
        g.setTextMatrix(r + 1, int(kColumns.size()) + 1, numberText(total));
    }
    AddGridTotalRow(g,
                    QStringLiteral("Prim,PrimR,Stock,SPAN Margin,Exposure,Exposure Margin,Addition Margin,TotalMargin"),
                    QStringLiteral("Date,Symbol,Sheet,Expiry,ExpSort,DateSort"), true);
    g.setRedraw(true);
    cmdOK->setEnabled(true);
}

frmMarginReport *ShowMarginReport(AppContext &ctx, QWidget *owner)
{
    return ShowSingleWindow<frmMarginReport>(owner, [&] { return new frmMarginReport(ctx, owner); });
}

} // namespace kav
