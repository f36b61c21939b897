/*
 * A non-modal dialog that squares off the positions of sheets expiring on a chosen date against
 * the same symbol's later-expiry sheets, with all of its sheet lists read from the TempSheetList
 * table. Form_Load picks the date. FillAutoSqareOff then offers the missing current-month
 * portfolios, and FillAutoSqareOff2 fills the combo of expiring sheets. Picking an expiring sheet
 * fills the list of later sheets and, under the Manual method, a grid of their positions whose
 * prices can be edited. The m_filling flag stops the date and combo signals from refilling while
 * the code changes those widgets itself, so each such change is followed by an explicit call.
 * cmdSquareOff_Click reads the method and the inputs once, then passes each expiring/later sheet
 * pair to the engine between startRun and endRun.
 */
#include "expiry/ui/frmAutoSquareOff.h"

#include "core/ui/boxfocus.h"
#include "core/ui/windowwork.h"

#include "book/sheets.h"
#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/numbertext.h"
#include "core/ui/flexgrid.h"
#include "core/ui/singlewindow.h"
#include "expiry/ui/frmCreateCurrentMonthPortfolios.h"
#include "import/tradeimport.h"
#include "store/classifiers.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QStyle>
#include <QVBoxLayout>

#include <optional>

namespace kav {

namespace {

// Tag under which comExpirySheet_Click logs a failed query for the later sheets.
const QString kSymbolClickTag = QStringLiteral("AUTOSQUAREOFFSYMCLK");

// Column order of the manual grid; row 0 holds the headers that FillForManual sets, and ColCount
// (8) is the number of columns.
enum Col { Series, Symbol, Sheet, OptType, Strike, Units, Traded, Price, ColCount };

// The manual grid keeps each position's exact numbers beside the text it shows.
// (clear of the roles the grid keeps its own cell settings in)
constexpr int kExactRole = Qt::UserRole + 100;

// File name proposed for the bhavcopy: "fo", then the date as two-digit day, English three-letter
// month and four-digit year, all upper-cased, then "bhav.csv".
QString bhavName(const QDate &d)
{
    // The C locale keeps the month abbreviation in English whatever the system locale is.
    return QStringLiteral("fo") + QLocale::c().toString(d, QStringLiteral("ddMMMyyyy")).toUpper()
           + QStringLiteral("bhav.csv");
}

// Takes either a sheet name or a symbol; both callers pass whichever one they hold.
bool isCurrencyOrRate(const QString &sheetOrSymbol)
{
    return IsCurrencySymbol(sheetOrSymbol) || IsInterestRateSymbol(sheetOrSymbol);
}

} // namespace

// A fixed-size dialog with only a title and a close button; the form stays non-modal, so the main
// windows remain usable while it is open.
frmAutoSquareOff::frmAutoSquareOff(AppContext &ctx, TradeImport &import, SheetRevaluation &revaluation,
                                   QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_ctx(ctx), m_import(import), m_engine(ctx, import.booking(), revaluation)
{
    setObjectName(QStringLiteral("frmAutoSquareOff"));
    setWindowTitle(QStringLiteral("Auto Square Off/Close Out"));
    setModal(false);

    // Sets an object name and returns the widget, so creation and naming stay on one line.
    auto named = [](QWidget *w, const char *name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    lblExpiry = new QLabel(QStringLiteral("Expiry"), this);
    DTPicker1 = new QDateEdit(this);
    typeIntoClickedPart(DTPicker1);
    named(DTPicker1, "DTPicker1");
    DTPicker1->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    DTPicker1->setCalendarPopup(true);
    // Starts on today's date; Form_Load later replaces it with the expiry it chooses.
    DTPicker1->setDate(m_ctx.clock.today());

    const QString cyanOnBlack = QStringLiteral("color: cyan; background-color: black; font-weight: bold;");
    comExpirySheet = new QComboBox(this);
    named(comExpirySheet, "comExpirySheet");
    comExpirySheet->setEditable(false);
    comExpirySheet->setStyleSheet(cyanOnBlack);
    comExpirySheet->setMinimumContentsLength(24);
    lstSheets = new QListWidget(this);
    named(lstSheets, "lstSheets");
    lstSheets->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstSheets->setStyleSheet(cyanOnBlack);
    lstSheets->setMinimumHeight(120);

    chkFutures = new QCheckBox(QStringLiteral("Futures"), this);
    named(chkFutures, "chkFutures");
    chkFutures->setChecked(true);
    chkOptions = new QCheckBox(QStringLiteral("Options"), this);
    named(chkOptions, "chkOptions");
    chkOptions->setChecked(true);
    cmdCreateCurrentMonthPortfolios = new QPushButton(QStringLiteral("Create Current Month Portfolio"), this);
    named(cmdCreateCurrentMonthPortfolios, "cmdCreateCurrentMonthPortfolios");
    chkAll = new QCheckBox(QStringLiteral("&ALL"), this);
    named(chkAll, "chkAll");
    chkAll->setChecked(true);

    frmMethod = new QGroupBox(QStringLiteral("Method"), this);
    named(frmMethod, "frmMethod");
    // Every method radio reports through clicked rather than toggled, so methodClicked runs only
    // on a user click and not when the code checks a button.
    auto option = [this](const QString &caption, const char *name) {
        auto *o = new QRadioButton(caption, frmMethod);
        o->setObjectName(QLatin1String(name));
        connect(o, &QRadioButton::clicked, this, &frmAutoSquareOff::methodClicked);
        return o;
    };
    optClose = option(QStringLiteral("NSE Close File"), "optClose");
    // "NSE Close File" is the default method, which is also the one method() falls back to.
    optClose->setChecked(true);
    optAvg = option(QStringLiteral("Avg. Rate"), "optAvg");
    optLIFO = option(QStringLiteral("LIFO"), "optLIFO");
    optManual = option(QStringLiteral("Manual"), "optManual");
    optExpenseOnly = option(QStringLiteral("ExpenseOnly"), "optExpenseOnly");
    auto *methods = new QHBoxLayout(frmMethod);
    for (QRadioButton *o : {optClose, optAvg, optLIFO, optManual, optExpenseOnly})
        methods->addWidget(o);

    txtBhavcopyPath = new QLineEdit(this);
    named(txtBhavcopyPath, "txtBhavcopyPath");
    txtBhavcopyPath->setToolTip(QStringLiteral("!!! Double Click to Select FO BhavCopy CSV format !!!"));
    // The event filter turns a double click in this box into the file chooser.
    txtBhavcopyPath->installEventFilter(this);
    txtBhavcopyPath->setMinimumWidth(360);
    lblBhavCopy = new QLabel(QStringLiteral("<<< NSE FO Bhavcopy in CSV Format"), this);

    MSHFlexGrid1 = new FlexGrid(this);
    named(MSHFlexGrid1, "MSHFlexGrid1");
    MSHFlexGrid1->setToolTip(QStringLiteral("Edit \"Price\" for CloseOut Rate"));
    MSHFlexGrid1->setCols(ColCount);
    MSHFlexGrid1->setRows(1);
    MSHFlexGrid1->setEditable(true);
    MSHFlexGrid1->setMinimumHeight(160);
    // The grid stays hidden until the Manual method is chosen.
    MSHFlexGrid1->hide();
    // Only the column headed "Price" can be edited; the header text of row 0 decides this, not the
    // column index.
    connect(MSHFlexGrid1, &FlexGrid::beforeEdit, this, [this](int, int col, bool *cancel) {
        if (MSHFlexGrid1->textMatrix(0, col) != QLatin1String("Price"))
            *cancel = true;
    });
    // An edited cell turns white on blue so that typed rates stand out, and the columns are
    // refitted to the new text.
    connect(MSHFlexGrid1, &FlexGrid::afterEdit, this, [this](int row, int col) {
        MSHFlexGrid1->setCellBackColor(row, col, Qt::blue);
        MSHFlexGrid1->setCellForeColor(row, col, Qt::white);
        FittoSizeFlex();
    });

    cmdSquareOff = new QPushButton(QStringLiteral("&Square Off"), this);
    named(cmdSquareOff, "cmdSquareOff");
    cmdSquareOff->setDefault(true);
    cmdExit = new QPushButton(QStringLiteral("E&xit"), this);
    named(cmdExit, "cmdExit");

    auto *top = new QGridLayout;
    top->addWidget(lblExpiry, 0, 0);
    top->addWidget(DTPicker1, 0, 1);
    top->addWidget(comExpirySheet, 0, 2, 1, 2);
    top->addWidget(lstSheets, 1, 2, 4, 2);
    top->addWidget(chkFutures, 1, 0, 1, 2);
    top->addWidget(chkOptions, 2, 0, 1, 2);
    top->addWidget(chkAll, 3, 0, 1, 2);
    top->addWidget(cmdCreateCurrentMonthPortfolios, 4, 0, 1, 2);
    auto *path = new QHBoxLayout;
    path->addWidget(txtBhavcopyPath, 1);
    path->addWidget(lblBhavCopy);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdSquareOff);
    buttons->addWidget(cmdExit);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(frmMethod);
    layout->addLayout(path);
    layout->addWidget(MSHFlexGrid1);
    layout->addLayout(buttons);

    // Overridable hook for the file chooser; by default it is the standard open-file dialog with
    // the given proposed path and filter.
    chooseFile = [this](const QString &proposed, const QString &filter) {
        return QFileDialog::getOpenFileName(this, QString(), proposed, filter);
    };

    // Programmatic date changes (with m_filling set) must not refill the dialog; the code that
    // makes them calls the fill itself.
    connect(DTPicker1, &QDateEdit::dateChanged, this, [this] {
        if (!m_filling)
            FillAutoSqareOff();
    });
    connect(comExpirySheet, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_filling)
            comExpirySheet_Click();
    });
    connect(cmdCreateCurrentMonthPortfolios, &QPushButton::clicked, this,
            &frmAutoSquareOff::cmdCreateCurrentMonthPortfolios_Click);
    connect(cmdSquareOff, &QPushButton::clicked, this, &frmAutoSquareOff::cmdSquareOff_Click);
    connect(cmdExit, &QPushButton::clicked, this, &QDialog::close);
}

