/*
 * Builds and runs the Charges dialog: one tab per charge slot, each a grid of rate boxes with
 * trade groups as rows and charge kinds as columns, plus a Base and a start date, beside a panel
 * of buy/sell totals, the zero-day expiry expense settings and the broker presets. GetFromData
 * reads a slot's stored schedule, turns it into shown rates, fills that tab's boxes and then
 * recomputes the totals of the current slot from its boxes. Update checks the shown tab, writes
 * the zero-day settings first, and only then turns the boxes back into stored rates and saves them
 * under the picker's date. Form_Load must follow construction; ShowCharges runs it only for a
 * newly made window.
 */
#include "expiry/ui/frmCharges.h"

#include "core/ui/boxfocus.h"
#include "core/ui/windowwork.h"

#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/numbertext.h"
#include "core/rounding.h"
#include "core/ui/singlewindow.h"
#include "expiry/chargeeditor.h"
#include "shell/ui/figurebox.h"
#include "store/settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kav {

namespace {

using K = ChargeKind;

// Object-name suffixes of the rate boxes, one per trade group in row order; with kindName and the
// tab index, the TC box of the first group on tab 0 is named "txtTC_F(0)".
const char *const kGroupSuffix[kTradeGroups] = {"_F", "_O_SP", "_O_P", "_E_SQUP", "_E_CARRYFW"};

// label is the column heading, name the heading's object-name prefix, and statutory the heading
// that replaces label once "New" is ticked.
struct KindText {
    const char *label;
    const char *name;
    const char *statutory;
};
// In window order: TC, SD, IPF, TOC, STT, BROK, ST, CARRYFW.
const KindText kKindTexts[kChargeKinds] = {
    {"Trans Chg", "lblTransChg", "CLEARING FEES-IL&FS (1)"},
    {"Stamp Duty", "lblStampDuty", "STAMP DUTY"},
    {"IPF", "lblIPF", "S.TAX ON CLEARING FEES (1)"},
    {"TurnOver Chg", "lblTO", "SEBI FEES"},
    {"STT (Only On Sell Side)", "lblSTT", "STT ON SALE"},
    {"Brokerage", "lblBrok", "TURN OVER CHARGES-EXCHANGE (2)"},
    {"ST % on Brok", "lblSTofBrok", "S.TAX ON CLEARING FEES (2)"},
    {"Carry Fwd", "lblCF", "Carry Fwd"},
};

// The short code of a kind, used only to build rate-box object names; a value outside the enum
// yields an empty string.
QString kindName(K k)
{
    switch (k) {
    case K::TC: return QStringLiteral("TC");
    case K::SD: return QStringLiteral("SD");
    case K::IPF: return QStringLiteral("IPF");
    case K::TOC: return QStringLiteral("TOC");
    case K::STT: return QStringLiteral("STT");
    case K::BROK: return QStringLiteral("BROK");
    case K::ST: return QStringLiteral("ST");
    case K::CARRYFW: return QStringLiteral("CARRYFW");
    }
    return {};
}

// Row caption of a trade group; only the last two groups vary by slot: on slot 0 they read
// "SquareUp/ Intraday" and "Carry Fwd/ Delivery", on the last slot group 4 reads "Carry Fwd
// Delivery", and elsewhere "Square Up" and "Carry Fwd".
QString groupCaption(int g, ChargeSlot slot)
{
    switch (g) {
    case 0: return QStringLiteral("Future");
    case 1: return QStringLiteral("Strike+Prim");
    case 2: return QStringLiteral("Primium");
    case 3: return slot == 0 ? QStringLiteral("SquareUp/ Intraday") : QStringLiteral("Square Up");
    default:
        if (slot == 0)
            return QStringLiteral("Carry Fwd/ Delivery");
        return slot == kChargeSlots - 1 ? QStringLiteral("Carry Fwd Delivery") : QStringLiteral("Carry Fwd");
    }
}

// Any text numberOf cannot read, a blank box included, counts as 0 here; validate is what refuses
// blanks before a save.
double boxNumber(const QLineEdit *box)
{
    return numberOf(box->text()).value_or(0.0);
}

} // namespace

