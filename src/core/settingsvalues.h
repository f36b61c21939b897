#pragma once

#include <QHash>
#include <QString>

namespace kav {

// The program-wide settings values, one per key of the settings file, named after the key.
// Integer and Long switches are ints (1 on, 0 off); the reader keeps Integers within 16 bits and
// Longs within 32.
struct Settings {
    QString var01_Load{};
    QString var01_WorkStation{};
    QString var01_TrdFolder_NSE_D{};
    QString var01_TrdFormat_NSE_D{};
    QString var01_TrdFolder_NSE_E{};
    QString var01_TrdFormat_NSE_E{};
    QString var01_TrdFolder_BSE_D{};
    QString var01_TrdFormat_BSE_D{};
    QString var01_TrdFolder_BSE_E{};
    QString var01_TrdFormat_BSE_E{};
    QString var02_Load{};
    QString var02_WorkStation{};
    QString var02_TrdFolder_NSE_D{};
    QString var02_TrdFormat_NSE_D{};
    QString var02_TrdFolder_NSE_E{};
    QString var02_TrdFormat_NSE_E{};
    QString var02_TrdFolder_BSE_D{};
    QString var02_TrdFormat_BSE_D{};
    QString var02_TrdFolder_BSE_E{};
    QString var02_TrdFormat_BSE_E{};
    int intRetainLastLogin{};
    QString varLastLoginUser{};
    QString strSectionHide{};
    double dblExercisedExp{};
    QString strExercisedExpVal{};
    double dblSettExpFutLong{};
    double dblSettExpFutShort{};
    double dblSettExpOptLong{};
    QString strSettExpOptLongVal{};
    double dblSettExpOptShort{};
    QString strSettExpOptShortVal{};
    int intGetLTPFromTrdFile{};
    int intGetLTPFromEQTrdFile{};
    int intGetDaysFromTrdFile{};
    int intMINIFTYasNIFTY{};
    int intConfirmAfterLoad{};
    int intMsgOn0KBFile{};
    QString varTrdFileType{};
    int intTrdLoadFast{};
    int intTrdLoadFastNCM{};
    QString varLoadThruSQL{};
    int intEnableCommonIV{};
    int intStopOnIntRate{};
    int intStopOnStrikeList{};
    int intStopOnTabList{};
    int intCommonIV{};
    int intLiveIV{};
    int intLiveRateTo{};
    QString varPriceThruSQL{};
    int intLivePriceDivideBy{};
    int intDefaultTokenFUT{};
    int intRefAfterLiveIVChange{};
    int intShowStrikeList{};
    int intRefreshDatetoTodaysdate{};
    int intForSheetCommonDate{};
    int intForSheetCommonIR{};
    int intForSymbolCommonDate{};
    int intForSymbolCommonMarket{};
    int intForSymbolCommonIR{};
    int intEnableIntRate{};
    double dblStockIntRate{};
    double dblPrecisionPrice{};
    bool boolAllowBelowIntrinsic{};
    QString varAggGrossOrNetBalance{};
    int intSheetListEdit{};
    int intSheetListSummary{};
    int intSheetListGrid{};
    int intOrderByOptType{};
    int intOrderByOptDESC{};
    int intShowEQ{};
    int intShowFUT{};
    int intViewHideButtons{};
    int intAutoCreatePortfolio{};
    int intAutoCreatePortfolioEQ{};
    int intAllowOldEQFilesLoad{};
    int intAskBackupBeforeClose{};
    int lngUnHedgeSelected{};
    int intAutoRunSPAN{};
    int intFlatControls{};
    int intCalcTodayExpense{};
    int intCalcTodayPL{};
    int intShowExpiredPortfolios{};
    int intDayWisePosition{};
    int intDayWiseLoad{};
    int intAllowDecimalDays{};
    int intDayPermanent{};
    int intDayRefresh{};
    int intDayReducePopUp{};
    int intShowHoursMinutes{};
    int intSelectedExpTime{};
    QString strContractExpiryTimeNFO{};
    QString strContractExpiryTimeNCD{};
    int intAutoDecrementDays{};
    double dblAutoDecrementDaysStartTimeNFO{};
    double dblAutoDecrementDaysEndTimeNFO{};
    int lngAutoDecrementDaysStepsTimeNFO{};
    double dblAutoDecrementDaysStartTimeNCD{};
    double dblAutoDecrementDaysEndTimeNCD{};
    int lngAutoDecrementDaysStepsTimeNCD{};
    int intEnableExchangeList{};
    QString strCalcVAR{};
    QString strVARMktStep{};
    QString strVARIVStep{};
    QString colproForm1{};
    QString colproStrikeList{};
    bool boolMergeBSEtoNSE{};
    QString strMonthlyUpdatePath{};
    int intShowTime{};
    int intQtyAsLot_MCX{};
    QString strBackOfficeCode{};
    QString strBackupFolder{};
    int intTrdFileVariantLayout{};
    // The SPAN calculator when the install root holds none, and how long a run may take (seconds).
    QString strSpanCalculator{};
    int lngSpanTimeout{};
    // The price server ("address:port") seen to end its lines: its connections are read line by
    // line from their start. Empty: none yet.
    QString strPriceServerLineEnds{};

    // Values that are not keys of the file.
    double dblDaysReduce = 0;
    QString strStrikeFormat = QStringLiteral("#0.0000");
    // Derived by the reader from the two contract expiry times.
    QString strExpiryTimeNFO = QStringLiteral(" 03:30:00 PM");
    QString strExpiryTimeNCD = QStringLiteral(" 05:00:00 PM");
    // Trace of the last settings procedure left through its error road.
    QString strProcTrace;

    // Defaults of this install root that the settings file cannot hold (a folder name with a
    // character outside Latin-1 or an "="), key -> value. They are used for the run and written
    // empty, which the reader turns into the default again.
    QHash<QString, QString> unkeptDefaults;

    // The lines of the last read file that held a key but could not be taken, key -> the line as
    // it stood and the key's value text after that read. The writer puts such a line back as the
    // user wrote it while the key keeps that value, so that no write turns a value it never read
    // into the default; a value given to the key since takes the line's place.
    struct UnreadLine {
        QString line;
        QString valueWhenRead;
    };
    QHash<QString, UnreadLine> unreadLines;
};

} // namespace kav
