/*
 * Moves Settings values to and from a text file of "[Key]=value" lines. settingKeys pairs each key
 * with a kind and a Settings member; applyValue converts text into that member and valueText turns
 * it back. ReadSettings takes lines one by one and keeps each key line it cannot take in
 * unreadLines. It then refills blank texts from fresh defaults and corrects the expiry and
 * day-decrement times; keys the file lacks keep what s already held. WriteSettings refuses the
 * whole file when any value would not read back as it is, and SettingsFileText repeats an untaken
 * line while its value is unchanged.
 */
#include "store/settings.h"

#include "core/log.h"
#include "core/paths.h"
#include "core/rounding.h"
#include "core/textfile.h"
#include "core/userinterface.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace kav {

// The order of this list is the order in which the writer emits keys. Integer kinds hold the
// 16-bit range and Long kinds the 32-bit range, both in int members. "[NetMargin]" is the one
// entry that is not readable: it writes the same member as "[AggGrossOrNetBalance]", but a line
// holding it is never taken on read.
const QList<SettingKeyDef> &settingKeys()
{
    static const QList<SettingKeyDef> keys = {
        {QStringLiteral("[01_Load]"), SettingKind::Text, &Settings::var01_Load, true},
        {QStringLiteral("[01_WorkStation]"), SettingKind::Text, &Settings::var01_WorkStation, true},
        {QStringLiteral("[01_TrdFolder_NSE_D]"), SettingKind::Text, &Settings::var01_TrdFolder_NSE_D, true},
        {QStringLiteral("[01_TrdFormat_NSE_D]"), SettingKind::Text, &Settings::var01_TrdFormat_NSE_D, true},
        {QStringLiteral("[01_TrdFolder_NSE_E]"), SettingKind::Text, &Settings::var01_TrdFolder_NSE_E, true},
        {QStringLiteral("[01_TrdFormat_NSE_E]"), SettingKind::Text, &Settings::var01_TrdFormat_NSE_E, true},
        {QStringLiteral("[01_TrdFolder_BSE_D]"), SettingKind::Text, &Settings::var01_TrdFolder_BSE_D, true},
        {QStringLiteral("[01_TrdFormat_BSE_D]"), SettingKind::Text, &Settings::var01_TrdFormat_BSE_D, true},
        {QStringLiteral("[01_TrdFolder_BSE_E]"), SettingKind::Text, &Settings::var01_TrdFolder_BSE_E, true},
        {QStringLiteral("[01_TrdFormat_BSE_E]"), SettingKind::Text, &Settings::var01_TrdFormat_BSE_E, true},
        {QStringLiteral("[02_Load]"), SettingKind::Text, &Settings::var02_Load, true},
        {QStringLiteral("[02_WorkStation]"), SettingKind::Text, &Settings::var02_WorkStation, true},
        {QStringLiteral("[02_TrdFolder_NSE_D]"), SettingKind::Text, &Settings::var02_TrdFolder_NSE_D, true},
        {QStringLiteral("[02_TrdFormat_NSE_D]"), SettingKind::Text, &Settings::var02_TrdFormat_NSE_D, true},
        {QStringLiteral("[02_TrdFolder_NSE_E]"), SettingKind::Text, &Settings::var02_TrdFolder_NSE_E, true},
        {QStringLiteral("[02_TrdFormat_NSE_E]"), SettingKind::Text, &Settings::var02_TrdFormat_NSE_E, true},
        {QStringLiteral("[02_TrdFolder_BSE_D]"), SettingKind::Text, &Settings::var02_TrdFolder_BSE_D, true},
        {QStringLiteral("[02_TrdFormat_BSE_D]"), SettingKind::Text, &Settings::var02_TrdFormat_BSE_D, true},
        {QStringLiteral("[02_TrdFolder_BSE_E]"), SettingKind::Text, &Settings::var02_TrdFolder_BSE_E, true},
        {QStringLiteral("[02_TrdFormat_BSE_E]"), SettingKind::Text, &Settings::var02_TrdFormat_BSE_E, true},
        {QStringLiteral("[RetainLastLogin]"), SettingKind::Integer, &Settings::intRetainLastLogin, true},
        {QStringLiteral("[LastLoginUser]"), SettingKind::Text, &Settings::varLastLoginUser, true},
        {QStringLiteral("[SectionHide]"), SettingKind::Text, &Settings::strSectionHide, true},
        {QStringLiteral("[ExercisedExp]"), SettingKind::Double, &Settings::dblExercisedExp, true},
        {QStringLiteral("[ExercisedExpVal]"), SettingKind::Text, &Settings::strExercisedExpVal, true},
        {QStringLiteral("[SettExpFutLong]"), SettingKind::Double, &Settings::dblSettExpFutLong, true},
        {QStringLiteral("[SettExpFutShort]"), SettingKind::Double, &Settings::dblSettExpFutShort, true},
        {QStringLiteral("[SettExpOptLong]"), SettingKind::Double, &Settings::dblSettExpOptLong, true},
        {QStringLiteral("[SettExpOptLongVal]"), SettingKind::Text, &Settings::strSettExpOptLongVal, true},
        {QStringLiteral("[SettExpOptShort]"), SettingKind::Double, &Settings::dblSettExpOptShort, true},
        {QStringLiteral("[SettExpOptShortVal]"), SettingKind::Text, &Settings::strSettExpOptShortVal, true},
        {QStringLiteral("[GetLTPFromTrdFile]"), SettingKind::Integer, &Settings::intGetLTPFromTrdFile, true},
        {QStringLiteral("[GetLTPFromEQTrdFile]"), SettingKind::Integer, &Settings::intGetLTPFromEQTrdFile, true},
        {QStringLiteral("[GetDaysFromTrdFile]"), SettingKind::Integer, &Settings::intGetDaysFromTrdFile, true},
        {QStringLiteral("[MINIFTYasNIFTY]"), SettingKind::Integer, &Settings::intMINIFTYasNIFTY, true},
        {QStringLiteral("[ConfirmAfterLoad]"), SettingKind::Integer, &Settings::intConfirmAfterLoad, true},
        {QStringLiteral("[MsgOn0KBFile]"), SettingKind::Integer, &Settings::intMsgOn0KBFile, true},
        {QStringLiteral("[TrdFileType]"), SettingKind::Text, &Settings::varTrdFileType, true},
        {QStringLiteral("[TrdLoadFast]"), SettingKind::Integer, &Settings::intTrdLoadFast, true},
        {QStringLiteral("[TrdLoadFastNCM]"), SettingKind::Integer, &Settings::intTrdLoadFastNCM, true},
        {QStringLiteral("[LoadThruSQL]"), SettingKind::Text, &Settings::varLoadThruSQL, true},
        {QStringLiteral("[EnableCommonIV]"), SettingKind::Integer, &Settings::intEnableCommonIV, true},
        {QStringLiteral("[StopOnIntRate]"), SettingKind::Integer, &Settings::intStopOnIntRate, true},
        {QStringLiteral("[StopOnStrikeList]"), SettingKind::Integer, &Settings::intStopOnStrikeList, true},
        {QStringLiteral("[StopOnTabList]"), SettingKind::Integer, &Settings::intStopOnTabList, true},
        {QStringLiteral("[CommonIV]"), SettingKind::Integer, &Settings::intCommonIV, true},
        {QStringLiteral("[LiveIV]"), SettingKind::Integer, &Settings::intLiveIV, true},
        {QStringLiteral("[LiveRateTo]"), SettingKind::Integer, &Settings::intLiveRateTo, true},
        {QStringLiteral("[PriceThruSQL]"), SettingKind::Text, &Settings::varPriceThruSQL, true},
        {QStringLiteral("[LivePriceDivideBy]"), SettingKind::Integer, &Settings::intLivePriceDivideBy, true},
        {QStringLiteral("[DefaultTokenFUT]"), SettingKind::Integer, &Settings::intDefaultTokenFUT, true},
        {QStringLiteral("[RefAfterLiveIVChange]"), SettingKind::Integer, &Settings::intRefAfterLiveIVChange, true},
        {QStringLiteral("[ShowStrikeList]"), SettingKind::Integer, &Settings::intShowStrikeList, true},
        {QStringLiteral("[RefreshDatetoTodaysdate]"), SettingKind::Integer, &Settings::intRefreshDatetoTodaysdate, true},
        {QStringLiteral("[ForSheetCommonDate]"), SettingKind::Integer, &Settings::intForSheetCommonDate, true},
        {QStringLiteral("[ForSheetCommonIR]"), SettingKind::Integer, &Settings::intForSheetCommonIR, true},
        {QStringLiteral("[ForSymbolCommonDate]"), SettingKind::Integer, &Settings::intForSymbolCommonDate, true},
        {QStringLiteral("[ForSymbolCommonMarket]"), SettingKind::Integer, &Settings::intForSymbolCommonMarket, true},
        {QStringLiteral("[ForSymbolCommonIR]"), SettingKind::Integer, &Settings::intForSymbolCommonIR, true},
        {QStringLiteral("[EnableIntRate]"), SettingKind::Integer, &Settings::intEnableIntRate, true},
        {QStringLiteral("[StockIntRate]"), SettingKind::Double, &Settings::dblStockIntRate, true},
        {QStringLiteral("[PrecisionPrice]"), SettingKind::Double, &Settings::dblPrecisionPrice, true},
        {QStringLiteral("[AllowBelowIntrinsic]"), SettingKind::Boolean, &Settings::boolAllowBelowIntrinsic, true},
        {QStringLiteral("[AggGrossOrNetBalance]"), SettingKind::Text, &Settings::varAggGrossOrNetBalance, true},
        {QStringLiteral("[SheetListEdit]"), SettingKind::Integer, &Settings::intSheetListEdit, true},
        {QStringLiteral("[SheetListSummary]"), SettingKind::Integer, &Settings::intSheetListSummary, true},
        {QStringLiteral("[SheetListGrid]"), SettingKind::Integer, &Settings::intSheetListGrid, true},
        {QStringLiteral("[OrderByOptType]"), SettingKind::Integer, &Settings::intOrderByOptType, true},
        {QStringLiteral("[OrderByOptDESC]"), SettingKind::Integer, &Settings::intOrderByOptDESC, true},
        {QStringLiteral("[ShowEQ]"), SettingKind::Integer, &Settings::intShowEQ, true},
        {QStringLiteral("[ShowFUT]"), SettingKind::Integer, &Settings::intShowFUT, true},
        {QStringLiteral("[ViewHideButtons]"), SettingKind::Integer, &Settings::intViewHideButtons, true},
        {QStringLiteral("[AutoCreatePortfolio]"), SettingKind::Integer, &Settings::intAutoCreatePortfolio, true},
        {QStringLiteral("[AutoCreatePortfolioEQ]"), SettingKind::Integer, &Settings::intAutoCreatePortfolioEQ, true},
        {QStringLiteral("[AllowOldEQFilesLoad]"), SettingKind::Integer, &Settings::intAllowOldEQFilesLoad, true},
        {QStringLiteral("[AskBackupBeforeClose]"), SettingKind::Integer, &Settings::intAskBackupBeforeClose, true},
        {QStringLiteral("[UnHedgeSelected]"), SettingKind::Long, &Settings::lngUnHedgeSelected, true},
        {QStringLiteral("[AutoRunSPAN]"), SettingKind::Integer, &Settings::intAutoRunSPAN, true},
        {QStringLiteral("[NetMargin]"), SettingKind::Text, &Settings::varAggGrossOrNetBalance, false},
        {QStringLiteral("[FlatControls]"), SettingKind::Integer, &Settings::intFlatControls, true},
        {QStringLiteral("[CalcTodayExpense]"), SettingKind::Integer, &Settings::intCalcTodayExpense, true},
        {QStringLiteral("[CalcTodayPL]"), SettingKind::Integer, &Settings::intCalcTodayPL, true},
        {QStringLiteral("[ShowExpiredPortfolios]"), SettingKind::Integer, &Settings::intShowExpiredPortfolios, true},
        {QStringLiteral("[DayWisePosition]"), SettingKind::Integer, &Settings::intDayWisePosition, true},
        {QStringLiteral("[DayWiseLoad]"), SettingKind::Integer, &Settings::intDayWiseLoad, true},
        {QStringLiteral("[AllowDecimalDays]"), SettingKind::Integer, &Settings::intAllowDecimalDays, true},
        {QStringLiteral("[DayPermanent]"), SettingKind::Integer, &Settings::intDayPermanent, true},
        {QStringLiteral("[DayRefresh]"), SettingKind::Integer, &Settings::intDayRefresh, true},
        {QStringLiteral("[DayReducePopUp]"), SettingKind::Integer, &Settings::intDayReducePopUp, true},
        {QStringLiteral("[ShowHoursMinutes]"), SettingKind::Integer, &Settings::intShowHoursMinutes, true},
        {QStringLiteral("[SelectedExpTime]"), SettingKind::Integer, &Settings::intSelectedExpTime, true},
        {QStringLiteral("[ContractExpiryTimeNFO]"), SettingKind::Text, &Settings::strContractExpiryTimeNFO, true},
        {QStringLiteral("[ContractExpiryTimeNCD]"), SettingKind::Text, &Settings::strContractExpiryTimeNCD, true},
        {QStringLiteral("[AutoDecrementDays]"), SettingKind::Integer, &Settings::intAutoDecrementDays, true},
        {QStringLiteral("[AutoDecrementDaysStartTimeNFO]"), SettingKind::Double, &Settings::dblAutoDecrementDaysStartTimeNFO, true},
        {QStringLiteral("[AutoDecrementDaysEndTimeNFO]"), SettingKind::Double, &Settings::dblAutoDecrementDaysEndTimeNFO, true},
        {QStringLiteral("[AutoDecrementDaysStepsTimeNFO]"), SettingKind::Long, &Settings::lngAutoDecrementDaysStepsTimeNFO, true},
        {QStringLiteral("[AutoDecrementDaysStartTimeNCD]"), SettingKind::Double, &Settings::dblAutoDecrementDaysStartTimeNCD, true},
        {QStringLiteral("[AutoDecrementDaysEndTimeNCD]"), SettingKind::Double, &Settings::dblAutoDecrementDaysEndTimeNCD, true},
        {QStringLiteral("[AutoDecrementDaysStepsTimeNCD]"), SettingKind::Long, &Settings::lngAutoDecrementDaysStepsTimeNCD, true},
        {QStringLiteral("[EnableExchangeList]"), SettingKind::Integer, &Settings::intEnableExchangeList, true},
        {QStringLiteral("[CalcVAR]"), SettingKind::Text, &Settings::strCalcVAR, true},
        {QStringLiteral("[VARMktStep]"), SettingKind::Text, &Settings::strVARMktStep, true},
        {QStringLiteral("[VARIVStep]"), SettingKind::Text, &Settings::strVARIVStep, true},
        {QStringLiteral("[Form1ColProfile]"), SettingKind::Text, &Settings::colproForm1, true},
        {QStringLiteral("[StrikeListColProfile]"), SettingKind::Text, &Settings::colproStrikeList, true},
        {QStringLiteral("[MergeBSEtoNSE]"), SettingKind::Boolean, &Settings::boolMergeBSEtoNSE, true},
        {QStringLiteral("[MonthlyUpdatePath]"), SettingKind::Text, &Settings::strMonthlyUpdatePath, true},
        {QStringLiteral("[ShowTime]"), SettingKind::Integer, &Settings::intShowTime, true},
        {QStringLiteral("[QtyAsLot_MCX]"), SettingKind::Integer, &Settings::intQtyAsLot_MCX, true},
        {QStringLiteral("[BackOfficeCode]"), SettingKind::Text, &Settings::strBackOfficeCode, true},
        {QStringLiteral("[BackupFolder]"), SettingKind::Text, &Settings::strBackupFolder, true},
        {QStringLiteral("[TrdFileVariantLayout]"), SettingKind::Integer, &Settings::intTrdFileVariantLayout, true},
        {QStringLiteral("[SpanCalculator]"), SettingKind::Text, &Settings::strSpanCalculator, true},
        {QStringLiteral("[SpanTimeout]"), SettingKind::Long, &Settings::lngSpanTimeout, true},
        {QStringLiteral("[PriceServerLineEnds]"), SettingKind::Text, &Settings::strPriceServerLineEnds, true},
    };
    return keys;
}

