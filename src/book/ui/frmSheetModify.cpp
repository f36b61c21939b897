/*
 * Builds and runs the "Modify Sheet" window: it lists the sheets of TempSheetList, shows the
 * chosen sheet's row and writes back only the fields the user changed. readRow reads one row,
 * showRow writes it into the boxes and snapshots them into m_shown and m_middle, and m_touched
 * records the boxes the user edited, while m_showing keeps code-made date changes out of it. On
 * activation and before saving, showRowInUntouchedBoxes re-reads the row into boxes the user left
 * alone, so changes compares the boxes with the current row. cmdOK_Click checks the boxes and
 * dates, confirms the sheet still exists, saves through ModifySheetRow and refreshes the grids.
 */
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
#include <QEvent>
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
    // Empty defaults: every box is filled from the chosen sheet's row, and the three dates may
    // show none.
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
    // textEdited fires only for the user's typing, so showRow's setText never marks a box touched.
    for (QLineEdit *box : {txtName, txtMiddle, txtUp, txtDown, txtPriceDiff, txtIntRate, txtCallIV, txtPutIV})
        connect(box, &QLineEdit::textEdited, this, [this, box] { m_touched.insert(box); });
    for (QDateEdit *box : {txtExpSort, txtDate, txtStartDate})
        connect(box, &QDateEdit::dateChanged, this, [this, box] {
            if (!m_showing)
                m_touched.insert(box);
        });
    wireOkExit();

    Form_Load();
    fixSizeAndCentre();
}

void frmSheetModify::Form_Load()
{
    QSqlQuery q(m_ctx.db.sql());
    // A failed read leaves the list empty and no row shown.
    if (!q.exec(QStringLiteral("SELECT Sheet FROM TempSheetList ORDER BY Sheet"))) {
        m_ctx.log.LogError(q.lastError().text(), QStringLiteral("NEWLOAD"));
        return;
    }
    while (q.next())
        comSymbol->addItem(q.value(0).toString());
    int index = comSymbol->count() > 0 ? 0 : -1;
    // The sheet shown in the sheet window is preselected when listed; otherwise the first sheet,
    // and with no sheets nothing is shown.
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
    RowTexts row;
    // If the row cannot be read, the boxes and the touched set stay as they were.
    if (!readRow(comSymbol->currentText(), &row))
        return;
    // A new sheet choice forgets earlier edits and writes every box.
    m_touched.clear();
    showRow(row, false);
}

bool frmSheetModify::readRow(const QString &sheet, RowTexts *row)
{
    QSqlQuery q(m_ctx.db.sql());
    q.prepare(QStringLiteral("SELECT Sheet, ExpSort, Expiry, CreatedOn, Name, Market, Below, Above, PriceDiff, "
                             "IntRate, CallIV, PutIV FROM TempSheetList WHERE Sheet = ?"));
    q.addBindValue(sheet);
    if (!q.exec()) {
        m_ctx.log.LogError(q.lastError().text(), QStringLiteral("MODIFYSHEETCLK"));
        return false;
    }
    if (!q.next())
        return false;
    // Column 5 (Market) feeds the middle strike, 6 and 7 (Below, Above) fill txtUp and txtDown, 8
    // to 11 the step, rate and both IVs, all through numberText.
    auto number = [&q](int i) { return numberText(q.value(i).toDouble()); };
    row->sheet = q.value(0).toString();
    // A date the sheet does not hold shows as none, never as the date of the sheet chosen before.
    row->shown = {q.value(1).isNull() ? QDate() : fromSortDate(q.value(1).toInt()),
                  parseShortDate(q.value(2).toString()),
                  parseShortDate(q.value(3).toString()),
                  q.value(4).toString(),
                  number(6),
                  number(7),
                  number(8),
                  number(9),
                  number(10),
                  number(11)};
    // The middle strike is kept out of Shown: it is shown, but changes never writes it.
    row->middle = number(5);
    return true;
}