// Keeps numberText's form unless it has an exponent, then rebuilds the decimal from the 15
// significant digits of the 'e' form. For 1.5e-05 the digits are "150000000000000" and the
// exponent is -5, giving "0." plus four zeros plus the digits, which trims to "0.000015".
QString plainRateText(double value)
{
    const QString g = numberText(value);
    if (!g.contains(QLatin1Char('e')))
        return g;
    // Move the point of the 15-digit form instead of printing binary noise with 'f'.
    const QString e = QString::number(value, 'e', 14);
    const qsizetype ePos = e.indexOf(QLatin1Char('e'));
    const int exponent = e.mid(ePos + 1).toInt();
    QString mantissa = e.left(ePos);
    const bool negative = mantissa.startsWith(QLatin1Char('-'));
    if (negative)
        mantissa.remove(0, 1);
    QString digits = mantissa.remove(QLatin1Char('.'));
    QString text;
    // Below 1 the point goes in front, followed by -exponent-1 zeros: exponent -5 gives four zeros
    // before the first digit.
    if (exponent < 0) {
        text = QStringLiteral("0.") + QString(-exponent - 1, QLatin1Char('0')) + digits;
    } else {
        // When the exponent reaches past the 15 digits, zeros are padded so the integer part has
        // exponent+1 digits; 1.2345e+20 becomes 21 digits and an empty fraction.
        if (digits.size() < exponent + 1)
            digits += QString(exponent + 1 - digits.size(), QLatin1Char('0'));
        text = digits.left(exponent + 1) + QLatin1Char('.') + digits.mid(exponent + 1);
    }
    // Drops trailing zeros and then a bare point; the loop stops once the point is gone, so an
    // integer's own zeros stay, as in "123450000000000000000".
    while (text.contains(QLatin1Char('.')) && (text.endsWith(QLatin1Char('0')) || text.endsWith(QLatin1Char('.'))))
        text.chop(1);
    return negative ? QLatin1Char('-') + text : text;
}

