/*
 * Runs the Bonus Split window, which books a bonus, split or dividend on one symbol's positions at
 * an ex-date. Validate is the hub: any change of action, terms, date or symbol recomputes the
 * ratio, refills the grid through FillGrid and checks whether the action exists, which enables
 * Apply or Delete. FillGrid keeps the rows it read in m_shown and their symbol in m_shownSymbol.
 * The user edits the new columns, and each edit is marked against the computed value.
 * cmdApply_Click joins m_shown's old values to the grid's new ones for CorporateActions. Both
 * Apply and Delete revalue the sheets they touch and reload the shown sheet.
 */
#include "book/ui/frmBonusSplit.h"

#include "core/ui/boxfocus.h"
#include "core/ui/windowwork.h"

#include "book/sheetmaintenancelink.h"
#include "core/context.h"
#include "core/numbertext.h"
#include "core/rounding.h"
#include "core/shownitems.h"
#include "core/ui/flexgrid.h"

#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kav {

namespace {

// Column order matters: MSHFlexGrid1_AfterEdit pairs each new column with the one three to its
// left (Strike with NewStrike, Units with NewQty, Traded with NewTraded). Reordering these headers
// breaks that check; every other lookup goes by header text through column().
const QStringList kHeaders = {QStringLiteral("Sheet"),     QStringLiteral("OptType"), QStringLiteral("Strike"),
                              QStringLiteral("Units"),     QStringLiteral("Traded"),  QStringLiteral("NewStrike"),
                              QStringLiteral("NewQty"),    QStringLiteral("NewTraded")};

// Parses a trimmed cell. *ok separates a real number from text that is no number, which reads as
// 0.
double cellNumber(const FlexGrid *g, int row, int col, bool *ok)
{
    const auto v = numberOf(g->textMatrix(row, col).trimmed());
    *ok = v.has_value();
    return v.value_or(0);
}

} // namespace

