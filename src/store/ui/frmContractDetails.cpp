/*
 * Shows the NSEContract table in its own window. The constructor builds a symbol list, a grid and
 * two buttons; Form_Load fills the list and the grid with two queries; and ShowContractDetails
 * creates, fills and shows an instance that deletes itself. The Close button and Escape both close
 * it.
 */
#include "store/ui/frmContractDetails.h"

#include "core/context.h"
#include "core/numbertext.h"
#include "core/ui/flexgrid.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVBoxLayout>

namespace kav {

// A top-level window with only a title bar and a close button; the grid takes the space below the
// button row.
frmContractDetails::frmContractDetails(AppContext &ctx, QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_ctx(ctx)
{
    setObjectName(QStringLiteral("frmContractDetails"));
    setWindowTitle(QStringLiteral("Contract Details"));
    Combo1 = new QComboBox(this);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo1->setMinimumContentsLength(16);
    vsFlexGrid1 = new FlexGrid(this);
    vsFlexGrid1->setObjectName(QStringLiteral("vsFlexGrid1"));
    cmdShow = new QPushButton(QStringLiteral("&Show"), this);
    cmdShow->setObjectName(QStringLiteral("cmdShow"));
    cmdShow->setDefault(true);
    cmdClose = new QPushButton(QStringLiteral("&Close"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    connect(cmdClose, &QPushButton::clicked, this, &QWidget::close);

    auto *top = new QHBoxLayout;
    top->addWidget(Combo1);
    top->addWidget(cmdShow);
    top->addStretch();
    top->addWidget(cmdClose);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(vsFlexGrid1);
    resize(720, 520);
}

void frmContractDetails::keyPressEvent(QKeyEvent *event)
{
    // Escape closes the window like the Close button; other keys go to the base handler.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool frmContractDetails::Form_Load(QString *error)
{
    auto failed = [error](const QSqlQuery &q) {
        if (error)
            *error = q.lastError().text();
        return false;
    };
    QSqlQuery q(m_ctx.db.sql());
    // Forward-only is enough, since both result sets are read once, in order.
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT DISTINCT SYMBOL FROM NSEContract ORDER BY SYMBOL")))
        return failed(q);
    QStringList symbols;
    while (q.next())
        symbols << q.value(0).toString();
    Combo1->clear();
    Combo1->addItems(symbols);

    // The same query object runs the second statement. If it fails, the symbol list is already
    // filled and the grid keeps its old contents.
    if (!q.exec(QStringLiteral("SELECT * FROM NSEContract ORDER BY SYMBOL, ExpSort, Strike, Opt")))
        return failed(q);
    // The record's field names become the header row, so the grid follows whatever columns the
    // table has.
    const QSqlRecord rec = q.record();
    QList<QStringList> rows;
    while (q.next()) {
        QStringList row;
        for (int i = 0; i < rec.count(); ++i)
            row << storedValueText(q.value(i));
        rows << row;
    }
    FlexGrid &g = *vsFlexGrid1;
    // Redraw stays off while the cells are written. Row 0 holds the headers, so 5 contract rows
    // need 6 grid rows.
    g.setRedraw(false);
    g.clearCells();
    g.setFixedCols(0);
    g.setCols(rec.count());
    g.setRows(int(rows.size()) + 1);
    for (int c = 0; c < rec.count(); ++c)
        g.setTextMatrix(0, c, rec.fieldName(c));
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rec.count(); ++c)
            g.setTextMatrix(r + 1, c, rows[r][c]);
    g.setRedraw(true);
    g.autoSizeCols(0, g.cols() - 1, 8);
    return true;
}

frmContractDetails *ShowContractDetails(AppContext &ctx, QWidget *owner)
{
    auto *w = new frmContractDetails(ctx, owner);
    // The window frees itself when closed, so the caller must not use the returned pointer after
    // that.
    w->setAttribute(Qt::WA_DeleteOnClose);
    QString error;
    // A load failure is only logged; the window still opens, with whatever the load managed to
    // fill.
    if (!w->Form_Load(&error))
        ctx.log.LogError(error, QStringLiteral("CONTRACTDETAILS"));
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

} // namespace kav