// Only builds the widgets and wires them; no value is loaded until Form_Load.
frmCharges::frmCharges(AppContext &ctx, ChargesInForce &charges, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), m_ctx(ctx), m_charges(charges)
{
    setObjectName(QStringLiteral("frmCharges"));
    setWindowTitle(QStringLiteral("Charges"));

    SSTab1 = new QTabWidget(this);
    SSTab1->setObjectName(QStringLiteral("SSTab1"));
    // SSTab1_Click turns the tab text back into a slot with ExchangeIndex, so each caption must be
    // one that ExchangeIndex recognises.
    for (ChargeSlot slot = 0; slot < kChargeSlots; ++slot)
        SSTab1->addTab(buildTab(slot), chargeSlotCaption(slot));

    // The buy/sell totals of the shown tab, one pair per group.
    auto *totals = new QGroupBox(this);
    auto *tg = new QGridLayout(totals);
    tg->addWidget(new QLabel(QStringLiteral("Buy Side"), totals), 0, 1);
    tg->addWidget(new QLabel(QStringLiteral("Sell Side"), totals), 0, 2);
    // Object names of the total boxes, buy then sell, one pair per trade group in row order.
    const char *const names[kTradeGroups][2] = {{"txtBuyFut", "txtSellFut"},
                                                {"txtBuyOptSP", "txtSellOptSP"},
                                                {"txtBuyOptPrim", "txtSellOptPrim"},
                                                {"txtBuyEqIntraday", "txtSellEqIntraday"},
                                                {"txtBuyEqDel", "txtSellEqDel"}};
    for (int g = 0; g < kTradeGroups; ++g) {
        // The totals panel uses the slot 1 captions for every tab.
        tg->addWidget(new QLabel(groupCaption(g, 1), totals), g + 1, 0);
        for (int side = 0; side < 2; ++side) {
            // A total is a whole number; its box is as wide as ten digits and a sign, and wider
            // while it holds more.
            auto *box = new FigureBox(QStringLiteral("-0000000000"), totals);
            box->setObjectName(QLatin1String(names[g][side]));
            box->setReadOnly(true);
            tg->addWidget(box, g + 1, side + 1);
            m_totals[g][side] = box;
        }
    }

    // Zero-day expiry expense settings.
    auto *zero = new QGroupBox(QStringLiteral("Zero Day Expiry Expense"), this);
    zero->setObjectName(QStringLiteral("grpZeroDayExpense"));
    auto *zg = new QGridLayout(zero);
    // Puts the caption in the given column and the box in the next one, and returns the box.
    auto zeroBox = [&](const char *name, const char *caption, int row, int col) {
        auto *box = new QLineEdit(zero);
        box->setObjectName(QLatin1String(name));
        box->setAlignment(Qt::AlignRight);
        box->setMinimumWidth(80);
        zg->addWidget(new QLabel(QLatin1String(caption), zero), row, col);
        zg->addWidget(box, row, col + 1);
        return box;
    };
    // One pair a row: the side panel is no wider than the totals above it, so the window fits a
    // 1366 pixel screen in large print.
    txtSettFutLong = zeroBox("txtSettFutLong", "Fut Long", 0, 0);
    txtSettFutShort = zeroBox("txtSettFutShort", "Fut Short", 1, 0);
    txtSettOptLong = zeroBox("txtSettOptLong", "Option Long", 2, 0);
    txtSettOptShort = zeroBox("txtSettOptShort", "Option Short", 3, 0);
    txtITMLong = zeroBox("txtITMLong", "ITM Long Option", 4, 0);
    comExcMethod = new QComboBox(zero);
    comExcMethod->setObjectName(QStringLiteral("comExcMethod"));
    // Form_Load selects the saved method by its text and leaves the first entry when the text is
    // not found.
    comExcMethod->addItems({QStringLiteral("M"), QStringLiteral("S+P"), QStringLiteral("P"), QStringLiteral("S")});
    zg->addWidget(comExcMethod, 4, 2);

    comBroker = new QComboBox(this);
    comBroker->setObjectName(QStringLiteral("comBroker"));
    comBroker->setEditable(true);
    // Editable, but ApplyBrokerPreset acts only on these two entries; any other text does nothing.
    comBroker->addItems({QStringLiteral("LAST SAVED"), QStringLiteral("TORVAL")});
    chkNew = new QCheckBox(QStringLiteral("New"), this);
    chkNew->setObjectName(QStringLiteral("chkNew"));
    auto button = [&](const char *name, const char *caption) {
        auto *b = new QPushButton(QLatin1String(caption), this);
        b->setObjectName(QLatin1String(name));
        // With autoDefault off, a button that takes focus does not become the dialog's default for
        // Enter.
        b->setAutoDefault(false);
        return b;
    };
    cmdUpdate = button("cmdUpdate", "&Update");
    cmdDefaults = button("cmdDefaults", "&Defaults");
    cmdSetForBroker = button("cmdSetForBroker", "Set For Broker");
    cmdAdd = button("cmdAdd", "&Add");
    cmdCancel = button("cmdCancel", "&Cancel");
    cmdExit = button("cmdExit", "E&xit");

    // Changing tab reloads the new tab from stored data, so unsaved edits on a tab are lost when
    // it is shown again.
    connect(SSTab1, &QTabWidget::currentChanged, this, &frmCharges::SSTab1_Click);
    // activated fires only on a user choice, so Form_Load applies the first preset itself.
    connect(comBroker, &QComboBox::activated, this, [this] { ApplyBrokerPreset(comBroker->currentText()); });
    connect(chkNew, &QCheckBox::clicked, this, &frmCharges::chkNew_Click);
    connect(cmdUpdate, &QPushButton::clicked, this, &frmCharges::cmdUpdate_Click);
    connect(cmdDefaults, &QPushButton::clicked, this, &frmCharges::cmdDefaults_Click);
    connect(cmdSetForBroker, &QPushButton::clicked, this, &frmCharges::cmdSetForBroker_Click);
    connect(cmdAdd, &QPushButton::clicked, this, &frmCharges::cmdAdd_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmCharges::cmdCancel_Click);
    // Exit closes without saving anything.
    connect(cmdExit, &QPushButton::clicked, this, &QDialog::close);

    auto *side = new QVBoxLayout;
    side->addWidget(totals);
    side->addWidget(zero);
    auto *broker = new QHBoxLayout;
    broker->addWidget(new QLabel(QStringLiteral("Broker"), this));
    broker->addWidget(comBroker, 1);
    broker->addWidget(cmdSetForBroker);
    side->addLayout(broker);
    side->addStretch();
    auto *top = new QHBoxLayout;
    top->addWidget(SSTab1, 1);
    top->addLayout(side);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(chkNew);
    buttons->addStretch();
    for (QPushButton *b : {cmdAdd, cmdCancel, cmdDefaults, cmdUpdate, cmdExit})
        buttons->addWidget(b);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
}

