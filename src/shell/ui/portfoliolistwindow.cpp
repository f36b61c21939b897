/*
 * Form1 is the portfolio list window: a menu bar, an "XL" export button and a grid (MSHFlexGrid2)
 * with one row per portfolio read from the database. RefreshFlexGrid is the central path. It reads
 * the rows, lays them out through the saved column profile, divides quantities by lot size, then
 * colours, totals and restores the cursor. Refills come from the MDI frame becoming active, the
 * grid regaining focus, edits, deletes and profile changes. They wait while a value is being typed
 * and are blocked from re-entering by m_refilling. Calls to the PortfolioListHost are guarded,
 * since m_host may be null.
 */
#include "shell/ui/portfoliolistwindow.h"

#include "book/portfolioscenario.h"
#include "book/sheets.h"
#include "core/context.h"
#include "core/excelexport.h"
#include "core/ui/desktopopener.h"
#include "core/ui/excelsavedialog.h"
#include "core/ui/flexgrid.h"
#include "shell/columnprofiles.h"
#include "shell/portfoliolist.h"
#include "shell/session.h"
#include "shell/ui/frmColProfile.h"
#include "shell/ui/frmAbout.h"
#include "shell/ui/frmColorFontSelect.h"
#include "shell/ui/frmLockWorkstation.h"
#include "shell/ui/frmTip.h"
#include "shell/ui/gridformats.h"
#include "store/classifiers.h"
#include "store/ui/frmContractDetails.h"

#include <QAction>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QResizeEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace kav {

namespace {

// The widths the load gives the first columns, in twips (the rest get 800).
constexpr int kLoadWidths[] = {1500, 900, 900, 780, 600, 600, -1, -1, 800};

// Returns the QMdiSubWindow that holds w when there is one, otherwise w itself; null stays null.
// Hiding, showing and geometry therefore act on the frame rather than on the widget inside it.
QWidget *frameOf(QWidget *w)
{
    if (!w)
        return nullptr;
    if (auto *sub = qobject_cast<QMdiSubWindow *>(w->parentWidget()))
        return sub;
    return w;
}

// Makes a child window of the main window the active one, with the focus.
void activateChild(QWidget *w)
{
    if (!w)
        return;
    if (auto *sub = qobject_cast<QMdiSubWindow *>(w->parentWidget()); sub && sub->mdiArea())
        sub->mdiArea()->setActiveSubWindow(sub);
    w->setFocus(Qt::OtherFocusReason);
}

} // namespace

