/*
 * Builds the window that marks carry-forward or delivery trades. The user picks a date basis and
 * range, a symbol, a sheet, manual or traded entries and the instrument kinds, and OK passes them
 * to MarkCarryFwUnits. Form_Load sets both dates to today and fills the symbol and sheet lists;
 * ShowFindCarryFwTrades calls it once for a new window. The Options, Call and Put boxes keep each
 * other in step, and instrumentList turns the ticked kinds into the comma-led list the marking
 * takes. panel2 tells how the run stands and panel1 carries the marking's own progress text.
 */
#include "expiry/ui/frmFindCarryFwTrades.h"

#include "core/ui/boxfocus.h"
#include "core/ui/okexit.h"
#include "core/ui/windowwork.h"

#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/ui/singlewindow.h"
#include "expiry/deliverymarking.h"
#include "shell/sheetlist.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QStatusBar>
#include <QVBoxLayout>

namespace kav {

// Only builds and wires the widgets; Equity starts ticked, so OK with nothing changed marks equity
// alone.
frmFindCarryFwTrades::frmFindCarryFwTrades(AppContext &ctx, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_ctx(ctx)
{
    setObjectName(QStringLiteral("frmFindCarryFwTrades"));
    setWindowTitle(QStringLiteral("Find Carry Forward/Delivery Trades"));
    auto combo = [&](const char *name) {
        auto *c = new QComboBox(this);
        c->setObjectName(QLatin1String(name));
        c->setMinimumWidth(180);
        return c;
    };
    auto picker = [&](const char *name) {
        auto *d = new QDateEdit(this);
        typeIntoClickedPart(d);
        d->setObjectName(QLatin1String(name));
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        d->setCalendarPopup(true);
        return d;
    };
    auto check = [&](const char *name, const char *caption) {
        auto *c = new QCheckBox(QLatin1String(caption), this);
        c->setObjectName(QLatin1String(name));
        return c;
    };
    comDated = combo("comDated");
    // EXPIRY ignores the two date pickers and takes the whole DatedSort range of TempTrack.
    comDated->addItems({QStringLiteral("DATED"), QStringLiteral("EXPIRY")});
    DTPicker1 = picker("DTPicker1");
    DTPicker2 = picker("DTPicker2");
    comSymbol = combo("comSymbol");
    comSheet = combo("comSheet");
    comTrade = combo("comTrade");
    comTrade->addItems({QStringLiteral("ALL"), QStringLiteral("MANUAL"), QStringLiteral("TRADE")});
    chkFutures = check("chkFutures", "Futures");
    chkOptions = check("chkOptions", "Options");
    chkCall = check("chkCall", "Call");
    chkPut = check("chkPut", "Put");
    chkEquity = check("chkEquity", "Equity");
    chkEquity->setChecked(true);
    cmdOK = new QPushButton(QStringLiteral("&OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdExit = makeExitButton(this);

    auto *status = new QStatusBar(this);
    status->setSizeGripEnabled(false);
    panel1 = new QLabel(this);
    panel1->setObjectName(QStringLiteral("panel1"));
    panel2 = new QLabel(this);
    panel2->setObjectName(QStringLiteral("panel2"));
    status->addWidget(panel1, 3);
    status->addWidget(panel2, 1);

    auto *form = new QGridLayout;
    int row = 0;
    auto add = [&](const char *caption, QWidget *w) {
        form->addWidget(new QLabel(QLatin1String(caption), this), row, 0);
        form->addWidget(w, row++, 1);
    };
    add("Dated", comDated);
    add("From Date :", DTPicker1);
    add("To Date :", DTPicker2);
    add("Symbol", comSymbol);
    add("Sheet", comSheet);
    add("Trade/Manual", comTrade);
    auto *kinds = new QHBoxLayout;
    for (QCheckBox *c : {chkFutures, chkOptions, chkCall, chkPut, chkEquity})
        kinds->addWidget(c);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdExit);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(kinds);
    layout->addLayout(buttons);
    layout->addWidget(status);

    connect(chkOptions, &QCheckBox::clicked, this, &frmFindCarryFwTrades::chkOptions_Click);
    connect(chkCall, &QCheckBox::clicked, this, &frmFindCarryFwTrades::chkCallPut_Click);
    connect(chkPut, &QCheckBox::clicked, this, &frmFindCarryFwTrades::chkCallPut_Click);
    connect(cmdOK, &QPushButton::clicked, this, &frmFindCarryFwTrades::cmdOK_Click);
    connect(cmdExit, &QPushButton::clicked, this, &QDialog::close);
}

void frmFindCarryFwTrades::Form_Load()
{
    DTPicker1->setDate(m_ctx.clock.today());
    DTPicker2->setDate(m_ctx.clock.today());
    QSqlQuery q(m_ctx.db.sql());
    comSymbol->clear();
    comSymbol->addItem(QStringLiteral("(ALL)"));
    QStringList symbols;
    // With no symbols the window stops here: the sheet list stays unfilled and the choices are not
    // reset.
    if (ReadSymbolList(m_ctx.db, &symbols))
        comSymbol->addItems(symbols);
    if (comSymbol->count() == 1)
        return;
    comSheet->clear();
    comSheet->addItem(QStringLiteral("(ALL)"));
    // Sheets come in ExpSort order, then by symbol; a failed query leaves only (ALL).
    if (q.exec(QStringLiteral("SELECT Sheet FROM TempSheetList ORDER BY ExpSort, Symbol")))
        while (q.next())
            comSheet->addItem(q.value(0).toString());
    comSheet->setCurrentIndex(0);
    comSymbol->setCurrentIndex(0);
    comDated->setCurrentIndex(0);
    comTrade->setCurrentIndex(0);
}

void frmFindCarryFwTrades::chkOptions_Click()
{
    // Ticking Options with neither Call nor Put ticks both, so a ticked Options always covers some
    // option; unticking it clears both.
    if (chkOptions->isChecked()) {
        if (!chkCall->isChecked() && !chkPut->isChecked()) {
            chkCall->setChecked(true);
            chkPut->setChecked(true);
        }
    } else {
        chkCall->setChecked(false);
        chkPut->setChecked(false);
    }
}

void frmFindCarryFwTrades::chkCallPut_Click()
{
    // Options follows Call and Put: it is ticked while either one is.
    if (chkCall->isChecked() || chkPut->isChecked())
        chkOptions->setChecked(true);
    else
        chkOptions->setChecked(false);
}

QString frmFindCarryFwTrades::instrumentList() const
{
    // Each kind is led by a comma. Futures with Call alone gives ",FUT,CE"; Call and Put together
    // give ",OPT" instead of both; nothing ticked gives an empty list.
    QString list;
    if (chkFutures->isChecked())
        list += QStringLiteral(",FUT");
    if (chkOptions->isChecked()) {
        if (chkCall->isChecked() && chkPut->isChecked())
            list += QStringLiteral(",OPT");
        else if (chkCall->isChecked())
            list += QStringLiteral(",CE");
        else if (chkPut->isChecked())
            list += QStringLiteral(",PE");
    }
    if (chkEquity->isChecked())
        list += QStringLiteral(",EQ");
    return list;
}

QString frmFindCarryFwTrades::panel(int n) const
{
    // Any n other than 1 reads panel2.
    return n == 1 ? panel1->text() : panel2->text();
}

void frmFindCarryFwTrades::cmdOK_Click()
{
    const WindowWork work(*this);
    QString from, to;
    // These defaults cover every sort date when TempTrack is empty, since its min is then null.
    if (comDated->currentText() == QLatin1String("EXPIRY")) {
        from = QStringLiteral("00000000");
        to = QStringLiteral("99999999");
        QSqlQuery q(m_ctx.db.sql());
        if (q.exec(QStringLiteral("SELECT min(DatedSort), max(DatedSort) FROM TempTrack")) && q.next()
            && !q.value(0).isNull()) {
            from = q.value(0).toString();
            to = q.value(1).toString();
        }
    } else {
        // DATED passes the pickers' dates as sort-date numbers, From first.
        from = QString::number(sortDate(DTPicker1->date()));
        to = QString::number(sortDate(DTPicker2->date()));
    }
    // The marking holds the window's thread inside its write: its texts are painted at once, and
    // the whole window with its progress a few times a second.
    panel2->setText(QStringLiteral("Calculating..."));
    panel2->repaint();
    QElapsedTimer sincePaint;
    // sincePaint starts invalid, so the first call paints. Later calls store their text every
    // time, but repaint and give the window a turn at most every 100 ms.
    auto progress = [&](const QString &text) {
        panel1->setText(text);
        if (!sincePaint.isValid() || sincePaint.elapsed() >= 100) {
            panel1->repaint();
            m_ctx.ui.processEvents();
            sincePaint.start();
        }
    };
    QString why;
    const bool ok = MarkCarryFwUnits(m_ctx, comSymbol->currentText(), comSheet->currentText(),
                                     comTrade->currentText(), from, to, instrumentList(), progress, &why);
    // On failure, panel2 says so and the reason is shown.
    if (!ok) {
        panel2->setText(QStringLiteral("Marking failed"));
        m_ctx.ui.message(why);
        return;
    }
    panel2->setText(QStringLiteral("Done !"));
}

// Form_Load runs only for a newly made window; an existing one is returned without resetting its
// dates or lists.
frmFindCarryFwTrades *ShowFindCarryFwTrades(AppContext &ctx, QWidget *owner)
{
    bool made = false;
    frmFindCarryFwTrades *w = ShowSingleWindow<frmFindCarryFwTrades>(owner, [&] {
        made = true;
        return new frmFindCarryFwTrades(ctx, owner);
    });
    if (made)
        w->Form_Load();
    return w;
}

} // namespace kav
