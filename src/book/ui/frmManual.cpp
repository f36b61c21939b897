/*
 * Books one future, equity, call or put trade, typed by the user, into the sheet that the sheet
 * window shows. The window keeps the sheet's name in m_sheet and checks it against the sheet
 * window when the window becomes active and when OK is pressed, clearing the boxes if the shown
 * sheet has changed. cmdOK_Click runs bookTrade, which checks quantity, price, strike and exchange
 * and then calls the engine's ModifyOption, ModifyFuture or ModifyEquity. Afterwards the sheet
 * window's grids are refreshed and the status bar shows the last booked quantity and price.
 * ShowManualTrade opens the single window and can prefill it with the trade that would close the
 * current future, equity or strike-grid position.
 */
#include "book/ui/frmManual.h"

#include "core/ui/okexit.h"
#include "core/ui/windowwork.h"

#include "core/ui/boxfocus.h"
#include "core/ui/enterkey.h"
#include "core/ui/singlewindow.h"

#include "book/booking.h"
#include "book/manualtrade.h"
#include "book/sheets.h"
#include "book/ui/sheetwindowlink.h"
#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/numbertext.h"
#include "core/rounding.h"
#include "core/ui/flexgrid.h"
#include "core/ui/numerickeyup.h"
#include "core/ui/windowplacement.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace kav {

namespace {

// Source tag for log entries written by bookTrade and chooseExchange.
const QString kTag = QStringLiteral("MANUALOKCLK");

// The column of a header in the strike grid's header row; -1 when none.
int columnOf(const FlexGrid &grid, const QString &header)
{
    // A linear scan over the header row, so with duplicate headers the leftmost one wins.
    for (int c = 0; c < grid.cols(); ++c)
        if (grid.textMatrix(0, c) == header)
            return c;
    return -1;
}

} // namespace

