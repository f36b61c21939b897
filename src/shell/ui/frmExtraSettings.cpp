/*
 * A modeless window shows one of two settings files as field/value rows in an editable grid:
 * Combo1 item 0 is the general settings file and item 1 the server settings file. Radio buttons
 * and a Live IV box mirror a few keys, writing both the setting in memory and the last grid row of
 * that key. RefreshExtraSettings1 reads the chosen file into rows 1 onward, greys rows that take
 * no typed value and, in the general file, hides rows the Show boxes leave out. beforeEdit keeps
 * editors shut on such rows, and afterEdit checks typed values and moves server passwords out of
 * their cells into m_typedPasswords. cmdSave_Click gathers the rows, puts the typed passwords back
 * in place of the mask, writes the chosen file and reloads the grid.
 */
#include "shell/ui/frmExtraSettings.h"

#include "core/ui/windowwork.h"

#include "core/context.h"
#include "core/ui/flexgrid.h"
#include "core/ui/singlewindow.h"
#include "shell/serversettings.h"
#include "store/settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace kav {

namespace {

// Column 0 holds the key text such as "[CommonIV]=", column 1 its value; ColCount gives the grid's
// column count.
enum Col { ColField, ColValue, ColCount };

// Each helper makes a child control of `owner` whose object name is `name`, the same as the member
// it is stored in.
QRadioButton *option(QWidget *owner, const char *name, const char *caption)
{
    auto *b = new QRadioButton(QLatin1String(caption), owner);
    b->setObjectName(QLatin1String(name));
    return b;
}

QCheckBox *check(QWidget *owner, const char *name, const char *caption)
{
    auto *b = new QCheckBox(QLatin1String(caption), owner);
    b->setObjectName(QLatin1String(name));
    return b;
}

// The group box's layout is a QHBoxLayout holding the controls in the order given; layOut relies
// on that type when it turns one group vertical.
QGroupBox *frame(QWidget *owner, const char *caption, std::initializer_list<QWidget *> options)
{
    auto *g = new QGroupBox(QLatin1String(caption), owner);
    auto *l = new QHBoxLayout(g);
    for (QWidget *w : options)
        l->addWidget(w);
    return g;
}

} // namespace

frmExtraSettings::frmExtraSettings(AppContext &ctx, ExtraSettingsServices services, QWidget *parent)
    : QDialog(parent), m_ctx(ctx), m_services(std::move(services))
{
    setObjectName(QStringLiteral("frmExtraSettings"));
    setWindowTitle(QStringLiteral("Extra Settings"));
    setModal(false);
    // Each step uses controls made by the steps before it, and every handler is connected only
    // after the initial states are set.
    buildGrid();
    buildControls();
    layOut();
    setControlsFromMemory();
    connectControls();
    // addItems already made index 0 current before anything was connected, so setting it again
    // emits nothing and the grid is filled by the explicit refresh.
    Combo1->setCurrentIndex(0);
    RefreshExtraSettings1();
    resize(sizeHint().expandedTo(QSize(720, 560)));
}

void frmExtraSettings::buildGrid()
{
    Combo1 = new QComboBox(this);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    // The order matters: generalFileChosen treats index 0 as the general file and any other index
    // as the server file.
    Combo1->addItems({m_ctx.paths.settingsFile(), serverSettingsFile(m_ctx.paths)});

    vsFlexGrid1 = new FlexGrid(this);
    vsFlexGrid1->setObjectName(QStringLiteral("vsFlexGrid1"));
    vsFlexGrid1->setFixedCols(0);
    vsFlexGrid1->setCols(ColCount);
    // Row 0 is the header row; every loop over data rows starts at 1.
    vsFlexGrid1->setRows(1);
    vsFlexGrid1->setHeaderTexts({QStringLiteral("Field"), QStringLiteral("Value")});
    vsFlexGrid1->setEditable(true);
    vsFlexGrid1->setMinimumSize(460, 420);
    vsFlexGrid1->horizontalHeader()->setStretchLastSection(true);
    vsFlexGrid1->setColAlignment(ColValue, Qt::AlignLeft | Qt::AlignVCenter);
}

