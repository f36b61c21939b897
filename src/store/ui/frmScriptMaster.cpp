/*
 * Runs the Script Master window: a grid of the stored symbols with their lot size and margins,
 * next to an editable symbol box and five value boxes. RefreshClientMaster reloads the symbol list
 * and the grid from the database and keeps the selection where it can. Choosing a grid row or a
 * listed symbol copies that row into the boxes. The value boxes are checked while they are typed
 * into and again when they are left, and a refused entry is put back from the current grid row.
 * Add, Update, Delete and Delete All each check the database, ask for confirmation, write, then
 * refresh the grid.
 */
#include "store/ui/frmScriptMaster.h"

#include "core/ui/boxfocus.h"
#include "core/ui/okexit.h"
#include "core/ui/singlewindow.h"

#include "core/context.h"
#include "core/rounding.h"
#include "core/ui/flexgrid.h"
#include "core/ui/windowplacement.h"
#include "store/scriptmaster.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace kav {

namespace {

// Shown both while typing and on leaving a value box; Add also puts the box's caption in front of
// it when a value cannot be read.
const QString kInputMessage = QStringLiteral("Input Numeric Value >= 0 Only");
const QString kBlankMessage = QStringLiteral("None of the Fields Can be Left Blank");
const QString kTitleAdd = QStringLiteral("Error : Symbol Add");
const QString kTitleUpdate = QStringLiteral("Error : Symbol Update");
const QString kTitleDelete = QStringLiteral("Error : Symbol Delete");

// A trimmed decimal with an optional sign and point.
std::optional<double> numericValue(const QString &text)
{
    // Accepts "12", "12.", "12.5", ".5" and a leading sign; rejects an empty text, a lone ".",
    // "1e5" and "1,000".
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)$"));
    const QString t = text.trimmed();
    if (!number.match(t).hasMatch())
        return std::nullopt;
    // A trailing point is cut so that "12." converts as "12".
    QString digits = t;
    if (digits.endsWith(u'.'))
        digits.chop(1);
    bool ok = false;
    const double v = digits.toDouble(&ok);
    // A failed conversion gives nullopt, the same as text that does not match.
    return ok ? std::optional<double>(v) : std::nullopt;
}

// Numbers as the grid and the boxes show them: whole numbers without a point, others with up to
// 15 significant digits.
// The start of a number as it is being typed ("-", ".", "-."): checked when the box is left.
bool partialNumber(const QString &text)
{
    // After trimming this matches "", "+", "-", "." and "-.", so an empty box also counts as a
    // number being started.
    static const QRegularExpression start(QStringLiteral("^[+-]?\\.?$"));
    return start.match(text.trimmed()).hasMatch();
}

QString shown(double v)
{
    // Whole numbers below 1e15 print without a point: 250.0 shows "250" and 0.75 shows "0.75". The
    // bound keeps the qint64 conversion in range, and NaN or infinity falls to the 'g' form.
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15)
        return QString::number(qint64(v));
    return QString::number(v, 'g', 15);
}

QString bracketed(const QString &head, const QString &symbol, const QString &tail)
{
    // For example, head "Symbol : ", symbol "ABC" and tail " Already Exists !" give "Symbol : [
    // ABC ] Already Exists !".
    return head + QStringLiteral("[ ") + symbol + QStringLiteral(" ]") + tail;
}

} // namespace

