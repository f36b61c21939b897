#pragma once

#include <QString>

#include <cstdint>

namespace kav {

// The positions of the strike grid's known columns, found by header after every fill; -1 until a
// fill shows the column. A header missing from a fill leaves its position as it was.
struct StrikeColumns {
    int intColStrike = -1;
    int intColC_P = -1;
    int intColUnits = -1;
    int intColTraded = -1;
    int intColPrice = -1;
    int intColIV = -1;
    int intColDelta = -1;
    int intColGamma = -1;
    int intColTheta = -1;
    int intColVega = -1;
    int intColRho = -1;
    int intColDVal = -1;
    int intColGVal = -1;
    int intColTVal = -1;
    int intColVVal = -1;
    int intColRVal = -1;
    int intColDNeutral = -1;
    int intColGNeutral = -1;
};

// The strike grid's three row queries of the shown sheet. Each selects every column of the
// sheet's TempSheets rows and takes the sheet id as its one bound value.
struct StrikeQueries {
    QString strStrikeQueryAll;
    QString strStrikeQueryOpen;   // rows with a position
    QString strStrikeQueryTraded; // rows whose strike and kind have trades
};

// What the sheet window shares with the Parts that work on the shown sheet: the refresh flags,
// the shown sheet's parameters as last loaded and the strike grid's column positions. The window
// owns one; engines that work for it are handed it.
struct SheetWindowState {
    // The shown sheet ("" for none) and the guard of a sheet change by list or tab.
    QString strCurrentSheet;
    bool boolSheetListBusy = false;

    QString SearchString;       // letters typed for the type-ahead search
    bool boolDeleted = false;   // the shown sheet was deleted: the window may close
    bool boolRefreshTempSheet = false; // revalue the shown sheet's strikes at the next refresh
    bool boolRefreshMainForm = false;  // recompute the shown sheet's summary at the next refresh
    QString MytxtDateToday;     // valuation date to show instead of today ("" = today)
    QString MytxtDateTodayTime; // and its date and time
    double currencydivide = 1;  // divisor of the shown sheet's quantities and Greeks
    QString txtExpiryTime;      // expiry time of day under the hours-and-minutes mode, else ""
    double futltp = 0;          // last price of the sheet's future row, else the market
    double eqltp = 0;           // the same for its equity row

    StrikeQueries queries;
    QString strSheetSymbol;
    QString strSheetExchange;
    int32_t lngEquityAllowed = 1;
    int32_t lngSheetToken = 0;
    double dblSheetDays = 0;
    double dblSheetMarket = 0;
    double dblSheetCallIV = 0;
    double dblSheetPutIV = 0;
    int16_t intSheetIntRate = 0;
    int32_t lngLotSize = 0;
    double dblExpMargin = 0;
    double dblFutMargin = 0;
    double dblSecondLine = 0;
    double dblOptMargin = 0;
    double dblPriceDiff = 0;
    QString strEditOldValue; // strike-grid cell text kept from before-edit to after-edit
    bool boolFormLoaded = false;
    bool boolRefreshBusy = false; // the refresh timer is running a refresh
    double sngPaneRatio = 1;
    bool boolPaneDrag = false;
    int lngFormHeight = 0;
    int lngFormWidth = 0;
    StrikeColumns columns;
};

} // namespace kav