void frmExtraSettings::buildControls()
{
    cmdRefresh = new QPushButton(QStringLiteral("&Refresh"), this);
    cmdRefresh->setObjectName(QStringLiteral("cmdRefresh"));
    cmdSave = new QPushButton(QStringLiteral("&Save"), this);
    cmdSave->setObjectName(QStringLiteral("cmdSave"));
    cmdCancel1 = new QPushButton(QStringLiteral("E&xit"), this);
    cmdCancel1->setObjectName(QStringLiteral("cmdCancel1"));
    for (QPushButton *b : {cmdRefresh, cmdSave, cmdCancel1})
        b->setAutoDefault(false);

    chkShowPaths = check(this, "chkShowPaths", "Show &Paths");
    chkShowExp = check(this, "chkShowExp", "Show &Expense");
    chkShowCommon = check(this, "chkShowCommon", "Show &Common");
    chkLiveVol = check(this, "chkLiveVol", "&Live IV%");
    optStrikesOutstanding = option(this, "optStrikesOutstanding", "Outstanding");
    optStrikesTraded = option(this, "optStrikesTraded", "Traded");
    optCurrSheet = option(this, "optCurrSheet", "Curr.Sheet");
    optCurrSymbol = option(this, "optCurrSymbol", "Curr.Symbol");
    OptAllSheet = option(this, "OptAllSheet", "All Sheet");
    Option3 = option(this, "Option3", "SQL");
    Option4 = option(this, "Option4", "Packet");
    Option1 = option(this, "Option1", "SQL");
    Option2 = option(this, "Option2", "Trade File");
}

void frmExtraSettings::layOut()
{
    auto *side = new QVBoxLayout;
    for (QCheckBox *b : {chkShowPaths, chkShowExp, chkShowCommon, chkLiveVol})
        side->addWidget(b);
    side->addWidget(frame(this, "Show Strikes", {optStrikesOutstanding, optStrikesTraded}));
    auto *liveRate = frame(this, "Live Rate To:", {optCurrSheet, optCurrSymbol, OptAllSheet});
    // The three live-rate options stack vertically; the cast holds because frame() builds a
    // QHBoxLayout.
    static_cast<QHBoxLayout *>(liveRate->layout())->setDirection(QBoxLayout::TopToBottom);
    side->addWidget(liveRate);
    side->addWidget(frame(this, "Price Through", {Option3, Option4}));
    side->addWidget(frame(this, "Load Trade Through", {Option1, Option2}));
    side->addStretch(1);
    side->addWidget(cmdRefresh);
    side->addWidget(cmdSave);
    side->addWidget(cmdCancel1);

    auto *body = new QHBoxLayout;
    body->addWidget(vsFlexGrid1, 1);
    body->addLayout(side);
    auto *main = new QVBoxLayout(this);
    main->addWidget(Combo1);
    main->addLayout(body, 1);
}

// The controls of their own keys start from the values in memory.
void frmExtraSettings::setControlsFromMemory()
{
    const Settings &s = m_ctx.settings;
    // Each pair is set from one stored value, so exactly one option of the pair is checked: "1"
    // picks the first option and anything else picks the second.
    Option1->setChecked(s.varLoadThruSQL == QLatin1String("1"));
    Option2->setChecked(s.varLoadThruSQL != QLatin1String("1"));
    Option3->setChecked(s.varPriceThruSQL == QLatin1String("1"));
    Option4->setChecked(s.varPriceThruSQL != QLatin1String("1"));
    // A stored value outside 0 to 2 leaves all three options unchecked until one is clicked.
    optCurrSheet->setChecked(s.intLiveRateTo == 0);
    optCurrSymbol->setChecked(s.intLiveRateTo == 1);
    OptAllSheet->setChecked(s.intLiveRateTo == 2);
    // Any value other than 1 checks Traded, and clicking Traded stores 2.
    optStrikesOutstanding->setChecked(s.intShowStrikeList == 1);
    optStrikesTraded->setChecked(s.intShowStrikeList != 1);
    chkLiveVol->setChecked(s.intLiveIV == 1);
    // The Live IV box is shown or hidden by intCommonIV, read from memory here.
    showLiveVol();
}