// Only builds and wires the menu, the button and the grid; no data is read until Form_Load runs.
Form1::Form1(Session &session, SheetRevaluation &revaluation, PortfolioListHost *host, QWidget *parent)
    // Laid out for the smallest screen the program serves, as the sheet window is.
    : QWidget(parent), m_session(session), m_ctx(session.ctx), m_host(host), m_edits(session.ctx, revaluation),
      m_resizable(this, m_scaling, QSize(1366, 768))
{
    // Copied from the login before Form_Load hands the screen to m_scaling, which m_resizable was
    // built on.
    m_scaling.boolFitToScreen = session.login.boolFitToScreen;
    m_opener = &desktopDocumentOpener();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("SheetList"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    buildMenu();
    layout->setMenuBar(m_bar);

    chkExcelSave = new QToolButton(this);
    chkExcelSave->setObjectName(QStringLiteral("chkExcelSave"));
    chkExcelSave->setText(QStringLiteral("XL"));
    chkExcelSave->setToolTip(QStringLiteral("Export the list to a spreadsheet"));
    connect(chkExcelSave, &QToolButton::clicked, this, &Form1::chkExcelSave_Click);
    auto *top = new QHBoxLayout;
    top->setContentsMargins(2, 2, 2, 2);
    top->addWidget(chkExcelSave);
    top->addStretch();
    layout->addLayout(top);

    MSHFlexGrid2 = new FlexGrid(this);
    MSHFlexGrid2->setObjectName(QStringLiteral("MSHFlexGrid2"));
    MSHFlexGrid2->setToolTip(QStringLiteral("Press [Enter] Key to Go to this Portfolio"));
    MSHFlexGrid2->setFixedCols(1);
    layout->addWidget(MSHFlexGrid2);
    FlexGrid &g = *MSHFlexGrid2;
    connect(&g, &FlexGrid::beforeEdit, this, &Form1::beforeEdit);
    connect(&g, &FlexGrid::afterEdit, this, &Form1::afterEdit);
    connect(&g, &FlexGrid::keyUp, this, &Form1::keyUp);
    // Escape hands the focus to the sheet window, and only when a host exists.
    connect(&g, &FlexGrid::keyDown, this, [this](int key, Qt::KeyboardModifiers) {
        if (key == Qt::Key_Escape && m_host)
            activateChild(m_host->sheetWindow());
    });
    // The check runs on a zero timer so the grid has already decided whether the double click
    // opened an editor before editing() is asked.
    connect(&g, &QTableWidget::doubleClicked, this, [this] {
        // A double click that opened the cell's editor edits; anywhere else it opens the sheet.
        QTimer::singleShot(0, this, [this] {
            if (!MSHFlexGrid2->editing())
                OpenSelectedSheet();
        });
    });
    QMenu *popup = g.popupMenu();
    QAction *colProfile = popup->addAction(QStringLiteral("ColumnProfile"));
    colProfile->setObjectName(QStringLiteral("mnuHiddenColProfSheetList"));
    connect(colProfile, &QAction::triggered, this, &Form1::mnuColumnProfile_Click);
    QAction *colorFont = popup->addAction(QStringLiteral("Color/Font"));
    colorFont->setObjectName(QStringLiteral("mnuHiddenColorFont"));
    connect(colorFont, &QAction::triggered, this, [this] {
        frmColorFontSelect *w = ShowColorFontSelect(m_ctx, this, QStringLiteral("SheetList"));
        // UniqueConnection stops a second click on the same window from adding a second
        // connection, which would refill the grid once per connection.
        connect(w, &frmColorFontSelect::profilesApplied, this, &Form1::profilesApplied, Qt::UniqueConnection);
    });
    // Lets eventFilter see the grid's FocusIn events, which trigger refills.
    g.installEventFilter(this);
    resize(800, 400);
}

Form1::~Form1() = default;

void Form1::chkExcelSave_Click()
{
    // The workbook takes what the list holds: the focus coming back to the grid from the Save As
    // box refills nothing.
    m_focusBackRefills = !MSHFlexGrid2->hasFocus();
    // One date gives both the file name (ddMMyyyy) and the title (dd/MM/yyyy).
    const QDate today = m_ctx.clock.today();
    const QString file = AskExcelSaveFile(m_ctx.ui, this, m_ctx.paths.outputsFolder(),
                                          QStringLiteral("Varnex_Summary_") + today.toString(QStringLiteral("ddMMyyyy")));
    // An empty name ends the export without writing anything.
    if (file.isEmpty())
        return;
    const QString title1 = QStringLiteral("Varnex : Kaviron : Summary Position As on [")
                           + today.toString(QStringLiteral("dd/MM/yyyy")) + u']';
    ExportTextToExcel(m_ctx.ui, m_opener, file, exportText(), title1, QString(), false, true);
}

// Only columns whose width is above zero are written, so columns hidden with width 0 are left out.
// Every row is written, including header row 0 and subtotal rows; each cell ends with a tab and
// each row with CRLF. Example: 3 rows with 2 shown columns give 3 lines of the form "a\tb\t".
QString Form1::exportText() const
{
    const FlexGrid &g = *MSHFlexGrid2;
    QList<int> shown;
    for (int c = 0; c < g.cols(); ++c)
        if (g.colWidth(c) > 0)
            shown << c;
    QString text;
    for (int r = 0; r < g.rows(); ++r) {
        for (int c : shown) {
            text += g.displayText(r, c);
            text += u'\t';
        }
        text += QStringLiteral("\r\n");
    }
    return text;
}

// The add helper names each action so action() can find it by name. An action with a shortcut is
// also added to the form with WidgetWithChildrenShortcut, so its key works anywhere inside the
// list window. An action given no slot is created disabled.
void Form1::buildMenu()
{
    m_bar = new QMenuBar(this);
    m_bar->setObjectName(QStringLiteral("mnuForm1Bar"));
    auto add = [this](QMenu *menu, const char *name, const char *caption, const QKeySequence &key,
                      void (Form1::*slot)()) {
        QAction *a = menu->addAction(QLatin1String(caption));
        a->setObjectName(QLatin1String(name));
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            addAction(a);
        }
        if (slot)
            connect(a, &QAction::triggered, this, slot);
        else
            a->setEnabled(false); // the program around the list wires it
        return a;
    };
    QMenu *portfolio = m_bar->addMenu(QStringLiteral("Port&folio"));
    add(portfolio, "mnuNew", "&New", QKeySequence(Qt::CTRL | Qt::Key_N), &Form1::mnuNew_Click);
    add(portfolio, "mnuOpen", "O&pen", QKeySequence(Qt::CTRL | Qt::Key_O), &Form1::mnuOpen_Click);
    add(portfolio, "mnuDelete", "&Delete", QKeySequence(Qt::CTRL | Qt::Key_D), &Form1::mnuDelete_Click);
    add(portfolio, "mnuBonusSplit", "BonusSplit", {}, &Form1::mnuBonusSplit_Click);
    QMenu *options = m_bar->addMenu(QStringLiteral("&Options"));
    add(options, "HiddenF11", "SheetList Hide/Show", QKeySequence(Qt::Key_F11), &Form1::HiddenF11_Click);
    add(options, "HiddenF12", "SheetList Full/Half Screen", QKeySequence(Qt::Key_F12), &Form1::HiddenF12_Click);
    add(options, "mnuLockWorkSpace", "Lock WorkSpace", QKeySequence(Qt::CTRL | Qt::Key_W),
        &Form1::mnuLockWorkSpace_Click);
    QMenu *profiles = options->addMenu(QStringLiteral("Column Profile"));
    add(profiles, "mnuColumnProfile", "SheetList", {}, &Form1::mnuColumnProfile_Click);
    add(profiles, "mnuColumnProfileStrikeList", "StrikeList", {}, &Form1::mnuColumnProfileStrikeList_Click);
    add(options, "mnuGetsF8ExcelToNSETradeFile", "GetsF8ExcelToNSETradeFile", {}, nullptr);
    QMenu *view = m_bar->addMenu(QStringLiteral("View"));
    add(view, "mnuContractDetails", "Contract Details", {}, &Form1::mnuContractDetails_Click);
    // Exit is a bar action rather than a menu; with no host it does nothing.
    QAction *exit = m_bar->addAction(QStringLiteral("E&xit"));
    exit->setObjectName(QStringLiteral("mnuExit"));
    connect(exit, &QAction::triggered, this, [this] {
        if (m_host)
            m_host->QuitApplication();
    });
    QMenu *about = m_bar->addMenu(QStringLiteral("A&bout"));
    about->menuAction()->setObjectName(QStringLiteral("mnuAbout"));
    add(about, "mnuWatsNew", "Whats New", {}, &Form1::mnuWatsNew_Click);
    // The menu itself opens the About window, its list stays open beside it.
    connect(about, &QMenu::aboutToShow, this, &Form1::mnuAbout_Click);
}