frmAutoSquareOff::~frmAutoSquareOff() = default;

QDate frmAutoSquareOff::date() const
{
    return DTPicker1->date();
}

QString frmAutoSquareOff::currentExpiringSheet() const
{
    return comExpirySheet->currentText();
}

// The initial fill. It is run once by ShowAutoSquareOff, and only for a newly made window.
void frmAutoSquareOff::Form_Load()
{
    // Holds the dateChanged handler off, so setDate below does not fill the dialog before the date
    // is final.
    m_filling = true;
    QDate chosen = m_ctx.clock.today();
    QSqlQuery q = m_ctx.db.query();
    // The earliest expiry in the table picks the month; if the table is empty or the date cannot
    // be parsed, today's month is used.
    if (q.exec(QStringLiteral("SELECT Expiry FROM TempSheetList ORDER BY ExpSort LIMIT 1")) && q.next()) {
        const QDate first = parseShortDate(q.value(0).toString());
        if (first.isValid())
            chosen = first;
        q.finish();
        // The month's expiry with the most sheets; a tie keeps the earlier date.
        const int from = chosen.year() * 10000 + chosen.month() * 100 + 1;
        QSqlQuery c = m_ctx.db.query();
        c.prepare(QStringLiteral("SELECT ExpSort, count(*) FROM TempSheetList WHERE ExpSort >= ? AND ExpSort <= ? "
                                 "GROUP BY ExpSort ORDER BY ExpSort"));
        c.addBindValue(from);
        c.addBindValue(from + 30);
        if (c.exec()) {
            int best = 0;
            while (c.next()) {
                const int n = c.value(1).toInt();
                const QDate d = fromSortDate(c.value(0).toInt());
                // A strict > keeps the first, earlier, expiry on a tie, and rows whose key is not
                // a valid date are skipped.
                if (n > best && d.isValid()) {
                    best = n;
                    chosen = d;
                }
            }
        }
    }
    DTPicker1->setDate(chosen);
    m_filling = false;
    // One explicit fill, now that the date is final.
    FillAutoSqareOff();
}