frmBonusSplit::frmBonusSplit(AppContext &ctx, CorporateActions &actions, SheetMaintenanceLink *link, QWidget *parent)
    : MaintenanceDialog(parent), m_ctx(ctx), m_actions(actions), m_link(link)
{
    setObjectName(QStringLiteral("frmBonusSplit"));
    setWindowTitle(QStringLiteral("Bonus Split"));

    auto *actionBox = new QGroupBox(this);
    optBonus = new QRadioButton(QStringLiteral("Bonus"), actionBox);
    optBonus->setObjectName(QStringLiteral("optBonus"));
    optBonus->setChecked(true);
    optSplit = new QRadioButton(QStringLiteral("Split"), actionBox);
    optSplit->setObjectName(QStringLiteral("optSplit"));
    optDividend = new QRadioButton(QStringLiteral("Dividend"), actionBox);
    optDividend->setObjectName(QStringLiteral("optDividend"));
    auto *actionLayout = new QVBoxLayout(actionBox);
    for (QRadioButton *b : {optBonus, optSplit, optDividend}) {
        actionLayout->addWidget(b);
        // Only the button turning on validates, so one choice runs Validate once and not also for
        // the button turning off.
        connect(b, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                Validate();
        });
    }

    auto box = [this](const char *name, const char *text) {
        auto *b = new QLineEdit(QLatin1String(text), this);
        b->setObjectName(QLatin1String(name));
        b->setAlignment(Qt::AlignRight);
        selectAllOnFocus(b);
        return b;
    };
    txtFrom = box("txtFrom", "1");
    txtTo = box("txtTo", "1");
    txtRatio = box("txtRatio", "0");
    QFont big = txtRatio->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.6);
    txtRatio->setFont(big);
    for (QLineEdit *b : {txtFrom, txtTo, txtRatio}) {
        b->setMaximumWidth(110);
        // textEdited fires only when the user types, so the ratio that Validate writes into
        // txtRatio does not call Validate again.
        connect(b, &QLineEdit::textEdited, this, &frmBonusSplit::Validate);
    }

    DTPicker1 = new QDateEdit(m_ctx.clock.today(), this);
    typeIntoClickedPart(DTPicker1);
    DTPicker1->setObjectName(QStringLiteral("DTPicker1"));
    DTPicker1->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    DTPicker1->setCalendarPopup(true);
    connect(DTPicker1, &QDateEdit::dateChanged, this, &frmBonusSplit::Validate);

    comSymbol = new QComboBox(this);
    comSymbol->setObjectName(QStringLiteral("comSymbol"));
    comSymbol->setMinimumContentsLength(14);
    connect(comSymbol, &QComboBox::currentIndexChanged, this, &frmBonusSplit::Validate);

    MSHFlexGrid1 = new FlexGrid(this);
    MSHFlexGrid1->setObjectName(QStringLiteral("MSHFlexGrid1"));
    MSHFlexGrid1->setFixedCols(0);
    MSHFlexGrid1->setMinimumSize(640, 320);
    // The grid is editable, but MSHFlexGrid1_BeforeEdit limits edits to the new columns.
    MSHFlexGrid1->setEditable(true);
    connect(MSHFlexGrid1, &FlexGrid::beforeEdit, this, &frmBonusSplit::MSHFlexGrid1_BeforeEdit);
    connect(MSHFlexGrid1, &FlexGrid::afterEdit, this, &frmBonusSplit::MSHFlexGrid1_AfterEdit);

    cmdApply = new QPushButton(QStringLiteral("&Apply"), this);
    cmdApply->setObjectName(QStringLiteral("cmdApply"));
    cmdDelete = new QPushButton(QStringLiteral("Delete"), this);
    cmdDelete->setObjectName(QStringLiteral("cmdDelete"));
    cmdExit = new QPushButton(QStringLiteral("E&xit"), this);
    cmdExit->setObjectName(QStringLiteral("cmdExit"));
    connect(cmdApply, &QPushButton::clicked, this, &frmBonusSplit::cmdApply_Click);
    connect(cmdDelete, &QPushButton::clicked, this, &frmBonusSplit::cmdDelete_Click);
    connect(cmdExit, &QPushButton::clicked, this, &QWidget::close);

    auto *status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar1"));
    status->setSizeGripEnabled(false);
    m_status = new QLabel(status);
    m_status->setObjectName(QStringLiteral("StatusBar1Panel1"));
    status->addPermanentWidget(m_status, 1);

    auto *terms = new QGridLayout;
    terms->addWidget(new QLabel(QStringLiteral("Old"), this), 0, 0);
    terms->addWidget(txtFrom, 1, 0);
    terms->addWidget(new QLabel(QStringLiteral("New"), this), 0, 1);
    terms->addWidget(txtTo, 1, 1);
    terms->addWidget(new QLabel(QStringLiteral("Ratio"), this), 0, 2);
    terms->addWidget(txtRatio, 1, 2);
    terms->addWidget(new QLabel(QStringLiteral("Ex Date"), this), 2, 0);
    terms->addWidget(DTPicker1, 3, 0, 1, 2);
    terms->addWidget(new QLabel(QStringLiteral("Symbol :"), this), 2, 2);
    terms->addWidget(comSymbol, 3, 2);
    auto *top = new QHBoxLayout;
    top->addWidget(actionBox);
    top->addLayout(terms);
    top->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdApply);
    buttons->addWidget(cmdDelete);
    buttons->addWidget(cmdExit);
    auto *main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addWidget(MSHFlexGrid1, 1);
    main->addLayout(buttons);
    main->addWidget(status);

    // Load: today's ex-date, the working symbols, the first chosen.
    QStringList symbols;
    QString error;
    if (!m_actions.ReadSymbols(&symbols, &error))
        m_ctx.log.LogError(error, QStringLiteral("BONUSSPLITLOAD"));
    {
        const QSignalBlocker block(comSymbol);
        comSymbol->addItems(symbols);
        comSymbol->setCurrentIndex(symbols.isEmpty() ? -1 : 0);
    }
    // Validate returns at once while m_loading is set. Clearing it here runs the first check with
    // today's date and the first symbol, which were set while signals were blocked.
    m_loading = false;
    Validate();
    finishLayout(cmdExit);
}

CorporateActionKind frmBonusSplit::kind() const
{
    if (optSplit->isChecked())
        return CorporateActionKind::Split;
    if (optDividend->isChecked())
        return CorporateActionKind::Dividend;
    return CorporateActionKind::Bonus;
}

QDate frmBonusSplit::exDate() const
{
    return DTPicker1->date();
}

QString frmBonusSplit::statusText() const
{
    return m_status->text();
}