frmManual::frmManual(AppContext &ctx, BookingEngine &engine, SheetWindowLink &sheetWindow, QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_ctx(ctx), m_engine(engine), m_sheetWindow(sheetWindow)
{
    setObjectName(QStringLiteral("frmManual"));
    setWindowTitle(QStringLiteral("Manual Trade"));
    // inputBox returns nullopt when the dialog is cancelled; text accepted empty comes back as an
    // empty string, not nullopt. chooseExchange asks through it.
    inputBox = [this](const QString &prompt) -> std::optional<QString> {
        bool ok = false;
        const QString text = QInputDialog::getText(this, windowTitle(), prompt, QLineEdit::Normal, QString(), &ok);
        if (!ok)
            return std::nullopt;
        return text;
    };

    lblSheet = new QLabel(this);
    lblSheet->setObjectName(QStringLiteral("lblSheet"));
    lblSheet->setTextInteractionFlags(Qt::TextSelectableByMouse);

    chkCalcExpense = new QCheckBox(QStringLiteral("Cal. Expense"), this);
    chkCalcExpense->setObjectName(QStringLiteral("chkCalcExpense"));
    chkCalcExpense->setChecked(true);

    auto option = [this](const char *name, const char *caption, const char *colour) {
        auto *b = new QRadioButton(QLatin1String(caption), this);
        b->setObjectName(QLatin1String(name));
        if (*colour)
            b->setStyleSheet(QStringLiteral("QRadioButton { background-color: %1; color: black; }")
                                 .arg(QLatin1String(colour)));
        return b;
    };
    optFuture = option("optFuture", "&Future", "");
    optEquity = option("optEquity", "&Equity", "");
    optCall = option("optCall", "&Call", "yellow");
    optPut = option("optPut", "&Put", "lime");
    // The button group makes the four choices exclusive: choosing one unchecks the others.
    auto *group = new QButtonGroup(this);
    for (QRadioButton *b : {optFuture, optEquity, optCall, optPut})
        group->addButton(b);

    auto box = [this](const char *name, int maxLength) {
        auto *b = new QLineEdit(QStringLiteral("0"), this);
        b->setObjectName(QLatin1String(name));
        b->setMaxLength(maxLength);
        b->setAlignment(Qt::AlignRight);
        // Each box starts at "0", gets numeric key handling, and has this window as its event
        // filter, so eventFilter can select the box's text on focus and can notice when the strike
        // box is left.
        NumericKeyUp::install(b);
        b->installEventFilter(this);
        return b;
    };
    txtStrike = box("txtStrike", 10);
    txtQuantity = box("txtQuantity", 15);
    txtPrice = box("txtPrice", 15);

    cmdOK = makeOkButton(this);
    cmdExit = makeExitButton(this);

    // Load: the two status panels, the last booked quantity and price.
    auto *status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar1"));
    status->setSizeGripEnabled(false);
    // The two panels later show the quantity and the price of the last booked trade.
    for (int i = 0; i < 2; ++i) {
        m_panel[i] = new QLabel(this);
        m_panel[i]->setObjectName(QStringLiteral("StatusBar1Panel%1").arg(i + 1));
        m_panel[i]->setMinimumWidth(90);
        status->addWidget(m_panel[i], 1);
    }

    auto *options = new QHBoxLayout;
    for (QRadioButton *b : {optFuture, optEquity, optCall, optPut})
        options->addWidget(b);
    auto *grid = new QGridLayout;
    auto label = [this](const char *text, QLineEdit *buddy) {
        auto *l = new QLabel(QLatin1String(text), this);
        l->setBuddy(buddy);
        return l;
    };
    grid->addWidget(label("Strike", txtStrike), 0, 0);
    grid->addWidget(txtStrike, 0, 1);
    grid->addWidget(label("Quantity", txtQuantity), 1, 0);
    grid->addWidget(txtQuantity, 1, 1);
    grid->addWidget(label("Price", txtPrice), 2, 0);
    grid->addWidget(txtPrice, 2, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdExit);
    auto *main = new QVBoxLayout(this);
    main->addWidget(lblSheet);
    main->addWidget(chkCalcExpense);
    main->addLayout(options);
    main->addLayout(grid);
    main->addLayout(buttons);
    main->addWidget(status);

    // Each handler acts only on the button being switched on, so one choice runs one handler.
    // Future loads the sheet window's values; Equity disables the strike box; Call and Put enable
    // it.
    connect(optFuture, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            optFuture_Click();
    });
    connect(optEquity, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            txtStrike->setEnabled(false);
    });
    for (QRadioButton *b : {optCall, optPut})
        connect(b, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                txtStrike->setEnabled(true);
        });
    connect(cmdOK, &QPushButton::clicked, this, &frmManual::cmdOK_Click);
    connect(cmdExit, &QPushButton::clicked, this, &frmManual::cmdExit_Click);
    // Escape goes through cmdExit_Click, not straight to close, so that leaving from a call or put
    // returns focus to the strike grid.
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, this, &frmManual::cmdExit_Click);
    pressOnEnter(this, cmdOK);

    // Starts on the sheet that the sheet window shows when the window is built.
    nameSheet(m_sheetWindow.txtSymbol());
    // Wide enough for a sheet id: the name is never cut.
    lblSheet->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("Sheet : MMMMMMMMMMMM|00-MMM-0000")));
    // The size is fixed, at least 300 pixels wide, and the window is centred on its own screen, or
    // on the primary screen when it has none.
    setFixedSize(sizeHint().expandedTo(QSize(300, 0)));
    if (const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void frmManual::chooseFuture() { optFuture->setChecked(true); }
void frmManual::chooseEquity() { optEquity->setChecked(true); }
void frmManual::chooseCall() { optCall->setChecked(true); }
void frmManual::choosePut() { optPut->setChecked(true); }
void frmManual::setQuantity(const QString &text) { txtQuantity->setText(text); }
void frmManual::setPrice(const QString &text) { txtPrice->setText(text); }
void frmManual::setStrike(const QString &text) { txtStrike->setText(text); }

void frmManual::nameSheet(const QString &sheet)
{
    m_sheet = sheet;
    lblSheet->setText(QStringLiteral("Sheet : ") + (sheet.isEmpty() ? QStringLiteral("(none)") : sheet));
}

// Returns true when the sheet window still shows m_sheet. Otherwise it takes the shown sheet,
// resets strike, quantity and price to "0", optionally tells the user, and returns false. Example:
// values typed for sheet A while the sheet window moved to B give false, so cmdOK_Click books
// nothing.
bool frmManual::followShownSheet(bool tell)
{
    const QString shown = m_sheetWindow.txtSymbol();
    if (shown == m_sheet)
        return true;
    const QString was = m_sheet;
    nameSheet(shown);
    txtStrike->setText(QStringLiteral("0"));
    txtQuantity->setText(QStringLiteral("0"));
    txtPrice->setText(QStringLiteral("0"));
    if (tell)
        m_ctx.ui.messageBox(QStringLiteral("The sheet window now shows %1.\r\nThe trade entered for %2 was not "
                                           "booked: enter the trade for %1.")
                                .arg(shown.isEmpty() ? QStringLiteral("no sheet") : shown, was),
                            MsgButtons::Ok, MsgIcon::Exclamation, windowTitle());
    return false;
}

void frmManual::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // On becoming the active window it follows the shown sheet without a message.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        followShownSheet(false);
}

