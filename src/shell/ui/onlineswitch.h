#pragma once

#include "shell/livefeed.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QTimer;
class QToolButton;

namespace kav {

class Session;
class SheetRevaluation;
class frmSheetList;

// The online-price switch of the sheet window and the main window's side of it: the "On" and
// "%" buttons, `tmrOnlinePrice`, the feed's sockets and the read from the price database. The
// program owns one for the run.
class OnlinePrices : public QObject, private LiveFeedHost {
    Q_OBJECT
public:
    struct Services {
        std::function<bool()> tradeLoadRunning;
        // Empties the portfolio list's hidden live price grid.
        std::function<void()> clearLivePriceGrid;
        // Revalues one sheet (RefreshFlexGridscommon).
        std::function<void(const QString &sheet)> RefreshFlexGridscommon;
        // Revalues the sheets whose market a price moved; null leaves them as they are.
        SheetRevaluation *revaluation = nullptr;
        // Refills the portfolio list.
        std::function<void()> refreshPortfolioList;
    };

    OnlinePrices(Session &session, QTimer *tmrOnlinePrice, Services services, QObject *parent = nullptr);
    ~OnlinePrices() override;

    LivePriceFeed &feed() { return *m_feed; }

    // The sheet window whose buttons show the switch; their clicks switch it.
    void attach(frmSheetList *window);

    void SetCheckOnline();
    void GetCheckOnline();
    void chkLiveIV_Click();
    void CheckOnlinePrice();
    bool pricesOn() const;

    // The refresh tick's share of live prices: what waits goes to the database, the sheets whose
    // market moved are revalued once, the portfolio list shows them, and what was dropped is
    // shown in status panel 2. Also run before a save and at the switch-off.
    void refreshTick();

private:
    bool livePricesOn() override;
    bool mainLoadedFull() override;
    bool tradeLoadRunning() override;
    QString shownSheet() override;
    void flagSheetRefresh() override;
    void clearLivePriceGrid() override;

    void refreshSheetWindow();
    void readPriceDatabase();
    void showLiveIV();
    QToolButton *chkOnline() const;
    QToolButton *chkLiveIV() const;

    Session &m_session;
    LivePrices &m_prices;
    QPointer<QTimer> m_tmrOnlinePrice;
    Services m_services;
    std::unique_ptr<LivePriceFeed> m_feed;
    QPointer<frmSheetList> m_window;
    bool m_readingPriceDatabase = false;
    LiveFeedDrops m_dropsShown;
};

} // namespace kav
