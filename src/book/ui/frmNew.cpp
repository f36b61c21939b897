/*
 * Builds and runs the "Create New Sheet" window. The symbol list is read from the database by
 * readSymbols, optionally filtered by the three ticks. Choosing a symbol, month or year proposes
 * the expiry, name, sheet id, interest rate, middle strike and strike step through
 * comSymbol_Click, comMonth_Click, expiryChosen and deriveFromExpiry, which share m_workDate and
 * the m_settingDate guard. OK runs checkBoxes and then createSheet, which checks the script
 * master, duplicates and the log-in series range before writing the sheet rows, valuing the sheet
 * and switching the sheet window to it. Coming back from the script master, through its hide event
 * or by reactivation, merges a newly added symbol into the list.
 */
#include "book/ui/frmNew.h"

#include "core/ui/windowwork.h"

#include "core/ui/formgrid.h"
#include "core/ui/boxfocus.h"
#include "core/ui/enterkey.h"
#include "core/ui/singlewindow.h"

#include "book/daystoexpiry.h"
#include "book/newsheet.h"
#include "book/pricing.h"
#include "book/revaluation.h"
#include "book/sheets.h"
#include "book/ui/sheetwindowlink.h"
#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/numbertext.h"
#include "core/rounding.h"
#include "store/calendar.h"
#include "store/classifiers.h"
#include "store/scriptmaster.h"
#include "store/settings.h"
#include "store/ui/frmScriptMaster.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kav {

namespace {

// Month captions in calendar order; comMonth_Click turns the combo index 0 to 11 back into month 1
// to 12.
const char *const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

} // namespace

frmNew::frmNew(AppContext &ctx, SheetEditEngines engines, SheetWindowLink &sheetWindow, QWidget *parent)
    : SheetParameterWindow(ctx, engines, sheetWindow, "frmNew", "Create New Sheet", parent)
{
    // Each filter tick starts checked, but Form_Load's first fill is unfiltered; a click on any
    // tick refills the list with all three ticks applied and selects its first symbol.
    auto tick = [this](const char *name, const char *caption) {
        auto *b = new QCheckBox(QLatin1String(caption), this);
        b->setObjectName(QLatin1String(name));
        b->setChecked(true);
        connect(b, &QCheckBox::clicked, this, [this] { ReFillSymbolCombo(true); });
        return b;
    };
    chkNSEIndex = tick("chkNSEIndex", "NSE &Index");
    chkNSEStocks = tick("chkNSEStocks", "NSE &Stocks");
    chkCurrency = tick("chkCurrency", "&Currency");

    auto list = [this](const char *name) {
        auto *c = new QComboBox(this);
        c->setObjectName(QLatin1String(name));
        return c;
    };
    comSymbol = list("comSymbol");
    comMonth = list("comMonth");
    for (int m = 0; m < 12; ++m)
        comMonth->addItem(QLatin1String(kMonths[m]), m + 1);
    comYear = list("comYear");
    // Form_Load and the December roll-over only take a year that findText locates in this list.
    comYear->addItems(NewSheetYears(m_ctx.clock.today().year()));

    makeSymbolBox();
    // Default texts for the seven parameter boxes; the hidden txtUp and txtDown are later set to 1
    // by txtMiddle_LostFocus.
    makeParameterBoxes({"3500", "0", "0", "100", "0", "0", "0"});
    txtUp->hide();
    txtDown->hide();
    makeOkExit();
    fraAddNewSymbol = new QGroupBox(this);
    fraAddNewSymbol->setObjectName(QStringLiteral("fraAddNewSymbol"));
    cmdAddNewSymbol = new QPushButton(QStringLiteral("Add New Symbol"), fraAddNewSymbol);
    cmdAddNewSymbol->setObjectName(QStringLiteral("cmdAddNewSymbol"));
    cmdAddNewSymbol->setAutoDefault(false);
    (new QVBoxLayout(fraAddNewSymbol))->addWidget(cmdAddNewSymbol);

    auto *filters = new QHBoxLayout;
    filters->addWidget(chkNSEIndex);
    filters->addWidget(chkNSEStocks);
    filters->addWidget(chkCurrency);
    filters->addStretch(1);
    auto *choice = new QHBoxLayout;
    choice->addWidget(comSymbol, 2);
    choice->addWidget(comMonth, 1);
    choice->addWidget(comYear, 1);
    FormGrid form(this);
    form.wide("Symbol", txtSymbol);
    form.pair("Expiry Date", txtDate, "EQ StartDate", txtStartDate);
    form.wide("Name", txtName);
    form.pair("MiddleStrike", txtMiddle, "Strike Diff", txtPriceDiff);
    form.pair("Interest (%)", txtIntRate);
    form.pair("(&C IV)", txtCallIV, "(&P IV)", txtPutIV);
    form.boxes(txtUp, txtDown);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(fraAddNewSymbol);
    buttons->addStretch(1);
    buttons->addWidget(cmdOK, 0, Qt::AlignBottom);
    buttons->addWidget(cmdExit, 0, Qt::AlignBottom);
    auto *main = new QVBoxLayout(this);
    main->addLayout(filters);
    main->addLayout(choice);
    main->addLayout(form.layout());
    main->addLayout(buttons);

    connect(comSymbol, &QComboBox::activated, this, [this] { comSymbol_Click(); });
    connect(comMonth, &QComboBox::activated, this, [this] { comMonth_Click(); });
    connect(comYear, &QComboBox::activated, this, [this] { comYear_Click(); });
    // Typing a date changes the name and id; picking one in the calendar also the load date.
    connect(txtDate, &QDateEdit::dateChanged, this, [this] {
        // m_settingDate is up while setExpiry writes the box, so a proposed expiry is not derived
        // twice; expiryChosen derives itself, with the load date.
        if (!m_settingDate)
            deriveFromExpiry(false);
    });
    connect(txtDate->calendarWidget(), &QCalendarWidget::clicked, this, [this] { deriveFromExpiry(true); });
    // This window filters the script master's events, so its Hide event reaches eventFilter and
    // the symbol list is refreshed when it goes away.
    connect(cmdAddNewSymbol, &QPushButton::clicked, this,
            [this] { ShowScriptMaster(m_ctx, this, txtSymbol->text())->installEventFilter(this); });
    wireOkExit();
    pressOnEnter(this, cmdOK);

    // Form_Load needs every box and combo built above, since it fills the list and runs the month
    // click.
    Form_Load();
    fixSizeAndCentre();
}

