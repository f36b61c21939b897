/*
 * Builds the sheet window's summary panels from tables of captions and box names, and gives each
 * numeric box a sample of the widest figure it must show. Two helpers lay out a group box either
 * as a grid under column titles or as caption and box pairs; every box comes from
 * SheetBoxes::make, which records it by name, so BuildSheetPanels and later code can find, hide or
 * read boxes by name. A few captions and boxes are hidden after building and some captions are
 * renamed, so code that looks them up must use the final names.
 */
#include "shell/ui/sheetpanels.h"

#include "shell/ui/figurebox.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace kav {

namespace {

// A panel of boxes in rows (a row title, then its boxes) under column titles.
QGroupBox *panelGrid(QWidget *parent, SheetBoxes &boxes, const char *name, const char *title,
                     std::initializer_list<const char *> columnTitles,
                     std::initializer_list<std::initializer_list<const char *>> rows)
{
    auto *frame = new QGroupBox(QLatin1String(title), parent);
    frame->setObjectName(QLatin1String(name));
    auto *grid = new QGridLayout(frame);
    grid->setContentsMargins(4, 2, 4, 4);
    grid->setSpacing(2);
    // Row 0 holds the column titles; a first title of "" leaves the corner above the row captions
    // blank.
    int c = 0;
    for (const char *t : columnTitles)
        grid->addWidget(new QLabel(QLatin1String(t), frame), 0, c++, Qt::AlignHCenter);
    // Data rows start at 1 to sit under the titles; a row's first cell is its caption and each
    // later cell a box in the column of the matching title, so in "Greeks" the "Total" row puts
    // txtDelta at row 1, column 1.
    int r = 1;
    for (const auto &row : rows) {
        c = 0;
        for (const char *cell : row) {
            if (c == 0)
                grid->addWidget(new QLabel(QLatin1String(cell), frame), r, 0);
            else
                grid->addWidget(boxes.make(parent, QLatin1String(cell)), r, c);
            ++c;
        }
        ++r;
    }
    return frame;
}

// A panel of caption and box pairs, one pair a row; a caption is named "lbl" + the box's name
// without its "txt".
QGroupBox *panelPairs(QWidget *parent, SheetBoxes &boxes, const char *name, const char *title,
                      std::initializer_list<std::pair<const char *, const char *>> pairs)
{
    auto *frame = new QGroupBox(QLatin1String(title), parent);
    frame->setObjectName(QLatin1String(name));
    auto *grid = new QGridLayout(frame);
    grid->setContentsMargins(4, 2, 4, 4);
    grid->setSpacing(2);
    int r = 0;
    for (const auto &[caption, box] : pairs) {
        auto *label = new QLabel(QLatin1String(caption), frame);
        // Skipping the first three characters of the box name drops "txt", so every name here must
        // be at least three characters long: "txtExpPrev" gives "lblExpPrev", the name
        // BuildSheetPanels looks up to hide that caption.
        label->setObjectName(QStringLiteral("lbl") + QLatin1String(box + 3));
        grid->addWidget(label, r, 0);
        grid->addWidget(boxes.make(parent, QLatin1String(box)), r++, 1);
    }
    return frame;
}

} // namespace