void Form1::mnuNew_Click()
{
    if (m_host)
        m_host->newSheet();
}

void Form1::mnuBonusSplit_Click()
{
    if (m_host)
        m_host->corporateAction();
}

void Form1::mnuLockWorkSpace_Click()
{
    ShowLockWorkstation(m_session, window());
}

void Form1::mnuAbout_Click()
{
    ShowAbout(window());
}

void Form1::mnuWatsNew_Click()
{
    ShowWhatsNew(m_session.userOptions, window());
}

// Looks the action up by the object names set in buildMenu; an unknown name gives null.
QAction *Form1::action(const QString &name) const
{
    return findChild<QAction *>(name);
}

QWidget *Form1::frame() const
{
    // The const_cast only satisfies frameOf's parameter type; frameOf reads the widget and changes
    // nothing.
    return frameOf(const_cast<Form1 *>(this));
}

QWidget *Form1::sheetFrame() const
{
    return m_host ? frameOf(m_host->sheetWindow()) : nullptr;
}

// Columns are located by their row-0 header text, because the column profile decides which columns
// exist and in what order. Returns -1 when none matches, and callers test for that. Example: with
// headers "", "Sheet", "Symbol", "Symbol" gives 2.
int Form1::headerCol(const QString &header) const
{
    const FlexGrid &g = *MSHFlexGrid2;
    for (int c = 0; c < g.cols(); ++c)
        if (g.textMatrix(0, c) == header)
            return c;
    return -1;
}

