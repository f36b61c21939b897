/*
 * A dialog that lists the saved sheets of the Previous or Current set, narrowed by five editable
 * filter combos for year, month, expiry, symbol and sheet. Each refill of the multi-select list
 * selects every entry. Delete asks a Yes/No question and removes the selected entries through
 * m_maintenance, showing progress in its own status panel and in the main status bar. With Change
 * Symbol checked, the same button instead moves the selected sheets from the symbol in Combo4 to
 * the symbol in comNewSymbol. After either action an open SheetMaintenanceLink is told and the
 * list is refilled. m_filling keeps combo changes from refilling the list while the combos are
 * being rebuilt.
 */
#include "book/ui/frmDeleteSheets.h"

#include "core/ui/windowwork.h"

#include "book/sheetmaintenancelink.h"
#include "core/context.h"
#include "core/shownitems.h"
#include "store/scriptmaster.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace kav {

namespace {

// Choosing "(ALL)" in a filter combo passes an empty value for that field to ReadSavedSheets.
const QString kAll = QStringLiteral("(ALL)");

QString filterValue(const QComboBox *combo)
{
    const QString text = combo->currentText().trimmed();
    // The text is trimmed so that spaces typed into an editable combo do not change the value
    // passed on.
    return text == kAll ? QString() : text;
}

} // namespace

frmDeleteSheets::frmDeleteSheets(AppContext &ctx, SheetBook &sheets, SheetMaintenanceLink *link, QWidget *parent)
    : MaintenanceDialog(parent), m_ctx(ctx), m_maintenance(ctx, sheets), m_link(link)
{
    setObjectName(QStringLiteral("frmDeleteSheets"));
    setWindowTitle(QStringLiteral("Delete Sheets"));

    optPrevious = new QRadioButton(QStringLiteral("&Previous"), this);
    optPrevious->setObjectName(QStringLiteral("optPrevious"));
    optPrevious->setChecked(true);
    optCurrent = new QRadioButton(QStringLiteral("&Current"), this);
    optCurrent->setObjectName(QStringLiteral("optCurrent"));
    // Switching sets fires toggled twice, once off and once on. Refilling only on the "on" signal
    // reloads the lists once per switch.
    connect(optPrevious, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            FillComboBoxes();
    });
    connect(optCurrent, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            FillComboBoxes();
    });

    Combo1 = filterCombo("Combo1");
    Combo2 = filterCombo("Combo2");
    Combo3 = filterCombo("Combo3");
    Combo4 = filterCombo("Combo4");
    Combo5 = filterCombo("Combo5");

    List1 = new QListWidget(this);
    List1->setObjectName(QStringLiteral("List1"));
    // In MultiSelection mode a click toggles one item without needing Ctrl.
    List1->setSelectionMode(QAbstractItemView::MultiSelection);
    List1->setMinimumSize(260, 300);

    chkChangeSymbol = new QCheckBox(QStringLiteral("Change Symbol"), this);
    chkChangeSymbol->setObjectName(QStringLiteral("chkChangeSymbol"));
    connect(chkChangeSymbol, &QCheckBox::toggled, this, &frmDeleteSheets::chkChangeSymbol_Click);
    lblNewSymbol = new QLabel(QStringLiteral("New Symbol :"), this);
    lblNewSymbol->setObjectName(QStringLiteral("lblNewSymbol"));
    comNewSymbol = new QComboBox(this);
    comNewSymbol->setObjectName(QStringLiteral("comNewSymbol"));
    comNewSymbol->setEditable(true);
    comNewSymbol->setInsertPolicy(QComboBox::NoInsert);
    comNewSymbol->setMinimumContentsLength(14);
    // The new-symbol row stays hidden until chkChangeSymbol_Click shows it.
    lblNewSymbol->hide();
    comNewSymbol->hide();

    cmdDelete = new QPushButton(QStringLiteral("&Delete Selected"), this);
    cmdDelete->setObjectName(QStringLiteral("cmdDelete"));
    cmdDelete->setDefault(true);
    cmdDelete->setAutoDefault(true);
    cmdExit = new QPushButton(QStringLiteral("E&xit"), this);
    cmdExit->setObjectName(QStringLiteral("cmdExit"));
    connect(cmdDelete, &QPushButton::clicked, this, &frmDeleteSheets::cmdDelete_Click);
    connect(cmdExit, &QPushButton::clicked, this, &QWidget::close);

    auto *status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar1"));
    status->setSizeGripEnabled(false);
    // There are two panels, numbered 1 and 2 for setStatus. The first one stretches to take the
    // spare width.
    for (int i = 0; i < 2; ++i) {
        m_panel[i] = new QLabel(status);
        m_panel[i]->setObjectName(QStringLiteral("StatusBar1Panel%1").arg(i + 1));
        m_panel[i]->setMinimumWidth(140);
        status->addPermanentWidget(m_panel[i], i == 0 ? 1 : 0);
    }

    auto *filters = new QGridLayout;
    const char *captions[] = {"Year :", "Month :", "Expiry :", "Symbol :", "Sheet :"};
    QComboBox *combos[] = {Combo1, Combo2, Combo3, Combo4, Combo5};
    for (int i = 0; i < 5; ++i) {
        filters->addWidget(new QLabel(QLatin1String(captions[i]), this), i, 0);
        filters->addWidget(combos[i], i, 1);
    }
    filters->addWidget(chkChangeSymbol, 5, 1);
    filters->addWidget(lblNewSymbol, 6, 0);
    filters->addWidget(comNewSymbol, 6, 1);
    filters->setRowStretch(7, 1);

    auto *setRow = new QHBoxLayout;
    setRow->addWidget(optPrevious);
    setRow->addWidget(optCurrent);
    setRow->addStretch(1);
    auto *listColumn = new QVBoxLayout;
    listColumn->addWidget(new QLabel(QStringLiteral("Portfolio :"), this));
    listColumn->addLayout(setRow);
    listColumn->addWidget(List1, 1);

    auto *body = new QHBoxLayout;
    body->addLayout(listColumn, 1);
    body->addLayout(filters);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdDelete);
    buttons->addWidget(cmdExit);
    auto *main = new QVBoxLayout(this);
    main->addLayout(body, 1);
    main->addLayout(buttons);
    main->addWidget(status);

    // Filling the combos also fills the list, so the window opens already populated.
    FillComboBoxes();
    finishLayout(cmdExit);
}