// Looked up in order: an exact name in the parameter strip, then the generated bottom names, else
// the money sample. "txtDays" gives "0000.00", "txtDeltaOpt" gives "-0000000" and "txtBalance"
// falls through to "-0000000000.0000".
QString WidestFigure(const QString &box)
{
    // The parameter strip: prices to the paisa, days, volatilities and rates in percent, the
    // price-feed token, dates.
    static const QHash<QString, QString> strip = {
        {QStringLiteral("txtMarket"), QStringLiteral("000000.00")},  {QStringLiteral("txtDays"), QStringLiteral("0000.00")},
        {QStringLiteral("txtCallIV"), QStringLiteral("000.00")},     {QStringLiteral("txtPutIV"), QStringLiteral("000.00")},
        {QStringLiteral("txtIR"), QStringLiteral("00.00")},          {QStringLiteral("txtReduce"), QStringLiteral("00.0000")},
        {QStringLiteral("txtLotSize"), QStringLiteral("00000000")}, {QStringLiteral("txtToday"), QStringLiteral("00/00/0000")},
        {QStringLiteral("txtExpiry"), QStringLiteral("00/00/0000")},
    };
    // Units and Greeks along the bottom: up to 99 lakh shares or rupees.
    static const QStringList bottom = [] {
        // Built once: 25 Greek names, 9 long, short and net names, 15 equity and future names; an
        // empty suffix yields the bare name, such as "txtDelta" or "txtEquity".
        QStringList names;
        for (const char *greek : {"Delta", "Theta", "Vega", "Gamma", "Rho"})
            for (const char *row : {"", "Opt", "C", "P", "T"})
                names << QStringLiteral("txt") + QLatin1String(greek) + QLatin1String(row);
        for (const char *kind : {"Call", "Put", "Total"})
            for (const char *column : {"Long", "Short", "Net"})
                names << QStringLiteral("txt") + QLatin1String(kind) + QLatin1String(column);
        for (const char *kind : {"Equity", "Future", "EQFU"})
            for (const char *column : {"Prev", "Today", "", "Net", "Traded"})
                names << QStringLiteral("txt") + QLatin1String(kind) + QLatin1String(column);
        return names;
    }();
    if (const auto it = strip.constFind(box); it != strip.constEnd())
        return *it;
    if (bottom.contains(box))
        return QStringLiteral("-0000000");
    // Money in the side panels: up to the figure limit of 200 crore, with four decimals.
    return QStringLiteral("-0000000000.0000");
}

QLineEdit *SheetBoxes::make(QWidget *parent, const QString &name, bool input)
{
    // Every box starts at "0" and is added to numeric, inputs included; a read-only box takes the
    // focus only by a click, so Tab passes over it.
    auto *b = new FigureBox(WidestFigure(name), parent);
    b->setText(QStringLiteral("0"));
    b->setObjectName(name);
    b->setReadOnly(!input);
    if (!input)
        b->setFocusPolicy(Qt::ClickFocus);
    byName.insert(name, b);
    numeric << name;
    return b;
}

