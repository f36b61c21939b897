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
    for (QDateEdit *d : {txtExpSort, txtDate, txtStartDate})
        allowNoDate(d);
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
    // A date the sheet does not hold shows as none, never as the date of the sheet chosen before.
    setDateOrNone(txtExpSort, q.value(1).isNull() ? QDate() : fromSortDate(q.value(1).toInt()));
    setDateOrNone(txtDate, parseShortDate(q.value(2).toString()));
    setDateOrNone(txtStartDate, parseShortDate(q.value(3).toString()));
    txtName->setText(q.value(4).toString());
    txtMiddle->setText(number(5));
    txtUp->setText(number(6));
    txtDown->setText(number(7));
    txtPriceDiff->setText(number(8));
    txtIntRate->setText(number(9));
    txtCallIV->setText(number(10));
    txtPutIV->setText(number(11));
    m_shown = shownNow();
}

frmSheetModify::Shown frmSheetModify::shownNow() const
{
    return {dateOf(txtExpSort),   dateOf(txtDate),        dateOf(txtStartDate), txtName->text(),
            txtUp->text(),        txtDown->text(),        txtPriceDiff->text(), txtIntRate->text(),
            txtCallIV->text(),    txtPutIV->text()};
}

bool frmSheetModify::checkDates()
{
    const std::pair<QDateEdit *, const char *> boxes[] = {
        {txtExpSort, "Expiry Date in TradeFile"}, {txtDate, "Expiry Date"}, {txtStartDate, "EQ StartDate"}};
    for (const auto &[box, label] : boxes)
        if (!dateOf(box).isValid())
            return refuse(QLatin1String(label) + QStringLiteral("! Enter a date"), box);
    return true;
}

bool frmSheetModify::changes(SheetModification *m, QString *error) const
{
    const Shown now = shownNow();
    const SheetBoxValues v = boxValues();
    if (now.callIV != m_shown.callIV)
        m->callIV = v.callIV;
    if (now.putIV != m_shown.putIV)
        m->putIV = v.putIV;
    if (now.expSort != m_shown.expSort)
        m->expSort = sortDate(now.expSort);
    if (now.up != m_shown.up)
        m->below = v.below;
    if (now.down != m_shown.down)
        m->above = v.above;
    if (now.priceDiff != m_shown.priceDiff)
        m->priceDiff = v.strikeStep;
    if (now.intRate != m_shown.intRate) {
        if (!v.intRate) {
            *error = QStringLiteral("Interest Rate is not a number: ") + v.intRateText;
            return false;
        }
        m->intRate = *v.intRate;
    }
    if (now.expiry != m_shown.expiry)
        m->expiry = v.expiry;
    if (now.startDate != m_shown.startDate)
        m->createdOn = v.createdOn;
    if (now.name != m_shown.name)
        m->name = v.name;
    return true;
}

void frmSheetModify::cmdOK_Click()
{
    const WindowWork work(*this);
    if (!checkBoxes(QStringLiteral("Up"), QStringLiteral("Down")) || !checkDates())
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
    // Only what the user changed here: the sheet window, the contract read and the live prices
    // may have written into the row since it was chosen.
    QString why;
    SheetModification m;
    if (!changes(&m, &why))
        return error(why);
    m.sheet = sheet;
    if (!ModifySheetRow(m_ctx.db, m, &why))
        return error(why);
    m_shown = shownNow();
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