namespace {

// A text key whose empty value the reader turns into the default again.
bool emptyTakesDefault(const SettingKeyDef &k)
{
    // Three text keys keep an empty value as empty: "[LoadThruSQL]" and the two column profiles.
    // Keys that are not readable are also excluded, because nothing reads them back.
    return k.kind == SettingKind::Text && k.readable && k.key != QLatin1String("[LoadThruSQL]")
        && k.key != QLatin1String("[Form1ColProfile]") && k.key != QLatin1String("[StrikeListColProfile]");
}

// The defaults built from the install root that the file cannot give back: written empty, they
// come back as the default at the next read.
void markUnkeptDefaults(Settings &s)
{
    // Only keys whose empty value is refilled at read time can be written empty without losing the
    // value.
    s.unkeptDefaults.clear();
    for (const auto &k : settingKeys()) {
        if (!emptyTakesDefault(k))
            continue;
        // emptyTakesDefault lets through only Text kinds, whose field holds a QString member, so
        // this std::get matches.
        const QString &value = s.*std::get<QString Settings::*>(k.field);
        // A default that settingsValueProblem objects to is recorded together with its value. Such
        // a default holds a control character, "=", or a character beyond Latin-1, as an install
        // root may. fileValueText then writes it as empty text.
        if (!settingsValueProblem(k.key, value).isEmpty())
            s.unkeptDefaults.insert(k.key, value);
    }
}

} // namespace

