#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

class QTimer;

namespace kav {

class AppContext;
class TradeImport;
class TradeFilePathList;

// What the load commands need of the windows around them. The sheet window (with the main
// window) implements it.
class LoadCommandsView {
public:
    virtual ~LoadCommandsView() = default;
    // The sheet window's menu entry of a command ("Load", "mnuLoadTradeFile" ...), off while
    // that command runs.
    virtual void setEntryEnabled(const QString &entry, bool enabled) = 0;
    // `frmSheetList.mnuLoadMethodUpdate`: the entry shows the incremental switch.
    virtual void mnuLoadMethodUpdate() = 0;
    // The text of the sheet window's box `txtToday`.
    virtual QString txtToday() const = 0;
    // The hourglass on the main window and the sheet window.
    virtual void setBusyPointer(bool busy) = 0;
    // The main window's file dialog (no start folder, no name): the chosen file, empty when
    // cancelled.
    virtual QString chooseFile(const QString &filter) = 0;
    // The main window's online-load timer runs.
    virtual bool onlineLoadTimerOn() const = 0;
};

// Switches a command's menu entry off for as long as the command runs.
class EntryOff {
public:
    EntryOff(LoadCommandsView &view, QString entry) : m_view(view), m_entry(std::move(entry))
    {
        m_view.setEntryEnabled(m_entry, false);
    }
    ~EntryOff() { m_view.setEntryEnabled(m_entry, true); }
    EntryOff(const EntryOff &) = delete;
    EntryOff &operator=(const EntryOff &) = delete;

private:
    LoadCommandsView &m_view;
    QString m_entry;
};

// The load commands of the sheet window's menu "&Load(F8)": the path-list loads of F8, Ctrl+F8
// and Shift+F8, the single file, the folder and the date range, and the incremental switch. Every
// load runs under the import's one load guard: a command that comes while a load runs (a key,
// a timer tick, a window's button) is refused and does nothing.
class LoadCommands {
public:
    LoadCommands(TradeImport &import, TradeFilePathList &list, LoadCommandsView &view);

    // The day being loaded, for the date-range window's panel 2.
    using DayShown = std::function<void(const QDate &day)>;
    // A file of the folder load: (its number from 1, its name).
    using FileShown = std::function<void(int number, const QString &name)>;

    // `LoadFileOfDate`: the path-list load of the rows of key `button` ("F8", "Ctr+F8", "Shf+F8")
    // for every day from `from` to `to` (at least `from`). False, doing nothing, while another
    // load runs.
    bool LoadFileOfDate(const QString &button, const QDate &from, const QDate &to, const DayShown &onDay = {});

    // The key commands: F8 (also the online-load timer), Ctrl+F8, Shift+F8.
    bool Load_Click();
    bool mnuLoadPartners_Click();
    bool mnuLoadPartnersEQ_Click();

    // Ctrl+L: one chosen text file, read whole.
    bool mnuLoadTradeFile_Click();

    // Ctrl+I: one chosen CSV file through the CME loader. The entry stays on meanwhile; the load
    // guard still refuses it (false) while another load runs.
    bool mnuLoadCSVForeignExchange_Click();

    // "Load Method": the incremental switch turned over (`wasChecked`: the entry's check before
    // the click).
    void mnuLoadMethodOld_Click(bool wasChecked);

    // The folder window's upload: every "*.txt" file of the folder (any letter case), in name
    // order. Returns false, doing nothing, while another load runs.
    bool LoadFolder(const QString &folder, const FileShown &onFile = {});
    // The files the folder load takes, in its order.
    static QStringList tradeFilesOf(const QString &folder);

    // The date-range window's OK: the F8 rows for every day, each file read whole.
    bool LoadRange(const QDate &from, const QDate &to, const DayShown &onDay = {});

    // `frmSheetList.SQLTradeLoad_Click` of the trade-server load, with the server number 1 to 3.
    // Unset: a load through the trade server is told as not available here.
    std::function<void(int server)> SQLTradeLoad_Click;

    // What a window says when its load was refused because another load runs.
    static QString refusedText() { return QStringLiteral("A trade load is running: nothing was loaded"); }

    // `strAtOncePath`: the folder window's folder (set by the settings and by each upload).
    QString atOncePath() const { return m_atOncePath; }
    void setAtOncePath(const QString &folder) { m_atOncePath = folder; }

    TradeImport &import() { return m_import; }
    TradeFilePathList &pathList() { return m_list; }

private:
    bool keyCommand(const QString &entry, const QString &button, int server, const QString &tag);
    void loadRows(const QString &button, const QDate &from, const QDate &to, const DayShown &onDay);
    // The busy pointer and the sheet index before the command's first file; false (told, the
    // pointer back) when the index cannot be built: the command loads nothing.
    bool startLoad();
    void confirmLoaded();

    AppContext &m_ctx;
    TradeImport &m_import;
    TradeFilePathList &m_list;
    LoadCommandsView &m_view;
    QString m_atOncePath;
};

// `frmMDI.CheckOnlineLoad`: the timer runs every LOADONLINETRADEDELAY seconds while the settings
// row says LOADONLINETRADE "YES"; stopped otherwise (and for a delay below one second).
bool CheckOnlineLoad(AppContext &ctx, QTimer &tmrOnlineLoad, QString *error = nullptr);

// `frmMDI.tmrOnlineLoad_Timer`: with the sheet window the active child, the F8 load; a tick that
// comes while any load runs is skipped.
void tmrOnlineLoad_Timer(LoadCommands &commands, bool timerEnabled, bool sheetWindowActive);

} // namespace kav