// Gives all kPortfolioListColumns + 1 columns 800 twips, then overrides the first ones from
// kLoadWidths where the entry is positive. The -1 entries, columns 6 and 7, keep 800. A failed
// first refill is logged under FORM1LOAD, not shown.
void Form1::Form_Load()
{
    m_scaling.takeScreen(screen());
    m_resizable.load();
    FlexGrid &g = *MSHFlexGrid2;
    g.show();
    g.setCols(kPortfolioListColumns + 1);
    for (int c = 0; c < g.cols(); ++c)
        g.setColWidth(c, FlexGrid::twipsToPixels(800));
    for (int c = 0; c < int(std::size(kLoadWidths)); ++c)
        if (kLoadWidths[c] > 0)
            g.setColWidth(c, FlexGrid::twipsToPixels(kLoadWidths[c]));
    FormatPortfolioGrid(m_ctx, g);
    QString error;
    if (!RefreshFlexGrid(&error))
        m_ctx.log.LogError(error, QStringLiteral("FORM1LOAD"));
}

// Returns true on success and also when it skips, either because a refill is running or because
// one is deferred until typing ends. Returns false only when ReadPortfolioList fails; the reason
// then goes to *error, or to the log when error is null.
bool Form1::RefreshFlexGrid(QString *error)
{
    // A refill started from inside another, for example by signals the grid rebuild fires, returns
    // at once.
    if (m_refilling)
        return true;
    // A value being typed into the list would go with the refill (a price tick's, a load's): the
    // refill waits for the edit, which lands on the sheet of its row, and then shows it.
    if (MSHFlexGrid2->typing()) {
        // The deferred call passes no error pointer, so a later failure is logged.
        MSHFlexGrid2->afterTyping(QStringLiteral("RefreshFlexGrid"), [this] { RefreshFlexGrid(); });
        return true;
    }
    m_refilling = true;
    const Settings &set = m_ctx.settings;
    FlexGrid &g = *MSHFlexGrid2;
    const int row = g.row(), col = g.col();
    // Redraw stays off during the rebuild. done() turns it back on and clears m_refilling, so
    // every return after m_refilling is set must go through done().
    g.setRedraw(false);
    g.clearCells();
    g.setGridLines(set.intSheetListGrid == 1);
    g.setFixedCols(1);

    auto done = [&](bool ok) {
        g.setRedraw(true);
        m_refilling = false;
        return ok;
    };
    PortfolioListRows rows;
    QString why;
    if (!ReadPortfolioList(m_ctx.db, &rows, &why)) {
        // On a failed read only the header row remains.
        g.setRows(1);
        if (error)
            *error = why;
        else
            m_ctx.log.LogError(why, QStringLiteral("FORM1REFRESH"));
        return done(false);
    }
    PortfolioScenario scenario;
    // The scenario calculation is attached only when strCalcVAR trims to "1" and, with a host,
    // only while the list is the active child. Otherwise an empty PortfolioScenario goes in.
    if (set.strCalcVAR.trimmed() == u"1" && (!m_host || m_host->listIsActiveChild())) {
        AppContext &ctx = m_ctx;
        scenario = [&ctx](const QString &sheet, double &up, double &down, QString *e) {
            return CalcPortfolioScenario(ctx, sheet, ctx.settings.strVARMktStep, ctx.settings.strVARIVStep, up, down, e);
        };
    }
    // With a host but no active child, headers and widths are set but no rows are filled; the
    // return after the pending loop ends it there.
    const bool fillRows = !m_host || m_host->hasActiveChild();
    PortfolioListFill f = FillPortfolioList(rows, set.colproForm1, fillRows ? scenario : PortfolioScenario());
    g.setCols(f.cols);
    g.setRows(f.rows);
    for (int c = 0; c < f.cols; ++c) {
        g.setTextMatrix(0, c, f.headers[c]);
        // A negative width leaves the column as it is and zero hides it. A positive width is
        // converted to pixels with a floor of 1, so a small twip width that rounds to 0 pixels
        // does not hide its column.
        if (f.widthsTwips[c] >= 0)
            g.setColWidth(c, f.widthsTwips[c] > 0 ? std::max(1, FlexGrid::twipsToPixels(f.widthsTwips[c])) : 0);
        // Cleared so ColorFlexGrid sets each column's format afresh.
        g.setColFormat(c, QString());
    }
    for (const QString &entry : f.pending)
        m_ctx.ui.setStatus(1, QStringLiteral("pending col: ") + entry);
    if (!fillRows)
        return done(true);

    // The quantities of a sheet in its own lots (currency in thousands, ...), once the main
    // window is up. The totals add the quotients, not the whole lots shown.
    QList<QHash<int, double>> exact(f.cells.size());
    // Division by lot size runs only once the main window is loaded and a "Sheet" column exists
    // past column 0. A failed lookup is logged and the row is divided by 1, which leaves its
    // values as read.
    if (m_session.varBoolMDILoaded) {
        const int sheetCol = int(f.headers.indexOf(QStringLiteral("Sheet")));
        if (sheetCol > 0) {
            for (int r = 0; r < f.cells.size(); ++r) {
                QStringList &cells = f.cells[r];
                QString e;
                const std::optional<int32_t> lot = GetLotSize(m_ctx, m_session.symbolMaps, cells[sheetCol], &e);
                if (!lot)
                    m_ctx.log.LogError(e, QStringLiteral("FORM1LOTSIZE"));
                DividePortfolioRow(f.headers, cells, lot.value_or(1), &exact[r]);
            }
        }
    }
    for (int r = 0; r < f.cells.size(); ++r) {
        // Grid rows sit one below the cells because row 0 holds the headers. Column 0, the fixed
        // one, and empty cells are not written.
        for (int c = 1; c < f.cols; ++c)
            if (!f.cells[r][c].isEmpty())
                g.setTextMatrix(r + 1, c, f.cells[r][c]);
        // The exact quotients are written after the text so the totals add these values.
        for (auto it = exact[r].cbegin(); it != exact[r].cend(); ++it)
            g.setCellValue(r + 1, it.key(), it.value());
    }
    if (!f.error.isEmpty())
        m_ctx.log.LogError(f.error, QStringLiteral("CALCPORTFOLIOSCENARIO"));

    // Colouring runs before subtotals are inserted, and SortAndShow runs only when there is at
    // least one data row.
    ColorFlexGrid();
    g.setEditable(set.intSheetListEdit == 1);
    if (!f.cells.isEmpty())
        SortAndShow(set.intSheetListSummary);

    const ColorFontProfile &p = m_ctx.colorFont.SheetList;
    // Sizing starts at column 1, using the colour/font profile's spacing; a spacing that is not a
    // number converts to 0.
    g.autoSizeCols(1, g.cols() - 1, p.ColSpacing.toInt());
    g.autoSizeRows(p.RowSpacing.toInt());
    // The saved cursor is restored only if it still lies inside the rebuilt grid, below the header
    // and past the fixed columns.
    if (row >= 1 && row < g.rows())
        g.setRow(row);
    if (col >= g.fixedCols() && col < g.cols())
        g.setCol(col);
    return done(true);
}