// Sets every field, including derived ones that have no key of their own (days reduce, strike
// format, the expiry texts and the trace). Two defaults are built from the install paths.
void SetDefaultSettings(Settings &s, const InstallPaths &paths)
{
    s.var01_Load = QStringLiteral("0");
    s.var01_WorkStation = QStringLiteral("ODIN");
    // The folder defaults are a single blank, which restoreEmptyTexts treats as empty and refills
    // with that same blank.
    s.var01_TrdFolder_NSE_D = QStringLiteral(" ");
    s.var01_TrdFormat_NSE_D = QStringLiteral(",MMDD,TRD");
    s.var01_TrdFolder_NSE_E = QStringLiteral(" ");
    s.var01_TrdFormat_NSE_E = QStringLiteral(",MMDD,TRD");
    s.var01_TrdFolder_BSE_D = QStringLiteral(" ");
    s.var01_TrdFormat_BSE_D = QStringLiteral(",MMDD,TRD");
    s.var01_TrdFolder_BSE_E = QStringLiteral(" ");
    s.var01_TrdFormat_BSE_E = QStringLiteral(",MMDD,TRD");
    s.var02_Load = QStringLiteral("0");
    s.var02_WorkStation = QStringLiteral("ODIN");
    s.var02_TrdFolder_NSE_D = QStringLiteral(" ");
    s.var02_TrdFormat_NSE_D = QStringLiteral(",MMDD,TRD");
    s.var02_TrdFolder_NSE_E = QStringLiteral(" ");
    s.var02_TrdFormat_NSE_E = QStringLiteral(",MMDD,TRD");
    s.var02_TrdFolder_BSE_D = QStringLiteral(" ");
    s.var02_TrdFormat_BSE_D = QStringLiteral(",MMDD,TRD");
    s.var02_TrdFolder_BSE_E = QStringLiteral(" ");
    s.var02_TrdFormat_BSE_E = QStringLiteral(",MMDD,TRD");
    s.intRetainLastLogin = 1;
    s.varLastLoginUser = QStringLiteral("MERLO");
    s.strSectionHide = QStringLiteral(" ");
    s.dblExercisedExp = 12500;
    s.strExercisedExpVal = QStringLiteral("S+P");
    s.dblSettExpFutLong = 337.08;
    s.dblSettExpFutShort = 337.08;
    s.dblSettExpOptLong = 0;
    s.strSettExpOptLongVal = QStringLiteral("M");
    s.dblSettExpOptShort = 0;
    s.strSettExpOptShortVal = QStringLiteral("M");
    s.intGetLTPFromTrdFile = 1;
    s.intGetLTPFromEQTrdFile = 0;
    s.intGetDaysFromTrdFile = 0;
    s.intMINIFTYasNIFTY = 1;
    s.intConfirmAfterLoad = 0;
    s.intMsgOn0KBFile = 0;
    s.varTrdFileType = QStringLiteral("0");
    s.intTrdLoadFast = 1;
    s.intTrdLoadFastNCM = 0;
    s.varLoadThruSQL = QStringLiteral("0");
    s.intEnableCommonIV = 1;
    s.intStopOnIntRate = 0;
    s.intStopOnStrikeList = 1;
    s.intStopOnTabList = 0;
    s.intCommonIV = 0;
    s.intLiveIV = 0;
    s.intLiveRateTo = 2;
    s.varPriceThruSQL = QStringLiteral("0");
    s.intLivePriceDivideBy = 100;
    s.intDefaultTokenFUT = 1;
    s.intRefAfterLiveIVChange = 1;
    s.intShowStrikeList = 1;
    s.intRefreshDatetoTodaysdate = 1;
    s.intForSheetCommonDate = 1;
    s.intForSheetCommonIR = 1;
    s.intForSymbolCommonDate = 0;
    s.intForSymbolCommonMarket = 1;
    s.intForSymbolCommonIR = 0;
    s.intEnableIntRate = 0;
    s.dblStockIntRate = 0;
    s.dblPrecisionPrice = 2;
    s.boolAllowBelowIntrinsic = false;
    s.varAggGrossOrNetBalance = QStringLiteral("0");
    s.intSheetListEdit = 1;
    s.intSheetListSummary = 0;
    s.intSheetListGrid = 1;
    s.intOrderByOptType = 0;
    s.intOrderByOptDESC = 0;
    s.intShowEQ = 0;
    s.intShowFUT = 0;
    s.intViewHideButtons = 0;
    s.intAutoCreatePortfolio = 1;
    s.intAutoCreatePortfolioEQ = 1;
    s.intAllowOldEQFilesLoad = 1;
    s.intAskBackupBeforeClose = 1;
    s.lngUnHedgeSelected = 0;
    s.intAutoRunSPAN = 0;
    s.intFlatControls = 1;
    s.intCalcTodayExpense = 1;
    s.intCalcTodayPL = 0;
    s.intShowExpiredPortfolios = 0;
    s.intDayWisePosition = 0;
    s.intDayWiseLoad = 0;
    s.intAllowDecimalDays = 1;
    s.intDayPermanent = 1;
    s.intDayRefresh = 0;
    s.intDayReducePopUp = 1;
    s.intShowHoursMinutes = 0;
    s.intSelectedExpTime = 0;
    s.strContractExpiryTimeNFO = QStringLiteral(" 03:30:00 PM");
    s.strContractExpiryTimeNCD = QStringLiteral(" 05:00:00 PM");
    s.intAutoDecrementDays = 0;
    s.dblAutoDecrementDaysStartTimeNFO = 9.15;
    s.dblAutoDecrementDaysEndTimeNFO = 15.3;
    s.lngAutoDecrementDaysStepsTimeNFO = 15;
    s.dblAutoDecrementDaysStartTimeNCD = 9.15;
    s.dblAutoDecrementDaysEndTimeNCD = 17;
    s.lngAutoDecrementDaysStepsTimeNCD = 15;
    s.intEnableExchangeList = 0;
    s.strCalcVAR = QStringLiteral("0");
    s.strVARMktStep = QStringLiteral("5");
    s.strVARIVStep = QStringLiteral("0");
    s.colproForm1 = QStringLiteral("");
    s.colproStrikeList = QStringLiteral("");
    s.boolMergeBSEtoNSE = true;
    // These two defaults depend on where the program is installed, so they may hold characters
    // that the Latin-1 file cannot store.
    s.strMonthlyUpdatePath = paths.file(QStringLiteral("Kaviron.exe"));
    s.intShowTime = 0;
    s.intQtyAsLot_MCX = 0;
    s.strBackOfficeCode = QStringLiteral("ZZJ001");
    s.strBackupFolder = paths.root();
    s.intTrdFileVariantLayout = 0;
    s.strSpanCalculator = QStringLiteral("");
    s.lngSpanTimeout = 600;
    s.strPriceServerLineEnds = QStringLiteral("");
    s.dblDaysReduce = 0;
    s.strStrikeFormat = QStringLiteral("#0.0000");
    s.strExpiryTimeNFO = QStringLiteral(" 03:30:00 PM");
    s.strExpiryTimeNCD = QStringLiteral(" 05:00:00 PM");
    s.strProcTrace.clear();
    // This must run after every field is set, because it reads the finished defaults.
    markUnkeptDefaults(s);
}