QComboBox *frmDeleteSheets::filterCombo(const char *name)
{
    auto *combo = new QComboBox(this);
    combo->setObjectName(QLatin1String(name));
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setMinimumContentsLength(16);
    // The signal fires on every keystroke in an editable combo and on every clear or addItems
    // call. The m_filling test lets FillComboBoxes rebuild all five combos without a refill after
    // each change.
    connect(combo, &QComboBox::currentTextChanged, this, [this] {
        if (!m_filling)
            FillListBox();
    });
    return combo;
}

SavedSheetSet frmDeleteSheets::chosenSet() const
{
    return optCurrent->isChecked() ? SavedSheetSet::Current : SavedSheetSet::Previous;
}

void frmDeleteSheets::setStatus(int panel, const QString &text)
{
    // Panel numbers other than 1 or 2 are ignored.
    if (panel >= 1 && panel <= 2)
        m_panel[panel - 1]->setText(text);
}

QString frmDeleteSheets::statusText(int panel) const
{
    return panel >= 1 && panel <= 2 ? m_panel[panel - 1]->text() : QString();
}

void frmDeleteSheets::FillComboBoxes()
{
    SavedSheetFilterValues values;
    QString error;
    // When the read fails, the error is logged and shown, but the combos are still rebuilt from
    // whatever `values` holds.
    if (!ReadSavedSheetFilterValues(m_ctx, chosenSet(), &values, &error)) {
        m_ctx.log.LogError(error, QStringLiteral("DELETESHEETSFILL"));
        m_ctx.ui.messageBox(error, MsgButtons::Ok, MsgIcon::Critical, windowTitle());
    }
    m_filling = true;
    const QList<QPair<QComboBox *, QStringList>> lists = {
        {Combo1, values.years}, {Combo2, values.months}, {Combo3, values.expiries},
        {Combo4, values.symbols}, {Combo5, values.sheets}};
    for (const auto &[combo, entries] : lists) {
        combo->clear();
        // A change always starts from one old symbol.
        if (!(combo == Combo4 && chkChangeSymbol->isChecked()))
            combo->addItem(kAll);
        combo->addItems(entries);
        // Index 0 selects "(ALL)", or the first symbol when that entry was left out; an empty
        // combo gets no selection.
        combo->setCurrentIndex(combo->count() > 0 ? 0 : -1);
    }
    m_filling = false;
    // The list is refilled once, after all five filters are set.
    FillListBox();
}

void frmDeleteSheets::FillListBox()
{
    SavedSheetFilter filter;
    filter.year = filterValue(Combo1);
    filter.month = filterValue(Combo2);
    filter.expiry = filterValue(Combo3);
    filter.symbol = filterValue(Combo4);
    filter.sheet = filterValue(Combo5);
    QStringList sheets;
    QString error;
    if (!ReadSavedSheets(m_ctx, chosenSet(), filter, &sheets, &error))
        m_ctx.log.LogError(error, QStringLiteral("DELETESHEETSLIST"));
    List1->clear();
    List1->addItems(sheets);
    // Every listed sheet starts out selected, so pressing Delete without touching the list acts on
    // the whole filtered list.
    List1->selectAll();
    setStatus(1, QStringLiteral("Total : ") + QString::number(sheets.size()));
}