// Builds the grid, the symbol box, the value boxes and the buttons and wires them. It then loads
// the grid and fixes the window to the size the loaded layout needs.
frmScriptMaster::frmScriptMaster(AppContext &ctx, QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_ctx(ctx)
{
    setObjectName(QStringLiteral("frmScriptMaster"));
    setWindowTitle(QStringLiteral("Script Master"));

    auto *frame = new QGroupBox(QStringLiteral("Script Master"), this);
    MSHFlexGrid1 = new FlexGrid(frame);
    MSHFlexGrid1->setObjectName(QStringLiteral("MSHFlexGrid1"));
    MSHFlexGrid1->setFlexSelectionMode(FlexGrid::SelectionMode::ByRow);
    MSHFlexGrid1->setCols(6);
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->addWidget(MSHFlexGrid1);

    Text1 = new QComboBox(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    // Typed text never enters the list because of NoInsert, and the popup completer matches listed
    // symbols in any case.
    Text1->setEditable(true);
    Text1->setInsertPolicy(QComboBox::NoInsert);
    Text1->setMaxVisibleItems(20);
    Text1->completer()->setCaseSensitivity(Qt::CaseInsensitive);
    Text1->completer()->setCompletionMode(QCompleter::PopupCompletion);

    auto *form = new QGridLayout;
    form->setHorizontalSpacing(8);
    form->setVerticalSpacing(6);
    auto *symbolLabel = new QLabel(QStringLiteral("Symbol :"), this);
    symbolLabel->setBuddy(Text1);
    form->addWidget(symbolLabel, 0, 0, Qt::AlignRight);
    form->addWidget(Text1, 0, 1);

    const QString captions[kValueBoxes] = {QStringLiteral("Lot Size :"), QStringLiteral("Exposur Margin :"),
                                           QStringLiteral("Future Margin :"), QStringLiteral("Option Margin :"),
                                           QStringLiteral("Second Line Margin :")};
    for (int i = 0; i < kValueBoxes; ++i) {
        // Each box starts at "0" and is named Text2..Text6. eventFilter watches it for focus
        // coming in and for focus leaving.
        m_value[i] = new QLineEdit(QStringLiteral("0"), this);
        m_value[i]->setObjectName(QStringLiteral("Text%1").arg(i + 2));
        m_value[i]->setAlignment(Qt::AlignRight);
        m_value[i]->installEventFilter(this);
        m_label[i] = new QLabel(captions[i], this);
        m_label[i]->setObjectName(QStringLiteral("lblText%1").arg(i + 2));
        m_label[i]->setBuddy(m_value[i]);
        form->addWidget(m_label[i], i + 1, 0, Qt::AlignRight);
        form->addWidget(m_value[i], i + 1, 1);
        // textEdited fires only for the user's own typing, so setText from the grid or from
        // restoreValue does not run this check again.
        connect(m_value[i], &QLineEdit::textEdited, this, [this, i] { valueEdited(i); });
    }
    // The futures margin is kept in the table but not offered for editing here.
    m_label[2]->hide();
    m_value[2]->hide();
    m_label[3]->hide();
    m_value[3]->hide();

    auto makeButton = [this](const QString &caption, const QString &name) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(name);
        b->setAutoDefault(false); // Enter in a box must never add or delete
        return b;
    };
    cmdAdd1 = makeButton(QStringLiteral("&Add"), QStringLiteral("cmdAdd1"));
    cmdUpdate1 = makeButton(QStringLiteral("&Update"), QStringLiteral("cmdUpdate1"));
    cmdDelete1 = makeButton(QStringLiteral("&Delete"), QStringLiteral("cmdDelete1"));
    cmdDeleteAll1 = makeButton(QStringLiteral("Delete A&ll"), QStringLiteral("cmdDeleteAll1"));
    cmdCancel1 = makeButton(QStringLiteral("&Cancel"), QStringLiteral("cmdCancel1"));

    auto *buttons = new QGridLayout;
    buttons->setSpacing(6);
    buttons->addWidget(cmdAdd1, 0, 0);
    buttons->addWidget(cmdUpdate1, 0, 1);
    buttons->addWidget(cmdDelete1, 1, 0);
    buttons->addWidget(cmdDeleteAll1, 1, 1);
    buttons->addWidget(cmdCancel1, 2, 0, 1, 2);

    auto *side = new QVBoxLayout;
    side->addLayout(form);
    side->addStretch(1);
    side->addLayout(buttons);

    auto *main = new QHBoxLayout(this);
    main->addWidget(frame, 1);
    main->addLayout(side);

    connect(MSHFlexGrid1, &FlexGrid::selChange, this, &frmScriptMaster::MSHFlexGrid1_SelChange);
    connect(Text1, &QComboBox::activated, this, &frmScriptMaster::Text1_Click);
    connect(Text1, &QComboBox::currentIndexChanged, this, &frmScriptMaster::Text1_Click);
    connect(cmdAdd1, &QPushButton::clicked, this, &frmScriptMaster::cmdAdd1_Click);
    connect(cmdUpdate1, &QPushButton::clicked, this, &frmScriptMaster::cmdUpdate1_Click);
    connect(cmdDelete1, &QPushButton::clicked, this, &frmScriptMaster::cmdDelete1_Click);
    connect(cmdDeleteAll1, &QPushButton::clicked, this, &frmScriptMaster::cmdDeleteAll1_Click);
    // Cancel closes the window, so closeEvent runs just as it does for the title bar's close
    // button.
    connect(cmdCancel1, &QPushButton::clicked, this, &QWidget::close);
    clickOnEscape(this, cmdCancel1);

    // Load.
    RefreshClientMaster();
    // Column widths are given in twips and converted one column at a time. The grid's minimum
    // width is their sum plus both frame edges plus 20 pixels.
    const int widths[6] = {1500, 1200, 1200, 1200, 1200, 1200};
    int gridWidth = 0;
    for (int c = 0; c < 6; ++c) {
        MSHFlexGrid1->setColWidth(c, FlexGrid::twipsToPixels(widths[c]));
        gridWidth += FlexGrid::twipsToPixels(widths[c]);
    }
    MSHFlexGrid1->setMinimumSize(gridWidth + MSHFlexGrid1->frameWidth() * 2 + 20, 320);
    // Only the box at index 3 is shown again; the box at index 2 stays hidden.
    m_label[3]->show();
    m_value[3]->show();
    // These two captions are replaced by the grid's header texts for columns 4 and 5.
    m_label[3]->setText(MSHFlexGrid1->textMatrix(0, 4));
    m_label[4]->setText(MSHFlexGrid1->textMatrix(0, 5));
    // The size is fixed after loading, so the grid's minimum size set above decides how large the
    // window is.
    setFixedSize(sizeHint());
}

void frmScriptMaster::RefreshClientMaster()
{
    // A read error is reported, but the refresh still goes on with whatever rows came back, which
    // may be none.
    QString error;
    const QList<ScriptMasterRow> rows = scriptMasterRows(m_ctx.db, &error);
    if (!error.isEmpty())
        reportFailure(error, QStringLiteral("Script Master"), QStringLiteral("SCRIPTMASTERREFRESH"));

    // Stay on the symbol in the box when it is still listed, else on the same row number.
    const QString keep = symbolText();
    // The current row is read before setRows can change it.
    const int oldRow = MSHFlexGrid1->row();

    {
        // With signals blocked, clearing and refilling the list does not run Text1_Click through
        // currentIndexChanged. The typed text is put back afterwards with no item chosen.
        const QSignalBlocker block(Text1);
        const QString typed = Text1->currentText();
        Text1->clear();
        for (const auto &r : rows)
            Text1->addItem(r.Symbol);
        Text1->setCurrentIndex(-1);
        Text1->setEditText(typed);
    }

    MSHFlexGrid1->setRows(int(rows.size()) + 1);
    MSHFlexGrid1->setHeaderTexts({QStringLiteral("Symbol"), QStringLiteral("LotSize"), QStringLiteral("ExpMargin"),
                                  QStringLiteral("FutMargin"), QStringLiteral("Price"), QStringLiteral("TokenEQ")});
    // The start is the old row number clamped to the data rows: old row 9 with 5 rows gives 5.
    // With no rows the header row 0 is chosen. A case-insensitive match of the kept symbol
    // overrides this below.
    int target = rows.isEmpty() ? 0 : std::clamp(oldRow, 1, int(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        const auto &r = rows[i];
        const int gr = i + 1;
        MSHFlexGrid1->setTextMatrix(gr, 0, r.Symbol);
        MSHFlexGrid1->setTextMatrix(gr, 1, QString::number(r.LotSize));
        MSHFlexGrid1->setTextMatrix(gr, 2, shown(r.ExpMargin));
        MSHFlexGrid1->setTextMatrix(gr, 3, shown(r.FutMargin));
        MSHFlexGrid1->setTextMatrix(gr, 4, shown(r.OptMargin));
        MSHFlexGrid1->setTextMatrix(gr, 5, shown(r.SecondLine));
        if (!keep.isEmpty() && r.Symbol.compare(keep, Qt::CaseInsensitive) == 0)
            target = gr;
    }
    // Selects every column of the target row. The item index passed for scrolling is one below the
    // grid row, as in Text1_Click.
    MSHFlexGrid1->setRow(target);
    MSHFlexGrid1->setCol(0);
    MSHFlexGrid1->setRowSel(target);
    MSHFlexGrid1->setColSel(MSHFlexGrid1->cols() - 1);
    if (target > 0)
        MSHFlexGrid1->scrollToItem(MSHFlexGrid1->item(target - 1, 0));
    // Fills the boxes from the selected row, or blanks the symbol and zeroes the boxes when the
    // header row is selected.
    MSHFlexGrid1_SelChange();
}

void frmScriptMaster::Text1_Click()
{
    // An empty or unknown symbol leaves the boxes as they are; a read error is reported and also
    // leaves them unchanged.
    const QString symbol = symbolText();
    if (symbol.isEmpty())
        return;
    QString error;
    const auto row = findScriptMaster(m_ctx.db, symbol, &error);
    if (!error.isEmpty()) {
        reportFailure(error, QStringLiteral("Script Master"), QStringLiteral("SCRIPTMASTERCLICK"));
        return;
    }
    if (!row)
        return;
    setValueTexts({QString::number(row->LotSize), shown(row->ExpMargin), shown(row->FutMargin),
                   shown(row->OptMargin), shown(row->SecondLine)});
    // The grid follows, so that a refused entry is restored from this symbol's row.
    for (int r = 1; r < MSHFlexGrid1->rows(); ++r) {
        // The comparison ignores case, like the lookup, so a symbol typed in lower case still
        // finds its row; only the first match is taken.
        if (MSHFlexGrid1->textMatrix(r, 0).compare(symbol, Qt::CaseInsensitive) == 0) {
            MSHFlexGrid1->setRow(r);
            MSHFlexGrid1->setRowSel(r);
            MSHFlexGrid1->scrollToItem(MSHFlexGrid1->item(r - 1, 0));
            break;
        }
    }
}

void frmScriptMaster::setSymbolText(const QString &symbol)
{
    // Signals are blocked so Text1_Click does not run. MatchFixedString ignores case; with no
    // match the index is -1 and no item is chosen, but the text is still shown.
    const QSignalBlocker block(Text1);
    Text1->setCurrentIndex(Text1->findText(symbol, Qt::MatchFixedString));
    Text1->setEditText(symbol);
}

void frmScriptMaster::MSHFlexGrid1_SelChange()
{
    const int r = MSHFlexGrid1->row();
    // A data row whose current cell holds text is copied into the boxes, grid columns 1..5 going
    // to the five boxes in order. A header row or an empty cell clears the symbol and sets every
    // box to "0".
    if (r > 0 && !MSHFlexGrid1->textMatrix(r, MSHFlexGrid1->col()).isEmpty()) {
        setSymbolText(MSHFlexGrid1->textMatrix(r, 0));
        QStringList texts;
        for (int c = 1; c <= kValueBoxes; ++c)
            texts << MSHFlexGrid1->textMatrix(r, c);
        setValueTexts(texts);
    } else {
        setSymbolText(QString());
        setValueTexts(QStringList(kValueBoxes, QStringLiteral("0")));
    }
}

void frmScriptMaster::setValueTexts(const QStringList &texts)
{
    // Extra texts are ignored, and a box with no text for it keeps what it holds.
    for (int i = 0; i < kValueBoxes && i < texts.size(); ++i)
        m_value[i]->setText(texts[i]);
}

QString frmScriptMaster::symbolText() const
{
    return Text1->currentText().trimmed();
}

bool frmScriptMaster::anyFieldBlank() const
{
    // The hidden boxes are checked too; they hold the row's value or "0".
    if (symbolText().isEmpty())
        return true;
    for (const auto *box : m_value)
        if (box->text().trimmed().isEmpty())
            return true;
    return false;
}

void frmScriptMaster::reportFailure(const QString &what, const QString &title, const QString &tag)
{
    // Every failure is both logged under its tag and shown as a critical message with the given
    // title.
    m_ctx.log.LogError(what, tag);
    m_ctx.ui.messageBox(what, MsgButtons::Ok, MsgIcon::Critical, title);
}

void frmScriptMaster::restoreValue(int box)
{
    // The box's own column of the grid's current row; a header or an empty row gives "0".
    const int r = MSHFlexGrid1->row();
    const QString cell = r > 0 ? MSHFlexGrid1->textMatrix(r, box + 1) : QString();
    // The cell is used only when it reads as a number.
    m_value[box]->setText(numericValue(cell) ? cell : QStringLiteral("0"));
}

void frmScriptMaster::valueEdited(int box)
{
    // While a refusal is being handled, the message and setFocus can move the focus; m_checking
    // stops valueEdited and valueLeft from refusing a second time.
    if (m_checking)
        return;
    const QString text = m_value[box]->text();
    // An emptied box or a lone sign or point is a value being typed; Add and Update refuse a box
    // left empty, and leaving the box checks the rest.
    if (partialNumber(text) || numericValue(text))
        return;
    m_checking = true;
    m_ctx.ui.message(kInputMessage);
    restoreValue(box);
    m_value[box]->setFocus();
    m_value[box]->selectAll();
    m_checking = false;
}

void frmScriptMaster::valueLeft(int box)
{
    if (m_checking)
        return;
    const QString text = m_value[box]->text();
    // Leaving an empty box is allowed here; Add and Update refuse it later through anyFieldBlank.
    if (text.trimmed().isEmpty())
        return;
    const auto v = numericValue(text);
    // A partial entry such as "-" or "." gives no value and is refused on leaving. A value is
    // refused when the result of roundHalfEven is negative, not the value as typed.
    if (v && roundHalfEven(*v) >= 0)
        return;
    m_checking = true;
    m_ctx.ui.message(kInputMessage);
    restoreValue(box);
    m_value[box]->setFocus();
    m_value[box]->selectAll();
    m_checking = false;
}

bool frmScriptMaster::eventFilter(QObject *watched, QEvent *event)
{
    // Only the five value boxes are handled; every event still goes on to the base filter, so none
    // is swallowed.
    for (int i = 0; i < kValueBoxes; ++i) {
        if (watched != m_value[i])
            continue;
        if (event->type() == QEvent::FocusIn) {
            // After the click that gave the focus has placed the cursor.
            QTimer::singleShot(0, m_value[i], &QLineEdit::selectAll);
        } else if (leavesBox(event)) {
            valueLeft(i);
        }
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void frmScriptMaster::cmdAdd1_Click()
{
    // Checks run in this order: lookup error, duplicate symbol, blank field, confirmation, then
    // every value must parse and the lot size must pass toInt16. Only then is the row written,
    // with the symbol in upper case.
    const QString symbol = symbolText();
    QString error;
    const bool exists = scriptMasterHasSymbol(m_ctx.db, symbol, &error);
    if (!error.isEmpty())
        return reportFailure(error, kTitleAdd, QStringLiteral("SCRIPTMASTERADD"));
    if (exists) {
        m_ctx.ui.messageBox(bracketed(QStringLiteral("Symbol : "), symbol, QStringLiteral(" Already Exists !")),
                            MsgButtons::Ok, MsgIcon::Exclamation, kTitleAdd);
        return;
    }
    if (anyFieldBlank()) {
        m_ctx.ui.messageBox(kBlankMessage, MsgButtons::Ok, MsgIcon::Information, kTitleAdd);
        return;
    }
    if (!m_ctx.ui.askYesNo(bracketed(QStringLiteral("Sure To Add Symbol : "), symbol, QStringLiteral(" ?"))))
        return;

    double values[kValueBoxes] = {};
    for (int i = 0; i < kValueBoxes; ++i) {
        const auto v = numericValue(m_value[i]->text());
        if (!v)
            return reportFailure(QStringLiteral("%1 %2").arg(m_label[i]->text(), kInputMessage), kTitleAdd,
                                 QStringLiteral("SCRIPTMASTERADD"));
        values[i] = *v;
    }
    // A lot size that toInt16 refuses is reported and nothing is written.
    const auto lot = toInt16(values[0]);
    if (!lot)
        return reportFailure(QStringLiteral("Lot Size out of range: ") + m_value[0]->text().trimmed(), kTitleAdd,
                             QStringLiteral("SCRIPTMASTERADD"));
    if (!InsertScriptMaster(m_ctx.db, symbol.toUpper(), *lot, values[1], values[2], values[3], values[4], &error)) {
        reportFailure(error, kTitleAdd, QStringLiteral("SCRIPTMASTERADD"));
        return;
    }
    // The user sees the symbol just added, not a list that pretends it is missing.
    setSymbolText(symbol.toUpper());
    RefreshClientMaster();
}

void frmScriptMaster::cmdUpdate1_Click()
{
    // Unlike Add, the box texts go to updateScriptMaster as typed, without being parsed here, and
    // the symbol keeps its typed case.
    const QString symbol = symbolText();
    QString error;
    const bool exists = scriptMasterHasSymbol(m_ctx.db, symbol, &error);
    if (!error.isEmpty())
        return reportFailure(error, kTitleUpdate, QStringLiteral("SCRIPTMASTERUPDATE"));
    if (!exists) {
        m_ctx.ui.messageBox(bracketed(QStringLiteral("Symbol : "), symbol, QStringLiteral(" Not Found !")),
                            MsgButtons::Ok, MsgIcon::Exclamation, kTitleUpdate);
        return;
    }
    if (anyFieldBlank()) {
        m_ctx.ui.messageBox(kBlankMessage, MsgButtons::Ok, MsgIcon::Information, kTitleUpdate);
        return;
    }
    if (!m_ctx.ui.askYesNo(bracketed(QStringLiteral("Sure To Update Symbol : "), symbol, QStringLiteral(" ?"))))
        return;
    if (!updateScriptMaster(m_ctx.db, symbol, m_value[0]->text(), m_value[1]->text(), m_value[2]->text(),
                            m_value[3]->text(), m_value[4]->text(), &error)) {
        reportFailure(error, kTitleUpdate, QStringLiteral("SCRIPTMASTERUPDATE"));
        return;
    }
    RefreshClientMaster();
}

void frmScriptMaster::cmdDelete1_Click()
{
    const QString symbol = symbolText();
    QString error;
    const bool exists = scriptMasterHasSymbol(m_ctx.db, symbol, &error);
    if (!error.isEmpty())
        return reportFailure(error, kTitleDelete, QStringLiteral("SCRIPTMASTERDELETE"));
    if (!exists) {
        m_ctx.ui.messageBox(bracketed(QStringLiteral("Symbol : "), symbol, QStringLiteral(" Not Found !")),
                            MsgButtons::Ok, MsgIcon::Exclamation, kTitleDelete);
        return;
    }
    // A symbol still used by a working sheet cannot be deleted. This check comes after the
    // existence check and before the confirmation.
    const bool inUse = workingSheetUsesSymbol(m_ctx.db, symbol, &error);
    if (!error.isEmpty())
        return reportFailure(error, kTitleDelete, QStringLiteral("SCRIPTMASTERDELETE"));
    if (inUse) {
        m_ctx.ui.messageBox(QStringLiteral("Atleast One Sheet is Opened with Current Symbol ! Can't Delete !"),
                            MsgButtons::Ok, MsgIcon::Exclamation, kTitleDelete);
        return;
    }
    if (!m_ctx.ui.askYesNo(bracketed(QStringLiteral("Sure To Delete Symbol : "), symbol, QStringLiteral(" ?"))))
        return;
    if (!deleteScriptMaster(m_ctx.db, symbol, &error)) {
        reportFailure(error, kTitleDelete, QStringLiteral("SCRIPTMASTERDELETE"));
        return;
    }
    RefreshClientMaster();
}

void frmScriptMaster::cmdDeleteAll1_Click()
{
    QString error;
    // Refused while any working sheet exists.
    const bool sheets = workingSheetsExist(m_ctx.db, &error);
    if (!error.isEmpty())
        return reportFailure(error, kTitleDelete, QStringLiteral("SCRIPTMASTERDELETEALL"));
    if (sheets) {
        m_ctx.ui.messageBox(QStringLiteral("Delete All Sheets First ! Can't Delete"), MsgButtons::Ok,
                            MsgIcon::Exclamation, kTitleDelete);
        return;
    }
    if (!m_ctx.ui.askYesNo(QStringLiteral("Sure To Delete ALL Symbols ?")))
        return;
    if (!deleteAllScriptMaster(m_ctx.db, &error)) {
        reportFailure(error, kTitleDelete, QStringLiteral("SCRIPTMASTERDELETEALL"));
        return;
    }
    // The boxes are cleared before the refresh, so the refresh keeps no old symbol as its
    // selection.
    setSymbolText(QString());
    setValueTexts(QStringList(kValueBoxes, QStringLiteral("0")));
    RefreshClientMaster();
}

void frmScriptMaster::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Centres the window only on its first show; m_centred records that this has happened.
    centreOnFirstShow(*this, m_centred);
}

void frmScriptMaster::closeEvent(QCloseEvent *event)
{
    drainEventsBeforeClose(*this, m_ctx.ui);
    // Set before the close is accepted, so closing() reports it from then on.
    m_closing = true;
    event->accept();
}

frmScriptMaster *ShowScriptMaster(AppContext &ctx, QWidget *owner, const QString &sheetIdText)
{
    // The lambda builds the window with owner as its parent.
    frmScriptMaster *window = ShowSingleWindow<frmScriptMaster>(owner, [&] { return new frmScriptMaster(ctx, owner); });
    // The symbol is the part of the sheet id before the first '|', so "ABC|expiry" gives "ABC".
    // Text1_Click then loads its values, and an unknown symbol leaves the boxes unchanged.
    if (!sheetIdText.isEmpty())
        window->setSymbolText(sheetIdText.section(u'|', 0, 0));
    window->Text1_Click();
    return window;
}

} // namespace kav