// Row 0 holds the kind headings from column 2 on, rows 1 to kTradeGroups the groups, column 0 the
// spanning frame labels and column 1 the group captions, and the row after the groups holds Base
// and the start date.
QWidget *frmCharges::buildTab(ChargeSlot slot)
{
    auto *page = new QWidget;
    Tab &tab = m_tabs[slot];
    auto *grid = new QGridLayout(page);
    const QString index = QStringLiteral("(%1)").arg(slot);
    for (int c = 0; c < kChargeKinds; ++c) {
        auto *label = new QLabel(QLatin1String(kKindTexts[c].label), page);
        label->setObjectName(QLatin1String(kKindTexts[c].name) + index);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
        grid->addWidget(label, 0, c + 2);
        tab.kindLabels[c] = label;
    }
    auto frameLabel = [&](const QString &text, int row, int span) {
        auto *l = new QLabel(text, page);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        grid->addWidget(l, row, 0, span, 1);
    };
    frameLabel(QStringLiteral("Future"), 1, 1);
    // "Options" spans rows 2 and 3 (groups 1 and 2) and "Equity" rows 4 and 5 (groups 3 and 4);
    // group 0 has no caption of its own because "Future" fills its row.
    frameLabel(QStringLiteral("Options"), 2, 2);
    frameLabel(QStringLiteral("Equity"), 4, 2);
    for (int g = 0; g < kTradeGroups; ++g) {
        if (g > 0)
            grid->addWidget(new QLabel(groupCaption(g, slot), page), g + 1, 1);
        for (int c = 0; c < kChargeKinds; ++c) {
            // The column order follows kEditorKinds, but each box is stored under its kind's
            // value, so boxes, rateBox and showShown all index by kind, not by column.
            const ChargeKind k = kEditorKinds[c];
            auto *box = new QLineEdit(page);
            box->setObjectName(QStringLiteral("txt") + kindName(k) + QLatin1String(kGroupSuffix[g]) + index);
            box->setAlignment(Qt::AlignRight);
            box->setMinimumWidth(80);
            grid->addWidget(box, g + 1, c + 2);
            tab.boxes[g][int(k)] = box;
        }
    }
    tab.txtBase = new QLineEdit(page);
    tab.txtBase->setObjectName(QStringLiteral("txtBase") + index);
    tab.txtBase->setAlignment(Qt::AlignRight);
    tab.txtBase->setMaximumWidth(120);
    tab.DTPicker1 = new QDateEdit(page);
    typeIntoClickedPart(tab.DTPicker1);
    tab.DTPicker1->setObjectName(QStringLiteral("DTPicker1") + index);
    tab.DTPicker1->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    tab.DTPicker1->setCalendarPopup(true);
    // The picker stays hidden until Add; cmdUpdate still saves under its date, which GetFromData
    // sets to the stored start.
    tab.DTPicker1->hide();
    tab.comExistingDate = new QComboBox(page);
    tab.comExistingDate->setObjectName(QStringLiteral("comExistingDate") + index);
    // Room for a whole dd/MM/yyyy.
    tab.comExistingDate->setMinimumContentsLength(10);
    tab.comExistingDate->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(QStringLiteral("Base :"), page));
    bottom->addWidget(tab.txtBase);
    bottom->addSpacing(20);
    bottom->addWidget(new QLabel(QStringLiteral("Start Date :"), page));
    bottom->addWidget(tab.comExistingDate);
    bottom->addWidget(tab.DTPicker1);
    bottom->addStretch();
    grid->addLayout(bottom, kTradeGroups + 1, 0, 1, kChargeKinds + 2);
    grid->setRowStretch(kTradeGroups + 2, 1);
    return page;
}

// Indexed by kind value, not by the column the box sits in.
QLineEdit *frmCharges::rateBox(ChargeSlot slot, TradeGroup g, ChargeKind k) const
{
    return m_tabs[slot].boxes[int(g)][int(k)];
}

void frmCharges::Form_Load()
{
    // On a fresh tab widget index 0 is already current, so no currentChanged fires and the tab is
    // loaded explicitly.
    SSTab1->setCurrentIndex(0);
    SSTab1_Click();
    comBroker->setCurrentIndex(0);
    // "LAST SAVED" reloads the same slot; this is what shows the first preset's effect at startup.
    ApplyBrokerPreset(comBroker->currentText());
    const Settings &s = m_ctx.settings;
    txtSettFutLong->setText(numberText(s.dblSettExpFutLong));
    txtSettFutShort->setText(numberText(s.dblSettExpFutShort));
    txtSettOptLong->setText(numberText(s.dblSettExpOptLong));
    txtSettOptShort->setText(numberText(s.dblSettExpOptShort));
    txtITMLong->setText(numberText(s.dblExercisedExp));
    // The exercise method is matched by its exact saved text.
    const int method = comExcMethod->findText(s.strExercisedExpVal);
    if (method >= 0)
        comExcMethod->setCurrentIndex(method);
    // Every tab starts on the date combo with Add offered, undoing any Add left open.
    for (Tab &t : m_tabs) {
        t.comExistingDate->show();
        t.DTPicker1->hide();
    }
    cmdAdd->show();
    cmdCancel->hide();
}