bool isNumericText(const QString &text)
{
    static const QRegularExpression re(
        QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    return re.match(text.trimmed()).hasMatch();
}

// Gives the shortest digits that read back to the same double, so 9.15 stays "9.15".
QString settingsDoubleText(double d)
{
    // Fixed notation: the shortest form would write 1000 as "1e+03".
    return QString::number(d, 'f', QLocale::FloatingPointShortest);
}

namespace {

// k.field is a variant of member pointers, and the visitor picks the member's type at compile
// time. Ints are written in decimal, doubles through settingsDoubleText, bools as "True" or
// "False", and text unchanged.
QString valueText(const Settings &s, const SettingKeyDef &k)
{
    return std::visit(
        [&](auto member) -> QString {
            using T = std::remove_cvref_t<decltype(s.*member)>;
            const T &v = s.*member;
            if constexpr (std::is_same_v<T, int>)
                return QString::number(v);
            else if constexpr (std::is_same_v<T, double>)
                return settingsDoubleText(v);
            else if constexpr (std::is_same_v<T, bool>)
                return v ? QStringLiteral("True") : QStringLiteral("False");
            else
                return v;
        },
        k.field);
}

// The value's text as the file keeps it: a default the file cannot hold is left empty.
QString fileValueText(const Settings &s, const SettingKeyDef &k)
{
    // Empty text is written only while the field still equals the recorded default. Once the field
    // differs, its own text is written and WriteSettings judges it.
    const auto unkept = s.unkeptDefaults.constFind(k.key);
    if (unkept != s.unkeptDefaults.constEnd() && s.*std::get<QString Settings::*>(k.field) == *unkept)
        return {};
    return valueText(s, k);
}

// Converts and stores one value. On failure leaves the field as it was and says why, with the
// old runtime's error numbers (13 type mismatch, 6 overflow).
bool applyValue(Settings &s, const SettingKeyDef &k, const QString &value, ErrorInfo *why)
{
    // Shared by every numeric kind. On failure it fills why with error 13 and leaves *out
    // untouched.
    auto number = [&](double *out) {
        if (!isNumericText(value)) {
            *why = {13, QStringLiteral("Kaviron"), QStringLiteral("Type mismatch")};
            return false;
        }
        *out = value.trimmed().toDouble();
        return true;
    };
    switch (k.kind) {
    case SettingKind::Text:
        // Text is stored as given. Whether it can be written is checked earlier by ReadSettings
        // and later by WriteSettings.
        s.*std::get<QString Settings::*>(k.field) = value;
        return true;
    case SettingKind::Double: {
        double d = 0;
        if (!number(&d))
            return false;
        // "1e400" reads as infinity, which would be written back as "inf" and refused next time.
        if (!std::isfinite(d)) {
            *why = {6, QStringLiteral("Kaviron"), QStringLiteral("Overflow")};
            return false;
        }
        s.*std::get<double Settings::*>(k.field) = d;
        return true;
    }
    case SettingKind::Integer:
    case SettingKind::Long: {
        double d = 0;
        if (!number(&d))
            return false;
        // toInt16 and toInt32 are the range checks, and an empty result becomes overflow error 6.
        // So "40000" is refused for an Integer key but taken for a Long one.
        std::optional<int> v;
        if (k.kind == SettingKind::Integer) {
            if (auto x = toInt16(d))
                v = *x;
        } else if (auto x = toInt32(d)) {
            v = *x;
        }
        if (!v) {
            *why = {6, QStringLiteral("Kaviron"), QStringLiteral("Overflow")};
            return false;
        }
        s.*std::get<int Settings::*>(k.field) = *v;
        return true;
    }
    case SettingKind::Boolean: {
        const QString t = value.trimmed();
        bool b = false;
        // "true" and "FALSE" are accepted in any letter case. Otherwise a number decides, with
        // nonzero meaning true: "2" gives true, and "yes" is a type mismatch.
        if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
            b = true;
        } else if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) {
            b = false;
        } else {
            double d = 0;
            if (!number(&d))
                return false;
            b = d != 0;
        }
        s.*std::get<bool Settings::*>(k.field) = b;
        return true;
    }
    }
    // Reached only for a kind that the cases above do not handle.
    return false;
}