// Does nothing unless some sheet expires exactly on the picked date.
void frmAutoSquareOff::FillAutoSqareOff()
{
    QSqlQuery q = m_ctx.db.query();
    q.prepare(QStringLiteral("SELECT 1 FROM TempSheetList WHERE ExpSort = ? LIMIT 1"));
    q.addBindValue(sortDate(date()));
    if (!q.exec() || !q.next())
        return;
    q.finish();
    // Offers the missing current-month portfolios first, so that the combo filled next reflects
    // any sheets created there.
    cmdCreateCurrentMonthPortfolios_Click();
    FillAutoSqareOff2();
}

// Fills the combo with the sheets expiring on the date, but only while some sheet expires later;
// with no later sheet there is nothing to roll into.
void frmAutoSquareOff::FillAutoSqareOff2()
{
    const int day = sortDate(date());
    // Blocks the combo's index signal while it is cleared and filled.
    m_filling = true;
    comExpirySheet->clear();
    QSqlQuery later = m_ctx.db.query();
    later.prepare(QStringLiteral("SELECT 1 FROM TempSheetList WHERE ExpSort > ? LIMIT 1"));
    later.addBindValue(day);
    if (later.exec() && later.next()) {
        later.finish();
        QSqlQuery q = m_ctx.db.query();
        q.prepare(QStringLiteral("SELECT Sheet FROM TempSheetList WHERE ExpSort = ? ORDER BY Sheet"));
        q.addBindValue(day);
        if (q.exec())
            while (q.next())
                comExpirySheet->addItem(q.value(0).toString());
    }
    m_filling = false;
    // The first addItem already made index 0 current while the signal was blocked, so
    // setCurrentIndex(0) emits nothing and the click is called by hand.
    if (comExpirySheet->count() > 0) {
        comExpirySheet->setCurrentIndex(0);
        comExpirySheet_Click();
        lstSheets->selectAll();
    } else {
        lstSheets->clear();
    }
    // The bhavcopy path is reset to the proposed file for the date on every fill, even when a
    // different file was chosen before.
    txtBhavcopyPath->setText(m_ctx.paths.outputsFolder() + u'/' + bhavName(date()));
}