void frmNew::Form_Load()
{
    ReFillSymbolCombo(false);
    const QDate today = m_ctx.clock.today();
    m_workDate = today;
    setExpiry(today);
    // The month (and year) of the first series chosen at log-in, else this month.
    const int from = m_ctx.series.strSeriesFrom;
    // strSeriesFrom is read as a yyyymmdd number: for 20240315, (from / 100) % 100 gives month 3
    // and from / 10000 gives year 2024, taken only when that year is listed.
    const int fromMonth = (from / 100) % 100;
    int year = today.year();
    int month = today.month();
    if (fromMonth >= 1 && fromMonth <= 12) {
        month = fromMonth;
        if (comYear->findText(QString::number(from / 10000)) >= 0)
            year = from / 10000;
    }
    comYear->setCurrentIndex(comYear->findText(QString::number(year)));
    comMonth->setCurrentIndex(month - 1);
    comMonth_Click();
    // Replaces the load date that comMonth_Click just proposed with the series start Tuesday.
    txtStartDate->setDate(m_engines.calendar.dtSeriesStartTue());
    // A series that starts after this month's expiry is next month's.
    if (txtStartDate->date() >= txtDate->date()) {
        // From December the month wraps to January, and the year advances only when year + 1 is
        // listed; otherwise January of the same year is taken.
        if (comMonth->currentIndex() == 11) {
            const int next = comYear->findText(QString::number(year + 1));
            if (next >= 0)
                comYear->setCurrentIndex(next);
        }
        comMonth->setCurrentIndex((comMonth->currentIndex() + 1) % 12);
        // This second click re-proposes expiry, name, id and load date for the next month, so the
        // series-start date set above is replaced by NewSheetEqStartDate's.
        comMonth_Click();
    }
}

bool frmNew::readSymbols(bool filtered, QStringList *symbols)
{
    // An unfiltered read keeps the filter as default-constructed; a filtered one copies the three
    // ticks.
    SymbolFilter filter;
    if (filtered) {
        filter.index = chkNSEIndex->isChecked();
        filter.stocks = chkNSEStocks->isChecked();
        filter.currency = chkCurrency->isChecked();
    }
    QString error;
    if (!NewSheetSymbols(m_ctx.db, filter, symbols, &error)) {
        // On a failed read the combo keeps its old list and m_filtered is unchanged, so a later
        // refresh uses the filter of the last good fill.
        m_ctx.log.LogError(error, QStringLiteral("NEWLOAD"));
        return false;
    }
    m_filtered = filtered;
    return true;
}

