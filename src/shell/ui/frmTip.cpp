/*
 * Shows the What's New dialog, which displays the built-in release notes one entry at a time,
 * together with a "show at startup" box kept in the user's tips option. Form_Load reads the option
 * and either closes the window or ticks the box and shows the first entry through LoadTips and
 * NextTip. NextTip steps a 1-based index round the list, and DisplayCurrentTip turns the
 * "|"-separated items into paragraphs. Clicking the box, OK, and Esc or close each write the box's
 * state back as "1" or "0". ShowWhatsNew sets the option to "1" while the window is built, so it
 * always opens, and then puts back the user's choice.
 */
#include "shell/ui/frmTip.h"

#include "core/ui/singlewindow.h"
#include "shell/ui/programlogo.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kav {

const QStringList &frmTip::builtInTips()
{
    // Each entry is a date followed by its items, all separated by "|". NextTip shows them in the
    // order listed here.
    static const QStringList tips = {
        QStringLiteral("25/02/2022|1) Load Pravix Position File|2) Load Odin Position"),
        QStringLiteral("25/01/2022|1) Ctr+Y Load Multi Date Files|2) Day Wise Position"),
        QStringLiteral("25/03/2013|1) Multiple Exchange/Segment wise File Load Setting|2) Filter For Exchange wise "
                       "or Cummulative(ALL) Position"),
        QStringLiteral("23/02/2013|1) Multiple Exchange/Segment wise Charges/Expense Setting"),
        QStringLiteral("24/01/2013|1) Currency DeltaNeutral in Decimals"),
        QStringLiteral("25/09/2012|1) Right-Click : ColumnProfile for Both StrikeList and SheetList|2) Right-Click : "
                       "Color/Font Settings for Both StrikeList and SheetList|3) Auto-Square-Off Method Modified|4) "
                       "Auto-Square-Off NSE Currency Derivatives .DBF file support added"),
        QStringLiteral("25/07/2012|1) Currency Derivatives Expense/Exchange Charges(Ctrl+C)"),
        QStringLiteral("27/03/2012|1)***Auto Updation on MonthlyEXE or New Version Implemented|2) NetPosition(Atl+F6) "
                       ": BuyValue/SellValue/NetValue Columns Added|3) NetPosition(Atl+F6) : Option for "
                       "TradeType(Exchange/Manual/OpenClose) Added|4) Main Portfolio Screen : Single Click <Online "
                       "Price> Start/Stop Button Added|5) Expense Window (Ctrl+E) : New Method with SplitUp of Expense "
                       "ContractWise(Future/Call/Put/Equity) Added"),
        QStringLiteral("27/02/2012|1) VAR(Value At Risk) Auto Calculation **With Volatility% effect Added|2) "
                       "OptionList OrderBy Strike/OptType Added"),
        QStringLiteral("30/01/2012|1) Find CarryFwd/Delivery Calculation : Faster Reporting|2) Auto Decrement "
                       "Days(for Decimal Days) Added"),
        QStringLiteral("28/12/2011|1) Column Profile on SheetList(Ctrl+Q) Added|2) Hide Expired Portfolio Option : "
                       "for Curreny Derivatives Dealers"),
        QStringLiteral("30/11/2011|1) BSE Trade Upload Faliclity Added|2) Advanced Custom Simulation : With Percent "
                       "Wise VAR+ Volatility % Effect + No of Days From-and-To Simulation of "
                       "Profit/Loss/Delta/Gamma/etc..."),
        QStringLiteral("28/10/2011|1) HideSheets (Portfolio) Option : To Hide Squred Off/or/Manual Portfolios"),
        QStringLiteral("27/09/2011|1) Rough Paper Calculation Sheet(Ctrl+G) for Spread Profit/Loss : Ruppes Wise / "
                       "Volataility % wise"),
        QStringLiteral("27/08/2011|1) Minor Changes in Manual Entry|2) Removal of Error Msg while Option Entry with "
                       "blank strike"),
        QStringLiteral("27/06/2011|1) Minor Changes in Trade Load|2) Removal of Error Msg while First Portfolio "
                       "Creation|3) Facility to Change Exchange Symbol in Between the Trading Month"),
        QStringLiteral("28/05/2011|1) Minor Changes in Startup Refresh|2) Facility for Weekly Expiry|3) Auto Create "
                       "Portfolio(Miscv->Extra Settings->AutoCreatePortfolio)|4) Delivery Expense Separate view on "
                       "Expenses Window(Ctrl+E)|5) All Portfolio Total(sum) on Summary Window(Ctrl+Q)|6) Exposure "
                       "Multiplier File Upload(Misc->Exposure Multiplier)|7) ShortOptions + Realised P/L Added on "
                       "Summary Sheet|8) Copy Option on Summary Sheet"),
    };
    return tips;
}