void frmExtraSettings::connectControls()
{
    connect(vsFlexGrid1, &FlexGrid::beforeEdit, this, &frmExtraSettings::beforeEdit);
    connect(vsFlexGrid1, &FlexGrid::afterEdit, this, &frmExtraSettings::afterEdit);

    // The controls of their own keys: the value in memory at once, and into the key's grid row.
    auto loadThru = [this] {
        // Trades through SQL stores "1"; the trade file stores "0".
        const QString v = Option1->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        m_ctx.settings.varLoadThruSQL = v;
        setGridValue(QStringLiteral("[LoadThruSQL]="), v);
    };
    auto priceThru = [this] {
        const QString v = Option3->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        m_ctx.settings.varPriceThruSQL = v;
        setGridValue(QStringLiteral("[PriceThruSQL]="), v);
    };
    auto liveRateTo = [this] {
        // Starts at 2 for All Sheet and is replaced by the checked option, so Curr.Symbol gives 1
        // and Curr.Sheet gives 0.
        int v = 2;
        if (optCurrSheet->isChecked())
            v = 0;
        else if (optCurrSymbol->isChecked())
            v = 1;
        m_ctx.settings.intLiveRateTo = v;
        setGridValue(QStringLiteral("[LiveRateTo]="), QString::number(v));
    };
    auto strikes = [this] {
        const int v = optStrikesOutstanding->isChecked() ? 1 : 2;
        m_ctx.settings.intShowStrikeList = v;
        setGridValue(QStringLiteral("[ShowStrikeList]="), QString::number(v));
    };
    // clicked comes from user clicks, not from setChecked, so the states set from memory write
    // nothing back.
    for (QRadioButton *b : {Option1, Option2})
        connect(b, &QRadioButton::clicked, this, loadThru);
    for (QRadioButton *b : {Option3, Option4})
        connect(b, &QRadioButton::clicked, this, priceThru);
    for (QRadioButton *b : {optCurrSheet, optCurrSymbol, OptAllSheet})
        connect(b, &QRadioButton::clicked, this, liveRateTo);
    for (QRadioButton *b : {optStrikesOutstanding, optStrikesTraded})
        connect(b, &QRadioButton::clicked, this, strikes);
    connect(chkLiveVol, &QCheckBox::clicked, this, &frmExtraSettings::chkLiveVol_Click);

    // Switching files reloads the grid, dropping unsaved edits and typed passwords.
    connect(Combo1, &QComboBox::currentIndexChanged, this, &frmExtraSettings::RefreshExtraSettings1);
    connect(cmdRefresh, &QPushButton::clicked, this, &frmExtraSettings::RefreshExtraSettings1);
    // toggled also fires when a box is set from code, so any change of a Show box reloads the
    // grid.
    for (QCheckBox *b : {chkShowPaths, chkShowExp, chkShowCommon})
        connect(b, &QCheckBox::toggled, this, &frmExtraSettings::RefreshExtraSettings1);
    connect(cmdSave, &QPushButton::clicked, this, &frmExtraSettings::cmdSave_Click);
    connect(cmdCancel1, &QPushButton::clicked, this, &QWidget::close);
}

// Why the row of `field` takes no typed value; empty when it takes one.
QString frmExtraSettings::uneditableReason(const QString &field) const
{
    // The messages name the file only, not its full path.
    const QString file = QFileInfo(Combo1->currentText()).fileName();
    const QString keptAsItStands =
        QStringLiteral(". The program does not read this line: it is kept in %1 as it stands and cannot be changed "
                       "here. Correct it with a text editor.")
            .arg(file);
    // A line without "=" never takes a value: the server save keeps it unchanged, while the
    // general save leaves it out.
    if (!field.contains(u'=')) {
        const QString line = u'"' + field + QStringLiteral("\" holds no \"=\"");
        if (!generalFileChosen())
            return line + keptAsItStands;
        return line + QStringLiteral(". The program does not read this line and it cannot be changed here; the save "
                                     "leaves it out of %1, which holds settings only.")
                          .arg(file);
    }
    // In the general file every line with "=" is editable here; a key that appears again further
    // down is caught separately by passedOverReason.
    if (generalFileChosen())
        return {};
    // The save gives values to the server settings by their keys: a value typed here would go
    // nowhere.
    const QString passedOver = serverLinePassedOver(field);
    // A server line that serverLinePassedOver names is locked with the same advice as a line
    // without "=".
    return passedOver.isEmpty() ? QString() : passedOver + keptAsItStands;
}