// Rebuilds the later-sheet list: sheets of the picked sheet's symbol that expire after the picked
// date, earliest first.
void frmAutoSquareOff::comExpirySheet_Click()
{
    lstSheets->clear();
    const QString sheet = currentExpiringSheet();
    // With an empty combo the list stays cleared.
    if (sheet.isEmpty())
        return;
    QSqlQuery q = m_ctx.db.query();
    q.prepare(QStringLiteral("SELECT Sheet FROM TempSheetList WHERE Symbol = (SELECT Symbol FROM TempSheetList "
                             "WHERE Sheet = ?) AND ExpSort > ? ORDER BY ExpSort"));
    q.addBindValue(sheet);
    q.addBindValue(sortDate(date()));
    // On a query failure the error is logged and the list stays empty.
    if (!q.exec()) {
        m_ctx.log.LogError(q.lastError().text(), kSymbolClickTag);
        return;
    }
    while (q.next())
        lstSheets->addItem(q.value(0).toString());
    // Under Manual the grid follows the picked sheet; the symbol of the grid rows comes from the
    // first later sheet.
    if (optManual->isChecked())
        FillForManual(sheet, lstSheets->count() > 0 ? lstSheets->item(0)->text() : QString());
}

// Only "NSE Close File" allows ALL, and choosing it checks ALL again; the other methods uncheck
// ALL and disable it.
void frmAutoSquareOff::methodClicked()
{
    const bool close = optClose->isChecked();
    chkAll->setChecked(close);
    chkAll->setEnabled(close);
    // Close, Avg. Rate and LIFO hide the price grid.
    if (close || optAvg->isChecked() || optLIFO->isChecked())
        MSHFlexGrid1->hide();
    // Manual shows the grid and refills it, provided an expiring sheet is picked.
    if (optManual->isChecked()) {
        MSHFlexGrid1->show();
        if (!currentExpiringSheet().isEmpty())
            FillForManual(currentExpiringSheet(), lstSheets->count() > 0 ? lstSheets->item(0)->text() : QString());
    }
    // Resizes the fixed-size dialog to the grid being shown or hidden.
    adjustSize();
}