void frmManual::focusQuantity()
{
    txtQuantity->setFocus();
    txtQuantity->selectAll();
}

void frmManual::optFuture_Click()
{
    // Following the shown sheet first makes the values read next belong to the sheet that the
    // label names.
    followShownSheet(false);
    txtStrike->setEnabled(false);
    txtQuantity->setText(m_sheetWindow.boxText(QStringLiteral("txtFuture")));
    txtPrice->setText(m_sheetWindow.boxText(QStringLiteral("txtMarket")));
}

// Leaving the strike fills the trade that would close the row's position.
void frmManual::txtStrike_LostFocus()
{
    const QString sheet = m_sheet;
    const auto strike = numberOf(txtStrike->text());
    // Nothing is filled when there is no sheet or the strike text does not read as a number.
    if (sheet.isEmpty() || !strike)
        return;
    // Any choice other than Call is looked up as a put here.
    const QString kind = optCall->isChecked() ? QStringLiteral("CE") : QStringLiteral("PE");
    QString error;
    if (const auto row = ReadStrikePosition(m_ctx.db, sheet, *strike, kind, &error)) {
        // The quantity is negated so that the trade closes the position: a row holding 50 units
        // fills -50.
        txtQuantity->setText(numberText(-row->units));
        txtPrice->setText(numberText(row->price));
    } else if (!error.isEmpty()) {
        m_ctx.log.LogError(error, QStringLiteral("MANUALSTRIKE"));
    }
    // A divisor of 0 leaves the quantity as it is; otherwise the quantity is converted to lots
    // with that divisor.
    if (const int divisor = ManualQuantityDivisor(sheet))
        if (const auto q = numberOf(txtQuantity->text()))
            txtQuantity->setText(numberText(QuantityInLots(*q, divisor)));
}

void frmManual::refuse(const QString &message, QLineEdit *box)
{
    m_ctx.ui.messageBox(message, MsgButtons::Ok, MsgIcon::Exclamation, windowTitle());
    if (box)
        box->setFocus();
}

void frmManual::cmdOK_Click()
{
    const WindowWork work(*this);
    // A click that arrives while OK is disabled, during a booking in progress, returns at once, so
    // one press books once.
    if (!cmdOK->isEnabled())
        return;
    cmdOK->setEnabled(false);
    // Values filled in for one sheet never go into another.
    const BookOutcome outcome = followShownSheet(true) ? bookTrade() : BookOutcome::Stopped;
    // The mark is set only right before the booking, which takes it; OK comes back on every way out.
    m_engine.boolDialogEntry = false;
    // Refused and NothingChosen still refresh the grids and clear price and quantity; Stopped
    // keeps the typed values for correction.
    if (outcome != BookOutcome::Stopped) {
        m_sheetWindow.RefreshFlexGrids();
        // The status bar shows the last trade booked, never one that was not.
        if (outcome == BookOutcome::Booked) {
            m_panel[0]->setText(txtQuantity->text());
            m_panel[1]->setText(txtPrice->text());
        }
        txtPrice->setText(QStringLiteral("0"));
        txtQuantity->setText(QStringLiteral("0"));
    }
    cmdOK->setEnabled(true);
}