// The options are moved into the member, which every later read and write uses.
frmTip::frmTip(UserOptions options, QWidget *parent) : QDialog(parent), m_options(std::move(options))
{
    setObjectName(QStringLiteral("frmTip"));
    setWindowTitle(QStringLiteral("Updates of Varnex_Kaviron Versions"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    Picture1 = new QWidget(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    // A filled background with a white palette gives the panel a white background with black text
    // behind the logo and the tip.
    Picture1->setAutoFillBackground(true);
    QPalette white = Picture1->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    Picture1->setPalette(white);
    auto *picture = new QLabel(Picture1);
    picture->setPixmap(ProgramLogo(48));
    picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    Label1 = new QLabel(QStringLiteral("Did you know..."), Picture1);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont heading = Label1->font();
    heading.setBold(true);
    heading.setPointSizeF(heading.pointSizeF() * 1.3);
    Label1->setFont(heading);
    lblTipText = new QLabel(Picture1);
    lblTipText->setObjectName(QStringLiteral("lblTipText"));
    lblTipText->setWordWrap(true);
    // PlainText keeps an entry's characters from being read as rich-text markup.
    lblTipText->setTextFormat(Qt::PlainText);
    lblTipText->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // Reserves eighteen lines of height so long entries are not cut off by the fixed window size.
    lblTipText->setMinimumHeight(lblTipText->fontMetrics().lineSpacing() * 18);

    auto *text = new QVBoxLayout;
    text->addWidget(Label1);
    text->addWidget(lblTipText, 1);
    auto *panel = new QHBoxLayout(Picture1);
    panel->setContentsMargins(12, 12, 12, 12);
    panel->addWidget(picture);
    panel->addSpacing(10);
    panel->addLayout(text, 1);

    chkLoadTipsAtStartup = new QCheckBox(QStringLiteral("&Show Updates at Startup"), this);
    chkLoadTipsAtStartup->setObjectName(QStringLiteral("chkLoadTipsAtStartup"));
    cmdNextTip = new QPushButton(QStringLiteral("&Next Update"), this);
    cmdNextTip->setObjectName(QStringLiteral("cmdNextTip"));
    // With autoDefault off, focusing Next does not take Enter away from OK.
    cmdNextTip->setAutoDefault(false);
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);

    auto *buttons = new QVBoxLayout;
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdNextTip);
    buttons->addStretch();
    auto *top = new QHBoxLayout;
    top->addWidget(Picture1, 1);
    top->addLayout(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(chkLoadTipsAtStartup);
    setFixedSize(560, 440);

    connect(cmdOK, &QPushButton::clicked, this, &frmTip::cmdOK_Click);
    connect(cmdNextTip, &QPushButton::clicked, this, &frmTip::NextTip);
    // The user's click, not the program's tick, stores the choice.
    connect(chkLoadTipsAtStartup, &QCheckBox::clicked, this, &frmTip::chkLoadTipsAtStartup_Click);
}

bool frmTip::Form_Load()
{
    // A missing key counts as "1", so the window shows. A stored "0", or any text that toInt reads
    // as 0 (such as a non-number), closes the window at once.
    if (m_options.value(kTipsSection, kTipsKey, QStringLiteral("1")).toInt() == 0) {
        close();
        return false;
    }
    // Reaching this line means the option is on, so the box starts ticked.
    chkLoadTipsAtStartup->setChecked(true);
    LoadTips();
    return true;
}

void frmTip::LoadTips()
{
    // m_currentTip is not reset here, so NextTip moves on from wherever the index already stands.
    m_tips = builtInTips();
    NextTip();
}

void frmTip::NextTip()
{
    // The index wraps from the last entry back to 1. With the 17 built-in entries, 17 becomes 18,
    // which is over the size, so it returns to 1. From the initial 0 the first call shows entry 1.
    ++m_currentTip;
    if (m_currentTip > m_tips.size())
        m_currentTip = 1;
    DisplayCurrentTip();
}

void frmTip::DisplayCurrentTip()
{
    // This guard is needed because with no entries NextTip leaves the index at 1, and reading
    // index 0 of an empty list would be out of range.
    if (m_tips.isEmpty())
        return;
    const QString &tip = m_tips.at(m_currentTip - 1);
    // An entry without "|" is shown exactly as it is.
    if (!tip.contains(u'|')) {
        lblTipText->setText(tip);
        return;
    }
    QString shown;
    // Every part, the date included, is followed by a blank line. "d|1) a|2) b" shows as d, a
    // blank line, 1) a, a blank line, 2) b, and a trailing blank line.
    for (const QString &part : tip.split(u'|'))
        shown += part + QStringLiteral("\r\n\r\n");
    lblTipText->setText(shown);
}

void frmTip::storeOption()
{
    // The choice is stored as the text "1" or "0", the same form Form_Load and ShowWhatsNew read.
    m_options.setValue(kTipsSection, kTipsKey, chkLoadTipsAtStartup->isChecked() ? QStringLiteral("1")
                                                                                  : QStringLiteral("0"));
}

void frmTip::chkLoadTipsAtStartup_Click()
{
    storeOption();
}

void frmTip::cmdOK_Click()
{
    storeOption();
    accept();
}

void frmTip::reject()
{
    // Closing with Esc or the title bar stores the box's state just as OK does, then closes the
    // normal way.
    storeOption();
    QDialog::reject();
}

frmTip *ShowWhatsNew(const UserOptions &options, QWidget *parent)
{
    // The user's choice is read before anything changes it. A missing key counts as "1".
    const QString stored = options.value(kTipsSection, kTipsKey, QStringLiteral("1"));
    // Forcing "1" means the Form_Load inside the lambda reads a nonzero value and does not close a
    // window the menu has just asked for.
    options.setValue(kTipsSection, kTipsKey, QStringLiteral("1"));
    frmTip *w = ShowSingleWindow<frmTip>(parent, [&] {
        auto *tip = new frmTip(options, parent);
        tip->Form_Load();
        return tip;
    });
    // setChecked does not emit clicked, so this shows the stored choice without writing it back
    // through chkLoadTipsAtStartup_Click.
    w->chkLoadTipsAtStartup->setChecked(stored.toInt() != 0);
    // Puts the choice back in a normalised form: "0" or non-numeric text becomes "0", and any
    // other nonzero number, such as "2", becomes "1".
    options.setValue(kTipsSection, kTipsKey, stored.toInt() != 0 ? QStringLiteral("1") : QStringLiteral("0"));
    return w;
}

} // namespace kav
