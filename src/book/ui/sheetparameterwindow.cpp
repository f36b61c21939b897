#include "book/ui/sheetparameterwindow.h"

#include "core/ui/boxfocus.h"
#include "book/ui/sheetboxchecks.h"
#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/numbertext.h"
#include "core/rounding.h"
#include "core/ui/numerickeyup.h"
#include "core/ui/okexit.h"
#include "core/ui/windowplacement.h"

#include <QCloseEvent>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

namespace kav {

namespace {

const QString kBoxStyle = QStringLiteral("QLineEdit, QDateEdit { background-color: black; color: white; "
                                         "font-weight: bold; } QLineEdit:read-only { color: yellow; }");

} // namespace

SheetParameterWindow::SheetParameterWindow(AppContext &ctx, SheetEditEngines engines, SheetWindowLink &sheetWindow,
                                           const char *objectName, const char *title, QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_ctx(ctx), m_engines(engines), m_sheetWindow(sheetWindow)
{
    setObjectName(QLatin1String(objectName));
    setWindowTitle(QLatin1String(title));
    setStyleSheet(kBoxStyle);
}

QLineEdit *SheetParameterWindow::makeBox(const char *name, const QString &text, int maxLength, bool numeric)
{
    auto *b = new QLineEdit(text, this);
    b->setObjectName(QLatin1String(name));
    if (maxLength > 0)
        b->setMaxLength(maxLength);
    if (numeric) {
        NumericKeyUp::install(b);
        b->installEventFilter(this);
    }
    return b;
}

QDateEdit *SheetParameterWindow::makeDate(const char *name)
{
    auto *d = new QDateEdit(this);
    typeIntoClickedPart(d);
    d->setObjectName(QLatin1String(name));
    d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    d->setCalendarPopup(true);
    return d;
}

void SheetParameterWindow::makeSymbolBox()
{
    txtSymbol = makeBox("txtSymbol", QString(), 0, false);
    txtSymbol->setReadOnly(true);
    txtSymbol->setMinimumWidth(txtSymbol->fontMetrics().horizontalAdvance(QStringLiteral("BANKNIFTY|28-Jan-2025")) + 16);
}

void SheetParameterWindow::makeParameterBoxes(const SheetBoxTexts &texts)
{
    txtDate = makeDate("txtDate");
    txtStartDate = makeDate("txtStartDate");
    txtStartDate->setToolTip(QStringLiteral("Equity Load Date"));
    txtName = makeBox("txtName", QString(), 50, false);
    txtMiddle = makeBox("txtMiddle", QLatin1String(texts.middle), 7, true);
    txtUp = makeBox("txtUp", QLatin1String(texts.up), 3, true);
    txtDown = makeBox("txtDown", QLatin1String(texts.down), 6, true);
    txtPriceDiff = makeBox("txtPriceDiff", QLatin1String(texts.priceDiff), 5, true);
    txtIntRate = makeBox("txtIntRate", QLatin1String(texts.intRate), 5, true);
    txtCallIV = makeBox("txtCallIV", QLatin1String(texts.callIV), 0, true);
    txtPutIV = makeBox("txtPutIV", QLatin1String(texts.putIV), 0, true);
}

void SheetParameterWindow::makeOkExit()
{
    cmdOK = makeOkButton(this);
    cmdExit = makeExitButton(this);
}

void SheetParameterWindow::wireOkExit()
{
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdExit, &QPushButton::clicked, this, &QWidget::close);
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, this, &QWidget::close);
}

void SheetParameterWindow::fixSizeAndCentre()
{
    setFixedSize(sizeHint());
    centreOnScreen(*this);
}

bool SheetParameterWindow::refuse(const QString &message, QWidget *focus)
{
    return RefuseSheetBox(m_ctx.ui, *this, message, focus);
}

bool SheetParameterWindow::checkBoxes(const QString &upName, const QString &downName)
{
    return CheckSheetParameterBoxes(m_ctx.ui, *this,
                                    {txtSymbol, txtName, txtMiddle, txtUp, txtDown, txtPriceDiff, txtCallIV, txtPutIV},
                                    upName, downName);
}

SheetBoxValues SheetParameterWindow::boxValues() const
{
    auto number = [](const QLineEdit *box) { return numberOf(box->text().trimmed()).value_or(0); };
    SheetBoxValues v;
    v.middle = number(txtMiddle);
    v.callIV = number(txtCallIV);
    v.putIV = number(txtPutIV);
    v.strikeStep = number(txtPriceDiff);
    v.below = int(roundHalfEven(number(txtUp)));
    v.above = int(roundHalfEven(number(txtDown)));
    v.intRate = numberOf(txtIntRate->text().trimmed());
    v.intRateText = txtIntRate->text();
    v.expiry = shortDate(txtDate->date());
    v.createdOn = shortDate(txtStartDate->date());
    v.name = txtName->text().trimmed();
    return v;
}

bool SheetParameterWindow::showError(const QString &why, const QString &tag)
{
    m_ctx.log.LogError(why, tag);
    m_ctx.ui.messageBox(QStringLiteral("Error : ") + why, MsgButtons::Ok, MsgIcon::Critical, windowTitle());
    return false;
}

bool SheetParameterWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (auto *box = qobject_cast<QLineEdit *>(watched); box && event->type() == QEvent::FocusIn)
        QTimer::singleShot(0, box, &QLineEdit::selectAll);
    return QWidget::eventFilter(watched, event);
}

void SheetParameterWindow::closeEvent(QCloseEvent *event)
{
    drainEventsBeforeClose(*this, m_ctx.ui);
    m_closing = true;
    event->accept();
}

} // namespace kav