// Runs only once the main window is loaded. The Market column is formatted cell by cell from each
// value, skipping subtotal rows. Every other column gets one format chosen by its header alone.
// The cursor's row and column are put back afterwards.
void Form1::ColorFlexGrid()
{
    if (!m_session.varBoolMDILoaded)
        return;
    FlexGrid &g = *MSHFlexGrid2;
    const int row = g.row(), col = g.col();
    for (int c = 1; c < g.cols(); ++c) {
        const QString h = g.textMatrix(0, c);
        if (h == u"Market") {
            for (int r = 1; r < g.rows(); ++r)
                if (!g.isSubtotal(r))
                    g.setCellFormat(r, c, PortfolioCellFormat(h, g.textMatrix(r, c)));
        } else {
            g.setColFormat(c, PortfolioCellFormat(h, QString()));
        }
    }
    g.setRow(row);
    g.setCol(col);
}

// Removes old subtotals, then adds a grand total (group -1) for each totalled column, coloured
// from the profile's CallColor and PutColor. When summary is 1 and a Symbol column exists, it also
// adds per-symbol subtotals in black on cyan and merges the Symbol column. The cursor is then
// restored, and colSel falls back to col when it lies past the last column.
void Form1::SortAndShow(int summary)
{
    FlexGrid &g = *MSHFlexGrid2;
    const int row = g.row(), col = g.col(), colSel = g.colSel();
    g.clearSubtotals();
    const ColorFontProfile &p = m_ctx.colorFont.SheetList;
    const QColor back = ProfileColor(p.CallColor), fore = ProfileColor(p.PutColor);
    const int symbolCol = headerCol(QStringLiteral("Symbol"));
    const bool bySymbol = summary == 1 && symbolCol > 0;
    for (int c = 1; c < g.cols(); ++c) {
        if (!PortfolioListTotalled(g.textMatrix(0, c)))
            continue;
        const QString format = PortfolioTotalFormat(g.textMatrix(0, c));
        g.subtotal(-1, c, format, back, fore, true);
        if (bySymbol)
            g.subtotal(symbolCol, c, format, Qt::black, QColor(0, 255, 255), false);
    }
    if (symbolCol > 0)
        g.setMergeCol(symbolCol, bySymbol);
    if (row < g.rows())
        g.setRow(row);
    if (col < g.cols()) {
        g.setCol(col);
        g.setColSel(colSel < g.cols() ? colSel : col);
    }
}

