#pragma once

#include "book/charges.h"
#include "core/context.h"
#include "shell/useroptions.h"
#include "store/calendar.h"
#include "store/symbolmaps.h"

#include <QDate>
#include <QString>

namespace kav {

// What the log-in decided for this run.
struct LoginValues {
    bool LoginSucceeded = false;
    QString strUserName;          // as typed
    QString strLoginSeriesExpiry; // the last Thursday of the chosen month, "yyyyMMdd"
    bool boolFitToScreen = false;
    bool boolDeleteTrashData = false;
    bool boolRecalcAvgQty = false;
    bool boolDebugLog = false;
};

// The shell's program-wide values: the log-in's choices, the objects the main window's load
// builds for the whole run, and the state of the load and the quit.
class Session {
public:
    explicit Session(AppContext &context) : ctx(context), calendar(context.clock) {}
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    AppContext &ctx;
    Calendar calendar;
    SymbolMaps symbolMaps;
    ChargesInForce charges;
    LoginValues login;
    // The per-user window options ("Show Tips at Startup").
    UserOptions userOptions;

    // The main window's Tag: the number of open sheet windows as decimal text.
    QString Tag;
    bool sheetWindowsOpen() const { return !Tag.isEmpty() && Tag.toInt() > 0; }

    bool varBoolMDILoaded = false;     // the first layout of the load is done
    bool varBoolMDILoadedFull = false; // the whole load is done
    bool EXITAPPFLAG = false;          // quitting has been confirmed
    // The working tables hold the saved sheets of this run: only then is there work to save (a
    // start that stopped before leaves them empty, or as an earlier run left them).
    bool workingTablesFilled = false;

    QString strCurrentSheet;
    QDate strDayDecrementDate;
    int lngStrikeGridColOffset = 0;
};

} // namespace kav