void frmSheetModify::showRow(const RowTexts &row, bool onlyUntouched)
{
    m_showing = true;
    // A box the user changed, or one that no longer shows what was put there, keeps its text.
    auto untouched = [&](const QObject *box, bool asShown) {
        // A full show writes every box; a partial one only a box not in m_touched whose content
        // still equals m_shown. E.g. txtCallIV shown 20, untouched, row now 22: it becomes 22; a
        // typed 25 stays 25.
        return !onlyUntouched || (!m_touched.contains(box) && asShown);
    };
    auto line = [&](QLineEdit *box, const QString &was, const QString &text) {
        if (untouched(box, box->text() == was))
            box->setText(text);
    };
    auto date = [&](QDateEdit *box, const QDate &was, const QDate &d) {
        if (untouched(box, dateOf(box) == was))
            setDateOrNone(box, d);
    };
    const Shown &r = row.shown;
    txtSymbol->setText(row.sheet);
    date(txtExpSort, m_shown.expSort, r.expSort);
    date(txtDate, m_shown.expiry, r.expiry);
    date(txtStartDate, m_shown.startDate, r.startDate);
    line(txtName, m_shown.name, r.name);
    line(txtMiddle, m_middle, row.middle);
    line(txtUp, m_shown.up, r.up);
    line(txtDown, m_shown.down, r.down);
    line(txtPriceDiff, m_shown.priceDiff, r.priceDiff);
    line(txtIntRate, m_shown.intRate, r.intRate);
    line(txtCallIV, m_shown.callIV, r.callIV);
    line(txtPutIV, m_shown.putIV, r.putIV);
    m_showing = false;
    // The new baseline is taken from the boxes as they end up, user edits kept by a partial show
    // included.
    m_shown = shownNow();
    m_middle = txtMiddle->text();
}

void frmSheetModify::showRowInUntouchedBoxes()
{
    RowTexts row;
    // An empty or vanished sheet leaves every box as it is.
    if (!comSymbol->currentText().isEmpty() && readRow(comSymbol->currentText(), &row))
        showRow(row, true);
}

void frmSheetModify::changeEvent(QEvent *event)
{
    SheetParameterWindow::changeEvent(event);
    // Coming back to the window shows what was written to the row since it was shown, sparing the
    // user's edits.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        showRowInUntouchedBoxes();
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
    // Checked in this order; the first empty date is refused with focus on its box.
    for (const auto &[box, label] : boxes)
        if (!dateOf(box).isValid())
            return refuse(QLatin1String(label) + QStringLiteral("! Enter a date"), box);
    return true;
}

bool frmSheetModify::changes(SheetModification *m, QString *error) const
{
    const Shown now = shownNow();
    const SheetBoxValues v = boxValues();
    // What the user typed, also a value the box showed before, or what differs from the shown.
    auto written = [this](const QObject *box, bool differs) { return differs || m_touched.contains(box); };
    if (written(txtCallIV, now.callIV != m_shown.callIV))
        m->callIV = v.callIV;
    if (written(txtPutIV, now.putIV != m_shown.putIV))
        m->putIV = v.putIV;
    // The trade-file expiry is stored as sortDate of the box's date.
    if (written(txtExpSort, now.expSort != m_shown.expSort))
        m->expSort = sortDate(now.expSort);
    // txtUp carries the Below column and txtDown the Above column, as readRow filled them.
    if (written(txtUp, now.up != m_shown.up))
        m->below = v.below;
    if (written(txtDown, now.down != m_shown.down))
        m->above = v.above;
    if (written(txtPriceDiff, now.priceDiff != m_shown.priceDiff))
        m->priceDiff = v.strikeStep;
    if (written(txtIntRate, now.intRate != m_shown.intRate)) {
        // The rate must parse only when it is written; on failure nothing is saved, since
        // cmdOK_Click stops on false.
        if (!v.intRate) {
            *error = QStringLiteral("Interest Rate is not a number: ") + v.intRateText;
            return false;
        }
        m->intRate = *v.intRate;
    }
    if (written(txtDate, now.expiry != m_shown.expiry))
        m->expiry = v.expiry;
    if (written(txtStartDate, now.startDate != m_shown.startDate))
        m->createdOn = v.createdOn;
    if (written(txtName, now.name != m_shown.name))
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
        // The sheet is checked again here because it may have left the list since it was chosen;
        // an empty choice is refused the same way.
        if (sheet.isEmpty() || !q.next()) {
            refuse(QStringLiteral("Sheet Does NOT Exist!") + sheet, nullptr);
            return;
        }
    }
    // Only what the user changed here: the sheet window, the contract read and the live prices
    // may have written into the row since it was chosen; the boxes the user left show it now.
    showRowInUntouchedBoxes();
    QString why;
    SheetModification m;
    if (!changes(&m, &why))
        return error(why);
    m.sheet = sheet;
    if (!ModifySheetRow(m_ctx.db, m, &why))
        return error(why);
    // The saved boxes become the baseline, so a second OK without edits writes nothing.
    m_shown = shownNow();
    m_touched.clear();
    m_sheetWindow.RefreshPortfolioGrid();
    m_ctx.log.LogEvent(m_ctx.strClientID, QStringLiteral("Sheet MODIFIED : ") + sheet);
    // A revaluation failure is only logged; the change stays saved and the confirmation still
    // shows.
    if (!m_engines.revaluation.RefreshFlexGridscommon(sheet, &why))
        m_ctx.log.LogError(why, tag);
    // The sheet window's grids are redrawn only when it shows this very sheet.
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