void frmBonusSplit::Validate()
{
    if (m_loading)
        return;
    const CorporateActionKind k = kind();
    const bool dividend = k == CorporateActionKind::Dividend;
    // A dividend is typed as a ratio. A bonus or a split is typed as Old and New, and its ratio is
    // derived from them.
    txtRatio->setEnabled(dividend);
    txtFrom->setEnabled(!dividend);
    txtTo->setEnabled(!dividend);
    // The buttons and m_ratio are reset first, so any early return below leaves both buttons off
    // and skips FillGrid, and the grid keeps its last rows.
    cmdApply->setEnabled(false);
    cmdDelete->setEnabled(false);
    m_ratio = 0;

    if (!dividend) {
        const auto o = numberOf(txtFrom->text().trimmed());
        const auto n = numberOf(txtTo->text().trimmed());
        if (!o || !n || *o <= 0 || *n <= 0)
            return;
        // A bonus ratio is (old + new) / old and a split ratio is new / old. Old 2 and New 1 make
        // a bonus of 1.5; Old 1 and New 5 make a split of 5. A value that is not a positive number
        // ends the check here.
        txtRatio->setText(numberText(k == CorporateActionKind::Bonus ? (*o + *n) / *o : *n / *o));
    }
    // ActionRatio decides the final ratio for every kind, including a typed dividend ratio; when
    // it gives no value, the check ends.
    const auto r = ActionRatio(k, txtFrom->text(), txtTo->text(), txtRatio->text());
    if (!r)
        return;
    m_ratio = *r;
    FillGrid();

    const QString symbol = comSymbol->currentText();
    bool exists = false;
    QString error;
    // With a symbol, a failed lookup is logged and Apply stays off. With no symbol, exists stays
    // false and Apply also stays off.
    if (!symbol.isEmpty() && !m_actions.Exists(symbol, k, exDate(), &exists, &error)) {
        m_ctx.log.LogError(error, QStringLiteral("BONUSSPLITVALIDATE"));
        return;
    }
    if (!exists) {
        cmdApply->setEnabled(!symbol.isEmpty());
        return;
    }
    // An existing action can only be deleted: Apply stays off, and both the message and the status
    // say so.
    m_ctx.ui.messageBox(QStringLiteral("Action Already Exists !!!"), MsgButtons::Ok, MsgIcon::Information,
                        windowTitle());
    m_status->setText(QStringLiteral("Action Already Exists !!!"));
    cmdDelete->setEnabled(true);
}