// The grid asks before it opens an editor, and a true *cancel keeps it shut, so only the value
// column is ever edited.
void frmExtraSettings::beforeEdit(int row, int col, bool *cancel)
{
    *cancel = col != ColValue;
    if (*cancel)
        return;
    const QString field = vsFlexGrid1->textMatrix(row, ColField);
    // The line's own reason is checked first and the repeated-key check only when that is empty;
    // either one produces a message and no editor.
    QString why = uneditableReason(field);
    if (why.isEmpty())
        why = passedOverReason(row);
    if (!why.isEmpty()) {
        *cancel = true;
        m_ctx.ui.messageBox(why, MsgButtons::Ok, MsgIcon::Exclamation, windowTitle());
        return;
    }
    // Kept so afterEdit can put this text back when the general settings reader would refuse the
    // new value.
    m_editOld = vsFlexGrid1->textMatrix(row, col);
    if (!isServerPasswordField(field))
        return;
    // The editor opens right after this: it shows what is typed as dots.
    QTimer::singleShot(0, this, [this] {
        for (QLineEdit *e : vsFlexGrid1->viewport()->findChildren<QLineEdit *>())
            e->setEchoMode(QLineEdit::Password);
    });
}

// Why grid row `row` takes no typed value: its key stands again further down.
QString frmExtraSettings::passedOverReason(int row) const
{
    // The list starts at grid row 1, so list index row - 1 is grid row `row`; the last argument is
    // true for the server file.
    QStringList fields;
    for (int r = 1; r < vsFlexGrid1->rows(); ++r)
        fields << vsFlexGrid1->textMatrix(r, ColField);
    return extraSettingsLinePassedOver(fields, row - 1, !generalFileChosen());
}

bool frmExtraSettings::generalFileChosen() const
{
    // Index 0 is the general file; -1 for an empty combo also counts as not general.
    return Combo1->currentIndex() == 0;
}

int frmExtraSettings::rowOf(const QString &field) const
{
    // The first row whose field text matches exactly wins; the header row is never matched, and -1
    // means no row has that text.
    for (int row = 1; row < vsFlexGrid1->rows(); ++row)
        if (vsFlexGrid1->textMatrix(row, ColField) == field)
            return row;
    return -1;
}

void frmExtraSettings::setGridValue(const QString &field, const QString &value)
{
    // The last line of a key is the one read: a control's value goes there.
    for (int row = vsFlexGrid1->rows() - 1; row > 0; --row) {
        // Stopping at row 1 keeps the header out; if no row has the key, nothing changes in the
        // grid.
        if (vsFlexGrid1->textMatrix(row, ColField) == field) {
            vsFlexGrid1->setTextMatrix(row, ColValue, value);
            return;
        }
    }
}

void frmExtraSettings::showLiveVol()
{
    // The box is hidden while a common volatility is set (intCommonIV is 1) and shown for any
    // other value.
    chkLiveVol->setVisible(m_ctx.settings.intCommonIV != 1);
}