void frmCharges::SSTab1_Click()
{
    // A tab whose caption ExchangeIndex cannot match falls back to slot 0.
    m_slot = ExchangeIndex(SSTab1->tabText(SSTab1->currentIndex()));
    if (m_slot < 0)
        m_slot = 0;
    GetFromData(m_slot);
}

void frmCharges::showShown(ChargeSlot slot, const ChargeSchedule &shown, bool withBase)
{
    Tab &t = m_tabs[slot];
    // withBase false leaves the Base box as typed; every call in this file uses the default true.
    if (withBase)
        t.txtBase->setText(numberText(shown.Base));
    for (int g = 0; g < kTradeGroups; ++g)
        for (int k = 0; k < kChargeKinds; ++k)
            t.boxes[g][k]->setText(plainRateText(shown.rates[g][k]));
}

void frmCharges::GetFromData(ChargeSlot slot)
{
    const ChargeSchedule &stored = m_charges.cell(slot);
    Tab &t = m_tabs[slot];
    // StartDate is a sort-date number; 0 or less, or a date that does not convert, shows as 1 Jan
    // 2000.
    const QDate start = stored.StartDate > 0 ? fromSortDate(stored.StartDate) : QDate(2000, 1, 1);
    t.DTPicker1->setDate(start.isValid() ? start : QDate(2000, 1, 1));
    t.comExistingDate->clear();
    // The combo holds just one item, the start date in short form.
    t.comExistingDate->addItem(shortDate(t.DTPicker1->date()));
    t.comExistingDate->setCurrentIndex(0);
    showShown(slot, shownRates(stored));
    // Totals are those of m_slot, which is the slot loaded by every call here.
    ShowBuySellTotals();
}

// Gives the rates in shown terms; cmdUpdate turns them into stored rates with storedRates.
ChargeSchedule frmCharges::shownFromBoxes(ChargeSlot slot) const
{
    const Tab &t = m_tabs[slot];
    ChargeSchedule s;
    s.Base = boxNumber(t.txtBase);
    for (int g = 0; g < kTradeGroups; ++g)
        for (int k = 0; k < kChargeKinds; ++k)
            s.rates[g][k] = boxNumber(t.boxes[g][k]);
    return s;
}

// Reads the boxes as they stand; it runs only from GetFromData and the TORVAL preset, so typing in
// a box or pressing Defaults leaves the totals as they were.
void frmCharges::ShowBuySellTotals()
{
    const auto totals = buySellTotals(shownFromBoxes(m_slot));
    for (int g = 0; g < kTradeGroups; ++g) {
        m_totals[g][0]->setText(numberText(totals[g].buy));
        m_totals[g][1]->setText(numberText(totals[g].sell));
    }
}

// Matching is trimmed and case-insensitive; TORVAL applies only while slot 0 is shown and does
// nothing on the other tabs.
void frmCharges::ApplyBrokerPreset(const QString &entry)
{
    const QString e = entry.trimmed();
    if (e.compare(QLatin1String("LAST SAVED"), Qt::CaseInsensitive) == 0) {
        GetFromData(m_slot);
    } else if (e.compare(QLatin1String("TORVAL"), Qt::CaseInsensitive) == 0 && m_slot == 0) {
        showShown(m_slot, torvalShownRates());
        ShowBuySellTotals();
    }
}

void frmCharges::cmdDefaults_Click()
{
    // Replaces the boxes, Base included, with the factory rates; nothing is saved until Update.
    showShown(m_slot, defaultShownRates());
}

void frmCharges::cmdAdd_Click()
{
    // Only the current tab switches to the picker; the buttons are shared by all tabs.
    m_tabs[m_slot].comExistingDate->hide();
    m_tabs[m_slot].DTPicker1->show();
    cmdAdd->hide();
    cmdCancel->show();
}

void frmCharges::cmdCancel_Click()
{
    m_tabs[m_slot].comExistingDate->show();
    m_tabs[m_slot].DTPicker1->hide();
    cmdAdd->show();
    cmdCancel->hide();
}