// Checks the typed trade and books it. Stopped when a check refused it before the booking (the
// boxes keep what was typed); otherwise whether the engine booked it.
frmManual::BookOutcome frmManual::bookTrade()
{
    // The quantity must read as a number, fit in 32 bits after half-even rounding (2.5 becomes 2
    // and 3.5 becomes 4), and not be zero.
    const auto typedQty = numberOf(txtQuantity->text());
    if (!typedQty) {
        refuse(QStringLiteral("Wrong Quantity"), txtQuantity);
        return BookOutcome::Stopped;
    }
    const auto qty32 = toInt32(roundHalfEven(*typedQty));
    if (!qty32) {
        m_ctx.log.LogError(QStringLiteral("Quantity out of range: ") + txtQuantity->text(), kTag);
        refuse(QStringLiteral("Wrong Quantity"), txtQuantity);
        return BookOutcome::Stopped;
    }
    // A trade of no units books nothing but a history row that reads as a trade.
    if (*qty32 == 0) {
        refuse(QStringLiteral("Wrong Quantity"), txtQuantity);
        return BookOutcome::Stopped;
    }
    // A price the sheets cannot hold is refused here, where it was typed.
    const auto price = numberOf(txtPrice->text());
    if (!price || !fitsCurrency(*price)) {
        refuse(QStringLiteral("Wrong Price"), txtPrice);
        return BookOutcome::Stopped;
    }
    // For example, 10.1234 is accepted and 10.12345 is refused.
    if (!HasAtMostFourDecimals(*price)) {
        refuse(QStringLiteral("Enter Price Upto 4 decimal only"), txtPrice);
        return BookOutcome::Stopped;
    }

    const QString sheet = m_sheet;
    // Manual trades always carry trade number 0; the running number read next is what the engine
    // receives as text.
    const qint64 tradeno = 0;
    int64_t running = 0;
    QString error;
    // A failure here stops before any question or booking, with the error logged and shown.
    if (!ManualTradeNumber(m_ctx.db, &running, &error)) {
        m_ctx.log.LogError(error, kTag);
        m_ctx.ui.messageBox(QStringLiteral("Error : ") + error, MsgButtons::Ok, MsgIcon::Critical, windowTitle());
        return BookOutcome::Stopped;
    }
    // A quantity above 100000 asks for confirmation; any answer but Yes stops with the boxes kept.
    if (*qty32 > 100000
        && m_ctx.ui.messageBox(QStringLiteral("Quantity is Very High i.e. %1\r\ndo you want to Continue?").arg(*qty32),
                               MsgButtons::YesNo, MsgIcon::Question, windowTitle())
               != MsgAnswer::Yes)
        return BookOutcome::Stopped;

    // Multiplies the typed count by the sheet's lot multiplier and checks that the product still
    // fits in 32 bits; for example, 10 with a multiplier of 50 books 500.
    const auto qty = toInt32(double(*qty32) * ManualLotMultiplier(m_ctx, sheet));
    if (!qty) {
        m_ctx.log.LogError(QStringLiteral("Quantity out of range in units: ") + txtQuantity->text(), kTag);
        refuse(QStringLiteral("Wrong Quantity"), txtQuantity);
        return BookOutcome::Stopped;
    }
    const bool calExpense = chkCalcExpense->isChecked();
    QString exchange;
    // chooseExchange reports its own problems, so a false result just stops.
    if (!chooseExchange(sheet, &exchange))
        return BookOutcome::Stopped;

    const QString runningText = QString::number(running);
    const QString now = generalDate(m_ctx.clock.now());
    // A refused booking says why, as far as the window can tell.
    auto refused = [this](const QString &error, const QString &why) {
        m_ctx.ui.messageBox(error + QStringLiteral("\r\n") + why, MsgButtons::Ok, MsgIcon::Critical, windowTitle());
        return BookOutcome::Refused;
    };
    if (optCall->isChecked() || optPut->isChecked()) {
        const auto strike = numberOf(txtStrike->text());
        // The strike must be present, above zero, fit the sheets and have at most four decimals,
        // the same limit as the price.
        if (!strike || *strike <= 0 || !StrikeFitsSheets(*strike)) {
            refuse(QStringLiteral("Wrong Strike"), txtStrike);
            return BookOutcome::Stopped;
        }
        if (!HasAtMostFourDecimals(*strike)) {
            refuse(QStringLiteral("Enter Strike Upto 4 decimal only"), txtStrike);
            return BookOutcome::Stopped;
        }
        const QString kind = optCall->isChecked() ? QStringLiteral("CE") : QStringLiteral("PE");
        m_engine.boolDialogEntry = true;
        if (!m_engine.ModifyOption(sheet, *strike, kind, *qty, *price, tradeno, runningText, now, true, calExpense,
                                   exchange))
            return refused(QStringLiteral("Error : Manual Option"), m_engine.whyNotBooked());
        m_sheetWindow.setRefreshFlags(true, true);
        return BookOutcome::Booked;
    }
    if (optFuture->isChecked()) {
        m_engine.boolDialogEntry = true;
        if (!m_engine.ModifyFuture(sheet, *qty, *price, tradeno, runningText, now, true, calExpense, exchange))
            return refused(QStringLiteral("Error : Manual Future"), m_engine.whyNotBooked());
        m_sheetWindow.setRefreshFlags(false, true);
        return BookOutcome::Booked;
    }
    if (optEquity->isChecked()) {
        m_engine.boolDialogEntry = true;
        if (!m_engine.ModifyEquity(sheet, *qty, *price, tradeno, runningText, now, true, calExpense, exchange))
            return refused(QStringLiteral("Error : Manual Equity"),
                           IsIndexSheet(sheet)
                               ? QStringLiteral("%1 is an index sheet: an index holds no equity, so nothing was "
                                                "booked.")
                                     .arg(sheet)
                               : m_engine.whyNotBooked());
        m_sheetWindow.setRefreshFlags(false, true);
        return BookOutcome::Booked;
    }
    // Reached when no trade kind is ticked.
    return BookOutcome::NothingChosen;
}