// Does nothing with fewer than two data rows (rows() - 1 < 2) or when there is no Sheet column.
// Otherwise it selects the Sheet cell of the first non-subtotal row naming the sheet and scrolls
// to it. The item index is the grid position less the header row and the fixed columns.
void Form1::selectsheet(const QString &sheet)
{
    FlexGrid &g = *MSHFlexGrid2;
    if (g.rows() - 1 < 2)
        return;
    const int sheetCol = headerCol(QStringLiteral("Sheet"));
    if (sheetCol < 0)
        return;
    for (int r = 1; r < g.rows(); ++r) {
        if (g.isSubtotal(r) || g.textMatrix(r, sheetCol) != sheet)
            continue;
        g.setRow(r);
        g.setCol(sheetCol);
        g.setRowSel(r);
        g.setColSel(sheetCol);
        g.scrollToItem(g.item(r - 1, sheetCol - g.fixedCols()));
        return;
    }
}

// Deferred while typing so the cursor moves do not commit half a value. It steps the current row
// through every data row, then returns to the saved row and column; it opens nothing itself.
void Form1::mnuOpen_Click()
{
    FlexGrid &g = *MSHFlexGrid2;
    // Moving the cursor would write a value half typed.
    if (g.typing()) {
        g.afterTyping(QStringLiteral("mnuOpen_Click"), [this] { mnuOpen_Click(); });
        return;
    }
    if (g.rows() < 2)
        return;
    const int row = g.row(), col = g.col();
    for (int r = 1; r < g.rows(); ++r)
        g.setRow(r);
    g.setRow(row);
    g.setCol(col);
}

// Header, subtotal and out-of-range rows are ignored, as are an empty clicked cell and a cell
// reading "Sheet". The sheet name comes from the row's Sheet column, not the clicked cell. It is
// stored in strCurrentSheet before the host opens it.
void Form1::OpenSelectedSheet()
{
    FlexGrid &g = *MSHFlexGrid2;
    const int r = g.row();
    if (g.rows() < 2 || r < 1 || r >= g.rows() || g.isSubtotal(r))
        return;
    const QString cell = g.textMatrix(r, g.col());
    if (cell.isEmpty() || cell == u"Sheet")
        return;
    const int sheetCol = headerCol(QStringLiteral("Sheet"));
    if (sheetCol >= 0)
        m_session.strCurrentSheet = g.textMatrix(r, sheetCol);
    if (m_host && !m_session.strCurrentSheet.isEmpty())
        m_host->openSheet(m_session.strCurrentSheet);
}