// The first parameter is not read. Rows come from the sheets in lstSheets: one FUT row for each
// sheet whose Future is non-zero, then its CE/PE rows with non-zero units, by strike and then by
// type.
void frmAutoSquareOff::FillForManual(const QString &, const QString &firstLaterSheet)
{
    FlexGrid &g = *MSHFlexGrid1;
    // Redrawing is off while the rows are added, so the grid is not repainted once per row.
    g.setRedraw(false);
    g.setCols(ColCount);
    g.setRows(1);
    g.clearCells();
    g.setHeaderTexts({"Series", "Symbol", "Sheet", "OptType", "Strike", "Units", "Traded", "Price"});
    // Every row carries the same series tag, derived from the picked date, and the symbol of the
    // first later sheet, which is empty when the list is empty.
    const QString series = SeriesTag(date());
    QString symbol;
    {
        QSqlQuery s = m_ctx.db.query();
        s.prepare(QStringLiteral("SELECT Symbol FROM TempSheetList WHERE Sheet = ?"));
        s.addBindValue(firstLaterSheet);
        if (s.exec() && s.next())
            symbol = s.value(0).toString();
    }
    // Shows rounded text but keeps the exact strike, units and traded values in kExactRole, so
    // that inputs() books the figures exactly as stored and not as displayed.
    auto addRow = [&](const QString &sheet, const QString &type, double strike, long long units, double traded,
                      double price) {
        const int r = g.rows();
        g.setRows(r + 1);
        g.setTextMatrix(r, Series, series);
        g.setTextMatrix(r, Symbol, symbol);
        g.setTextMatrix(r, Sheet, sheet);
        g.setTextMatrix(r, OptType, type);
        g.setTextMatrix(r, Strike, numberText(strike));
        g.setTextMatrix(r, Units, QString::number(units));
        g.setTextMatrix(r, Traded, numberText(traded));
        g.setTextMatrix(r, Price, numberText(price));
        // item() counts its rows without the header row, one below textMatrix; inputs() reads the
        // values back with the same offset.
        g.item(r - 1, Strike)->setData(kExactRole, strike);
        g.item(r - 1, Units)->setData(kExactRole, units);
        g.item(r - 1, Traded)->setData(kExactRole, traded);
    };
    for (int i = 0; i < lstSheets->count(); ++i) {
        const QString sheet = lstSheets->item(i)->text();
        QSqlQuery f = m_ctx.db.query();
        f.prepare(QStringLiteral("SELECT Future, Traded, Market FROM TempSheetList WHERE Sheet = ? AND Future <> 0"));
        f.addBindValue(sheet);
        // A future row shows Market in the Price column and has strike 0; only the first matching
        // row of each sheet is used.
        if (f.exec() && f.next())
            addRow(sheet, QStringLiteral("FUT"), 0, f.value(0).toLongLong(), f.value(1).toDouble(),
                   f.value(2).toDouble());
        QSqlQuery o = m_ctx.db.query();
        o.prepare(QStringLiteral("SELECT C_P, Strike, Units, Traded, Price FROM TempSheets WHERE Sheet = ? "
                                 "AND C_P IN ('CE', 'PE') AND Units <> 0 ORDER BY Strike, C_P"));
        o.addBindValue(sheet);
        if (o.exec())
            while (o.next())
                addRow(sheet, o.value(0).toString(), o.value(1).toDouble(), o.value(2).toLongLong(),
                       o.value(3).toDouble(), o.value(4).toDouble());
    }
    g.setRedraw(true);
    FittoSizeFlex();
}

// Sizes every column to its widest text plus 6 pixels and the style's focus-frame margins on both
// sides; a column with no text at all, header included, gets width 0.
void frmAutoSquareOff::FittoSizeFlex()
{
    FlexGrid &g = *MSHFlexGrid1;
    // Saves the current cell and restores it afterwards, so an edit in progress keeps its place.
    const int row = g.row(), col = g.col();
    const QFontMetrics fm(g.font());
    for (int c = 0; c < g.cols(); ++c) {
        int widest = 0;
        bool any = false;
        for (int r = 0; r < g.rows(); ++r) {
            const QString text = g.textMatrix(r, c);
            if (text.isEmpty())
                continue;
            any = true;
            widest = std::max(widest, fm.horizontalAdvance(text));
        }
        g.setColWidth(c, any ? widest + 6 + 2 * g.style()->pixelMetric(QStyle::PM_FocusFrameHMargin) : 0);
    }
    g.setRow(row);
    g.setCol(col);
}