void frmNew::ReFillSymbolCombo(bool filtered)
{
    QStringList symbols;
    if (!readSymbols(filtered, &symbols))
        return;
    // The first symbol is chosen and its click run, so name, id, rate and strikes are re-proposed
    // for it; an empty list leaves those boxes as they were and only turns the frame red.
    comSymbol->clear();
    comSymbol->addItems(symbols);
    if (comSymbol->count() > 0) {
        comSymbol->setCurrentIndex(0);
        comSymbol_Click();
    }
    showSymbolFound();
}

// Back from the script master: a symbol added there is offered at once and chosen; the choice
// the user made stays when nothing was added.
void frmNew::refreshSymbolsFromScriptMaster()
{
    QStringList symbols;
    // Reads with the same filter as the last good fill, so the comparison with the shown list is
    // like for like.
    if (!readSymbols(m_filtered, &symbols))
        return;
    QStringList listed;
    for (int i = 0; i < comSymbol->count(); ++i)
        listed << comSymbol->itemText(i);
    // An unchanged list touches nothing, so values the user typed for the current symbol stay.
    if (symbols == listed)
        return;
    QStringList added;
    for (const QString &s : std::as_const(symbols))
        if (!listed.contains(s))
            added << s;
    const QString current = comSymbol->currentText();
    // Exactly one new symbol is taken as the one just added; with none or several the current
    // choice is kept. E.g. shown [A, C], read [A, B, C]: B is selected.
    const QString wanted = added.size() == 1 ? added.first() : current;
    comSymbol->clear();
    comSymbol->addItems(symbols);
    const int at = comSymbol->findText(wanted, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // When the wanted symbol is gone, index 0 is taken; the click runs only if the visible symbol
    // changed, so boxes edited for the same symbol survive.
    if (at >= 0 || comSymbol->count() > 0) {
        comSymbol->setCurrentIndex(std::max(at, 0));
        if (comSymbol->currentText() != current)
            comSymbol_Click();
    }
    showSymbolFound();
}

// The red "not found" frame only while there is no symbol to choose; its button stays for a
// symbol the list lacks.
void frmNew::showSymbolFound()
{
    // The frame is red and titled only while no symbol is shown.
    const bool missing = comSymbol->currentText().isEmpty();
    fraAddNewSymbol->setTitle(missing ? QStringLiteral("Symbol Not Found ???") : QString());
    fraAddNewSymbol->setStyleSheet(
        missing ? QStringLiteral("QGroupBox { border: 2px solid red; margin-top: 1.2em; } "
                                 "QGroupBox::title { color: red; subcontrol-origin: margin; left: 6px; }")
                : QStringLiteral("QGroupBox { border: none; margin-top: 1.2em; }"));
}

void frmNew::setExpiry(const QDate &d)
{
    // The guard keeps the dateChanged handler from deriving while code writes the box.
    m_settingDate = true;
    txtDate->setDate(d);
    m_settingDate = false;
}

void frmNew::setEqStartDate(const QDate &d)
{
    txtStartDate->setDate(d);
}

void frmNew::deriveFromExpiry(bool clickForm)
{
    const QDate expiry = txtDate->date();
    const QString symbol = comSymbol->currentText();
    // Name is symbol, month caption and expiry day: NIFTY, JAN and 25 give NIFTYJAN25. The caption
    // comes from the month combo even when a typed expiry falls in another month.
    txtName->setText(symbol + comMonth->currentText() + QString::number(expiry.day()));
    txtSymbol->setText(MakeSheetId(symbol, expiry));
    // m_workDate follows the expiry, so a later year click keeps the expiry's month.
    m_workDate = expiry;
    // Only calendar clicks, combo choices and symbol choices re-propose the equity load date;
    // typing an expiry keeps it.
    if (clickForm)
        txtStartDate->setDate(NewSheetEqStartDate(expiry));
}

void frmNew::expiryChosen()
{
    // The expiry is proposed from m_workDate, the first of the chosen month, by
    // NewSheetDefaultExpiry.
    setExpiry(NewSheetDefaultExpiry(m_workDate));
    deriveFromExpiry(true);
}

void frmNew::comMonth_Click()
{
    const int year = comYear->currentText().toInt();
    m_workDate = QDate(year, comMonth->currentIndex() + 1, 1);
    expiryChosen();
}

void frmNew::comYear_Click()
{
    // Keeps m_workDate's month, which after a typed or calendar expiry is that expiry's month
    // rather than the month combo's.
    m_workDate = QDate(comYear->currentText().toInt(), m_workDate.month(), 1);
    expiryChosen();
}

void frmNew::comSymbol_Click()
{
    // Rebuilds name, id and load date for the new symbol with the current expiry before the rate
    // and strikes.
    deriveFromExpiry(true);
    const QString symbol = comSymbol->currentText();
    const bool currencyLike = IsCurrencySymbol(symbol) || IsInterestRateSymbol(symbol);
    // Symbols containing NIFTY or CNXIT and currency or interest-rate symbols get rate 0; all
    // others take the stock rate setting.
    const bool noRate =
        symbol.contains(QLatin1String("NIFTY")) || symbol.contains(QLatin1String("CNXIT")) || currencyLike;
    txtIntRate->setText(noRate ? QStringLiteral("0") : numberText(m_ctx.settings.dblStockIntRate));
    // Currency-like symbols get fixed step 0.25 and middle 45 and skip the script-master lookup.
    if (currencyLike) {
        txtPriceDiff->setText(QStringLiteral("0.25"));
        txtMiddle->setText(QStringLiteral("45"));
        return;
    }
    QString error;
    const auto row = findScriptMaster(m_ctx.db, symbol, &error);
    // A lookup error is logged but a returned row is still used; with no row the middle and step
    // stay as they were.
    if (!error.isEmpty())
        m_ctx.log.LogError(error, QStringLiteral("NEWSYMBOL"));
    if (!row)
        return;
    // The middle strike is estimated from the lot size, then txtMiddle_LostFocus derives the
    // strike step from it.
    txtMiddle->setText(numberText(EstimateMiddleStrike(500000, row->LotSize)));
    txtMiddle_LostFocus();
}

void frmNew::txtMiddle_LostFocus()
{
    // A middle that is not a number leaves the step as it was.
    if (const auto m = numberOf(txtMiddle->text().trimmed()))
        txtPriceDiff->setText(numberText(StrikeStepForMiddle(*m)));
    txtUp->setText(QStringLiteral("1"));
    txtDown->setText(QStringLiteral("1"));
    const QString symbol = comSymbol->currentText();
    // Currency-like symbols keep the 0.25 step whatever middle was typed.
    if (IsCurrencySymbol(symbol) || IsInterestRateSymbol(symbol))
        txtPriceDiff->setText(QStringLiteral("0.25"));
}

void frmNew::SelectNewSheetSymbol()
{
    // SymbolOfSheet takes the symbol from the sheet window's sheet id; when it is empty or not
    // listed NIFTY is tried, and when neither is listed the current choice stays.
    const QString wanted = SymbolOfSheet(m_sheetWindow.txtSymbol());
    int index = wanted.isEmpty() ? -1 : comSymbol->findText(wanted, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0)
        index = comSymbol->findText(QStringLiteral("NIFTY"), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0)
        return;
    comSymbol->setCurrentIndex(index);
    comSymbol_Click();
}

void frmNew::cmdOK_Click()
{
    const WindowWork work(*this);
    // A disabled OK means a creation is still running, so a second press is ignored.
    if (!cmdOK->isEnabled() || !checkBoxes(QStringLiteral("Below/Up"), QStringLiteral("Above/Down")))
        return;
    // OK is enabled again whether createSheet finished or stopped.
    cmdOK->setEnabled(false);
    createSheet();
    cmdOK->setEnabled(true);
}

// The steps after the boxes passed. False when it stopped; every stop has said why.
bool frmNew::createSheet()
{
    const QString tag = QStringLiteral("NEWOKCLK");
    // showError and refuse give createSheet's result, so each stop reports and returns in one
    // line.
    auto error = [this, &tag](const QString &why) { return showError(why, tag); };
    const QString symbol = comSymbol->currentText();
    const QString sheet = txtSymbol->text().trimmed();
    const QDate expiry = txtDate->date();
    const int expSort = sortDate(expiry);
    QString why;
    const auto master = findScriptMaster(m_ctx.db, symbol, &why);
    if (!why.isEmpty())
        return error(why);
    if (!master)
        return refuse(QStringLiteral("Symbol Not Found in ScriptMaster! Invalid"), comSymbol);

    // An id that a saved sheet or saved trades still hold is refused too: making it again would
    // wipe them.
    bool duplicate = false;
    if (!WorkingSheetOfSymbolExpiry(m_ctx.db, symbol, expSort, &duplicate, &why))
        return error(why);
    // duplicate comes from a working sheet of the same symbol and expiry; sheetExistsAnywhere
    // catches the same id elsewhere.
    if (duplicate || m_engines.sheets.sheetExistsAnywhere(sheet))
        return refuse(QStringLiteral("Already Exist!") + sheet, nullptr);

    const SeriesWindow &series = m_ctx.series;
    // With the log-in series filter on, the expiry must lie between strSeriesFrom and strSeriesTo;
    // both sides are compared as decimal text.
    if (series.boolSeriesFilter) {
        const QString sort = QString::number(expSort);
        if (sort < QString::number(series.strSeriesFrom))
            return refuse(QStringLiteral("Expiry Date is Older than the First Series you Selected While Logging In!\r"
                                         "Recommendation :\r"
                                         "1) If You Still want to Create the Sheet then Login again with First "
                                         "Series as ")
                              + comMonth->currentText() + u' ' + comYear->currentText() + QStringLiteral(" or Older Date"),
                          nullptr);
        if (sort > QString::number(series.strSeriesTo))
            return refuse(QStringLiteral("Expiry Date is Advance than the Last Series possible While Logging In!\r"
                                         "Recommendation :\r"
                                         "1) If You Still want to Create the Sheet then Login again with First "
                                         "Series more Advance Date"),
                          nullptr);
    }

    NewSheet s;
    // takeBoxes fills the parameters from the boxes first; sheet, symbol and expiry are set after
    // it from the choice.
    if (!takeBoxes(s, &why))
        return error(why);
    s.sheet = sheet;
    s.symbol = symbol;
    s.expSort = expSort;
    if (!m_engines.sheets.CreateSheetRows(s, &why))
        return error(why);
    // Refreshed here so the new row shows even when a later step stops.
    m_sheetWindow.RefreshPortfolioGrid();

    int sheets = 0;
    if (!WorkingSheetCount(m_ctx.db, &sheets, &why))
        return error(why);
    if (sheets == 1) {
        // The first sheet of the working set: the day's valuation starts from it.
        m_engines.days.CalcForToday();
        m_sheetWindow.OpenFirstSheet(sheet);
    }
    // Days are stored and the grids revalued only for a nonzero day count.
    const double days = DaysToExpiry(m_ctx, expiry);
    if (days != 0) {
        if (!StoreSheetDays(m_ctx.db, sheet, days, &why) || !m_engines.revaluation.RefreshFlexGridscommon(sheet, &why))
            return error(why);
    }
    m_sheetWindow.RefreshPortfolioGrid();
    m_ctx.log.LogEvent(m_ctx.strClientID, QStringLiteral("NEW Sheet CREATED : ") + sheet);
    // The sheet window switches to the new sheet, then this window comes back to the front for the
    // next one.
    m_sheetWindow.SwitchToNewSheet(sheet);
    activateWindow();
    raise();

    // The next loads read the trade files from their beginning, so the new sheet's trades come in.
    Settings &set = m_ctx.settings;
    set.intTrdLoadFast = 0;
    // A failed settings write is reported but does not undo the created sheet; createSheet still
    // returns true.
    if (!WriteSettings(set, m_ctx.paths.settingsFile(), &why)) {
        m_ctx.log.LogError(why, tag);
        m_ctx.ui.messageBox(SettingsNotSavedText(why), MsgButtons::Ok, MsgIcon::Critical, windowTitle());
    }
    if (set.intAutoCreatePortfolio == 1) {
        // The load confirmation is off only for this automatic run and restored after it.
        const int confirm = set.intConfirmAfterLoad;
        set.intConfirmAfterLoad = 0;
        m_sheetWindow.RunDayLoads();
        set.intConfirmAfterLoad = confirm;
    }
    return true;
}

bool frmNew::eventFilter(QObject *watched, QEvent *event)
{
    // The script master going away brings the user back here, whether or not this window is
    // made active again.
    if (event->type() == QEvent::Hide && qobject_cast<frmScriptMaster *>(watched))
        refreshSymbolsFromScriptMaster();
    // Leaving the middle box derives the step as its lost-focus handler; every event still goes on
    // to the base filter.
    if (watched == txtMiddle && leavesBox(event))
        txtMiddle_LostFocus();
    return SheetParameterWindow::eventFilter(watched, event);
}

void frmNew::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Also runs after the script master's Hide event; with an unchanged list the second refresh
    // costs only a read.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        refreshSymbolsFromScriptMaster();
}

frmNew *ShowNewSheet(AppContext &ctx, SheetEditEngines engines, SheetWindowLink &sheetWindow, QWidget *owner,
                     NewSheetFrom from)
{
    // The symbol is selected again on every call, not only when the window is first made.
    frmNew *window = ShowSingleWindow<frmNew>(owner, [&] { return new frmNew(ctx, engines, sheetWindow, owner); });
    window->SelectNewSheetSymbol();
    if (from == NewSheetFrom::SheetWindow)
        window->setEqStartDate(engines.calendar.dtSeriesStartTue());
    return window;
}

} // namespace kav