// On a successful delete the deletion is logged with the client id, the list is refilled and the
// host is told. The focus returns to the grid either way.
void Form1::mnuDelete_Click()
{
    FlexGrid &g = *MSHFlexGrid2;
    const int sheetCol = headerCol(QStringLiteral("Sheet"));
    const int r = g.row();
    if (g.rows() < 2 || sheetCol < 0 || r < 1 || g.isSubtotal(r))
        return;
    const QString sheet = g.textMatrix(r, sheetCol);
    if (sheet.isEmpty())
        return;
    SheetBook book(m_ctx);
    if (book.DeleteSheet(sheet)) {
        m_ctx.log.LogEvent(m_ctx.strClientID, QStringLiteral("DELETED Sheet : ") + sheet);
        RefreshFlexGrid();
        if (m_host)
            m_host->sheetDeleted(sheet);
    }
    g.setFocus();
}

// Works only while a sheet window is open. It toggles the list frame, then the sheet frame fills
// its parent area and the host re-lays out the main window.
void Form1::HiddenF11_Click()
{
    if (!m_session.sheetWindowsOpen())
        return;
    QWidget *list = frame();
    const bool hiding = list->isVisible();
    if (hiding) {
        list->hide();
    } else {
        list->show();
        if (auto *sub = qobject_cast<QMdiSubWindow *>(list); sub && sub->mdiArea())
            sub->mdiArea()->setActiveSubWindow(sub);
    }
    if (QWidget *sheet = sheetFrame(); sheet && sheet->parentWidget())
        sheet->setGeometry(QRect(QPoint(0, 0), sheet->parentWidget()->size()));
    if (m_host)
        m_host->layoutMainWindow();
    // A hidden child leaves no window active: the sheet window takes over, with its menu and keys.
    if (hiding && m_host)
        activateChild(m_host->sheetWindow());
}

// F2 marks the list as full screen. While the list is visible, a second press returns it to half
// screen, with the sheet frame filling its parent and the host re-laying out. A first press makes
// the list frame fill its parent and raises it. DaysReducePopUp runs in every case, even when the
// list is hidden.
void Form1::HiddenF12_Click()
{
    QWidget *list = frame();
    if (list->isVisible()) {
        if (F2) {
            F2 = false;
            if (QWidget *sheet = sheetFrame(); sheet && sheet->parentWidget())
                sheet->setGeometry(QRect(QPoint(0, 0), sheet->parentWidget()->size()));
            if (m_host)
                m_host->layoutMainWindow();
        } else {
            if (list->parentWidget())
                list->setGeometry(QRect(QPoint(0, 0), list->parentWidget()->size()));
            list->raise();
            F2 = true;
        }
        MSHFlexGrid2->setFocus();
    }
    if (m_host)
        m_host->DaysReducePopUp();
}

void Form1::mnuColumnProfile_Click()
{
    openColumnProfile(ColumnProfileKind::SheetList);
}

void Form1::mnuColumnProfileStrikeList_Click()
{
    openColumnProfile(ColumnProfileKind::StrikeList);
}

void Form1::openColumnProfile(ColumnProfileKind kind)
{
    frmColProfile *w = ShowColumnProfile(m_ctx, this, kind);
    // UniqueConnection keeps repeated opens of the same window to one connection.
    connect(w, &frmColProfile::profileSaved, this, &Form1::profileSaved, Qt::UniqueConnection);
}

// A saved SheetList profile refills this grid; a StrikeList profile is passed to the host.
void Form1::profileSaved(ColumnProfileKind kind)
{
    if (kind == ColumnProfileKind::SheetList)
        RefreshFlexGrid();
    else if (m_host)
        m_host->strikeProfileSaved();
}

void Form1::mnuContractDetails_Click()
{
    ShowContractDetails(m_ctx, this);
}

// Writes the headers and widths of the non-fixed columns into colproForm1, which RefreshFlexGrid
// reads. The factor 15 converts pixels to twips at 96 dpi, so 100 px becomes 1500. A hidden column
// is recorded with width 0 and stays hidden.
void Form1::Form_LostFocus()
{
    const FlexGrid &g = *MSHFlexGrid2;
    QStringList headers;
    QList<int> widths;
    for (int c = g.fixedCols(); c < g.cols(); ++c) {
        headers << g.textMatrix(0, c);
        widths << g.colWidth(c) * 15;
    }
    m_ctx.settings.colproForm1 = RecordColumnProfile(headers, widths);
}

void Form1::Form_Activate()
{
    RefreshFlexGrid();
}

