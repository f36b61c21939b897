#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace kav {

class AppContext;

// One row of the trade-file path list: where a trading terminal writes its daily trade files,
// how they are named and which key loads them.
struct TradeFilePathRow {
    QString Index;      // row number when the row was added
    QString Exchange;   // "NSE", "BSE", "MCX", "NCDEX", "CME", "CBOT": the dispatcher's hint
    QString Segment;    // "CM" rows load after the others
    QString FolderPath;
    QString Prefix;
    QString DateFormat; // old format letters ("mmdd"); empty for a fixed name
    QString PostFix;
    QString Button;     // "F8", "Ctr+F8", "Shf+F8"
    QString Load;       // "1": loaded

    // Not loaded in this run: its folder is offline, or its line in the file was malformed. The
    // row stays in the list and in the file.
    bool inactive = false;
    // A malformed line of the file, kept as it was read and written back unchanged.
    QString rawLine;

    bool loadable() const { return !inactive && rawLine.isEmpty() && Load == QLatin1String("1"); }
};

// The legacy trade folders of the settings table, in the order 1 NSE derivatives, 2 NSE equity,
// 3 BSE derivatives, 4 BSE equity (`varSettingPath1` .. 4, `varSettingFormat1` .. 4).
struct LegacyTradeFolders {
    QString varSettingPath[4];
    QString varSettingFormat[4];
};

// `TradeFilePathList` and its file `TradeFilePathList.txt` in the install root: one line per row,
// the nine fields joined by ",", CR LF, one empty line at the end.
class TradeFilePathList {
public:
    explicit TradeFilePathList(AppContext &ctx);

    static QString fileName() { return QStringLiteral("TradeFilePathList.txt"); }
    QString filePath() const;

    // Rows 1 to N of the list are rows()[0] to rows()[N - 1].
    const QList<TradeFilePathRow> &rows() const { return m_rows; }
    QList<TradeFilePathRow> &rows() { return m_rows; }
    int count() const { return int(m_rows.size()); }
    void clear() { m_rows.clear(); }
    // Adds a row numbered as the new last row.
    void add(TradeFilePathRow row);

    // `ReArrangePathArray`: rows whose folder was blanked (deleted) leave the list, the others keep
    // their order and are numbered again from 1. A row whose folder is offline now stays, marked
    // inactive, so that a drive that is away for a while does not lose its row.
    void ReArrangePathArray();

    // `WriteTradeFilePathListToFile`: the whole list to its file (temporary file and rename).
    // False with the reason after the failure was shown and logged; nothing is written while the
    // list is unread().
    bool WriteTradeFilePathListToFile(QString *error = nullptr);

    // `readTradeFilePathListFromFile`: the list becomes the file's rows. A duplicate of a row
    // taken already (same folder, prefix, date format and postfix) is passed over; a row whose
    // folder cannot be reached now, and a malformed line (logged), stay but are inactive. False
    // with the reason, after it was shown and logged, when the file is there but cannot be read:
    // the list keeps the rows it had, and is unread() until a read succeeds.
    bool readTradeFilePathListFromFile(const QString &path, QString *error = nullptr);

    // The file is there but its last read failed: the list in memory is not the file's, and
    // WriteTradeFilePathListToFile refuses to write over it (told with unreadReason()).
    bool unread() const { return m_unread; }
    QString unreadReason() const;

    // Why the list's file cannot keep the row as typed: a "," in its folder, prefix, date format
    // or postfix (it would split the field) or a character outside Latin-1 (the file is
    // single-byte). Empty when it can.
    static QString unwritableReason(const TradeFilePathRow &row);

    // `TradePathExists`: a row with the same four values (letters in any case); with `message`
    // the user is told "This Path And Setting Already Exists!!!".
    bool TradePathExists(const QString &folder, const QString &prefix, const QString &dateFormat,
                         const QString &postfix, bool message) const;

    // `ChangePath` and `ChangeFormat`: the legacy folders and formats from the settings table;
    // then the list from its file, or (no file yet) from the legacy folders, written at once.
    // False with the reason when the settings table, or the list's file, could not be read or
    // written.
    bool ChangePath(LegacyTradeFolders &legacy, QString *error = nullptr);
    bool ChangeFormat(LegacyTradeFolders &legacy, QString *error = nullptr);

    // `TestOdinPath` then `TestGetsPath` on the given roots (each a drive's root folder): every
    // trading-terminal trade folder found that the list lacks is added switched off (Load "0"),
    // the file rewritten. Returns the folders added.
    QStringList FindTerminalFolders(const QStringList &roots);

    // The folder of a row as this machine reaches it (an old install-folder path translated,
    // "\" read as "/"), and the path of its trade file of day `d`: Prefix + date + PostFix +
    // `extension`, found in the folder whatever the letter case of its name.
    QString folderOf(const TradeFilePathRow &row) const;
    static QString fileNameOf(const TradeFilePathRow &row, const QDate &d, const QString &extension);
    QString tradeFileOf(const TradeFilePathRow &row, const QDate &d, const QString &extension) const;

    // The folders of every row (for the schema-file clean-up).
    QStringList folders() const;

    // Once the main window has loaded (asked each time a row is read), a row on a drive that is
    // not ready is told to the user.
    void setTellDriveNotReady(std::function<bool()> mainWindowLoaded) { m_tellDriveNotReady = std::move(mainWindowLoaded); }

private:
    bool addFoundFolder(const QString &folder, const char *exchange, const char *segment, const char *prefix,
                        const char *dateFormat, const char *postfix, QStringList *added);

    AppContext &m_ctx;
    QList<TradeFilePathRow> m_rows;
    bool m_unread = false;
    bool tellDriveNotReady() const { return m_tellDriveNotReady && m_tellDriveNotReady(); }

    std::function<bool()> m_tellDriveNotReady;
};

// The roots the terminal search walks: every mounted volume, and the C: drive of the Windows
// programs' prefix (`$WINEPREFIX`, else ~/.wine) where a terminal would be installed.
QStringList terminalSearchRoots();

// `IsDriveReady`: the drive a path names can be read. A Windows drive ("E:...") or network path
// ("\\server\...") names nothing here: false, and with `tell` the user hears "The E:-drive is not
// ready.". Any other path is on this machine's one file tree.
bool IsDriveReady(AppContext &ctx, const QString &path, bool tell);

// A file of `folder` named `name` in any letter case; empty when there is none.
QString findFileNoCase(const QString &folder, const QString &name);

} // namespace kav