void frmCharges::chkNew_Click()
{
    // Ticking only: clearing the box does not bring the old headings back.
    if (!chkNew->isChecked())
        return;
    for (Tab &t : m_tabs) {
        for (int c = 0; c < kChargeKinds; ++c) {
            QLabel *l = t.kindLabels[c];
            // The Carry Fwd column keeps its heading on every tab.
            if (kEditorKinds[c] == ChargeKind::CARRYFW)
                continue;
            l->setText(QLatin1String(kKindTexts[c].statutory));
            QFont f = l->font();
            f.setPointSize(8);
            f.setBold(false);
            l->setFont(f);
        }
    }
}

bool frmCharges::validate()
{
    // Focuses the offending box, shows the message and returns false, so the first failure ends
    // the check.
    auto refuse = [&](QLineEdit *box, const QString &text) {
        box->setFocus();
        m_ctx.ui.message(text);
        return false;
    };
    // Only the shown tab is checked: Base first, then each group row in kEditorKinds order.
    const Tab &t = m_tabs[m_slot];
    const auto base = numberOf(t.txtBase->text());
    if (!base)
        return refuse(t.txtBase, QStringLiteral("Can't be Blank"));
    // Base is kept whole: one that rounds to 0 would divide every rate by 0.
    if (roundHalfEven(*base) == 0)
        return refuse(t.txtBase, QStringLiteral("Can't be Zero(0)"));
    for (int g = 0; g < kTradeGroups; ++g)
        for (ChargeKind k : kEditorKinds)
            if (!numberOf(t.boxes[g][int(k)]->text()))
                return refuse(t.boxes[g][int(k)], QStringLiteral("Can't be Blank"));
    return true;
}

bool frmCharges::saveZeroDaySettings()
{
    // Into a copy first: the values in force change only with the file written.
    Settings s = m_ctx.settings;
    // A box that does not read as a number keeps the current setting instead of failing.
    if (const auto v = numberOf(txtSettFutLong->text()))
        s.dblSettExpFutLong = *v;
    if (const auto v = numberOf(txtSettFutShort->text()))
        s.dblSettExpFutShort = *v;
    if (const auto v = numberOf(txtSettOptLong->text()))
        s.dblSettExpOptLong = *v;
    if (const auto v = numberOf(txtSettOptShort->text()))
        s.dblSettExpOptShort = *v;
    // The exercise method is saved only together with a readable ITM value.
    if (const auto v = numberOf(txtITMLong->text())) {
        s.strExercisedExpVal = comExcMethod->currentText();
        s.dblExercisedExp = *v;
    }
    QString why;
    // On failure the error is logged and shown, and m_ctx.settings keeps its old values.
    if (!WriteSettings(s, m_ctx.paths.settingsFile(), &why)) {
        m_ctx.log.LogError(why, QStringLiteral("CHARGESUPDATE"));
        m_ctx.ui.messageBox(QStringLiteral("Error : Charges Update Unsuccessfull\rThe Zero Day Expiry Expense "
                                           "settings could not be saved: ")
                                + why,
                            MsgButtons::Ok, MsgIcon::None, QStringLiteral("Update Charges"));
        return false;
    }
    m_ctx.settings = s;
    return true;
}

void frmCharges::cmdUpdate_Click()
{
    const WindowWork work(*this);
    if (!validate())
        return;
    // Nothing more is saved after a failure, so no success can follow it.
    if (!saveZeroDaySettings())
        return;
    const ChargeSchedule stored = storedRates(shownFromBoxes(m_slot));
    // The schedule is saved under the picker's date as a sort date, whether or not Add was used.
    SaveChargeSchedule(m_ctx, m_charges, m_slot, stored, sortDate(m_tabs[m_slot].DTPicker1->date()));
}

void frmCharges::cmdSetForBroker_Click()
{
    // Applies the preset, saves it, then reloads from stored data; if the save was refused or
    // failed, the reload replaces the preset with what is stored.
    ApplyBrokerPreset(comBroker->currentText());
    cmdUpdate_Click();
    GetFromData(m_slot);
}

// Form_Load runs only when the factory lambda ran, so showing an existing window again keeps its
// current edits.
frmCharges *ShowCharges(AppContext &ctx, ChargesInForce &charges, QWidget *owner)
{
    bool made = false;
    frmCharges *w = ShowSingleWindow<frmCharges>(owner, [&] {
        made = true;
        return new frmCharges(ctx, charges, owner);
    });
    if (made)
        w->Form_Load();
    return w;
}

} // namespace kav
