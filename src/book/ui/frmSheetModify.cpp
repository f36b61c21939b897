#include "book/ui/frmSheetModify.h"

#include "core/ui/windowwork.h"

#include "core/ui/formgrid.h"
#include "core/ui/singlewindow.h"

#include "book/ui/sheetboxchecks.h"

#include "book/newsheet.h"
#include "book/revaluation.h"
#include "book/ui/sheetwindowlink.h"
#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/numbertext.h"
#include "core/rounding.h"
#include "core/ui/numerickeyup.h"
#include "core/ui/windowplacement.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QVBoxLayout>

namespace kav {

namespace {

const QString kBoxStyle = QStringLiteral("QLineEdit, QDateEdit { background-color: black; color: white; "
                                         "font-weight: bold; } QLineEdit:read-only { color: yellow; }");

} // namespace

frmSheetModify::frmSheetModify(AppContext &ctx, SheetEditEngines engines, SheetWindowLink &sheetWindow,
                               QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_ctx(ctx), m_engines(engines), m_sheetWindow(sheetWindow)
{
    setObjectName(QStringLiteral("frmSheetModify"));
    setWindowTitle(QStringLiteral("Modify Sheet"));
    setStyleSheet(kBoxStyle);

    comSymbol = new QComboBox(this);
    comSymbol->setObjectName(QStringLiteral("comSymbol"));
    auto box = [this](const char *name, int maxLength, bool numeric) {
        auto *b = new QLineEdit(this);
        b->setObjectName(QLatin1String(name));
        if (maxLength > 0)
            b->setMaxLength(maxLength);
        if (numeric) {
            NumericKeyUp::install(b);
            b->installEventFilter(this);
        }
        return b;
    };
    auto date = [this](const char *name) {
        auto *d = new QDateEdit(this);
        d->setObjectName(QLatin1String(name));
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        d->setCalendarPopup(true);
        return d;
    };
    txtSymbol = box("txtSymbol", 0, false);
    txtSymbol->setReadOnly(true);
    txtSymbol->setMinimumWidth(txtSymbol->fontMetrics().horizontalAdvance(QStringLiteral("BANKNIFTY|28-Jan-2025")) + 16);
    txtExpSort = date("txtExpSort");
    txtDate = date("txtDate");
    txtStartDate = date("txtStartDate");
    txtStartDate->setToolTip(QStringLiteral("Equity Load Date"));
    txtName = box("txtName", 50, false);
    txtMiddle = box("txtMiddle", 7, true);
    txtUp = box("txtUp", 3, true);
    txtDown = box("txtDown", 6, true);
    txtPriceDiff = box("txtPriceDiff", 5, true);
    txtIntRate = box("txtIntRate", 5, true);
    txtCallIV = box("txtCallIV", 0, true);
    txtPutIV = box("txtPutIV", 0, true);
    cmdOK = new QPushButton(QStringLiteral("&OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdOK->setAutoDefault(true);
    cmdExit = new QPushButton(QStringLiteral("E&xit"), this);
    cmdExit->setObjectName(QStringLiteral("cmdExit"));
    cmdExit->setAutoDefault(false);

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
    connect(cmdOK, &QPushButton::clicked, this, &frmSheetModify::cmdOK_Click);
    connect(cmdExit, &QPushButton::clicked, this, &QWidget::close);
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, this, &QWidget::close);

    Form_Load();
    setFixedSize(sizeHint());
    if (const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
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

bool frmSheetModify::refuse(const QString &message, QWidget *focus)
{
    return RefuseSheetBox(m_ctx.ui, *this, message, focus);
}

bool frmSheetModify::checkBoxes()
{
    return CheckSheetParameterBoxes(m_ctx.ui, *this,
                                    {txtSymbol, txtName, txtMiddle, txtUp, txtDown, txtPriceDiff, txtCallIV, txtPutIV},
                                    QStringLiteral("Up"), QStringLiteral("Down"));
}

void frmSheetModify::cmdOK_Click()
{
    const WindowWork work(*this);
    if (!checkBoxes())
        return;
    const QString tag = QStringLiteral("NEWOKCLK");
    auto error = [this, &tag](const QString &why) {
        m_ctx.log.LogError(why, tag);
        m_ctx.ui.messageBox(QStringLiteral("Error : ") + why, MsgButtons::Ok, MsgIcon::Critical, windowTitle());
    };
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
    const auto rate = numberOf(txtIntRate->text().trimmed());
    if (!rate)
        return error(QStringLiteral("Interest Rate is not a number: ") + txtIntRate->text());
    SheetModification m;
    m.sheet = sheet;
    m.callIV = *numberOf(txtCallIV->text().trimmed());
    m.putIV = *numberOf(txtPutIV->text().trimmed());
    m.expSort = sortDate(txtExpSort->date());
    m.below = int(roundHalfEven(*numberOf(txtUp->text().trimmed())));
    m.above = int(roundHalfEven(*numberOf(txtDown->text().trimmed())));
    m.priceDiff = *numberOf(txtPriceDiff->text().trimmed());
    m.intRate = *rate;
    m.expiry = shortDate(txtDate->date());
    m.createdOn = shortDate(txtStartDate->date());
    m.name = txtName->text().trimmed();
    QString why;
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

bool frmSheetModify::eventFilter(QObject *watched, QEvent *event)
{
    if (auto *box = qobject_cast<QLineEdit *>(watched); box && event->type() == QEvent::FocusIn)
        QTimer::singleShot(0, box, &QLineEdit::selectAll);
    return QWidget::eventFilter(watched, event);
}

void frmSheetModify::closeEvent(QCloseEvent *event)
{
    drainEventsBeforeClose(*this, m_ctx.ui);
    m_closing = true;
    event->accept();
}

frmSheetModify *ShowSheetModify(AppContext &ctx, SheetEditEngines engines, SheetWindowLink &sheetWindow,
                                QWidget *owner)
{
    frmSheetModify *window = ShowSingleWindow<frmSheetModify>(owner, [&] { return new frmSheetModify(ctx, engines, sheetWindow, owner); });
    return window;
}

} // namespace kav