// The exchange of the trade: the sheet window's choice, else the one exchange of the sheet's
// trades ("NSE" for none); with several the user picks one of them. Cancelling the question,
// or typing an exchange that is not among them, books nothing.
bool frmManual::chooseExchange(const QString &sheet, QString *exchange)
{
    const QString shown = m_sheetWindow.comExchange();
    // An empty choice or "(ALL)" means the sheet window names no single exchange.
    if (!shown.isEmpty() && shown != QLatin1String("(ALL)")) {
        *exchange = shown;
        return true;
    }
    QStringList known;
    QString error;
    if (!SheetTradeExchanges(m_ctx.db, sheet, &known, &error)) {
        m_ctx.log.LogError(error, kTag);
        m_ctx.ui.messageBox(QStringLiteral("Error : ") + error, MsgButtons::Ok, MsgIcon::Critical, windowTitle());
        return false;
    }
    if (known.isEmpty()) {
        *exchange = QStringLiteral("NSE");
        return true;
    }
    if (known.size() == 1) {
        *exchange = known.first();
        return true;
    }
    QString list;
    // The prompt lists the exchanges with a trailing comma, for example "NSE,BSE,".
    for (const QString &e : known)
        list += e + u',';
    const auto typed = inputBox(QStringLiteral("select exchange for list : \r\n") + list);
    if (!typed)
        return false;
    for (const QString &e : known) {
        // The match ignores case and surrounding spaces, and the list's own spelling is used:
        // typing " nse" books "NSE".
        if (e.compare(typed->trimmed(), Qt::CaseInsensitive) == 0) {
            *exchange = e;
            return true;
        }
    }
    refuse(QStringLiteral("Exchange Not in List : ") + typed->trimmed(), nullptr);
    return false;
}