void frmExtraSettings::RefreshExtraSettings1()
{
    // Only an empty combo has index -1, and then there is nothing to read.
    if (Combo1->currentIndex() < 0)
        return;
    // The typed passwords belong to the rows about to be dropped, so a reload without saving loses
    // them.
    m_typedPasswords.clear();
    const QString path = Combo1->currentText();
    const bool general = generalFileChosen();
    FlexGrid *g = vsFlexGrid1;
    // Drawing is switched off while the rows are rebuilt and switched on again before the columns
    // are sized.
    g->setRedraw(false);
    // Shrinking to the header row removes the old rows before the new row count is set.
    g->setRows(1);
    g->setHeaderTexts({QStringLiteral("Field"), QStringLiteral("Value")});
    QList<ExtraSettingsLine> lines;
    QString why;
    // The lines read are shown even when the read fails; the failure is reported only after the
    // grid is drawn again.
    const bool read = ReadExtraSettings1(path, &lines, &why);
    g->setRows(1 + int(lines.size()));
    ExtraSettingsShow show;
    show.paths = chkShowPaths->isChecked();
    show.expense = chkShowExp->isChecked();
    show.common = chkShowCommon->isChecked();
    show.liveIV = chkLiveVol->isChecked();
    for (int i = 0; i < lines.size(); ++i) {
        const int row = i + 1;
        // General lines show as read; server lines show as serverGridLine returns them.
        const ExtraSettingsLine l = general ? lines[i] : serverGridLine(m_ctx, lines[i]);
        g->setTextMatrix(row, ColField, l.field);
        g->setTextMatrix(row, ColValue, l.value);
        // A hidden row only gets height 0: it stays in the grid and is still written by the save.
        if (general && extraSettingsRowHidden(m_ctx.settings, row, l.field, show))
            g->setRowHeight(row, 0);
        // A line that takes no typed value reads greyed.
        if (!uneditableReason(l.field).isEmpty())
            g->setRangeForeColor(row, ColField, row, ColValue, palette().color(QPalette::Disabled, QPalette::Text));
    }
    // A line of a key that stands again further down is passed over, as a line without "=" is.
    for (int row = 1; row < g->rows(); ++row)
        if (!passedOverReason(row).isEmpty())
            g->setRangeForeColor(row, ColField, row, ColValue, palette().color(QPalette::Disabled, QPalette::Text));
    g->setRedraw(true);
    g->autoSizeCols(ColField, ColField, 8);
    if (!read) {
        // strProcTrace is set before the report and reset after it, so the report and the log
        // entry are bracketed by the two markers.
        m_ctx.settings.strProcTrace = QStringLiteral("in_ReadExtraSettings1");
        m_ctx.ui.messageBox(QStringLiteral("Error: Exitting...\rUnsaved Data Will Be Lost ReadExtraSettings1"),
                            MsgButtons::Ok, MsgIcon::Critical);
        m_ctx.log.LogError(why, QStringLiteral("ReadExtraSettings1"));
        m_ctx.settings.strProcTrace = QStringLiteral("out_ReadExtraSettings1");
    }
}

void frmExtraSettings::chkLiveVol_Click()
{
    const WindowWork work(*this);
    const bool on = chkLiveVol->isChecked();
    // The setting in memory, the [LiveIV]= row and the sheet window's own box all take the same
    // state.
    m_ctx.settings.intLiveIV = on ? 1 : 0;
    setGridValue(QStringLiteral("[LiveIV]="), on ? QStringLiteral("1") : QStringLiteral("0"));
    // The service is optional; an empty function is skipped.
    if (m_services.chkLiveIV)
        m_services.chkLiveIV(on);
}

void frmExtraSettings::afterEdit(int row, int col)
{
    const WindowWork work(*this);
    if (col != ColValue)
        return;
    const QString field = vsFlexGrid1->textMatrix(row, ColField);
    const QString value = vsFlexGrid1->textMatrix(row, ColValue);
    // Server password rows skip the value checks below, and the common-volatility check too.
    if (!generalFileChosen() && isServerPasswordField(field)) {
        // The typed password leaves the cell at once; the cell keeps only the mask.
        if (value != passwordMask()) {
            m_typedPasswords.insert(field, value);
            // An emptied cell stays empty and the empty value is kept, so the save writes the
            // password empty.
            vsFlexGrid1->setTextMatrix(row, ColValue, value.isEmpty() ? QString() : passwordMask());
        }
        return;
    }
    if (generalFileChosen()) {
        // A value the settings reader would not take back is refused here, where it is typed,
        // rather than dropped at the save.
        QString key = field;
        // The key is the field without its trailing "=", e.g. "[CommonIV]=" gives "[CommonIV]".
        if (key.endsWith(u'='))
            key.chop(1);
        const QString problem = settingsValueProblem(key, value);
        if (!problem.isEmpty()) {
            // The old text goes back before the message, so the grid never holds the refused
            // value.
            vsFlexGrid1->setTextMatrix(row, ColValue, m_editOld);
            m_ctx.ui.messageBox(problem + QStringLiteral(".\r\n%1 keeps \"%2\".").arg(key, m_editOld), MsgButtons::Ok,
                                MsgIcon::Exclamation, windowTitle());
            return;
        }
    }
    // This check runs for both files; the value is trimmed first, so " 1 " counts as 1.
    if (field == QLatin1String("[CommonIV]=") && value.trimmed() == QLatin1String("1")) {
        // Live volatilities cannot run together with a common volatility.
        chkLiveVol->setChecked(false);
        // The click handler is called directly because setChecked does not emit clicked; it
        // updates memory, the [LiveIV]= row and the sheet window's box.
        chkLiveVol_Click();
    }
}