void frmBonusSplit::FillGrid()
{
    if (m_ratio <= 0)
        return;
    FlexGrid *g = MSHFlexGrid1;
    g->setRedraw(false);
    g->setCols(int(kHeaders.size()));
    g->setRows(1);
    g->clearCells();
    g->setHeaderTexts(kHeaders);
    // m_shown and m_shownSymbol record what the grid was built from; cmdApply_Click takes the old
    // values from them and not from the grid.
    QList<ActionRow> &rows = m_shown;
    rows.clear();
    QString error;
    const QString symbol = comSymbol->currentText();
    m_shownSymbol = symbol;
    if (!symbol.isEmpty() && !m_actions.ReadRows(symbol, kind(), m_ratio, &rows, &error))
        m_ctx.log.LogError(error, QStringLiteral("BONUSSPLITFILL"));
    g->setRows(1 + int(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        const ActionRow &r = rows[i];
        const QStringList cells = {r.Sheet,
                                   r.OptType,
                                   numberText(r.Strike),
                                   QString::number(r.Units),
                                   numberText(r.Traded),
                                   numberText(r.NewStrike),
                                   QString::number(r.NewQty),
                                   numberText(r.NewTraded)};
        for (int c = 0; c < cells.size(); ++c)
            g->setTextMatrix(i + 1, c, cells[c]);
    }
    g->setRedraw(true);
    fitColumns();
}

int frmBonusSplit::column(const QString &header) const
{
    for (int c = 0; c < MSHFlexGrid1->cols(); ++c)
        if (MSHFlexGrid1->textMatrix(0, c) == header)
            return c;
    return -1;
}

void frmBonusSplit::fitColumns()
{
    MSHFlexGrid1->autoSizeCols(0, MSHFlexGrid1->cols() - 1, 6);
}

void frmBonusSplit::MSHFlexGrid1_BeforeEdit(int row, int col, bool *cancel)
{
    // NewQty and NewTraded can always be edited. NewStrike can be edited only when the row's
    // Strike cell is a number above zero. Any other edit is cancelled.
    const int strikeCol = column(QStringLiteral("Strike"));
    if (col == column(QStringLiteral("NewQty")) || col == column(QStringLiteral("NewTraded")))
        return;
    if (col == column(QStringLiteral("NewStrike")) && strikeCol >= 0
        && numberOf(MSHFlexGrid1->textMatrix(row, strikeCol)).value_or(0) > 0)
        return;
    *cancel = true;
}

void frmBonusSplit::MSHFlexGrid1_AfterEdit(int row, int col)
{
    FlexGrid *g = MSHFlexGrid1;
    const QString text = g->textMatrix(row, col).trimmed();
    const QString header = g->textMatrix(0, col);
    bool differs = false;
    // A cell is checked only when its text differs from its old counterpart. It is marked when
    // either value is no number, or when it differs from what BonusStrike, BonusQty or BonusTraded
    // computes from the old value and m_ratio. The traded price is compared rounded to 4 places.
    // Marked cells are white on blue.
    if (col >= 3 && text != g->textMatrix(row, col - 3).trimmed()) {
        bool okOld = false;
        bool okNew = false;
        const double oldValue = cellNumber(g, row, col - 3, &okOld);
        const double newValue = cellNumber(g, row, col, &okNew);
        if (!okOld || !okNew)
            differs = true;
        else if (header == QLatin1String("NewStrike"))
            differs = newValue != BonusStrike(oldValue, m_ratio);
        else if (header == QLatin1String("NewQty"))
            differs = newValue != double(BonusQty(static_cast<long long>(oldValue), m_ratio));
        else if (header == QLatin1String("NewTraded"))
            differs = roundHalfEven(newValue, 4) != BonusTraded(oldValue, m_ratio);
    }
    g->setCellBackColor(row, col, differs ? QColor(Qt::blue) : QColor(Qt::white));
    g->setCellForeColor(row, col, differs ? QColor(Qt::white) : QColor(Qt::black));
    checkRow(row);
    fitColumns();
}

void frmBonusSplit::checkRow(int row)
{
    FlexGrid *g = MSHFlexGrid1;
    bool ok = true;
    bool each = false;
    const double units = cellNumber(g, row, column(QStringLiteral("Units")), &each);
    ok = ok && each;
    const double traded = cellNumber(g, row, column(QStringLiteral("Traded")), &each);
    ok = ok && each;
    const double newQty = cellNumber(g, row, column(QStringLiteral("NewQty")), &each);
    ok = ok && each;
    const double newTraded = cellNumber(g, row, column(QStringLiteral("NewTraded")), &each);
    ok = ok && each;
    // A new position worth more than 1% off the old one is marked for a second look.
    const double before = units * traded;
    // For example, 100 units at 50 is 5000. After a 1 for 1 bonus, 200 at 25 is also 5000, so the
    // Sheet cell stays black. 200 at 26 is 5200, which is 200 above the 50 allowed, so it turns
    // red. A cell that is no number also turns it red.
    const bool off = !ok || std::fabs(newQty * newTraded - before) > std::fabs(before) / 100.0;
    g->setCellForeColor(row, column(QStringLiteral("Sheet")), off ? QColor(Qt::red) : QColor(Qt::black));
}

void frmBonusSplit::cmdApply_Click()
{
    const WindowWork work(*this);
    FlexGrid *g = MSHFlexGrid1;
    // Before FillGrid has set every header, the click does nothing.
    for (const QString &h : kHeaders)
        if (column(h) < 0)
            return;
    // The old positions are those read when the grid filled; the new values are the grid's.
    QList<ActionRow> rows;
    QStringList failures;
    QStringList sheets;
    // Only as many rows as both the grid and m_shown hold are read, so neither is indexed past its
    // end.
    const int dataRows = std::min(g->rows() - 1, int(m_shown.size()));
    for (int i = 0; i < dataRows; ++i) {
        const int row = i + 1;
        ActionRow r = m_shown[i];
        bool ok = true;
        bool each = false;
        r.NewStrike = cellNumber(g, row, column(QStringLiteral("NewStrike")), &each);
        ok = ok && each;
        const double newQty = cellNumber(g, row, column(QStringLiteral("NewQty")), &each);
        // NewQty must be a whole number. A row failing any parse is named in failures by sheet,
        // kind and strike, and is left out of rows.
        ok = ok && each && newQty == std::trunc(newQty);
        r.NewTraded = cellNumber(g, row, column(QStringLiteral("NewTraded")), &each);
        ok = ok && each;
        r.NewQty = static_cast<long long>(newQty);
        if (!ok) {
            failures << r.Sheet + u' ' + r.OptType + u' ' + g->textMatrix(row, column(QStringLiteral("Strike")));
            continue;
        }
        rows << r;
        sheets << r.Sheet;
    }
    if (m_shownSymbol.isEmpty())
        return;
    int booked = 0;
    bool changed = false;
    bool applied = false;
    // Apply runs only when every row parsed, so one bad cell means nothing is booked. Apply can
    // add its own failures, and it reports the count booked and whether the positions changed
    // since the grid read them.
    if (failures.isEmpty())
        applied = m_actions.Apply(kind(), exDate(), m_shownSymbol, rows, &failures, &booked, &changed);
    // Changed positions are checked first. The grid is refilled from the current positions, so the
    // user sees fresh values before applying again.
    if (changed) {
        m_status->setText(QStringLiteral("Action NOT Applied !!!"));
        m_ctx.ui.messageBox(QStringLiteral("Action NOT Applied !!!\r\nThe positions of %1 changed after the grid "
                                           "showed them, so nothing was booked.\r\nThe grid now shows them as they "
                                           "are: check the new values and Apply again.")
                                .arg(m_shownSymbol),
                            MsgButtons::Ok, MsgIcon::Exclamation, windowTitle());
        FillGrid();
        return;
    }
    if (applied && booked == 0) {
        // No open position, or none that the action changes (a dividend on a future alone).
        m_status->setText(QStringLiteral("Action NOT Applied !!!"));
        m_ctx.ui.messageBox(QStringLiteral("Action NOT Applied !!!\r\nNo position of %1 changes with this %2: "
                                           "nothing was booked.")
                                .arg(m_shownSymbol, ActionName(kind())),
                            MsgButtons::Ok, MsgIcon::Information, windowTitle());
        return;
    }
    if (!failures.isEmpty()) {
        for (const QString &failure : std::as_const(failures))
            m_ctx.log.LogError(QStringLiteral("Action NOT Applied, could not be booked: ") + failure,
                               QStringLiteral("BONUSSPLITAPPLY"));
        m_status->setText(QStringLiteral("Action NOT Applied !!!"));
        m_ctx.ui.messageBox(QStringLiteral("Action NOT Applied !!!\r\nNothing was booked. These positions could not be "
                                           "booked:\r\n")
                                + shownItems(failures).join(QStringLiteral("\r\n")),
                            MsgButtons::Ok, MsgIcon::Critical, windowTitle());
        return;
    }
    const QString shown = m_link ? m_link->shownSheet() : QString();
    // Each sheet is revalued once, even when it holds several changed rows. The sheet window
    // reloads the shown sheet when it is open.
    sheets.removeDuplicates();
    m_actions.revalue(sheets, shown);
    if (m_link && m_link->isOpen())
        m_link->reloadShownSheet();
    m_status->setText(QStringLiteral("Action Applied Successfully !!!"));
    Validate();
}

void frmBonusSplit::cmdDelete_Click()
{
    const WindowWork work(*this);
    const QString symbol = comSymbol->currentText();
    if (symbol.isEmpty())
        return;
    QStringList sheets;
    QString error;
    QStringList later;
    // Delete returns the sheets to revalue. On failure, later lists the actions that come after
    // this one.
    if (!m_actions.Delete(symbol, kind(), exDate(), &sheets, &error, &later)) {
        m_status->setText(QStringLiteral("Action NOT Deleted !!!"));
        if (!later.isEmpty()) {
            // The later actions adjusted the positions this one made: taking this one back alone
            // would leave positions nobody held.
            m_ctx.ui.messageBox(QStringLiteral("Action NOT Deleted !!!\r\n") + error, MsgButtons::Ok,
                                MsgIcon::Exclamation, windowTitle());
            return;
        }
        m_ctx.log.LogError(error, QStringLiteral("BONUSSPLITDELETE"));
        m_ctx.ui.messageBox(QStringLiteral("Action NOT Deleted !!!\r\n") + error, MsgButtons::Ok, MsgIcon::Critical,
                            windowTitle());
        return;
    }
    const QString shown = m_link ? m_link->shownSheet() : QString();
    m_actions.revalue(sheets, shown);
    if (m_link && m_link->isOpen())
        m_link->reloadShownSheet();
    m_status->setText(QStringLiteral("DELETED Action Successfull !!!"));
    Validate();
}

frmBonusSplit *ShowBonusSplit(AppContext &ctx, CorporateActions &actions, SheetMaintenanceLink *link, QWidget *owner)
{
    // ShowSingleWindow is given a factory that builds the window with this context, the actions
    // and the link, parented to owner.
    return ShowSingleWindow<frmBonusSplit>(owner, [&] { return new frmBonusSplit(ctx, actions, link, owner); });
}

} // namespace kav