void frmManual::cmdExit_Click()
{
    // Leaving from a call or put gives focus back to the sheet window's strike grid.
    if (optCall->isChecked() || optPut->isChecked())
        m_sheetWindow.focusStrikeGrid();
    close();
}

bool frmManual::eventFilter(QObject *watched, QEvent *event)
{
    auto *box = qobject_cast<QLineEdit *>(watched);
    // selectAll is posted to run after the focus event has been handled, rather than called during
    // it.
    if (box && event->type() == QEvent::FocusIn)
        QTimer::singleShot(0, box, &QLineEdit::selectAll);
    // Leaving the strike box fills the closing quantity and price for that strike.
    if (box == txtStrike && leavesBox(event))
        txtStrike_LostFocus();
    return QWidget::eventFilter(watched, event);
}

void frmManual::closeEvent(QCloseEvent *event)
{
    drainEventsBeforeClose(*this, m_ctx.ui);
    // Set once the pending events have been handled, just before the close is accepted.
    m_closing = true;
    event->accept();
}

frmManual *ShowManualTrade(AppContext &ctx, BookingEngine &engine, SheetWindowLink &sheetWindow, QWidget *owner,
                           ManualPrefill prefill)
{
    frmManual *window = ShowSingleWindow<frmManual>(owner, [&] { return new frmManual(ctx, engine, sheetWindow, owner); });
    window->followSheetWindow();

    const double divisor = sheetWindow.currencydivide();
    // closing turns a units text into the opposite quantity in lots, using the sheet window's
    // currencydivide; text that does not read as a number counts as 0.
    auto closing = [divisor](const QString &units) {
        return numberText(QuantityInLots(-numberOf(units).value_or(0), divisor));
    };
    // The market box is read and formatted again, so text that is not a number shows as "0".
    const QString market = numberText(numberOf(sheetWindow.boxText(QStringLiteral("txtMarket"))).value_or(0));
    switch (prefill) {
    case ManualPrefill::None:
        // With no prefill the boxes are left as they are and quantity is not focused.
        return window;
    case ManualPrefill::Future:
        window->chooseFuture();
        window->setQuantity(closing(sheetWindow.boxText(QStringLiteral("txtFuture"))));
        window->setPrice(market);
        break;
    case ManualPrefill::Equity:
        window->chooseEquity();
        window->setQuantity(closing(sheetWindow.boxText(QStringLiteral("txtEquity"))));
        window->setPrice(market);
        break;
    case ManualPrefill::Option: {
        const FlexGrid *grid = sheetWindow.strikeGrid();
        const int row = grid ? grid->row() : 0;
        // With no strike grid, or no data row selected (row 0 is the header), the window only
        // chooses Call.
        if (!grid || row <= 0 || row >= grid->rows()) {
            window->chooseCall();
            break;
        }
        auto cell = [grid, row](const char *header) {
            // A header missing from the grid gives empty text.
            const int col = columnOf(*grid, QLatin1String(header));
            return col < 0 ? QString() : grid->textMatrix(row, col);
        };
        // A C_P cell starting with "C" or "c" chooses a call; anything else, empty included,
        // chooses a put.
        if (cell("C_P").startsWith(u'C', Qt::CaseInsensitive))
            window->chooseCall();
        else
            window->choosePut();
        window->setStrike(cell("Strike"));
        window->setQuantity(closing(cell("Units")));
        window->setPrice(cell("Price"));
        break;
    }
    }
    // Focus goes to the selected quantity, ready to be typed over or confirmed.
    window->focusQuantity();
    return window;
}

} // namespace kav
