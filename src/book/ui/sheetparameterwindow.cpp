/*
 * Builds and checks the parameter boxes that the new-sheet and modify windows share. The derived
 * window calls the make functions in its tab order, then wireOkExit and fixSizeAndCentre. OK
 * reaches its own cmdOK_Click, which runs checkBoxes and then reads boxValues or takeBoxes. A date
 * box may be allowed to show no date: its minimum date stands for none, shows blank, and a filter
 * starts it from the clock's today. Numeric boxes select all their text on focus through this
 * window's event filter.
 */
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

#include <QCalendarWidget>
#include <QCloseEvent>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

namespace kav {

namespace {

// The least date of a box that may show no date stands for none.
const QDate kNoDate(1900, 1, 1);

// A blank date box starts from today when the user opens its calendar or types a digit, so a
// date can be picked or typed as in any other box.
class NoDateStart : public QObject {
public:
    // Parented to the box, so it is deleted with it; the clock is held by reference and must
    // outlive the box.
    NoDateStart(QDateEdit *box, const Clock &clock) : QObject(box), m_box(box), m_clock(clock) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only a box still at its minimum, that is blank, is acted on; every event is passed on,
        // since the filter returns false.
        if (m_box->date() != m_box->minimumDate())
            return false;
        // A blank box's calendar would open on the minimum date's month; turning to today's page
        // lets the user pick near the present.
        if (event->type() == QEvent::Show && watched == m_box->calendarWidget()) {
            const QDate today = m_clock.today();
            m_box->calendarWidget()->setCurrentPage(today.year(), today.month());
        } else if (event->type() == QEvent::KeyPress && watched == m_box) {
            const QString text = static_cast<QKeyEvent *>(event)->text();
            // A single digit first sets today and selects the first section, so the digit, passed
            // on, overwrites that section: typing 5 into a blank box gives today with its first
            // part replaced.
            if (text.size() == 1 && text[0].isDigit()) {
                m_box->setDate(m_clock.today());
                m_box->setSelectedSection(m_box->sectionAt(0));
            }
        }
        return false;
    }

private:
    QDateEdit *m_box;
    const Clock &m_clock;
};

// Black boxes with bold white text; read-only boxes such as the symbol show yellow text.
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
    // A length of 0 or less keeps Qt's default maximum.
    if (maxLength > 0)
        b->setMaxLength(maxLength);
    // Numeric boxes get NumericKeyUp's handling and this window's filter, which selects their text
    // on focus.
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

void SheetParameterWindow::allowNoDate(QDateEdit *box)
{
    // The minimum shows the special text, a single space, so a box at the minimum looks blank and
    // dateOf reads it as none.
    box->setMinimumDate(kNoDate);
    box->setSpecialValueText(QStringLiteral(" "));
    auto *start = new NoDateStart(box, m_ctx.clock);
    // After the typing into parts: it must see a digit first.
    box->installEventFilter(start);
    // The calendar is a separate widget, so its Show event needs its own filter.
    box->calendarWidget()->installEventFilter(start);
}

void SheetParameterWindow::setDateOrNone(QDateEdit *box, const QDate &date)
{
    // An invalid date, or one not after the minimum, falls to the minimum, which an allowNoDate
    // box shows blank.
    box->setDate(date.isValid() && date > box->minimumDate() ? date : box->minimumDate());
}

QDate SheetParameterWindow::dateOf(const QDateEdit *box)
{
    // A box without special text never reports none, even at its minimum.
    if (!box->specialValueText().isEmpty() && box->date() == box->minimumDate())
        return {};
    return box->date();
}

void SheetParameterWindow::makeSymbolBox()
{
    txtSymbol = makeBox("txtSymbol", QString(), 0, false);
    txtSymbol->setReadOnly(true);
    // Wide enough for the sample text plus 16 pixels of margin.
    txtSymbol->setMinimumWidth(txtSymbol->fontMetrics().horizontalAdvance(QStringLiteral("BANKNIFTY|28-Jan-2025")) + 16);
}

void SheetParameterWindow::makeParameterBoxes(const SheetBoxTexts &texts)
{
    // Made in this order, so focus moves from the expiry and load date to the name and then the
    // numeric boxes.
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
    // OK goes to the derived window's cmdOK_Click; Exit and Escape both close, which runs
    // closeEvent.
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdExit, &QPushButton::clicked, this, &QWidget::close);
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, this, &QWidget::close);
}

void SheetParameterWindow::fixSizeAndCentre()
{
    // Needs the boxes already laid out, since sizeHint comes from them; the fixed size then stops
    // resizing.
    setFixedSize(sizeHint());
    centreOnScreen(*this);
}

bool SheetParameterWindow::refuse(const QString &message, QWidget *focus)
{
    return RefuseSheetBox(m_ctx.ui, *this, message, focus);
}

bool SheetParameterWindow::checkBoxes(const QString &upName, const QString &downName)
{
    // The boxes are listed in the field order of SheetParameterBoxes; the checks run from the
    // symbol to the rate.
    return CheckSheetParameterBoxes(m_ctx.ui, *this,
                                    {txtSymbol, txtName, txtMiddle, txtUp, txtDown, txtPriceDiff, txtCallIV, txtPutIV, txtIntRate},
                                    upName, downName);
}

SheetBoxValues SheetParameterWindow::boxValues() const
{
    // Text that is not a number reads as 0, so these values only make sense after checkBoxes
    // passed.
    auto number = [](const QLineEdit *box) { return numberOf(box->text().trimmed()).value_or(0); };
    SheetBoxValues v;
    v.middle = number(txtMiddle);
    v.callIV = number(txtCallIV);
    v.putIV = number(txtPutIV);
    v.strikeStep = number(txtPriceDiff);
    // The strike counts round half to even: 2.5 gives 2, and 3.5 gives 4.
    v.below = int(roundHalfEven(number(txtUp)));
    v.above = int(roundHalfEven(number(txtDown)));
    // The rate keeps no default, so takeBoxes can refuse text that is not a number and quote the
    // raw text.
    v.intRate = numberOf(txtIntRate->text().trimmed());
    v.intRateText = txtIntRate->text();
    // Both dates are stored through shortDate, in the form sheets keep them.
    v.expiry = shortDate(txtDate->date());
    v.createdOn = shortDate(txtStartDate->date());
    v.name = txtName->text().trimmed();
    return v;
}

bool SheetParameterWindow::showError(const QString &why, const QString &tag)
{
    // Logged first, then shown under the window's title with a critical icon.
    m_ctx.log.LogError(why, tag);
    m_ctx.ui.messageBox(QStringLiteral("Error : ") + why, MsgButtons::Ok, MsgIcon::Critical, windowTitle());
    return false;
}

bool SheetParameterWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Selecting from a zero-delay timer runs after Qt's own focus handling, which would otherwise
    // place the cursor over the selection; with the box as context, the call is dropped if the box
    // is deleted first.
    if (auto *box = qobject_cast<QLineEdit *>(watched); box && event->type() == QEvent::FocusIn)
        QTimer::singleShot(0, box, &QLineEdit::selectAll);
    return QWidget::eventFilter(watched, event);
}

void SheetParameterWindow::closeEvent(QCloseEvent *event)
{
    // Queued work is let finish before closing is raised and the close accepted.
    drainEventsBeforeClose(*this, m_ctx.ui);
    m_closing = true;
    event->accept();
}

} // namespace kav
