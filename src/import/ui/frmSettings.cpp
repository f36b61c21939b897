/*
 * Edits the trade-file path list and the single row of the settings table. The grid shows one row
 * per list row, in list order. Selecting a grid row copies its fields into the entry controls;
 * Add, Modify and Delete change the list, and ReArrangePathArray then rebuilds the grid and writes
 * the list's file. No list change is made while a trade load holds the busy flag, or while the
 * list's file could not be read. Update stores the entry's path and format and the online switches
 * in the settings table, then applies them through applySettings.
 */
#include "import/ui/frmSettings.h"

#include "core/ui/windowwork.h"

#include "book/busyflag.h"
#include "core/context.h"
#include "core/ui/boxfocus.h"
#include "core/ui/flexgrid.h"
#include "core/ui/singlewindow.h"
#include "import/loadcommands.h"
#include "import/tradefilepathlist.h"
#include "store/settingstable.h"
#include "store/ui/browsefolder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <optional>

namespace kav {

namespace {

// Grid columns: a check box for selecting rows, then the list row's nine fields in the order
// LoadPathArray writes them. ColCount, 10, is the column total.
enum Col { ColSelect, ColIndex, ColExchange, ColSegment, ColFolderPath, ColPrefix, ColDateFormat, ColPostFix,
           ColButton, ColLoad, ColCount };

const QString kTag = QStringLiteral("frmSettings");

QComboBox *list(QWidget *owner, const char *name, const QStringList &items)
{
    auto *c = new QComboBox(owner);
    c->setObjectName(QLatin1String(name));
    c->addItems(items);
    return c;
}

QLineEdit *box(QWidget *owner, const char *name)
{
    auto *b = new QLineEdit(owner);
    b->setObjectName(QLatin1String(name));
    selectAllOnFocus(b);
    return b;
}

QPushButton *button(QWidget *owner, const char *name, const char *caption)
{
    auto *b = new QPushButton(QLatin1String(caption), owner);
    b->setObjectName(QLatin1String(name));
    // With autoDefault off, a focused button does not take Enter away from the default button.
    b->setAutoDefault(false);
    return b;
}

// Picks `text` in the list, or `fallback` when the list does not hold it.
void pick(QComboBox *c, const QString &text, const QString &fallback)
{
    // MatchFixedString matches the whole text without regard to case, so " yes " picks "YES". If
    // the fallback is missing too, the index becomes -1 and the combo shows nothing.
    const int i = c->findText(text.trimmed(), Qt::MatchFixedString);
    c->setCurrentIndex(i >= 0 ? i : c->findText(fallback));
}

// Lets the window see double clicks in the path box.
class DoubleClicks : public QObject {
public:
    DoubleClicks(QObject *parent, std::function<void()> onDouble) : QObject(parent), m_onDouble(std::move(onDouble)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonDblClick) {
            m_onDouble();
            // The double click is consumed here, so the line edit does not also handle it. Every
            // other event passes on.
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onDouble;
};

} // namespace

frmSettings::frmSettings(AppContext &ctx, TradeFilePathList &pathList, LegacyTradeFolders &legacy,
                         SettingsWindowServices services, QWidget *parent)
    : QDialog(parent), m_ctx(ctx), m_list(pathList), m_legacy(legacy), m_services(std::move(services))
{
    setObjectName(QStringLiteral("frmSettings"));
    setWindowTitle(QStringLiteral("Settings"));
    setModal(false);
    // Replaceable. txtPath_DblClick calls it with the current path and keeps the result only if it
    // is non-empty.
    browseFolder = [this](const QString &start) { return BrowseFolder(this, start, m_ctx.paths.root()); };

    auto *main = new QVBoxLayout(this);
    main->addWidget(makeTradeFilesFrame(), 1);
    main->addWidget(makeOnlineFrame());
    main->addLayout(makeButtonRow());
    main->addWidget(makeStatusBar());

    // Open: the first choices, then the settings row, then the list.
    comExchange->setCurrentText(QStringLiteral("NSE"));
    // The settings table may override these; the entry combos keep them until a grid row is
    // selected.
    comSegment->setCurrentText(QStringLiteral("CM"));
    comButton->setCurrentText(QStringLiteral("F8"));
    for (int i = 0; i < 2; ++i) {
        comOnline[i]->setCurrentText(QStringLiteral("NO"));
        comDelay[i]->setCurrentText(QStringLiteral("10"));
    }
    readSettingsTable();
    // false: the grid is filled without writing the file back.
    LoadPathArray(false);
    resize(sizeHint().expandedTo(QSize(880, 580)));
}

QLabel *frmSettings::buddyLabel(const char *text, QWidget *buddy)
{
    auto *l = new QLabel(QLatin1String(text), this);
    l->setBuddy(buddy);
    return l;
}

QGroupBox *frmSettings::makeTradeFilesFrame()
{
    // The path list's entry.
    comExchange = list(this, "comExchange", {"NSE", "BSE", "MCX", "NCDEX", "CME", "CBOT"});
    comSegment = list(this, "comSegment", {"CM", "FO", "CD", "CO"});
    txtPath = box(this, "txtPath");
    txtPath->setToolTip(QStringLiteral("!!! Double Click to Explore Folder !!!"));
    // The filter is a child of txtPath, so it is freed together with the box.
    txtPath->installEventFilter(new DoubleClicks(txtPath, [this] { txtPath_DblClick(); }));
    txtPrefix = box(this, "txtFormat8");
    txtDateFormat = box(this, "txtFormat0");
    txtPostFix = box(this, "txtFormat4");
    comButton = list(this, "comButton", {"F8", "Ctr+F8", "Shf+F8"});
    chkLoad = new QCheckBox(QStringLiteral("&Load"), this);
    chkLoad->setObjectName(QStringLiteral("chkLoad"));
    chkLoad->setChecked(true);
    // Holds the Index of the grid row last shown in the entry, "-1" before any. Modify reads it to
    // find the list row.
    m_pathIndex = new QLabel(QStringLiteral("-1"), this);
    m_pathIndex->setObjectName(QStringLiteral("lblPathIndex"));
    m_pathIndex->hide();

    auto *entry = new QGroupBox(QStringLiteral("Trade Files"), this);
    auto *eg = new QGridLayout(entry);
    eg->addWidget(buddyLabel("Exchange", comExchange), 0, 0);
    eg->addWidget(comExchange, 0, 1);
    eg->addWidget(buddyLabel("Segment", comSegment), 0, 2);
    eg->addWidget(comSegment, 0, 3);
    eg->addWidget(buddyLabel("&Button", comButton), 0, 4);
    eg->addWidget(comButton, 0, 5);
    eg->addWidget(chkLoad, 0, 6);
    eg->addWidget(buddyLabel("PATH", txtPath), 1, 0);
    eg->addWidget(txtPath, 1, 1, 1, 6);
    eg->addWidget(buddyLabel("PREFIX", txtPrefix), 2, 0);
    eg->addWidget(txtPrefix, 2, 1);
    eg->addWidget(buddyLabel("DATE Format", txtDateFormat), 2, 2);
    eg->addWidget(txtDateFormat, 2, 3);
    eg->addWidget(buddyLabel("POSTFIX", txtPostFix), 2, 4);
    eg->addWidget(txtPostFix, 2, 5, 1, 2);
    eg->addWidget(new QLabel(QStringLiteral("eg : mmdd"), entry), 3, 3);
    eg->addWidget(new QLabel(QStringLiteral("eg : TRD / TRADE"), entry), 3, 5, 1, 2);
    eg->addLayout(makeEntryButtons(), 4, 0, 1, 7);
    eg->addWidget(makePathGrid(), 5, 0, 1, 7);
    return entry;
}

QHBoxLayout *frmSettings::makeEntryButtons()
{
    auto *cmdModify = button(this, "cmdModify", "&Modify");
    auto *cmdDelete = button(this, "cmdDelete", "Delete");
    auto *cmdAdd = button(this, "cmdAdd", "&Add");
    auto *cmdLoadFolder = button(this, "cmdLoadFolder", "Load Folder");
    connect(cmdModify, &QPushButton::clicked, this, &frmSettings::cmdModify_Click);
    connect(cmdDelete, &QPushButton::clicked, this, &frmSettings::cmdDelete_Click);
    connect(cmdAdd, &QPushButton::clicked, this, &frmSettings::cmdAdd_Click);
    connect(cmdLoadFolder, &QPushButton::clicked, this, &frmSettings::cmdLoadFolder_Click);
    auto *entryButtons = new QHBoxLayout;
    for (QPushButton *b : {cmdAdd, cmdModify, cmdDelete, cmdLoadFolder})
        entryButtons->addWidget(b);
    entryButtons->addStretch(1);
    return entryButtons;
}

FlexGrid *frmSettings::makePathGrid()
{
    MSHFlexGrid1 = new FlexGrid(this);
    MSHFlexGrid1->setObjectName(QStringLiteral("MSHFlexGrid1"));
    MSHFlexGrid1->setFixedCols(0);
    MSHFlexGrid1->setCols(ColCount);
    MSHFlexGrid1->setRows(1);
    MSHFlexGrid1->setHeaderTexts({QString(), QStringLiteral("Index"), QStringLiteral("Exchange"),
                                  QStringLiteral("Segment"), QStringLiteral("FolderPath"), QStringLiteral("Prefix"),
                                  QStringLiteral("DateFormat"), QStringLiteral("PostFix"), QStringLiteral("Button"),
                                  QStringLiteral("Load")});
    MSHFlexGrid1->setColDataType(ColSelect, FlexGrid::ColType::Boolean);
    MSHFlexGrid1->setEditable(true);
    MSHFlexGrid1->setFlexSelectionMode(FlexGrid::SelectionMode::ByRow);
    MSHFlexGrid1->setMinimumSize(720, 160);
    // Only the select check box can be edited; every other cell is read-only in the grid.
    connect(MSHFlexGrid1, &FlexGrid::beforeEdit, this, [](int, int col, bool *cancel) { *cancel = col != ColSelect; });
    connect(MSHFlexGrid1, &FlexGrid::selChange, this, [this] {
        // Row 0 is the header and is never copied into the entry.
        if (MSHFlexGrid1->row() >= 1)
            ShowEntry(MSHFlexGrid1->row());
    });
    return MSHFlexGrid1;
}

QGroupBox *frmSettings::makeOnlineFrame()
{
    // The settings table's switches and server.
    const QStringList yesNo{QStringLiteral("YES"), QStringLiteral("NO")};
    QStringList delays;
    for (int i = 1; i <= 10; ++i)
        delays << QString::number(i);
    comOnline[0] = list(this, "comOnline0", yesNo);
    comDelay[0] = list(this, "comDelay0", delays);
    comOnline[1] = list(this, "comOnline1", yesNo);
    comDelay[1] = list(this, "comDelay1", delays);
    txtServerIP = box(this, "txtServerIP");
    txtServerIP->setMaxLength(50);
    auto *online = new QGroupBox(QStringLiteral("Online"), this);
    auto *og = new QGridLayout(online);
    og->addWidget(buddyLabel("Get Online &Price", comOnline[0]), 0, 0);
    og->addWidget(comOnline[0], 0, 1);
    og->addWidget(buddyLabel("Get Price Delay (Sec)", comDelay[0]), 0, 2);
    og->addWidget(comDelay[0], 0, 3);
    og->addWidget(buddyLabel("Load Online &Trades", comOnline[1]), 1, 0);
    og->addWidget(comOnline[1], 1, 1);
    og->addWidget(buddyLabel("Load Trades Delay (Sec)", comDelay[1]), 1, 2);
    og->addWidget(comDelay[1], 1, 3);
    og->addWidget(buddyLabel("Server IP", txtServerIP), 2, 0);
    og->addWidget(txtServerIP, 2, 1, 1, 3);
    og->setColumnStretch(4, 1);
    return online;
}

QHBoxLayout *frmSettings::makeButtonRow()
{
    auto *cmdResetToEQ = button(this, "cmdResetToEQ", "Reset All To &EQ Token");
    auto *cmdResetToFUT = button(this, "cmdResetToFUT", "Reset All To &FUT Token");
    connect(cmdResetToEQ, &QPushButton::clicked, this, [this] { cmdResetToken_Click(false); });
    connect(cmdResetToFUT, &QPushButton::clicked, this, [this] { cmdResetToken_Click(true); });
    auto *cmdDefaults = button(this, "cmdDefaults", "&Defaults");
    auto *cmdUpdate = button(this, "cmdUpdate", "&Update");
    auto *cmdCancel = button(this, "cmdCancel", "E&xit");
    cmdUpdate->setDefault(true);
    connect(cmdDefaults, &QPushButton::clicked, this, &frmSettings::cmdDefaults_Click);
    connect(cmdUpdate, &QPushButton::clicked, this, &frmSettings::cmdUpdate_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &QWidget::close);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(cmdResetToEQ);
    bottom->addWidget(cmdResetToFUT);
    bottom->addStretch(1);
    bottom->addWidget(cmdDefaults);
    bottom->addWidget(cmdUpdate);
    bottom->addWidget(cmdCancel);
    return bottom;
}

QStatusBar *frmSettings::makeStatusBar()
{
    auto *status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar1"));
    status->setSizeGripEnabled(false);
    for (int i = 0; i < 2; ++i) {
        m_panels[i] = new QLabel(this);
        m_panels[i]->setObjectName(QStringLiteral("StatusBar1Panel%1").arg(i + 1));
        status->addPermanentWidget(m_panels[i], i == 0 ? 3 : 1);
    }
    return status;
}

QString frmSettings::lblPathIndex() const
{
    return m_pathIndex->text();
}

QString frmSettings::statusText(int panel) const
{
    // Panels are numbered from 1. Any other number gives an empty string.
    return panel >= 1 && panel <= 2 ? m_panels[panel - 1]->text() : QString();
}

void frmSettings::setStatus(const QString &text)
{
    m_panels[0]->setText(text);
}

void frmSettings::readSettingsTable()
{
    SettingsTableRow row;
    bool found = false;
    QString why;
    if (!ReadSettingsTableRow(m_ctx, &row, &found, &why)) {
        // A failed read shows a message only when the reason says no row was found. Otherwise it
        // returns without a message, and the controls keep the defaults from the constructor.
        if (!found && !why.isEmpty()) {
            m_ctx.log.LogError(why, kTag);
            m_ctx.ui.messageBox(why, MsgButtons::Ok, MsgIcon::Critical, windowTitle());
        }
        return;
    }
    txtPath->setText(row.NSEDPATH);
    // The stored format is "prefix,date,postfix", for example ",mmdd,TRD". Any other field count
    // is taken as a bare date format: "mmdd" sets only the date format and clears prefix and
    // postfix.
    const QStringList format = row.NSEDFORMAT.split(u',');
    if (format.size() == 3) {
        txtPrefix->setText(format[0].trimmed());
        txtDateFormat->setText(format[1].trimmed());
        txtPostFix->setText(format[2].trimmed());
    } else {
        txtDateFormat->setText(format.value(0));
        txtPrefix->clear();
        txtPostFix->clear();
    }
    pick(comOnline[0], row.GETONLINEPRICE, QStringLiteral("NO"));
    pick(comDelay[0], row.GETONLINEPRICEDELAY, QStringLiteral("10"));
    pick(comOnline[1], row.LOADONLINETRADE, QStringLiteral("NO"));
    pick(comDelay[1], row.LOADONLINETRADEDELAY, QStringLiteral("10"));
    txtServerIP->setText(row.SERVERIP);
}

void frmSettings::ShowEntry(int row)
{
    FlexGrid *g = MSHFlexGrid1;
    if (row < 1 || row >= g->rows())
        return;
    // Columns are found by header text, not position. Column 0, the select box, has no entry
    // control.
    for (int col = 1; col < g->cols(); ++col) {
        const QString header = g->textMatrix(0, col);
        const QString v = g->textMatrix(row, col).trimmed();
        if (header == QLatin1String("Index"))
            m_pathIndex->setText(v);
        else if (header == QLatin1String("Exchange"))
            pick(comExchange, v.isEmpty() ? QStringLiteral("NSE") : v, QStringLiteral("NSE"));
        else if (header == QLatin1String("Segment"))
            pick(comSegment, v.isEmpty() ? QStringLiteral("CM") : v, QStringLiteral("CM"));
        else if (header == QLatin1String("FolderPath"))
            txtPath->setText(v);
        else if (header == QLatin1String("Prefix"))
            txtPrefix->setText(v);
        else if (header == QLatin1String("DateFormat"))
            txtDateFormat->setText(v);
        else if (header == QLatin1String("PostFix"))
            txtPostFix->setText(v);
        else if (header == QLatin1String("Button"))
            pick(comButton, v.isEmpty() ? QStringLiteral("F8") : v, QStringLiteral("F8"));
        else if (header == QLatin1String("Load"))
            chkLoad->setChecked(v.isEmpty() || v != QLatin1String("0"));
    }
}

// The entry's eight fields after `Index` from the controls into list position `position`, or a
// new row with -1. A folder that is not there, or a value the list's file cannot keep, is refused
// with its status text.
bool frmSettings::takeEntry(int position)
{
    TradeFilePathRow row;
    row.Exchange = comExchange->currentText();
    row.Segment = comSegment->currentText();
    row.FolderPath = txtPath->text();
    row.Prefix = txtPrefix->text();
    row.DateFormat = txtDateFormat->text();
    row.PostFix = txtPostFix->text();
    row.Button = comButton->currentText();
    row.Load = chkLoad->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    // Read back at the next start, such a value would shift the row or name another folder.
    if (const QString why = TradeFilePathList::unwritableReason(row); !why.isEmpty()) {
        setStatus(why);
        return false;
    }
    const QString folder = m_list.folderOf(row);
    // A drive that is not ready refuses the entry without the status text below.
    if (!IsDriveReady(m_ctx, folder, true))
        return false;
    if (row.FolderPath.trimmed().isEmpty() || !QFileInfo(folder).isDir()) {
        setStatus(QStringLiteral("Folder ") + row.FolderPath + QStringLiteral("\r\nDoes not Exists!!!"));
        return false;
    }
    if (position < 0) {
        m_list.add(row);
    } else {
        // A modified row keeps the Index of the row it replaces; only new rows get one from add.
        row.Index = m_list.rows()[position].Index;
        m_list.rows()[position] = row;
    }
    return true;
}

int frmSettings::positionOf(int index) const
{
    // Compares trimmed Index texts. For example, 3 finds a row whose Index is " 3". The result is
    // a list position, not the Index.
    const QString text = QString::number(index);
    for (int i = 0; i < m_list.count(); ++i)
        if (m_list.rows()[i].Index.trimmed() == text)
            return i;
    return -1;
}

// A list whose file could not be read is not changed here: its next write would replace the
// file's rows with what the window holds.
bool frmSettings::listNotRead()
{
    if (!m_list.unread())
        return false;
    setStatus(m_list.unreadReason());
    return true;
}

// The loaders walk the list while they load: it changes only between loads.
bool frmSettings::loadRunning()
{
    if (!m_services.loadBusy || !m_services.loadBusy->isSet())
        return false;
    setStatus(QStringLiteral("A trade load is running: nothing changed"));
    return true;
}

void frmSettings::cmdAdd_Click()
{
    if (loadRunning() || listNotRead())
        return;
    // A path that TradePathExists reports as already present adds nothing.
    if (m_list.TradePathExists(txtPath->text(), txtPrefix->text(), txtDateFormat->text(), txtPostFix->text(), true))
        return;
    takeEntry(-1);
    ReArrangePathArray();
}

void frmSettings::cmdModify_Click()
{
    const int index = m_pathIndex->text().toInt();
    // A non-numeric index reads as 0 and, like the initial "-1", changes nothing.
    if (index <= 0)
        return;
    const int position = positionOf(index);
    if (position < 0 || loadRunning() || listNotRead())
        return;
    takeEntry(position);
    ReArrangePathArray();
}

void frmSettings::cmdDelete_Click()
{
    if (loadRunning() || listNotRead())
        return;
    // Grid rows follow the list one to one.
    FlexGrid *g = MSHFlexGrid1;
    // Grid row r shows list row r-1. The bound on both counts keeps a grid with extra rows from
    // reaching past the list.
    for (int row = 1; row < g->rows() && row <= m_list.count(); ++row) {
        if (!g->cellChecked(row, ColSelect))
            continue;
        TradeFilePathRow &r = m_list.rows()[row - 1];
        // The row is only emptied of its folder and raw line here; ReArrangePathArray is left to
        // act on it.
        r.FolderPath.clear();
        r.rawLine.clear();
    }
    ReArrangePathArray();
}

void frmSettings::ReArrangePathArray()
{
    m_list.ReArrangePathArray();
    LoadPathArray(true);
}

void frmSettings::LoadPathArray(bool write)
{
    FlexGrid *g = MSHFlexGrid1;
    g->setRedraw(false);
    // Shrinking to the header first means no cell from the previous fill survives in the rows
    // below.
    g->setRows(1);
    g->setRows(1 + m_list.count());
    const QColor offline(128, 128, 128);
    for (int i = 0; i < m_list.count(); ++i) {
        const TradeFilePathRow &r = m_list.rows()[i];
        const int row = i + 1;
        g->setTextMatrix(row, ColSelect, QStringLiteral("0"));
        // A line that could not be read is shown as it was stored, in place of a folder path.
        const QStringList fields = {r.Index, r.Exchange, r.Segment, r.rawLine.isEmpty() ? r.FolderPath : r.rawLine,
                                    r.Prefix, r.DateFormat, r.PostFix, r.Button, r.Load};
        for (int c = 0; c < fields.size(); ++c)
            g->setTextMatrix(row, ColIndex + c, fields[c]);
        if (r.inactive) {
            // Kept in the list and its file, but not loaded while the folder is away.
            g->setRangeForeColor(row, ColIndex, row, ColLoad, offline);
            if (QTableWidgetItem *item = g->item(row - 1, ColFolderPath))
                item->setToolTip(r.rawLine.isEmpty() ? QStringLiteral("Folder not available: not loaded now")
                                                     : QStringLiteral("Line not readable: kept as it is"));
        }
    }
    g->setRedraw(true);
    g->autoSizeCols(0, ColCount - 1, 8);
    // Only list changes pass true. The constructor and Update refresh the view without touching
    // the file.
    if (write)
        m_list.WriteTradeFilePathListToFile();
}

void frmSettings::cmdLoadFolder_Click()
{
    const QString folder = txtPath->text();
    // An empty path or a missing folder opens nothing.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    if (m_services.ShowLoadFolder)
        m_services.ShowLoadFolder(folder);
}

void frmSettings::txtPath_DblClick()
{
    const QString chosen = browseFolder ? browseFolder(txtPath->text()) : QString();
    if (!chosen.isEmpty())
        txtPath->setText(chosen);
    const QString folder = txtPath->text();
    // Both checks run, so a path containing both words ends with "autotrd". Neither changes the
    // path itself.
    if (folder.contains(QLatin1String("odin"), Qt::CaseInsensitive)) {
        txtPrefix->clear();
        txtDateFormat->setText(QStringLiteral("mmdd"));
        txtPostFix->setText(QStringLiteral("trd"));
    }
    if (folder.contains(QLatin1String("AutoOnlineBackup"), Qt::CaseInsensitive)) {
        txtPrefix->clear();
        txtDateFormat->setText(QStringLiteral("mmdd"));
        txtPostFix->setText(QStringLiteral("autotrd"));
    }
}

void frmSettings::cmdDefaults_Click()
{
    // Resets only the entry path, date format, postfix, online switches, delays and server. The
    // prefix and the path list are left as they are.
    txtPath->setText(QStringLiteral("C:\\ODINNSEBSEMCXNCDEX\\Client\\OnLineBackup\\Nse Derivatives\\Trades"));
    txtDateFormat->setText(QStringLiteral("mmdd"));
    txtPostFix->setText(QStringLiteral("TRD"));
    for (int i = 0; i < 2; ++i) {
        comOnline[i]->setCurrentText(QStringLiteral("NO"));
        comDelay[i]->setCurrentText(QStringLiteral("10"));
    }
    txtServerIP->setText(QStringLiteral("127.0.0.1"));
}

void frmSettings::cmdUpdate_Click()
{
    const WindowWork work(*this);
    if (loadRunning())
        return;
    // The format goes into the path list as Add takes it: the same values are refused.
    TradeFilePathRow format;
    format.Prefix = txtPrefix->text();
    format.DateFormat = txtDateFormat->text();
    format.PostFix = txtPostFix->text();
    // The same check as takeEntry's, made before anything is stored, so the settings row never
    // holds a format the list's file would refuse.
    if (const QString why = TradeFilePathList::unwritableReason(format); !why.isEmpty()) {
        setStatus(why);
        return;
    }
    SettingsTableRow row;
    row.NSEDPATH = txtPath->text();
    row.NSEDFORMAT = txtPrefix->text() + u',' + txtDateFormat->text() + u',' + txtPostFix->text();
    row.GETONLINEPRICE = comOnline[0]->currentText();
    row.GETONLINEPRICEDELAY = comDelay[0]->currentText();
    row.LOADONLINETRADE = comOnline[1]->currentText();
    row.LOADONLINETRADEDELAY = comDelay[1]->currentText();
    row.SERVERIP = txtServerIP->text();
    int rows = 0;
    QString why;
    if (!UpdateSettingsTable(m_ctx, row, &rows, &why)) {
        m_ctx.log.LogError(why, QStringLiteral("cmdUpdate_Click"));
        m_ctx.ui.messageBox(why, MsgButtons::Ok, MsgIcon::Critical, windowTitle());
        return;
    }
    // A successful call that changed no row stops here. Nothing is applied, so the rest of the
    // program keeps the old values.
    if (rows == 0) {
        // Without a settings row nothing was stored: the switches stay as they were.
        setStatus(QStringLiteral("Settings Not Updated: the settings table has no row"));
        return;
    }
    // Stored; what could not be applied is said instead of the success.
    const QStringList notApplied = applySettings();
    // The list may have been read again from its file during applySettings, so the grid is
    // refreshed from it, without writing.
    LoadPathArray(false);
    setStatus(notApplied.isEmpty()
                  ? QStringLiteral("Settings Updated Successfully")
                  : QStringLiteral("Settings stored, but not applied: ") + notApplied.join(QStringLiteral("; ")));
}

// The legacy folders and formats, the list from its file, the timed load and prices. Returns
// what failed, each with its reason (logged).
QStringList frmSettings::applySettings()
{
    QStringList failed;
    auto failedStep = [&](const QString &what, const QString &why) {
        m_ctx.log.LogError(what + QStringLiteral(": ") + why, QStringLiteral("cmdUpdate_Click"));
        failed << what + QStringLiteral(" (") + why + u')';
    };
    QString why;
    // The format step runs only after the folders were changed. A failed folder change reports one
    // failure and skips it.
    if (!m_list.ChangePath(m_legacy, &why))
        failedStep(QStringLiteral("trade folders and file formats"), why);
    else if (!m_list.ChangeFormat(m_legacy, &why))
        failedStep(QStringLiteral("file formats and the trade-file path list"), why);
    // Without a timer from the services, the timed-load check is skipped. The online price check
    // runs whenever its service is set, and its outcome is not collected.
    QTimer *timer = m_services.tmrOnlineLoad ? m_services.tmrOnlineLoad() : nullptr;
    if (timer && !CheckOnlineLoad(m_ctx, *timer, &why))
        failedStep(QStringLiteral("timed trade load"), why);
    if (m_services.CheckOnlinePrice)
        m_services.CheckOnlinePrice();
    return failed;
}

void frmSettings::cmdResetToken_Click(bool fut)
{
    // The sheets' tokens are not changed under a running load, nor a load started meanwhile.
    if (loadRunning())
        return;
    std::optional<BusyGuard> guard;
    // The guard is held until the method returns, covering the whole token reset.
    if (m_services.loadBusy)
        guard.emplace(*m_services.loadBusy);
    QString why;
    if (!ResetAllTokens(m_ctx, fut, &why)) {
        m_ctx.log.LogError(why, fut ? QStringLiteral("cmdResetToFUT_Click") : QStringLiteral("cmdResetToEQ_Click"));
        m_ctx.ui.messageBox(why, MsgButtons::Ok, MsgIcon::Critical, windowTitle());
    }
}

frmSettings *ShowSettings(AppContext &ctx, TradeFilePathList &list, LegacyTradeFolders &legacy,
                          SettingsWindowServices services, QWidget *parent)
{
    return ShowSingleWindow<frmSettings>(
        parent, [&] { return new frmSettings(ctx, list, legacy, std::move(services), parent); });
}

} // namespace kav