const SettingKeyDef *findReadableKey(const QString &key)
{
    // Keys compare exactly, letter case included.
    static const QHash<QString, const SettingKeyDef *> index = [] {
        QHash<QString, const SettingKeyDef *> h;
        for (const auto &k : settingKeys())
            if (k.readable)
                h.insert(k.key, &k);
        return h;
    }();
    return index.value(key, nullptr);
}

// The text fields that take their default again when read empty.
void restoreEmptyTexts(Settings &s, const Settings &defaults)
{
    // A value of blanks only counts as empty, so " " in any of these keys takes its default again.
    for (const auto &k : settingKeys()) {
        if (!emptyTakesDefault(k))
            continue;
        auto member = std::get<QString Settings::*>(k.field);
        if ((s.*member).trimmed().isEmpty())
            s.*member = defaults.*member;
    }
}

// Caps an "hh:mm:ss AM" time at 23:59:59 and sets the derived text; a text that is not such a
// time leaves the field alone and gives the derived text its fallback.
void normaliseExpiryTime(QString &field, QString &derived, const QString &fallback)
{
    // The pattern needs at least two colons and a final " AM" or " PM". Any other text only sets
    // derived to the fallback.
    static const QRegularExpression pattern(QStringLiteral("^.*:.*:.* (AM|PM)$"),
                                            QRegularExpression::DotMatchesEverythingOption);
    if (!pattern.match(field).hasMatch()) {
        derived = fallback;
        return;
    }
    // Only a text of exactly two blank-separated words is capped. Any other text that matches the
    // pattern leaves both field and derived as they were.
    const QStringList words = field.split(u' ');
    if (words.size() != 2)
        return;
    QStringList parts = words[0].split(u':');
    if (parts.size() != 3)
        return;
    // Every part must be numeric text, so "1a:00:00 PM" leaves both field and derived unchanged.
    for (const auto &p : parts)
        if (!isNumericText(p))
            return;
    const int limits[3] = {23, 59, 59};
    // A part at or above its limit plus one is set to the limit, so "25:75:10 PM" becomes
    // "23:59:10 PM". A part of "23.5" stays, because it is below 24.
    for (int i = 0; i < 3; ++i)
        if (parts[i].trimmed().toDouble() >= limits[i] + 1)
            parts[i] = QString::number(limits[i]);
    field = parts.join(u':') + u' ' + words[1];
    // The derived text carries a leading blank, as in " 23:59:10 PM".
    derived = u' ' + field;
}

} // namespace

