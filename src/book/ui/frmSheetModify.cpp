#include "book/ui/frmSheetModify.h"

#include "core/ui/windowwork.h"

#include "core/ui/formgrid.h"
#include "core/ui/singlewindow.h"

#include "book/newsheet.h"
#include "book/revaluation.h"
#include "book/ui/sheetwindowlink.h"
#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/numbertext.h"
#include "core/rounding.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QVBoxLayout>

namespace kav {

frmSheetModify::frmSheetModify(AppContext &ctx, SheetEditEngines engines, SheetWindowLink &sheetWindow,
                               QWidget *parent)
    : SheetParameterWindow(ctx, engines, sheetWindow, "frmSheetModify", "Modify Sheet", parent)
{
    comSymbol = new QComboBox(this);
    comSymbol->setObjectName(QStringLiteral("comSymbol"));
    makeSymbolBox();
    txtExpSort = makeDate("txtExpSort");
    makeParameterBoxes({"", "", "", "", "", "", ""});
    makeOkExit();

    FormGrid form(this);
    form.wide("Sheet", comSymbol);
    form.wide("Symbol", txtSymbol);
    form.pair("Expiry Date in TradeFile", txtExpSort);
    form.pair("Expiry Date", txtDate, "EQ StartDate", txtStartDate);
    form.wide("Name", txtName);
    form.pair("MiddleStrike", txtMiddle, "Strike Diff", txtPriceDiff);
    form.pair("Below", txtUp, "Token(Mkt)", txtDown);
    form.pair("Interest (%)", txtIntRate);
    form.pair("(&C)", txtCallIV, "(&P)", txtPutIV);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdExit);
    auto *main = new QVBoxLayout(this);
    main->addLayout(form.layout());
    main->addLayout(buttons);

    connect(comSymbol, &QComboBox::activated, this, [this] { comSymbol_Click(); });
    wireOkExit();

    Form_Load();
    fixSizeAndCentre();
}

void frmSheetModify::Form_Load()
{
    QSqlQuery q(m_ctx.db.sql());
    if (!q.exec(QStringLiteral("SELECT Sheet FROM TempSheetList ORDER BY Sheet"))) {
        m_ctx.log.LogError(q.lastError().text(), QStringLiteral("NEWLOAD"));
        return;
    }
    while (q.next())
        comSymbol->addItem(q.value(0).toString());
    int index = comSymbol->count() > 0 ? 0 : -1;
    if (m_sheetWindow.sheetWindowOpen()) {
        const int shown = comSymbol->findText(m_sheetWindow.txtSymbol(), Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (shown >= 0)
            index = shown;
    }
    comSymbol->setCurrentIndex(index);
    if (index >= 0)
        comSymbol_Click();
}

void frmSheetModify::comSymbol_Click()
{
    QSqlQuery q(m_ctx.db.sql());
    q.prepare(QStringLiteral("SELECT Sheet, ExpSort, Expiry, CreatedOn, Name, Market, Below, Above, PriceDiff, "
                             "IntRate, CallIV, PutIV FROM TempSheetList WHERE Sheet = ?"));
    q.addBindValue(comSymbol->currentText());
    if (!q.exec()) {
        m_ctx.log.LogError(q.lastError().text(), QStringLiteral("MODIFYSHEETCLK"));
        return;
    }
    if (!q.next())
        return;
    auto number = [&q](int i) { return numberText(q.value(i).toDouble()); };
    txtSymbol->setText(q.value(0).toString());
    txtExpSort->setDate(fromSortDate(q.value(1).toInt()));
    txtDate->setDate(parseShortDate(q.value(2).toString()));
    txtStartDate->setDate(parseShortDate(q.value(3).toString()));
    txtName->setText(q.value(4).toString());
    txtMiddle->setText(number(5));
    txtUp->setText(number(6));
    txtDown->setText(number(7));
    txtPriceDiff->setText(number(8));
    txtIntRate->setText(number(9));
    txtCallIV->setText(number(10));
    txtPutIV->setText(number(11));
}

void frmSheetModify::cmdOK_Click()
{
    const WindowWork work(*this);
    if (!checkBoxes(QStringLiteral("Up"), QStringLiteral("Down")))
        return;
    const QString tag = QStringLiteral("NEWOKCLK");
    auto error = [this, &tag](const QString &why) { showError(why, tag); };
    const QString sheet = comSymbol->currentText();
    {
        QSqlQuery q(m_ctx.db.sql());
        q.prepare(QStringLiteral("SELECT 1 FROM TempSheetList WHERE Sheet = ?"));
        q.addBindValue(sheet);
        if (!q.exec())
            return error(q.lastError().text());
        if (sheet.isEmpty() || !q.next()) {
            refuse(QStringLiteral("Sheet Does NOT Exist!") + sheet, nullptr);
            return;
        }
    }
    QString why;
    SheetModification m;
    if (!takeBoxes(m, &why))
        return error(why);
    m.sheet = sheet;
    m.expSort = sortDate(txtExpSort->date());
    if (!ModifySheetRow(m_ctx.db, m, &why))
        return error(why);
    m_sheetWindow.RefreshPortfolioGrid();
    m_ctx.log.LogEvent(m_ctx.strClientID, QStringLiteral("Sheet MODIFIED : ") + sheet);
    if (!m_engines.revaluation.RefreshFlexGridscommon(sheet, &why))
        m_ctx.log.LogError(why, tag);
    if (m_sheetWindow.sheetWindowOpen() && m_sheetWindow.txtSymbol() == sheet) {
        m_sheetWindow.setRefreshFlags(true, true);
        m_sheetWindow.RefreshFlexGrids();
    }
    m_sheetWindow.PortfolioOpen();
    activateWindow();
    raise();
    m_ctx.ui.messageBox(QStringLiteral("SHEET MODIFIED : ") + sheet, MsgButtons::Ok, MsgIcon::Information,
                        windowTitle());
}

frmSheetModify *ShowSheetModify(AppContext &ctx, SheetEditEngines engines, SheetWindowLink &sheetWindow,
                                QWidget *owner)
{
    frmSheetModify *window = ShowSingleWindow<frmSheetModify>(owner, [&] { return new frmSheetModify(ctx, engines, sheetWindow, owner); });
    return window;
}

} // namespace kav
