/*
 * Builds the KORV Dynamic Delta window: an interval combo and Start/Stop buttons that drive a
 * timer held elsewhere, and two symbol lists whose Save replaces the context's dicDynDN set.
 * Form_Load reads the symbol list from the database and places each symbol in the selected or the
 * available list, depending on whether dicDynDN already holds it. Add and Remove change only the
 * on-screen selected list; dicDynDN changes only on Save. The timer is held through a QPointer,
 * which becomes null once the timer is destroyed, so each timer handler checks it first.
 * ShowKORVAlgo runs the load before the window appears.
 */
#include "analysis/ui/frmKORVAlgo.h"

#include "core/context.h"
#include "core/ui/okexit.h"
#include "core/ui/singlewindow.h"
#include "shell/sheetlist.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

namespace kav {

namespace {

QPushButton *button(QWidget *parent, const char *name, const char *caption)
{
    auto *b = new QPushButton(QLatin1String(caption), parent);
    b->setObjectName(QLatin1String(name));
    // Not auto-default, so a button that takes focus does not become the Enter target in place of
    // cmdAdd, which is made the default below.
    b->setAutoDefault(false);
    return b;
}

QListWidget *symbolList(QWidget *parent, const char *name)
{
    auto *l = new QListWidget(parent);
    l->setObjectName(QLatin1String(name));
    // Several rows can be selected with Shift or Ctrl, but Add and Remove act on the current item
    // only.
    l->setSelectionMode(QAbstractItemView::ExtendedSelection);
    return l;
}

} // namespace

frmKORVAlgo::frmKORVAlgo(AppContext &ctx, QTimer *timer, QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_ctx(ctx), m_timer(timer)
{
    setObjectName(QStringLiteral("frmKORVAlgo"));
    setWindowTitle(QStringLiteral("KORV Dynamic Delta"));

    auto *lblSeconds = new QLabel(QStringLiteral("Time(Sec)"), this);
    lstSeconds = new QComboBox(this);
    lstSeconds->setObjectName(QStringLiteral("lstSeconds"));
    // The choices are seconds; the timer counts milliseconds. A 15000 ms interval shows "15" at
    // index 1. An interval not on the list, such as 25000, makes findText return -1, so max picks
    // index 0 and "10" is shown, while the timer keeps 25000 until the user picks a value.
    for (const char *s : {"10", "15", "20", "30", "40", "50", "60"})
        lstSeconds->addItem(QLatin1String(s));
    // The list shows the interval the timer has now.
    if (m_timer)
        lstSeconds->setCurrentIndex(std::max(0, lstSeconds->findText(QString::number(m_timer->interval() / 1000))));
    cmdStart = button(this, "cmdStart", "Start");
    cmdStop = button(this, "cmdStop", "Stop");
    lstAvailable = symbolList(this, "lstAvailable");
    lstSelected = symbolList(this, "lstSelected");
    cmdSave = button(this, "cmdSave", "&Save");
    cmdAdd = button(this, "cmdAdd", "&Add");
    cmdAdd->setDefault(true);
    cmdRemove = button(this, "cmdRemove", "&Remove");
    cmdExit = button(this, "cmdExit", "E&xit");
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);

    auto *top = new QHBoxLayout;
    top->addWidget(lblSeconds);
    top->addWidget(lstSeconds);
    top->addStretch(1);
    top->addWidget(cmdStart);
    top->addWidget(cmdStop);
    auto *middle = new QVBoxLayout;
    middle->addStretch(1);
    for (QPushButton *b : {cmdAdd, cmdRemove, cmdSave})
        middle->addWidget(b);
    middle->addStretch(1);
    middle->addWidget(cmdExit);
    auto *lists = new QHBoxLayout;
    lists->addWidget(lstAvailable, 1);
    lists->addLayout(middle);
    lists->addWidget(lstSelected, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(lists, 1);
    layout->addWidget(StatusBar1);

    // activated fires only on a user's choice, not on the setCurrentIndex above, so opening the
    // window leaves the timer's interval alone.
    connect(lstSeconds, &QComboBox::activated, this, &frmKORVAlgo::lstSeconds_Click);
    connect(cmdStart, &QPushButton::clicked, this, &frmKORVAlgo::cmdStart_Click);
    connect(cmdStop, &QPushButton::clicked, this, &frmKORVAlgo::cmdStop_Click);
    connect(cmdAdd, &QPushButton::clicked, this, &frmKORVAlgo::cmdAdd_Click);
    connect(cmdRemove, &QPushButton::clicked, this, &frmKORVAlgo::cmdRemove_Click);
    connect(cmdSave, &QPushButton::clicked, this, &frmKORVAlgo::cmdSave_Click);
    connect(cmdExit, &QPushButton::clicked, this, &QWidget::close);
    clickOnEnter(this, cmdAdd);
    clickOnEscape(this, cmdExit);
    resize(420, 360);
}

void frmKORVAlgo::Form_Load()
{
    QStringList symbols;
    QString error;
    // On a failed read the error is logged, both lists stay empty and no count box is shown.
    if (!ReadSymbolList(m_ctx.db, &symbols, &error)) {
        m_ctx.log.LogError(error, QStringLiteral("FRMKORVALGO_LOAD"));
        return;
    }
    // A symbol in dicDynDN that the read did not return lands in neither list, so the next Save
    // drops it.
    for (const QString &symbol : symbols)
        (m_ctx.dicDynDN.contains(symbol) ? lstSelected : lstAvailable)->addItem(symbol);
    if (!symbols.isEmpty())
        m_ctx.ui.message(QString::number(m_ctx.dicDynDN.size()));
}

// Reads the combo text as seconds: "30" sets 30000 ms.
void frmKORVAlgo::lstSeconds_Click()
{
    if (m_timer)
        m_timer->setInterval(lstSeconds->currentText().toInt() * 1000);
}

void frmKORVAlgo::cmdStart_Click()
{
    if (m_timer)
        m_timer->start();
}

void frmKORVAlgo::cmdStop_Click()
{
    if (m_timer)
        m_timer->stop();
}

// Linear scan comparing whole texts, case included.
bool frmKORVAlgo::contains(const QListWidget *list, const QString &value)
{
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == value)
            return true;
    return false;
}

// The available list keeps the item after the copy, so this check is what keeps a symbol from
// appearing twice on the selected side.
void frmKORVAlgo::cmdAdd_Click()
{
    const QListWidgetItem *item = lstAvailable->currentItem();
    if (item && !contains(lstSelected, item->text()))
        lstSelected->addItem(item->text());
}

void frmKORVAlgo::cmdRemove_Click()
{
    // takeItem hands the item back to the caller, so it is deleted here.
    if (QListWidgetItem *item = lstSelected->currentItem())
        delete lstSelected->takeItem(lstSelected->row(item));
}

// Replaces the whole set: saving an empty selected list empties dicDynDN.
void frmKORVAlgo::cmdSave_Click()
{
    m_ctx.dicDynDN.clear();
    for (int i = 0; i < lstSelected->count(); ++i)
        m_ctx.dicDynDN.insert(lstSelected->item(i)->text());
}

frmKORVAlgo *ShowKORVAlgo(AppContext &ctx, QTimer *timer, QWidget *owner)
{
    // The load's count box comes before the window is on screen: shown after it, the box would
    // take the activation the window asked for and hand it back to the main window.
    return ShowSingleWindow<frmKORVAlgo>(owner, [&] {
        auto *window = new frmKORVAlgo(ctx, timer, owner);
        window->Form_Load();
        return window;
    });
}

} // namespace kav