void Form1::profilesApplied()
{
    FormatPortfolioGrid(m_ctx, *MSHFlexGrid2);
    RefreshFlexGrid();
}

// Subtotal rows and the headers PortfolioListEditable rejects cannot be edited; the rule depends
// on whether intCommonIV is 1. Otherwise the old text is kept for afterEdit.
void Form1::beforeEdit(int row, int col, bool *cancel)
{
    const FlexGrid &g = *MSHFlexGrid2;
    if (g.isSubtotal(row) || !PortfolioListEditable(g.textMatrix(0, col), m_ctx.settings.intCommonIV == 1)) {
        *cancel = true;
        return;
    }
    m_editOld = g.textMatrix(row, col);
}

// The edit goes to m_edits with the row's sheet and expiry, the header, the new text and the old
// text. The cell then shows whatever AfterEdit returns. Only an applied edit sets m_skipKeyUp,
// which swallows the key release that closed the editor so it neither opens nor deletes a sheet.
// The refill waits until the editor has closed.
void Form1::afterEdit(int row, int col)
{
    FlexGrid &g = *MSHFlexGrid2;
    const QString header = g.textMatrix(0, col);
    const int sheetCol = headerCol(QStringLiteral("Sheet"));
    const int expiryCol = headerCol(QStringLiteral("Expiry"));
    const QString sheet = sheetCol >= 0 ? g.textMatrix(row, sheetCol) : QString();
    const QString expiry = expiryCol >= 0 ? g.textMatrix(row, expiryCol) : QString();
    m_edits.setSheetWindow(m_host ? m_host->sheetWindowRefresh() : nullptr);
    bool applied = false;
    const QString shown = m_edits.AfterEdit(sheet, expiry, header, g.textMatrix(row, col), m_editOld, &applied);
    g.setTextMatrix(row, col, shown);
    if (!applied)
        return;
    m_skipKeyUp = true;
    // The figures the edit changed, once the editor has closed.
    QTimer::singleShot(0, this, [this] { RefreshFlexGrid(); });
}

void Form1::keyUp(int key, Qt::KeyboardModifiers modifiers)
{
    if (m_skipKeyUp) {
        m_skipKeyUp = false;
        return;
    }
    // Enter opens the row's sheet; Delete deletes it, except with Ctrl held.
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        OpenSelectedSheet();
    else if (key == Qt::Key_Delete && !(modifiers & Qt::ControlModifier))
        mnuDelete_Click();
}

// The close is refused while a sheet window is open, unless EXITAPPFLAG is set.
void Form1::closeEvent(QCloseEvent *event)
{
    // The list stays while a sheet window is open.
    if (m_session.sheetWindowsOpen() && !m_session.EXITAPPFLAG) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void Form1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The connection is made only once, and only when the list sits in an MDI frame. Becoming the
    // active frame refills the list, and losing that saves the column profile.
    if (m_watchingFrame)
        return;
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget())) {
        m_watchingFrame = true;
        connect(sub, &QMdiSubWindow::windowStateChanged, this,
                [this](Qt::WindowStates before, Qt::WindowStates now) {
                    const bool was = before & Qt::WindowActive, is = now & Qt::WindowActive;
                    if (is && !was)
                        Form_Activate();
                    else if (was && !is)
                        Form_LostFocus();
                });
    }
}

void Form1::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The load does not size a list held by its frame; later sizes scale while a sheet window is open.
    const QWidget *main = window();
    // Sizes scale only while a sheet window is open and the main window is not minimized.
    m_resizable.resized(m_session.sheetWindowsOpen() && main && !main->isMinimized());
}

// A FocusIn on the grid schedules a deferred refill, except when focus came from a popup, on the
// return from the save box, or during an edit. Editing is checked again when the timer fires. The
// event always continues to the base filter, so the grid still receives its focus.
bool Form1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == MSHFlexGrid2 && event->type() == QEvent::FocusIn) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        const bool backFromBox = !std::exchange(m_focusBackRefills, true) && reason == Qt::ActiveWindowFocusReason;
        if (reason != Qt::PopupFocusReason && !backFromBox && !MSHFlexGrid2->editing())
            QTimer::singleShot(0, this, [this] {
                if (!MSHFlexGrid2->editing())
                    RefreshFlexGrid();
            });
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kav
