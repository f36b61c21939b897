/*
 * Lists "SYMBOL,date" entries as checkable items, all ticked. OK asks SheetBook to create a
 * portfolio for each ticked entry using today's date, then calls the FillAutoSqareOff callback;
 * Exit empties the list and rejects.
 */
#include "expiry/ui/frmCreateCurrentMonthPortfolios.h"

#include "core/ui/windowwork.h"

#include "book/sheets.h"
#include "core/context.h"
#include "core/datetimeformat.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace kav {

frmCreateCurrentMonthPortfolios::frmCreateCurrentMonthPortfolios(AppContext &ctx, SheetBook &sheets, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_ctx(ctx), m_sheets(sheets)
{
    setObjectName(QStringLiteral("frmCreateCurrentMonthPortfolios"));
    setWindowTitle(QStringLiteral("Create Portfolios"));
    List1 = new QListWidget(this);
    List1->setObjectName(QStringLiteral("List1"));
    List1->setMinimumSize(260, 220);
    cmdOK = new QPushButton(QStringLiteral("&OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdExit = new QPushButton(QStringLiteral("E&xit"), this);
    cmdExit->setObjectName(QStringLiteral("cmdExit"));
    connect(cmdOK, &QPushButton::clicked, this, &frmCreateCurrentMonthPortfolios::cmdOK_Click);
    connect(cmdExit, &QPushButton::clicked, this, &frmCreateCurrentMonthPortfolios::cmdExit_Click);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdExit);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(List1);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void frmCreateCurrentMonthPortfolios::FillListCreatePortfolios(const QString &strList)
{
    // Empty pieces are skipped, such as the one after a trailing '|'; entries are added to any
    // already there, and replaceList clears first.
    for (const QString &piece : strList.split(u'|'))
        if (!piece.isEmpty())
            List1->addItem(piece);
    // Ticks every item in the list, including ones added earlier and later unticked.
    for (int i = 0; i < List1->count(); ++i) {
        QListWidgetItem *item = List1->item(i);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
}

void frmCreateCurrentMonthPortfolios::replaceList(const QString &strList)
{
    List1->clear();
    FillListCreatePortfolios(strList);
}

QStringList frmCreateCurrentMonthPortfolios::entries() const
{
    QStringList all;
    for (int i = 0; i < List1->count(); ++i)
        all << List1->item(i)->text();
    return all;
}

void frmCreateCurrentMonthPortfolios::cmdOK_Click()
{
    const WindowWork work(*this);
    bool lastCreated = false;
    bool any = false;
    for (int i = 0; i < List1->count(); ++i) {
        if (List1->item(i)->checkState() != Qt::Checked)
            continue;
        // The entry's first two comma parts are the symbol and the short date.
        const QStringList parts = List1->item(i)->text().split(u',');
        any = true;
        // A sheet that exists already or lies outside the series is passed over quietly.
        lastCreated = parts.size() >= 2
                      && m_sheets.AutoCreatePortfolio(parts[0], parseShortDate(parts[1]), m_ctx.clock.today());
    }
    if (any && lastCreated && FillAutoSqareOff)
        FillAutoSqareOff();
}

void frmCreateCurrentMonthPortfolios::cmdExit_Click()
{
    // Clears the list before rejecting, so no entry carries over to a later showing.
    List1->clear();
    reject();
}

} // namespace kav
