/*
 * OnlinePrices runs the Online Price switch and the LiveIV toggle of the sheet-list window, and
 * answers LivePriceFeed's questions as its LiveFeedHost. The constructor lets the context's price
 * store call refreshTick, and the destructor removes that hook. attach connects the window's two
 * buttons, which are found by object name. SetCheckOnline stores the switch, runs the strike-price
 * or volatility step, then calls GetCheckOnline and CheckOnlinePrice to align the buttons, the
 * timers and the sockets before reading the price database. GetCheckOnline calls SetCheckOnline
 * back when the button disagrees with the stored setting.
 */
#include "shell/ui/onlineswitch.h"

#include "core/context.h"
#include "core/quithold.h"
#include "shell/onlineprices.h"
#include "shell/session.h"
#include "shell/ui/frmSheetList.h"
#include "store/settings.h"

#include <QLineEdit>
#include <QTimer>
#include <QToolButton>

namespace kav {

namespace {

const QString kTag = QStringLiteral("MDIONLINECLK");

// For example, ("[LiveIV]", true) gives "[LiveIV] Status = ON -- Click to Stop".
QString statusTip(const char *what, bool on)
{
    return QLatin1String(what) + (on ? QStringLiteral(" Status = ON") : QStringLiteral(" Status = OFF"))
        + QStringLiteral(" -- ") + (on ? QStringLiteral("Click to Stop") : QStringLiteral("Click to Start"));
}

} // namespace

OnlinePrices::OnlinePrices(Session &session, QTimer *tmrOnlinePrice, Services services, QObject *parent)
    : QObject(parent), m_session(session), m_prices(session.ctx.prices), m_tmrOnlinePrice(tmrOnlinePrice),
      m_services(std::move(services)),
      m_feed(std::make_unique<LivePriceFeed>(session.ctx, static_cast<LiveFeedHost &>(*this)))
{
    // The context's price store calls back here, so its moved sheets settle through the same path
    // as a timer tick.
    m_prices.settleMovedSheets = [this] { refreshTick(); };
}

OnlinePrices::~OnlinePrices()
{
    // The session may be gone already; the prices belong to the context, which outlives us.
    m_prices.settleMovedSheets = nullptr;
}

void OnlinePrices::attach(frmSheetList *window)
{
    // The window may be null. chkOnline, chkLiveIV and most handlers return early without one.
    m_window = window;
    if (QToolButton *b = chkOnline())
        connect(b, &QToolButton::clicked, this, [this] { SetCheckOnline(); });
    if (QToolButton *b = chkLiveIV()) {
        // Without auto-raise and with a filled background, the red or green colour set by
        // showLiveIV becomes visible.
        b->setAutoRaise(false);
        b->setAutoFillBackground(true);
        connect(b, &QToolButton::clicked, this, [this] { chkLiveIV_Click(); });
    }
}

QToolButton *OnlinePrices::chkOnline() const
{
    // The button is looked up by object name on each call. The result is null when there is no
    // window or no such child.
    return m_window ? m_window->findChild<QToolButton *>(QStringLiteral("chkOnline")) : nullptr;
}

QToolButton *OnlinePrices::chkLiveIV() const
{
    return m_window ? m_window->findChild<QToolButton *>(QStringLiteral("chkLiveIV")) : nullptr;
}

bool OnlinePrices::pricesOn() const
{
    // "On" here means the price timer is running, not that the stored setting says YES.
    return m_tmrOnlinePrice && m_tmrOnlinePrice->isActive();
}

// ---- LiveFeedHost ----

bool OnlinePrices::livePricesOn()
{
    return pricesOn();
}

bool OnlinePrices::mainLoadedFull()
{
    return m_session.varBoolMDILoadedFull;
}

bool OnlinePrices::tradeLoadRunning()
{
    // Without a callback supplied, no trade load counts as running.
    return m_services.tradeLoadRunning && m_services.tradeLoadRunning();
}

QString OnlinePrices::shownSheet()
{
    return m_window ? m_window->box(QStringLiteral("txtSymbol"))->text() : QString();
}

void OnlinePrices::flagSheetRefresh()
{
    if (!m_window)
        return;
    m_window->state().boolRefreshTempSheet = true;
    m_window->state().boolRefreshMainForm = true;
}

void OnlinePrices::clearLivePriceGrid()
{
    // Nothing is cleared once the application's exit flag is set.
    if (!m_session.EXITAPPFLAG && m_services.clearLivePriceGrid)
        m_services.clearLivePriceGrid();
}

// ---- the switch ----

void OnlinePrices::refreshSheetWindow()
{
    if (!m_window)
        return;
    // The refresh flags are set first, so RefreshFlexGrids also rebuilds the temporary sheet and
    // the main form.
    flagSheetRefresh();
    m_window->RefreshFlexGrids();
}

void OnlinePrices::SetCheckOnline()
{
    AppContext &ctx = m_session.ctx;
    if (ctx.log.debug())
        ctx.log.DebugIn(QStringLiteral("SetCheckOnline"));
    // The switch connects, revalues and reads the price database with the window's turns between
    // its steps: a quit waits for its end.
    const QuitHold quitWaits(QStringLiteral("Live Prices"));
    // By now the click has toggled the button, so its checked state is the new choice. A missing
    // button counts as off.
    QToolButton *button = chkOnline();
    const bool on = button && button->isChecked();
    QString why;
    // If storing fails, the strike or volatility step is skipped, but the timers, buttons and
    // refresh below still run.
    bool ok = SetStoredOnlinePrice(ctx, on, &why);
    // The window's refresh timer follows the button even when storing the setting failed.
    if (m_window && m_window->TimerRefresh()) {
        if (on)
            m_window->TimerRefresh()->start();
        else
            m_window->TimerRefresh()->stop();
    }
    if (ok)
        ok = on ? SwitchOnStrikePrices(ctx, &why) : RestoreOwnVolatility(ctx, &why);
    if (!ok)
        ctx.log.LogError(why, kTag);
    // Brings the buttons back into line with the stored setting, which may differ from the click
    // if storing failed.
    GetCheckOnline();
    // Timers and sockets are touched only once the main window has finished loading.
    if (m_session.varBoolMDILoadedFull)
        CheckOnlinePrice();
    refreshSheetWindow();
    readPriceDatabase();
}

void OnlinePrices::refreshTick()
{
    AppContext &ctx = m_session.ctx;
    QStringList revalued;
    // With a revaluation service, RefreshTick returns the names of the sheets it revalued. Without
    // one, the pending prices are only applied.
    if (m_services.revaluation)
        revalued = m_feed->RefreshTick(*m_services.revaluation);
    else
        m_feed->applyPendingPrices();
    // The list waits for a value being typed into it, and refills once the edit ends.
    if (!revalued.isEmpty() && m_services.refreshPortfolioList)
        m_services.refreshPortfolioList();
    m_feed->readLostDatagrams();
    // Status pane 2 is rewritten only when the drop count changes.
    if (m_feed->drops() != m_dropsShown) {
        m_dropsShown = m_feed->drops();
        ctx.ui.setStatus(2, LivePriceFeed::dropsText(m_dropsShown));
    }
}

void OnlinePrices::readPriceDatabase()
{
    AppContext &ctx = m_session.ctx;
    // The read waits for the server with the events flowing: a second switch-on meanwhile
    // does not start another.
    if (m_readingPriceDatabase)
        return;
    // The database is read only when prices come through SQL ("1"), the stored switch is YES, and
    // the first server's IP is set.
    if (!m_window || ctx.settings.varPriceThruSQL.trimmed() != QLatin1String("1")
        || StoredOnlinePrice(ctx) != QLatin1String("YES") || ctx.servers.varSer0ip.trimmed().isEmpty())
        return;
    // The sheet is captured now, so marketSet can skip its update if the user moves to another
    // sheet during the read.
    const QString sheet = shownSheet();
    QString why;
    auto marketSet = [this, &sheet](double market) {
        if (m_services.RefreshFlexGridscommon)
            m_services.RefreshFlexGridscommon(sheet);
        if (!m_window || shownSheet() != sheet)
            return;
        QLineEdit *box = m_window->box(QStringLiteral("txtMarket"));
        // The box is rewritten only when its value differs. The 'g' format with 15 significant
        // digits keeps the full precision of the market price.
        if (box && box->text().toDouble() != market) {
            box->setText(QString::number(market, 'g', 15));
            refreshSheetWindow();
        }
    };
    const QuitHold quitWaits(QStringLiteral("Live Prices")); // the read yields between the prices it writes
    m_readingPriceDatabase = true;
    const bool read = ReadSheetFromPriceDatabase(ctx, sheet, marketSet, nullptr, &why);
    m_readingPriceDatabase = false;
    if (!read && !why.isEmpty())
        ctx.log.LogError(why, kTag);
}

void OnlinePrices::GetCheckOnline()
{
    AppContext &ctx = m_session.ctx;
    if (ctx.log.debug())
        ctx.log.DebugIn(QStringLiteral("GetCheckOnline"));
    QToolButton *online = chkOnline();
    QToolButton *liveIV = chkLiveIV();
    // Both buttons are needed, since the LiveIV button's visibility and state depend on the Online
    // button.
    if (!online || !liveIV)
        return;
    const bool on = StoredOnlinePrice(ctx) == QLatin1String("YES");
    online->setText(on ? QStringLiteral("On") : QStringLiteral("Off"));
    online->setToolTip(statusTip("[Online Price]", on));
    // LiveIV is offered only while online prices are on.
    liveIV->setVisible(on);
    if (online->isChecked() != on) {
        // A change made here takes effect as a click does.
        online->setChecked(on);
        SetCheckOnline();
        return;
    }
    // When the buttons already agree, LiveIV is set from the settings and its handler runs, which
    // recolours the button, may reprice strikes, saves the settings and refreshes the window.
    liveIV->setChecked(ctx.settings.intLiveIV == 1);
    chkLiveIV_Click();
}

void OnlinePrices::showLiveIV()
{
    QToolButton *b = chkLiveIV();
    if (!b)
        return;
    const bool on = b->isChecked();
    QPalette p = b->palette();
    // Both the palette and the style sheet are set: green for on, red for off.
    p.setColor(QPalette::Button, on ? QColor(0, 255, 0) : QColor(255, 0, 0));
    b->setPalette(p);
    b->setStyleSheet(on ? QStringLiteral("QToolButton { background: #00ff00; }")
                        : QStringLiteral("QToolButton { background: #ff0000; }"));
    b->setToolTip(statusTip("[LiveIV]", on));
}

void OnlinePrices::chkLiveIV_Click()
{
    AppContext &ctx = m_session.ctx;
    QToolButton *b = chkLiveIV();
    if (!b)
        return;
    ctx.settings.intLiveIV = b->isChecked() ? 1 : 0;
    showLiveIV();
    QString why;
    // Strike prices are recomputed only when LiveIV is turned on.
    if (ctx.settings.intLiveIV == 1 && !LiveIVStrikePrices(ctx, &why))
        ctx.log.LogError(why, kTag);
    // The settings file is written on every toggle. A failure is logged and shown in a critical
    // message box.
    if (!WriteSettings(ctx.settings, ctx.paths.settingsFile(), &why)) {
        ctx.log.LogError(why, kTag);
        ctx.ui.messageBox(SettingsNotSavedText(why), MsgButtons::Ok, MsgIcon::Critical);
    }
    refreshSheetWindow();
}

void OnlinePrices::CheckOnlinePrice()
{
    AppContext &ctx = m_session.ctx;
    // Nothing happens while no sheet windows are open.
    if (!m_session.sheetWindowsOpen())
        return;
    if (m_window)
        m_window->box(QStringLiteral("txtMarket"))->setEnabled(true);
    if (StoredOnlinePrice(ctx) == QLatin1String("YES")) {
        if (m_tmrOnlinePrice)
            m_tmrOnlinePrice->start(60000);
        // Socket connections are made only when prices do not come through SQL.
        if (ctx.settings.varPriceThruSQL.trimmed() != QLatin1String("1") && !m_feed->ConnectOnlinePrice()) {
            // Without the contract table no price can be placed: the switch goes back off
            // rather than show "On" with no socket open.
            QString why;
            if (!SetStoredOnlinePrice(ctx, false, &why))
                ctx.log.LogError(why, kTag);
            if (m_tmrOnlinePrice)
                m_tmrOnlinePrice->stop();
            ctx.ui.setStatus(3, QStringLiteral("contract.txt not loaded: live prices are off"));
        }
    } else {
        // What arrived before the switch-off still reaches the sheets.
        if (pricesOn())
            refreshTick();
        if (m_tmrOnlinePrice)
            m_tmrOnlinePrice->stop();
        m_feed->CloseOnlineSockets();
        // Pane 2 shows "0-depth-0": with a price depth of 5 it reads "0-5-0".
        ctx.ui.setStatus(2, QStringLiteral("0-") + QString::number(ctx.prices.lngPriceDepth) + QStringLiteral("-0"));
    }
    // If the connection failed above, the stored switch is now off while the button is still on,
    // so GetCheckOnline resets the button and runs SetCheckOnline again.
    GetCheckOnline();
}

} // namespace kav
