#pragma once

#include "core/clock.h"
#include "core/cmecontracts.h"
#include "core/colorfontprofile.h"
#include "core/database.h"
#include "core/hiddensheets.h"
#include "core/liveprices.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/quithold.h"
#include "core/removedsheets.h"
#include "core/serversettingsvalues.h"
#include "core/settingsvalues.h"
#include "core/sheetwindowslot.h"
#include "core/userinterface.h"
#include "core/waitnotes.h"
#include "core/writeturns.h"

#include <QSet>
#include <QString>

namespace kav {

// The series window chosen at log-in: the working tables hold the sheets whose ExpSort lies in
// [strSeriesFrom, strSeriesTo) (both yyyyMMdd) while the filter is on.
struct SeriesWindow {
    bool boolSeriesFilter = false; // false: every saved sheet, expired or not
    int strSeriesFrom = 0;         // yyyyMMdd, inclusive lower bound on ExpSort
    int strSeriesTo = 20900101;    // yyyyMMdd, exclusive upper bound

    // Whether a sheet of this expiry (yyyyMMdd) may be made: none outside the window while the
    // filter is on.
    bool admits(int expSort) const
    {
        return !boolSeriesFilter || (expSort >= strSeriesFrom && expSort <= strSeriesTo);
    }
};

// The program-wide values, created once at start and handed to whatever needs them. A test builds
// a fresh one on a temporary install root.
class AppContext {
public:
    AppContext(InstallPaths paths, const Clock &clock, UserInterface &ui)
        : paths(std::move(paths)), clock(clock), ui(m_turns), log(clock, this->paths.root()), m_given(ui)
    {
        log.setFileName(this->paths.logFile());
        log.setLostListener([this](const QString &why) {
            this->ui.messageBox(QStringLiteral("The log cannot be written: %1.\rWhat the program logs is lost "
                                               "until it can be written again.")
                                    .arg(why),
                                MsgButtons::Ok, MsgIcon::Exclamation);
        });
    }
    AppContext(const AppContext &) = delete;
    AppContext &operator=(const AppContext &) = delete;

    const InstallPaths paths;
    const Clock &clock;
    // The interface given below, which holds the user's input while either connection has a
    // transaction open.
    UserInterface &ui;
    clsLog log;
    Settings settings;

    // `db` serves every operation; `dbSEC` is a second connection on the default file.
    Database db;
    Database dbSEC;

private:
    UserInterface &m_given;
    WaitNotesUserInterface m_notes{m_given};
    WriteTurnsUserInterface m_turns{m_notes, db, dbSEC};

public:
    SeriesWindow series;

    // The price database and trade servers (the server settings file).
    ServerSettings servers;

    // The live price cache, the contract-table flags and the price server's subscriptions.
    LivePrices prices;

    // The one sheet window's slot.
    SheetWindowSlot sheetWindow;

    // A quit asked for and not yet decided, or gone on to the end.
    QuitRequest quitRequest;
    // Panel 1 says what `who` ("Quit", "Save") waits for, until endWait(who).
    void waitFor(const QString &who, const QString &what) { m_notes.waitFor(who, what); }
    void endWait(const QString &who) { m_notes.endWait(who); }

    // The colour and font profiles of the grids and summary boxes.
    ColorFontProfiles colorFont;

    // The sheets the sheet window leaves out of its list and tabs, as read from and written to
    // the hidden-sheets file.
    HiddenSheetList strHideSheets;

    // Working sheets deleted or renamed since the last save, whose saved rows the next save removes.
    RemovedSheets removedSinceSave;

    // The program file that runs: a program-file update replaces it and nothing else. Empty when it
    // is not known (a test's context); then no update is installed.
    QString programFile;

    // The client identifier written into event lines.
    QString strClientID = QStringLiteral("Kaviron");

    // The file last chosen in the SPAN file dialog, the exposure-margin load or the trade-book
    // conversion; the automatic SPAN run uses it.
    QString strLastFilePath;

    // `CMEContractMap`: the scaling of the CME and CBOT contracts, read from `CMEcontract.txt` at
    // start and grown by the CME load.
    CMEContracts CMEContractMap;
    // Kept equal to whether the sheet window's entry "Load CSV ForeignExchange" is visible: while
    // it is, a sheet traded only on CME counts its quantities in its contract's units.
    bool boolForeignExchangeEntryVisible = true;
    // The symbols whose summed delta neutral the dynamic-delta timer orders back to zero. Only
    // "Save" in the dynamic-delta window changes it; kept in memory, so empty at every start.
    QSet<QString> dicDynDN;

    // True while a long write (a load, a save, a revaluation pass) holds the database, also in
    // the turns a pass gives the window between its pieces: timer work and price writes wait for
    // the next tick, compaction and backup refuse to start.
    bool longWriteOpen() const { return db.inTransaction() || m_longWrites > 0; }

    // Held by work that writes in pieces, with the window's turn between them; a quit waits for
    // the whole of it.
    class LongWrite {
    public:
        explicit LongWrite(AppContext &ctx, const QString &what = QStringLiteral("Revaluation"))
            : m_ctx(ctx), m_quitWaits(what)
        {
            ++m_ctx.m_longWrites;
        }
        ~LongWrite() { --m_ctx.m_longWrites; }
        LongWrite(const LongWrite &) = delete;
        LongWrite &operator=(const LongWrite &) = delete;

    private:
        AppContext &m_ctx;
        const QuitHold m_quitWaits;
    };

private:
    int m_longWrites = 0;
};

} // namespace kav