// Keys come out in table order, each line ending in CR LF, followed by one blank line. The file's
// own line order, unknown keys and any other text are not kept.
QByteArray SettingsFileText(const Settings &s)
{
    QString text;
    text.reserve(4096);
    for (const auto &k : settingKeys()) {
        const QString value = fileValueText(s, k);
        const auto unread = s.unreadLines.constFind(k.key);
        // An untaken line is repeated word for word only while the key's file text still matches
        // what it was after reading. A changed value replaces the line with a new "key=value"
        // line.
        if (unread != s.unreadLines.constEnd() && unread->valueWhenRead == value)
            text += unread->line + QStringLiteral("\r\n");
        else
            text += k.key + u'=' + value + QStringLiteral("\r\n");
    }
    text += QStringLiteral("\r\n");
    // The text becomes Latin-1 bytes here, which is why characters above 0xff are refused before
    // writing.
    return toLatin1Bytes(text);
}

namespace {

// What in `value` the settings file cannot hold, as the end of "The value of [Key] holds ...".
QString unwritable(const QString &value)
{
    // Tab counts as a control character too. The first offending character decides the returned
    // text.
    for (const QChar c : value) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QStringLiteral("a line break or another control character");
        if (c.unicode() > 0xff)
            return QStringLiteral("the character \"%1\", which the settings file cannot hold").arg(QString(c));
    }
    return {};
}

} // namespace

// Used by the writer for every key and by markUnkeptDefaults for the defaults. It returns empty
// when the value can be written and read back unchanged.
QString settingsValueProblem(const QString &key, const QString &value)
{
    if (const QString what = unwritable(value); !what.isEmpty())
        return QStringLiteral("The value of %1 holds %2").arg(key, what);
    // The reader takes a line of exactly one "=": with a second the key would be lost at the next read.
    if (value.contains(u'='))
        return QStringLiteral("The value of %1 holds \"=\", which the settings file cannot hold").arg(key);
    // A key that is not readable, such as "[NetMargin]", gets only the character checks above.
    const SettingKeyDef *def = findReadableKey(key.trimmed());
    if (!def)
        return {};
    // The trial conversion goes into a scratch Settings, so the caller's values never change here.
    Settings scratch;
    ErrorInfo why;
    // Text keys always convert, so past this point the kind is numeric or Boolean and wanted gets
    // filled. For example, "[SpanTimeout]" with "abc" gives: The value of [SpanTimeout], "abc", is
    // not a whole number from -2147483648 to 2147483647.
    if (applyValue(scratch, *def, value.trimmed(), &why))
        return {};
    QString wanted;
    switch (def->kind) {
    case SettingKind::Integer:
        wanted = QStringLiteral("a whole number from -32768 to 32767");
        break;
    case SettingKind::Long:
        wanted = QStringLiteral("a whole number from -2147483648 to 2147483647");
        break;
    case SettingKind::Double:
        wanted = QStringLiteral("a finite number");
        break;
    case SettingKind::Boolean:
        wanted = QStringLiteral("True, False or a number");
        break;
    case SettingKind::Text:
        break;
    }
    return QStringLiteral("The value of %1, \"%2\", is not %3").arg(key, value.trimmed(), wanted);
}