void frmExtraSettings::cmdSave_Click()
{
    const WindowWork work(*this);
    // On No nothing is written, but the steps after this block still run.
    const MsgAnswer answer = m_ctx.ui.messageBox(QStringLiteral("Sure You Want to Save this Settings?"),
                                                 MsgButtons::YesNo, MsgIcon::Question,
                                                 QStringLiteral("Extra Settings : Save?"));
    if (answer == MsgAnswer::Yes) {
        // Exit is disabled during the save and enabled again at the end on every path.
        cmdCancel1->setEnabled(false);
        const QHash<QString, QString> &typed = m_typedPasswords;
        QList<ExtraSettingsLine> lines;
        for (int row = 1; row < vsFlexGrid1->rows(); ++row) {
            const QString field = vsFlexGrid1->textMatrix(row, ColField);
            // Rows with an empty field are skipped and never reach the writer.
            if (field.isEmpty())
                continue;
            // A typed password replaces the mask shown in its cell; every other row gives its cell
            // text.
            lines.append({field, typed.value(field, vsFlexGrid1->textMatrix(row, ColValue))});
        }
        QString why;
        const bool saved = generalFileChosen() ? SaveGeneralSettingsGrid(m_ctx, Combo1->currentText(), lines, &why)
                                               : SaveServerSettingsGrid(m_ctx, lines, &why);
        // The check runs only after a successful save of the server file, and before the reload
        // empties m_typedPasswords.
        if (saved && !generalFileChosen())
            tellPasswordsNotKept();
        if (saved) {
            // The grid shows what the file now holds (the reader trims, caps and normalises),
            // where the user was.
            const int row = vsFlexGrid1->row(), col = vsFlexGrid1->col();
            const int scrolled = vsFlexGrid1->verticalScrollBar()->value();
            RefreshExtraSettings1();
            if (row > 0 && row < vsFlexGrid1->rows()) {
                vsFlexGrid1->setRow(row);
                vsFlexGrid1->setRowSel(row);
                vsFlexGrid1->setCol(col);
                vsFlexGrid1->setColSel(col);
            }
            vsFlexGrid1->verticalScrollBar()->setValue(scrolled);
        } else {
            m_ctx.log.LogError(why, QStringLiteral("WriteExtraSettings1"));
            m_ctx.ui.messageBox(why, MsgButtons::Ok, MsgIcon::Critical, windowTitle());
        }
    }
    // This runs after either answer: the Live IV box follows intCommonIV again and the sheet
    // window is asked to redraw.
    showLiveVol();
    if (m_services.refreshSheet)
        m_services.refreshSheet();
    cmdCancel1->setEnabled(true);
    setFocus();
}

void frmExtraSettings::tellPasswordsNotKept()
{
    // A password typed here that no keyring took is not in the file: the next start lacks it.
    QStringList typed;
    // Only keys found in passwordsThisRunOnly that have a non-empty typed value are named; rows
    // that serverLineKey does not recognise are skipped.
    for (auto it = m_typedPasswords.cbegin(); it != m_typedPasswords.cend(); ++it) {
        const ServerSettingKey *k = serverLineKey(it.key());
        if (k && !it.value().isEmpty() && m_ctx.servers.passwordsThisRunOnly.contains(QLatin1String(k->key)))
            typed << QLatin1String(k->key);
    }
    // Duplicates are dropped and the names sorted, so each key is listed once in a fixed order.
    typed.removeDuplicates();
    typed.sort();
    if (typed.isEmpty())
        return;
    m_ctx.ui.messageBox(QStringLiteral("No desktop keyring took the password of %1: it is not written to %2 and is "
                                       "kept for this run only. Type it again after the next start.")
                            .arg(typed.join(QStringLiteral(", ")), QFileInfo(serverSettingsFile(m_ctx.paths)).fileName()),
                        MsgButtons::Ok, MsgIcon::Exclamation, windowTitle());
}

frmExtraSettings *ShowExtraSettings(AppContext &ctx, ExtraSettingsServices services, QWidget *parent)
{
    // The lambda captures by reference and moves `services` into the new window, so the lambda
    // must run before this function returns.
    return ShowSingleWindow<frmExtraSettings>(
        parent, [&] { return new frmExtraSettings(ctx, std::move(services), parent); });
}

} // namespace kav