// With no other radio checked this reads as the close-file method.
SquareOffMethod frmAutoSquareOff::method() const
{
    if (optAvg->isChecked())
        return SquareOffMethod::AvgRate;
    if (optLIFO->isChecked())
        return SquareOffMethod::LIFO;
    if (optManual->isChecked())
        return SquareOffMethod::Manual;
    if (optExpenseOnly->isChecked())
        return SquareOffMethod::ExpenseOnly;
    return SquareOffMethod::CloseFile;
}

// Collects the square-off inputs. Manual rates come only from grid rows whose Price parses as a
// number.
SquareOffInputs frmAutoSquareOff::inputs() const
{
    SquareOffInputs in;
    in.Futures = chkFutures->isChecked();
    in.Options = chkOptions->isChecked();
    in.BhavCopy = txtBhavcopyPath->text();
    in.expiry = date();
    in.Exchange = m_import.strCurrentExchange();
    const FlexGrid &g = *MSHFlexGrid1;
    auto exact = [&g](int r, int c) {
        const QTableWidgetItem *item = g.item(r - 1, c);
        const QVariant v = item ? item->data(kExactRole) : QVariant();
        // Falls back to the cell text when no exact value is stored, and to 0 when the text is not
        // a number.
        return v.isValid() ? v.toDouble() : numberOf(g.textMatrix(r, c)).value_or(0);
    };
    for (int r = 1; r < g.rows(); ++r) {
        const std::optional<double> price = numberOf(g.textMatrix(r, Price).trimmed());
        if (!price)
            continue; // no rate typed: the position is listed, not booked at 0
        ManualRate m;
        m.Series = g.textMatrix(r, Series);
        m.Symbol = g.textMatrix(r, Symbol);
        m.Sheet = g.textMatrix(r, Sheet);
        m.OptType = g.textMatrix(r, OptType);
        m.Strike = exact(r, Strike);
        m.Units = (long long)exact(r, Units);
        m.Traded = exact(r, Traded);
        m.Price = *price;
        in.manualRates << m;
    }
    return in;
}