QString unkeptDefaultsText(const Settings &s)
{
    QStringList lines;
    for (const auto &k : settingKeys()) {
        const auto unkept = s.unkeptDefaults.constFind(k.key);
        if (unkept == s.unkeptDefaults.constEnd())
            continue;
        QString why;
        // Every recorded default failed settingsValueProblem, and a text value can fail only on
        // these characters, so why is always set. The first offending character is named.
        for (const QChar c : *unkept) {
            if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
                why = QStringLiteral("a control character");
                break;
            }
            if (c == u'=' || c.unicode() > 0xff) {
                why = QStringLiteral("the character \"%1\"").arg(QString(c));
                break;
            }
        }
        lines << k.key + u' ' + *unkept + QStringLiteral(" (") + why + u')';
    }
    // Empty when no default was recorded, so callers show the message only when there is something
    // to say.
    if (lines.isEmpty())
        return {};
    return QStringLiteral("Kavironsettings.txt cannot hold the name of the install folder. These defaults are "
                          "used at every start without being written:\r\n")
        + lines.join(QStringLiteral("\r\n"));
}

QString settingsValueRefusal(const QString &key, const QString &value)
{
    const QString problem = settingsValueProblem(key, value);
    if (problem.isEmpty())
        return {};
    return problem + QStringLiteral(": the settings file is not written.");
}

bool WriteSettings(const Settings &s, const QString &path, QString *error)
{
    // Every value must come back from the reader as it is: a line break would start a key line of
    // its own, the file is Latin-1, and "=" or "inf" would lose the key. Such a value is refused by
    // name rather than changed.
    for (const auto &k : settingKeys()) {
        // Checks the text the file would receive, so an unkept default that is still unchanged is
        // judged as the empty text it will be written as. Every key is checked before anything is
        // written, so a refusal leaves the file untouched.
        const QString why = settingsValueRefusal(k.key, fileValueText(s, k));
        if (!why.isEmpty()) {
            if (error)
                *error = why;
            return false;
        }
    }
    // The file goes through writeFileAtomically with the owner-only flag set.
    return writeFileAtomically(path, SettingsFileText(s), error, /*ownerOnly=*/true);
}

// Returns false only when the file cannot be opened or reading stops partway. Every bad line is
// skipped, logged and, when passedOver is given, listed with its reason. A read that stops partway
// leaves s holding the lines read so far.
bool ReadSettings(Settings &s, const QString &path, const InstallPaths &paths, const clsLog *log,
                  UserInterface *ui, QStringList *passedOver)
{
    static const QString tag = QStringLiteral("ReadSettings");
    auto readFailed = [&](const QString &error) {
        if (ui)
            ui->messageBox(QStringLiteral("Error: Exitting...\rUnsaved Data Will Be Lost ReadSettings"),
                           MsgButtons::Ok, MsgIcon::Critical);
        if (log)
            log->LogError(ErrorInfo{53, QStringLiteral("Kaviron"), QStringLiteral("File not found: ") + error}, tag);
        // The trace records where reading stopped.
        s.strProcTrace = QStringLiteral("out_ReadSettings");
        return false;
    };
    if (passedOver)
        passedOver->clear();
    auto told = [&](qint64 number, const QString &why) {
        if (passedOver)
            passedOver->append(QStringLiteral("line %1: %2").arg(number).arg(why));
    };
    auto skipped = [&](const QString &why) {
        if (log)
            log->LogError(ErrorInfo{13, QStringLiteral("Kaviron"), why}, tag);
    };
    // A key line that cannot be taken stays in the file as the user wrote it (a later line of
    // the key decides, as for the values).
    QHash<QString, QString> unread;
    // Line by line, each bounded: one endless line costs neither the start's time nor its memory.
    TextFileLines file(path, kOwnTextFileMaxLine);
    QString error;
    // A file that cannot be opened ends the read at once, leaving s as it was.
    if (!file.open(&error))
        return readFailed(error);
    QString line;
    for (;;) {
        const TextFileLines::Step step = file.next(&line);
        if (step == TextFileLines::Step::End)
            break;
        if (step == TextFileLines::Step::Error)
            return readFailed(file.errorString());
        const qint64 number = file.lineNumber();
        if (step == TextFileLines::Step::TooLong) {
            const QString why = QStringLiteral("Line %1 is longer than %2 characters: skipped").arg(number).arg(kOwnTextFileMaxLine);
            // The line is not put in unread, so it is dropped at the next write.
            skipped(why);
            told(number, QStringLiteral("longer than %1 characters, not read: dropped at the next write").arg(kOwnTextFileMaxLine));
            continue;
        }
        const QStringList parts = line.split(u'=');
        if (parts.size() < 2) {
            // A key without "=" sets nothing: the user is told, and the line stays.
            const QString opening = line.trimmed().section(u']', 0, 0) + u']';
            if (findReadableKey(opening) && line.trimmed().startsWith(u'[')) {
                skipped(QStringLiteral("Line %1 holds %2 without \"=\": skipped, %2 keeps its value").arg(number).arg(opening));
                told(number, line + QStringLiteral(" (no \"=\")"));
                unread.insert(opening, line);
            }
            continue;
        }
        const QString key = parts[0].trimmed();
        const SettingKeyDef *def = findReadableKey(key);
        // Unknown keys and keys that are not readable are ignored without a message; the writer
        // emits only table keys.
        if (!def)
            continue;
        // "[BackupFolder]=C:\a=b" splits into three parts. The line is kept as written instead of
        // being cut at the second "=".
        if (parts.size() > 2) {
            skipped(QStringLiteral("The value of %1 holds \"=\": line %2 skipped, %1 keeps its value").arg(key).arg(number));
            told(number, line + QStringLiteral(" (the value holds \"=\")"));
            unread.insert(key, line);
            continue;
        }
        // Values lose their surrounding blanks, so text keys never keep leading or trailing spaces
        // from the file.
        const QString value = parts[1].trimmed();
        // A value the writer would refuse is not taken: every later write would fail on it.
        if (const QString what = unwritable(value); !what.isEmpty()) {
            skipped(QStringLiteral("The value of %1 holds %2: line %3 skipped, %1 keeps its value")
                        .arg(key, what)
                        .arg(number));
            told(number, key + QStringLiteral(" (its value holds ") + what + u')');
            unread.insert(key, line);
            continue;
        }
        ErrorInfo why;
        // On failure applyValue leaves the field as it was, so the earlier value or the default
        // stays.
        if (!applyValue(s, *def, value, &why)) {
            // Skip the bad line and read on, so that no later key falls back to its default.
            if (log) {
                why.description += QStringLiteral(" (line %1: %2 skipped)").arg(number).arg(line);
                log->LogError(why, tag);
            }
            told(number, line + QStringLiteral(" (") + settingsValueProblem(key, value) + u')');
            unread.insert(key, line);
            continue;
        }
        // A good line clears an earlier untaken line of the same key, so the new value is written
        // the normal way.
        unread.remove(key);
    }

    // Fresh defaults, built from the same install paths, supply the values for blank texts.
    Settings defaults;
    SetDefaultSettings(defaults, paths);
    restoreEmptyTexts(s, defaults);

    // The derived expiry texts are set from the read values here, after the blank refill has given
    // empty ones their default.
    normaliseExpiryTime(s.strContractExpiryTimeNFO, s.strExpiryTimeNFO, QStringLiteral(" 03:30:00 PM"));
    normaliseExpiryTime(s.strContractExpiryTimeNCD, s.strExpiryTimeNCD, QStringLiteral(" 5:00:00 PM"));

    // CheckDayDecrementTimes changes s itself, and each correction is only logged.
    for (const QString &line : CheckDayDecrementTimes(s))
        if (log)
            log->LogError(ErrorInfo{5, QStringLiteral("Kaviron"), line}, tag);

    // Built last, after every correction, so each untaken line is paired with the text its key
    // would now be written as. findReadableKey cannot miss here, because only readable keys ever
    // entered unread.
    s.unreadLines.clear();
    for (auto it = unread.cbegin(); it != unread.cend(); ++it)
        s.unreadLines.insert(it.key(), {it.value(), fileValueText(s, *findReadableKey(it.key()))});
    return true;
}