SheetPanels BuildSheetPanels(QWidget *parent, SheetBoxes &boxes)
{
    SheetPanels p;
    p.Frame3 = panelPairs(parent, boxes, "Frame3", "",
                          {{"Premium", "txtPremiumGain"}, {"Fut/Stk (R)", "txtFutureGainR"},
                           {"Option (R)", "txtCallGainR"}, {"Fut/Stk (U)", "txtFutureGainU"},
                           {"Option (U)", "txtCallGainU"}, {"Gross PL", "txtBalance"}, {"Prev. Exp.", "txtExpPrev"},
                           {"Todays Exp.", "txtExpToday"}, {"Execised Exp.", "txtExpExercise"},
                           {"ExchSett Exp", "txtExpSett"}, {"Total Exp.", "txtExpTotal"}, {"Net PL", "txtNetBalance"}});
    // The box and its caption are hidden, not removed, so both keep their place in the layout and
    // the box stays in the registry.
    boxes.byName[QStringLiteral("txtExpPrev")]->hide();
    p.Frame3->findChild<QLabel *>(QStringLiteral("lblExpPrev"))->hide();
    p.lblLastTrade = new QLabel(QStringLiteral("LastTrade:"), p.Frame3);
    p.lblLastTrade->setObjectName(QStringLiteral("lblLastTrade"));
    // The twelve pairs fill rows 0 to 11, so the last-trade label takes row 12 across both
    // columns.
    static_cast<QGridLayout *>(p.Frame3->layout())->addWidget(p.lblLastTrade, 12, 0, 1, 2);
    p.Frame2 = panelPairs(parent, boxes, "Frame2", "Cash OutFlow",
                          {{"SPAN", "txtInitMargin"}, {"Exp (Cr.)", "txtExposure"}, {"Exp.Margin", "txtExpMargin"},
                           {"Eq.Stock", "txtEquityStock"}, {"Other E.M.", "txtExpMarginRest"},
                           {"Tot.Margin", "txtMarginTotal"}});
    p.Frame8 = panelPairs(parent, boxes, "Frame8", "", {{"Agg Future", "txtFutureAgg"}, {"Agg Equity", "txtEquityAgg"}});
    p.Frame9 = panelPairs(parent, boxes, "Frame9", "", {{"Today PL", "txtTodayPL"}, {"Today NetPL", "txtTodayPLNet"}});
    // Built like the other panels but hidden straight away.
    p.Frame9->hide();
    p.frameGreeks = panelGrid(parent, boxes, "frameGreeks", "Greeks",
                              {"", "Del.Val", "Th.Val", "Veg.Val", "Gm.Val", "Rho Val"},
                              {{"Total", "txtDelta", "txtTheta", "txtVega", "txtGamma", "txtRho"},
                               {"Per C.", "txtDeltaOpt", "txtThetaOpt", "txtVegaOpt", "txtGammaOpt", "txtRhoOpt"}});
    for (const char *hidden : {"txtRho", "txtRhoOpt"})
        boxes.byName[QLatin1String(hidden)]->hide();
    // The Rho column's title "Rho Val" sits at row 0, column 5; it is hidden along with the two
    // Rho boxes, leaving that column empty.
    static_cast<QGridLayout *>(p.frameGreeks->layout())->itemAtPosition(0, 5)->widget()->hide();
    p.frameFutures = panelGrid(parent, boxes, "frameFutures", "", {"", "Delta", "Theta", "Vega", "Gamma"},
                               {{"C", "txtDeltaC", "txtThetaC", "txtVegaC", "txtGammaC"},
                                {"P", "txtDeltaP", "txtThetaP", "txtVegaP", "txtGammaP"},
                                {"T", "txtDeltaT", "txtThetaT", "txtVegaT", "txtGammaT"}});
    p.Frame1 = panelPairs(parent, boxes, "Frame1", "DELTANEUTRAL",
                          {{"In Share", "txtDeltaNeutral"}, {"In Opt.", "txtDeltaNeutralOpt"}, {"(F)", "txtDNFuture"},
                           {"(E)", "txtDNEquity"}});
    // The caption is found by the name panelPairs gave it and then renamed, so a later lookup of
    // "lblDeltaNeutralOpt" finds nothing.
    p.lblDNOpt = p.Frame1->findChild<QLabel *>(QStringLiteral("lblDeltaNeutralOpt"));
    p.lblDNOpt->setObjectName(QStringLiteral("lblDNOpt"));
    p.Frame6 = panelPairs(parent, boxes, "Frame6", "Net Values ( Calendar / All Expiry )",
                          {{"D/N", "txtDeltaNeutralAgg"}, {"Nt Bal.", "txtNetBalanceAgg"}, {"Theta", "txtThetaAgg"},
                           {"Vega", "txtVegaAgg"}, {"Gamma", "txtGammaAgg"}});
    // Renamed in the same way; lblNetBalanceAgg below keeps the name panelPairs gave it.
    p.lblDNValNet = p.Frame6->findChild<QLabel *>(QStringLiteral("lblDeltaNeutralAgg"));
    p.lblDNValNet->setObjectName(QStringLiteral("lblDNValNet"));
    p.lblNetBalanceAgg = p.Frame6->findChild<QLabel *>(QStringLiteral("lblNetBalanceAgg"));
    p.Frame5 = panelGrid(parent, boxes, "Frame5", "", {"", "Long", "Short", "Net"},
                         {{"C", "txtCallLong", "txtCallShort", "txtCallNet"},
                          {"P", "txtPutLong", "txtPutShort", "txtPutNet"},
                          {"T", "txtTotalLong", "txtTotalShort", "txtTotalNet"}});
    p.Frame7 = panelGrid(parent, boxes, "Frame7", "", {"", "Prev. Bal", "Todays", "Net", "Traded"},
                         {{"Equ", "txtEquityPrev", "txtEquityToday", "txtEquity", "txtEquityTraded"},
                          {"Fut", "txtFuturePrev", "txtFutureToday", "txtFuture", "txtFutureTraded"},
                          {"Avg", "txtEQFUPrev", "txtEQFUToday", "txtEQFUNet", "txtEQFUTraded"}});
    // The panels are returned unplaced: each group box holds its own layout, and where the panels
    // go in the window is left to the caller.
    return p;
}

} // namespace kav