bool frmAutoSquareOff::eventFilter(QObject *watched, QEvent *event)
{
    // A double click on the path box is consumed here, so the line edit does not also handle it.
    if (watched == txtBhavcopyPath && event->type() == QEvent::MouseButtonDblClick) {
        txtBhavcopyPath_DblClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Chooses the bhavcopy file: DBF for currency and interest-rate sheets, CSV for all others.
void frmAutoSquareOff::txtBhavcopyPath_DblClick()
{
    const bool currency = isCurrencyOrRate(currentExpiringSheet());
    const QString filter = currency ? QStringLiteral("DBF Files (*.dbf)") : QStringLiteral("CSV Files (*.csv)");
    const QString chosen = chooseFile ? chooseFile(m_ctx.paths.outputsFolder() + u'/' + bhavName(date()), filter)
                                      : QString();
    // A cancelled dialog, which returns an empty path, changes nothing.
    if (chosen.isEmpty())
        return;
    if (QFileInfo(chosen).isFile()) {
        txtBhavcopyPath->setText(chosen);
        // Clears the red text that cmdSquareOff_Click sets when the file is missing.
        txtBhavcopyPath->setStyleSheet(QString());
    } else {
        m_ctx.ui.message(QStringLiteral("File Doesn't Exists !"));
    }
}

// Finds each symbol that has a later-expiry sheet but no sheet expiring on the picked date, and
// offers to create those portfolios.
void frmAutoSquareOff::cmdCreateCurrentMonthPortfolios_Click()
{
    const WindowWork work(*this);
    const int day = sortDate(date());
    const QString dateText = shortDate(date());
    QString mainText, currencyText;
    QSqlQuery q = m_ctx.db.query();
    // The max(CASE …) column is 1 when the symbol already has a sheet expiring on the date; such
    // symbols are skipped below.
    q.prepare(QStringLiteral("SELECT Symbol, max(CASE WHEN ExpSort = ? THEN 1 ELSE 0 END) FROM TempSheetList "
                             "WHERE Symbol IN (SELECT Symbol FROM TempSheetList WHERE ExpSort > ?) "
                             "GROUP BY Symbol ORDER BY Symbol"));
    q.addBindValue(day);
    q.addBindValue(day);
    if (!q.exec()) {
        m_ctx.log.LogError(q.lastError().text(), QStringLiteral("CREATECURRENTMONTH"));
        return;
    }
    while (q.next()) {
        if (q.value(1).toInt() == 1)
            continue;
        const QString symbol = q.value(0).toString();
        (isCurrencyOrRate(symbol) ? currencyText : mainText) += symbol + u',' + dateText + u'|';
    }
    q.finish();

    // Run again by the dialog's own OK: the open dialog shows what is still missing.
    if (m_offer) {
        m_offer->replaceList(mainText + currencyText);
        return;
    }
    // The button stays disabled while the offer is open and the main windows are refreshed.
    cmdCreateCurrentMonthPortfolios->setEnabled(false);
    if (!mainText.isEmpty() || !currencyText.isEmpty()) {
        auto *dialog = new frmCreateCurrentMonthPortfolios(m_ctx, m_import.sheets(), this);
        m_offer = dialog;
        dialog->FillAutoSqareOff = [this] { FillAutoSqareOff(); };
        dialog->FillListCreatePortfolios(mainText + currencyText);
        dialog->exec();
        // exec is modal, so the dialog has finished before it is deleted here.
        delete dialog;
    }
    // The main import windows are refreshed whether or not anything was offered, in the order the
    // calls below need.
    ImportWindows &w = m_import.windows();
    w.Form1_RefreshFlexGrid();
    w.clearHideBalance();
    w.FillSheetCombo();
    w.Form1_mnuOpen_Click();
    w.MDIForm_Resize();
    cmdCreateCurrentMonthPortfolios->setEnabled(true);
}

// Redraws the sheet window only when it is showing this sheet.
void frmAutoSquareOff::refreshIfShown(const QString &sheet)
{
    ImportWindows &w = m_import.windows();
    if (!sheet.isEmpty() && w.txtSymbol() == sheet)
        w.refreshSheetWindow();
}

// Drops the picked expiring sheet, picks the first remaining one, and rebuilds the later list by
// hand because the change was made under m_filling; an empty combo leaves the list cleared.
void frmAutoSquareOff::removeCurrentExpiringSheet()
{
    m_filling = true;
    comExpirySheet->removeItem(comExpirySheet->currentIndex());
    if (comExpirySheet->count() > 0)
        comExpirySheet->setCurrentIndex(0);
    m_filling = false;
    comExpirySheet_Click();
}

void frmAutoSquareOff::cmdSquareOff_Click()
{
    // The revaluations yield to the event loop: a close waits until the run has ended, and the
    // window's inputs wait too, since each pass reads the date, the lists and the method anew.
    const WindowWork work(*this);
    // "ALL" as it stands now: held, the box reads disabled.
    const bool allInForce = chkAll->isChecked() && chkAll->isEnabled();
    // Kept in an optional so the inputs can be released early when the bhavcopy is missing, before
    // focus goes to the path.
    std::optional<HeldInputs> held;
    held.emplace(std::initializer_list<QWidget *>{cmdSquareOff, DTPicker1, comExpirySheet, lstSheets, chkFutures,
                                                  chkOptions, cmdCreateCurrentMonthPortfolios, chkAll, frmMethod,
                                                  txtBhavcopyPath, MSHFlexGrid1});
    if (m_ctx.ui.messageBox(QStringLiteral("Are you Sure ?"), MsgButtons::YesNo, MsgIcon::Question,
                            QStringLiteral("Auto Square Off"))
        != MsgAnswer::Yes)
        return;
    const SquareOffMethod how = method();
    // The close-file method needs an existing bhavcopy file and stops before booking anything.
    if (how == SquareOffMethod::CloseFile && !QFileInfo(txtBhavcopyPath->text()).isFile()) {
        m_ctx.ui.messageBox(QStringLiteral("Select Exchange BhaveCopy in .CSV format by Double Clicking Path!!!"),
                            MsgButtons::Ok, MsgIcon::Information, QStringLiteral("Can't Continue"));
        held.reset();
        txtBhavcopyPath->setFocus();
        txtBhavcopyPath->setStyleSheet(QStringLiteral("color: red;"));
        return;
    }
    if (currentExpiringSheet().isEmpty()) {
        m_ctx.ui.messageBox(QStringLiteral("No expiring sheet to square off: nothing was booked."), MsgButtons::Ok,
                            MsgIcon::Information, QStringLiteral("Auto Square Off"));
        return;
    }
    // Manual rates and options are read once and used for every pass, even after a removal refills
    // the lists.
    const SquareOffInputs in = inputs();
    m_engine.startRun();
    // Each expiring sheet has one pass a run, whatever the answer to "Remove from List ?": a
    // sheet kept in the list is not squared off again.
    QSet<QString> done;
    // With ALL, takeNextExpiringSheet picks each sheet not yet done; without ALL only the sheet
    // currently picked gets a pass.
    while (allInForce ? takeNextExpiringSheet(done) : !currentExpiringSheet().isEmpty()) {
        const QString to = currentExpiringSheet();
        done.insert(to);
        // Copies the later list first, since the engine calls yield to the event loop.
        QStringList later;
        for (int i = 0; i < lstSheets->count(); ++i)
            later << lstSheets->item(i)->text();
        for (const QString &from : std::as_const(later)) {
            // Each later sheet of the symbol is squared off in turn against the expiring sheet.
            m_engine.squareOff(how, to, from, in);
            refreshIfShown(from);
        }
        refreshIfShown(to);
        if (m_ctx.ui.messageBox(QStringLiteral("Squared off : ") + to + QStringLiteral("\nRemove from List ?"),
                                MsgButtons::YesNo, MsgIcon::Question, QStringLiteral("Remove from Current List"), 2)
            == MsgAnswer::Yes)
            removeCurrentExpiringSheet();
        // Without "ALL" one pass; asked to close, the sheet in hand is finished and the rest
        // stay for another run.
        if (!allInForce || WindowWork::closePending(*this))
            break;
    }
    // Reached by every path that called startRun, so each run is closed.
    m_engine.endRun();
}

// Makes the next expiring sheet not yet done the current one, preferring the one already picked;
// false when none is left.
bool frmAutoSquareOff::takeNextExpiringSheet(const QSet<QString> &done)
{
    for (;;) {
        int next = comExpirySheet->currentIndex();
        if (next < 0 || done.contains(comExpirySheet->itemText(next))) {
            next = -1;
            for (int i = 0; i < comExpirySheet->count() && next < 0; ++i)
                if (!done.contains(comExpirySheet->itemText(i)))
                    next = i;
        }
        if (next < 0)
            return false;
        // A changed index is set under m_filling and then clicked by hand, so the later list is
        // rebuilt exactly once.
        if (next != comExpirySheet->currentIndex()) {
            m_filling = true;
            comExpirySheet->setCurrentIndex(next);
            m_filling = false;
            comExpirySheet_Click();
        }
        // Currency and interest-rate sheets roll only one at a time, with their own tables.
        if (!isCurrencyOrRate(currentExpiringSheet()))
            return true;
        // The currency or interest-rate sheet is removed from the combo and the search starts
        // again, so ALL skips those sheets.
        removeCurrentExpiringSheet();
    }
}

void frmAutoSquareOff::closeEvent(QCloseEvent *event)
{
    // The flag is set before the base handler runs.
    m_closing = true;
    QDialog::closeEvent(event);
}

frmAutoSquareOff *ShowAutoSquareOff(AppContext &ctx, TradeImport &import, SheetRevaluation &revaluation,
                                    QWidget *owner)
{
    bool made = false;
    // The factory runs only when a new window is made, and made records whether it did.
    frmAutoSquareOff *w = ShowSingleWindow<frmAutoSquareOff>(owner, [&] {
        made = true;
        return new frmAutoSquareOff(ctx, import, revaluation, owner);
    });
    // A window that already exists keeps its current state; only a new one is filled.
    if (made)
        w->Form_Load();
    return w;
}

} // namespace kav