// Reads the text as hours.minutes and carries extra minutes into hours. "9.75" is 9 h 75 min, or
// 615 minutes, giving 10.15; "15.3" gives 30 minutes and stays 15.3. Minutes are rounded half to
// even after multiplying by 100, which absorbs the binary error in (9.15 - 9) × 100.
double NormalizeHourMin(const QString &text)
{
    const double a = text.trimmed().toDouble();
    const double h = std::trunc(a);
    const double m = roundHalfEven((a - h) * 100.0);
    const long long total = static_cast<long long>(m + h * 60.0);
    const long long hours = total / 60;
    const long long minutes = total - hours * 60;
    // Minutes are padded to two digits, so 10 h 5 min reads back as 10.05, not 10.5.
    const QString t = QString::number(hours) + u'.' + QStringLiteral("%1").arg(std::llabs(minutes), 2, 10, QLatin1Char('0'));
    return t.toDouble();
}

// Checks the NFO and NCD day-decrement settings in place and returns one message per correction.
// If a time is outside 0 to 24, or its carried form passes 24, both of that segment's times reset
// to their defaults. Accepted times are stored in carried form, so 9.75 becomes 10.15. A step of
// zero or less becomes 15, and equal start and end times reset both times.
QStringList CheckDayDecrementTimes(Settings &s)
{
    QStringList refused;
    struct Segment {
        const char *name;
        double Settings::*start;
        double Settings::*end;
        int Settings::*step;
        double defStart, defEnd;
    };
    const Segment segments[] = {
        {"NFO", &Settings::dblAutoDecrementDaysStartTimeNFO, &Settings::dblAutoDecrementDaysEndTimeNFO,
         &Settings::lngAutoDecrementDaysStepsTimeNFO, 9.15, 15.3},
        {"NCD", &Settings::dblAutoDecrementDaysStartTimeNCD, &Settings::dblAutoDecrementDaysEndTimeNCD,
         &Settings::lngAutoDecrementDaysStepsTimeNCD, 9.15, 17},
    };
    for (const auto &seg : segments) {
        // Hours.minutes of a day, before and after the minutes are carried (23.99 is 24.39): far
        // beyond a day the minutes no longer fit the arithmetic, and a time refused at the next
        // read would not come back as it was written.
        const auto timeOfDay = [](double t, double *normal) {
            // Written as a negation so that NaN, which fails every comparison, is refused as well.
            if (!(t >= 0 && t <= 24))
                return false;
            *normal = NormalizeHourMin(settingsDoubleText(t));
            return *normal <= 24;
        };
        double start = 0, end = 0;
        if (!timeOfDay(s.*seg.start, &start) || !timeOfDay(s.*seg.end, &end)) {
            refused << QStringLiteral("Day decrement %1: times %2 to %3 refused, %4 to %5 kept")
                           .arg(QLatin1String(seg.name), settingsDoubleText(s.*seg.start),
                                settingsDoubleText(s.*seg.end), settingsDoubleText(seg.defStart),
                                settingsDoubleText(seg.defEnd));
            // Both times reset even when only one of them was refused.
            start = seg.defStart;
            end = seg.defEnd;
        }
        s.*seg.start = start;
        s.*seg.end = end;
        if (s.*seg.step <= 0) {
            refused << QStringLiteral("Day decrement %1: a step of %2 minutes refused, 15 kept")
                           .arg(QLatin1String(seg.name))
                           .arg(s.*seg.step);
            s.*seg.step = 15;
        }
        // Compared after any reset and carrying, so 9.75 and 10.15 count as equal.
        if (s.*seg.start == s.*seg.end) {
            refused << QStringLiteral("Day decrement %1: start equal to end (%2) refused, %3 to %4 kept")
                           .arg(QLatin1String(seg.name), settingsDoubleText(s.*seg.start),
                                settingsDoubleText(seg.defStart), settingsDoubleText(seg.defEnd));
            s.*seg.start = seg.defStart;
            s.*seg.end = seg.defEnd;
        }
    }
    return refused;
}

} // namespace kav