void frmDeleteSheets::chkChangeSymbol_Click()
{
    const bool change = chkChangeSymbol->isChecked();
    // The delete caption has a mnemonic (&D), while "Change Selected" has none.
    cmdDelete->setText(change ? QStringLiteral("Change Selected") : QStringLiteral("&Delete Selected"));
    lblNewSymbol->setVisible(change);
    comNewSymbol->setVisible(change);
    if (!change) {
        FillComboBoxes();
        return;
    }
    // setChecked emits toggled only on a real change, so when Current is already checked the lists
    // have to be refilled directly.
    if (optCurrent->isChecked())
        FillComboBoxes();
    else
        optCurrent->setChecked(true); // refills the lists
    QString error;
    // A failed read shows up only as a non-empty error. Whatever rows came back are still offered
    // as new symbols.
    const QList<ScriptMasterRow> rows = scriptMasterRows(m_ctx.db, &error);
    if (!error.isEmpty())
        m_ctx.log.LogError(error, QStringLiteral("DELETESHEETSSYMBOLS"));
    comNewSymbol->clear();
    for (const ScriptMasterRow &r : rows)
        comNewSymbol->addItem(r.Symbol);
    comNewSymbol->setCurrentIndex(comNewSymbol->count() > 0 ? 0 : -1);
}

QStringList frmDeleteSheets::selectedSheets() const
{
    QStringList out;
    for (int i = 0; i < List1->count(); ++i)
        if (List1->item(i)->isSelected())
            out << List1->item(i)->text();
    return out;
}

// The question names what goes: how many sheets, and the first of them by name (all of them in
// the log when the box cannot hold them).
QString frmDeleteSheets::deleteQuestion(const QStringList &sheets) const
{
    // With 12 sheets selected, all 12 names go to the event log, while the question box lists only
    // what shownItems gives for a limit of 10.
    constexpr qsizetype kNamed = 10;
    if (sheets.size() > kNamed)
        m_ctx.log.LogEvent(m_ctx.strClientID, QStringLiteral("Delete Sheets asked for %1 sheet(s) : %2")
                                                  .arg(sheets.size())
                                                  .arg(sheets.join(QStringLiteral(", "))));
    return QStringLiteral("Delete Selected Sheets ?\r\n\r\n%1 sheet(s) selected:\r\n").arg(sheets.size())
        + shownItems(sheets, kNamed).join(QStringLiteral("\r\n"));
}

void frmDeleteSheets::cmdDelete_Click()
{
    const WindowWork work(*this);
    if (chkChangeSymbol->isChecked()) {
        ChangeSymbolSelected();
        return;
    }
    // The names and their selected flags are kept as parallel lists by row index, so DeleteSheets
    // receives the full list and knows which entries to act on.
    QStringList entries;
    QList<bool> selected;
    for (int i = 0; i < List1->count(); ++i) {
        entries << List1->item(i)->text();
        selected << List1->item(i)->isSelected();
    }
    // When nothing is selected, only the status panel reports it; no question is asked.
    if (!selected.contains(true)) {
        setStatus(1, QStringLiteral("No sheet selected: nothing deleted"));
        return;
    }
    QApplication::beep();
    if (m_ctx.ui.messageBox(deleteQuestion(selectedSheets()), MsgButtons::YesNo, MsgIcon::Question, {}, 2)
        != MsgAnswer::Yes)
        return;
    // The button stays disabled during the work, because the progress callback pumps events and
    // the button could otherwise be clicked again.
    cmdDelete->setEnabled(false);
    QStringList deleted;
    m_maintenance.DeleteSheets(entries, selected,
                               [this](int i, int n, const QString &last) {
                                   const QString count = QStringLiteral("Deleting : %1 / %2").arg(i).arg(n);
                                   setStatus(1, count);
                                   m_ctx.ui.setStatus(3, count + u' ' + last);
                                   m_ctx.ui.processEvents();
                               },
                               &deleted);
    // The link is told only when something was actually deleted and the link exists and is open.
    if (!deleted.isEmpty() && m_link && m_link->isOpen())
        m_link->sheetsDeleted(deleted);
    FillListBox();
    cmdDelete->setEnabled(true);
    // The main window's status panel 3, filled during the deletion, is cleared when the work ends.
    m_ctx.ui.setStatus(3, QString());
}

void frmDeleteSheets::ChangeSymbolSelected()
{
    cmdDelete->setEnabled(false);
    QList<QPair<QString, QString>> renamed;
    // The old symbol is Combo4's trimmed text, which holds no "(ALL)" entry while Change Symbol is
    // checked; the new symbol is comNewSymbol's text as it stands.
    m_maintenance.ChangeSymbol(selectedSheets(), Combo4->currentText().trimmed(), comNewSymbol->currentText(),
                               [this](int i, int n) {
                                   setStatus(1, QStringLiteral("Deleting : %1 / %2").arg(i).arg(n));
                                   m_ctx.ui.processEvents();
                               },
                               &renamed);
    // sheetsRenamed is called without the list of renamed pairs, and only when at least one rename
    // happened and the link is open.
    if (!renamed.isEmpty() && m_link && m_link->isOpen())
        m_link->sheetsRenamed();
    FillListBox();
    cmdDelete->setEnabled(true);
}

frmDeleteSheets *ShowDeleteSheets(AppContext &ctx, SheetBook &sheets, SheetMaintenanceLink *link, QWidget *owner)
{
    return ShowSingleWindow<frmDeleteSheets>(owner, [&] { return new frmDeleteSheets(ctx, sheets, link, owner); });
}

} // namespace kav
