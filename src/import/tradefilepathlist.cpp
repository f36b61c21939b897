/*
 * Keeps the trade-file path list: rows of nine comma-separated fields naming an exchange, segment,
 * folder, file-name prefix, date format, postfix, key and load switch, read from the list file and
 * written back to it. Rows that parse are checked for duplicates and for whether their folder can
 * be reached; a folder that cannot be reached only marks its row inactive. Lines that do not parse
 * keep their raw text and go back unchanged. A failed read sets m_unread, which then blocks
 * writing and the terminal-folder search. Rows also come from legacy SETTINGS columns when the
 * file is missing, and from known terminal layouts under mounted volumes.
 */
#include "import/tradefilepathlist.h"

#include "core/context.h"
#include "core/datetimeformat.h"
#include "core/failure.h"
#include "core/textfile.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStorageInfo>

#include <algorithm>
#include <utility>

namespace kav {

namespace {

const QString kReadProc = QStringLiteral("readTradeFilePathListFromFile");
const QString kWriteProc = QStringLiteral("WriteTradeFilePathListToFile");

// The field order matches the positions the reader takes them from, so a written row reads back
// the same.
QStringList fieldsOf(const TradeFilePathRow &r)
{
    return {r.Index, r.Exchange, r.Segment, r.FolderPath, r.Prefix, r.DateFormat, r.PostFix, r.Button, r.Load};
}

// A path as the old program wrote it: after its first two characters a doubled separator is one.
QString tidied(QString path)
{
    path.replace(u'\\', u'/');
    // Example: \\srv\a\\b becomes //srv/a//b and then //srv/a/b. The first two characters are left
    // alone, so a leading // survives.
    QString rest = path.mid(2);
    while (rest.contains(QStringLiteral("//")))
        rest.replace(QStringLiteral("//"), QStringLiteral("/"));
    return path.left(2) + rest;
}

bool isWindowsDrivePath(const QString &path)
{
    // Either a letter followed by a colon, as in "C:", or a path that starts with two backslashes.
    return (path.size() >= 2 && path.at(1) == u':' && path.at(0).isLetter()) || path.startsWith(QStringLiteral("\\\\"));
}

} // namespace

bool IsDriveReady(AppContext &ctx, const QString &path, bool tell)
{
    if (path.isEmpty())
        return false;
    if (!isWindowsDrivePath(path))
        return QDir::isAbsolutePath(path);
    if (tell)
        ctx.ui.messageBox(QStringLiteral("The ") + path.left(2).toUpper() + QStringLiteral("-drive is not ready."),
                          MsgButtons::Ok, MsgIcon::Critical);
    return false;
}

// The exact name is tried first. Otherwise the first folder entry, hidden files included, that
// matches while ignoring case is used. The result is empty when none matches.
QString findFileNoCase(const QString &folder, const QString &name)
{
    const QString exact = folder + u'/' + name;
    if (QFileInfo(exact).isFile())
        return exact;
    const QDir dir(folder);
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden);
    for (const QString &e : entries)
        if (e.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(e);
    return {};
}

TradeFilePathList::TradeFilePathList(AppContext &ctx) : m_ctx(ctx) {}

QString TradeFilePathList::filePath() const
{
    return m_ctx.paths.file(fileName());
}

void TradeFilePathList::add(TradeFilePathRow row)
{
    // Index is the row's 1-based place once it is appended.
    row.Index = QString::number(m_rows.size() + 1);
    m_rows.append(std::move(row));
}

// Parsed rows with a blank folder and raw lines that are blank are dropped. Each parsed row kept
// has its inactive flag worked out again, while raw rows keep theirs. Index is renumbered 1, 2, 3
// in order, so the gaps left by dropped rows close.
void TradeFilePathList::ReArrangePathArray()
{
    QList<TradeFilePathRow> kept;
    for (TradeFilePathRow &r : m_rows) {
        if (r.rawLine.isEmpty()) {
            if (r.FolderPath.trimmed().isEmpty())
                continue;
            const QString folder = folderOf(r);
            r.inactive = !IsDriveReady(m_ctx, folder, false) || !QFileInfo(folder).isDir();
        } else if (r.rawLine.trimmed().isEmpty()) {
            continue;
        }
        r.Index = QString::number(kept.size() + 1);
        kept.append(std::move(r));
    }
    m_rows = std::move(kept);
}

QString TradeFilePathList::unreadReason() const
{
    return QStringLiteral("%1 could not be read: it is not written over, so that none of its rows is lost. "
                          "Correct the file, then Update the settings to read it again.")
        .arg(filePath());
}

bool TradeFilePathList::WriteTradeFilePathListToFile(QString *error)
{
    // Refused when the last read failed: the reason is logged, shown and returned.
    if (m_unread) {
        const QString why = unreadReason();
        m_ctx.log.LogError(why, kWriteProc);
        m_ctx.ui.messageBox(why, MsgButtons::Ok, MsgIcon::Exclamation);
        return fail(error, why);
    }
    QString text;
    for (const TradeFilePathRow &r : std::as_const(m_rows))
        text += (r.rawLine.isEmpty() ? fieldsOf(r).join(u',') : r.rawLine) + QStringLiteral("\r\n");
    text += QStringLiteral("\r\n");
    // Latin-1, unless a line read from a file saved as UTF-8 holds more: it must not come back as "?".
    QString why;
    if (writeFileAtomically(filePath(), textFileBytes(text), &why))
        return true;
    m_ctx.ui.messageBox(QStringLiteral("Error: Exitting...\rUnsaved Data Will Be Lost ") + kWriteProc, MsgButtons::Ok,
                        MsgIcon::Critical, why);
    m_ctx.log.LogError(why, kWriteProc);
    return fail(error, QStringLiteral("Cannot write %1: %2").arg(filePath(), why));
}

bool TradeFilePathList::readTradeFilePathListFromFile(const QString &path, QString *error)
{
    Settings &set = m_ctx.settings;
    // strProcTrace is set to out_ on each return path below.
    set.strProcTrace = QStringLiteral("in_") + kReadProc;
    // A file that cannot be read leaves the rows read last: the loads go on with them.
    QList<TradeFilePathRow> before = std::exchange(m_rows, {});
    m_unread = false;
    // A missing file is no error: the list is left empty and the previous rows are dropped.
    if (!QFileInfo::exists(path)) {
        set.strProcTrace = QStringLiteral("out_") + kReadProc;
        return true;
    }
    QString text;
    QString why;
    // A read error restores the previous rows and marks the list unread, so a later write refuses
    // instead of replacing the file.
    if (!readTextFile(path, &text, &why)) {
        m_rows = std::move(before);
        m_unread = true;
        m_ctx.ui.messageBox(QStringLiteral("Error: Exitting...\rUnsaved Data Will Be Lost ") + kReadProc,
                            MsgButtons::Ok, MsgIcon::Critical, why);
        m_ctx.log.LogError(why, kReadProc);
        set.strProcTrace = QStringLiteral("out_") + kReadProc;
        return fail(error, QStringLiteral("Cannot read %1: %2").arg(path, why));
    }
    const QStringList lines = splitLines(text);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (line.isEmpty())
            continue; // the writer's closing empty line
        const QStringList f = line.split(u',');
        TradeFilePathRow row;
        if (f.size() < 9) {
            // Kept as it stands, so that the next write does not lose it.
            row.rawLine = line;
            row.inactive = true;
            m_ctx.log.LogError(QStringLiteral("line %1 of %2 has %3 of its nine fields and is not loaded: %4")
                                   .arg(i + 1)
                                   .arg(path)
                                   .arg(f.size())
                                   .arg(line),
                               kReadProc);
            m_rows.append(row);
            continue;
        }
        // Fields are taken by position; anything past the ninth is not kept.
        row.Index = f.at(0);
        row.Exchange = f.at(1);
        row.Segment = f.at(2);
        row.FolderPath = f.at(3);
        row.Prefix = f.at(4);
        row.DateFormat = f.at(5);
        row.PostFix = f.at(6);
        row.Button = f.at(7);
        row.Load = f.at(8);
        // A row that repeats the folder, prefix, date format and postfix of a row already appended
        // in this read is dropped, whatever the case of its letters.
        if (TradePathExists(row.FolderPath, row.Prefix, row.DateFormat, row.PostFix, false))
            continue;
        const QString folder = folderOf(row);
        // An offline folder stays listed; it is only left out of this run's loads.
        row.inactive = !IsDriveReady(m_ctx, folder, tellDriveNotReady()) || !QFileInfo(folder).isDir();
        m_rows.append(row);
    }
    set.strProcTrace = QStringLiteral("out_") + kReadProc;
    return true;
}

QString TradeFilePathList::unwritableReason(const TradeFilePathRow &row)
{
    // Only the four fields that make up paths are checked. A comma would split the field on the
    // next read, and a code point above U+00FF cannot be kept in the file. An empty result means
    // the row can be written.
    const std::pair<const char *, const QString *> typed[] = {
        {"FolderPath", &row.FolderPath}, {"Prefix", &row.Prefix}, {"DateFormat", &row.DateFormat}, {"PostFix", &row.PostFix}};
    for (const auto &[name, value] : typed) {
        if (value->contains(u','))
            return QStringLiteral("%1 \"%2\" may not hold a \",\": the path list keeps its fields apart by \",\"")
                .arg(QLatin1String(name), *value);
        if (std::any_of(value->cbegin(), value->cend(), [](QChar c) { return c.unicode() > 0xff; }))
            return QStringLiteral("%1 \"%2\" holds a character the path list file cannot keep")
                .arg(QLatin1String(name), *value);
    }
    return {};
}

bool TradeFilePathList::TradePathExists(const QString &folder, const QString &prefix, const QString &dateFormat,
                                        const QString &postfix, bool message) const
{
    for (const TradeFilePathRow &r : m_rows) {
        if (!r.rawLine.isEmpty())
            continue;
        // Compared through toUpper, so "C:\Trd" and "c:\trd" count as one path; raw rows never
        // match.
        if (r.FolderPath.toUpper() == folder.toUpper() && r.Prefix.toUpper() == prefix.toUpper()
            && r.DateFormat.toUpper() == dateFormat.toUpper() && r.PostFix.toUpper() == postfix.toUpper()) {
            if (message)
                m_ctx.ui.messageBox(QStringLiteral("This Path And Setting Already Exists!!!"), MsgButtons::Ok,
                                    MsgIcon::None, QStringLiteral("Can't Add!!!"));
            return true;
        }
    }
    return false;
}

bool TradeFilePathList::ChangePath(LegacyTradeFolders &legacy, QString *error)
{
    // Only the first SETTINGS row is read. With no row, legacy is left as it is and the call still
    // succeeds; an empty column keeps the value already held.
    QSqlQuery q(m_ctx.db.sql());
    if (!q.exec(QStringLiteral("SELECT NSEDPATH, NSEEPATH, BSEDPATH, BSEEPATH FROM SETTINGS LIMIT 1")))
        return fail(error, q.lastError().text());
    if (!q.next())
        return true;
    for (int i = 0; i < 4; ++i) {
        const QString v = q.value(i).toString();
        if (!v.isEmpty())
            legacy.varSettingPath[i] = v;
    }
    return true;
}

bool TradeFilePathList::ChangeFormat(LegacyTradeFolders &legacy, QString *error)
{
    {
        // The block ends this query's lifetime before the file is read or rebuilt.
        QSqlQuery q(m_ctx.db.sql());
        if (!q.exec(QStringLiteral("SELECT NSEDFORMAT, NSEEFORMAT, BSEDFORMAT, BSEEFORMAT FROM SETTINGS LIMIT 1")))
            return fail(error, q.lastError().text());
        if (q.next()) {
            for (int i = 0; i < 4; ++i) {
                const QString v = q.value(i).toString();
                if (!v.isEmpty())
                    legacy.varSettingFormat[i] = v;
            }
        }
    }
    // An existing list file is read in preference to the legacy settings, which are only used when
    // there is no file.
    if (QFileInfo::exists(filePath()))
        return readTradeFilePathListFromFile(filePath(), error);
    // No file (any more): the list starts again from the legacy folders.
    m_rows.clear();
    m_unread = false;
    // Legacy slot i gives one NSE row: 0 is FO on F8, 1 is CM on F8, 2 is FO on Ctr+F8 and 3 is CM
    // on Ctr+F8. A slot with no path or with an unreachable folder adds nothing.
    static const char *const segments[4] = {"FO", "CM", "FO", "CM"};
    static const char *const buttons[4] = {"F8", "F8", "Ctr+F8", "Ctr+F8"};
    for (int i = 0; i < 4; ++i) {
        const QString stored = legacy.varSettingPath[i];
        if (stored.isEmpty())
            continue;
        TradeFilePathRow probe;
        probe.FolderPath = stored;
        const QString folder = folderOf(probe);
        if (!IsDriveReady(m_ctx, folder, tellDriveNotReady()) || !QFileInfo(folder).isDir())
            continue;
        // The legacy format reads prefix,date format,postfix. value() gives an empty string for a
        // missing part, so "abc" yields prefix abc with no date format and no postfix.
        const QStringList format = legacy.varSettingFormat[i].split(u',');
        TradeFilePathRow row;
        row.Exchange = QStringLiteral("NSE");
        row.Segment = QLatin1String(segments[i]);
        row.FolderPath = stored;
        row.Prefix = format.value(0);
        row.DateFormat = format.value(1);
        row.PostFix = format.value(2);
        row.Button = QLatin1String(buttons[i]);
        row.Load = QStringLiteral("1");
        if (TradePathExists(row.FolderPath, row.Prefix, row.DateFormat, row.PostFix, false))
            continue;
        add(row);
    }
    // The file is written even when no slot gave a row, so a later call finds the file and reads
    // it.
    return WriteTradeFilePathListToFile(error);
}

bool TradeFilePathList::addFoundFolder(const QString &folder, const char *exchange, const char *segment,
                                       const char *prefix, const char *dateFormat, const char *postfix,
                                       QStringList *added)
{
    // Returns true only when the row is added; every refusal leaves added untouched.
    if (!QFileInfo::exists(folder))
        return false;
    const QString native = QDir::toNativeSeparators(folder);
    // The duplicate test uses the native-separator form, because that is the form the row stores.
    if (TradePathExists(native, QLatin1String(prefix), QLatin1String(dateFormat), QLatin1String(postfix), false))
        return false;
    TradeFilePathRow row;
    row.Exchange = QLatin1String(exchange);
    row.Segment = QLatin1String(segment);
    row.FolderPath = native;
    row.Prefix = QLatin1String(prefix);
    row.DateFormat = QLatin1String(dateFormat);
    row.PostFix = QLatin1String(postfix);
    row.Button = QStringLiteral("F8");
    // Found, not chosen: the user switches it on in the settings.
    row.Load = QStringLiteral("0");
    if (const QString why = unwritableReason(row); !why.isEmpty()) {
        m_ctx.log.LogError(QStringLiteral("Trade folder not added: ") + why, QStringLiteral("TestOdinPath"));
        return false;
    }
    // Gone since it was found, or never a folder.
    if (!QFileInfo(folder).isDir()) {
        m_ctx.ui.messageBox(QStringLiteral("Folder ") + native + QStringLiteral("\r\nDoes not Exists!!!"));
        return false;
    }
    // The whole list is written after each folder added, and the native path is kept for the
    // summary box.
    add(row);
    WriteTradeFilePathListToFile();
    added->append(native);
    return true;
}

QStringList terminalSearchRoots()
{
    QStringList roots;
    // Each ready volume root is taken once. A Wine prefix's drive_c is added when that folder
    // exists, the prefix coming from WINEPREFIX or else ~/.wine.
    for (const QStorageInfo &v : QStorageInfo::mountedVolumes())
        if (v.isValid() && v.isReady() && !roots.contains(v.rootPath()))
            roots << v.rootPath();
    QString prefix = qEnvironmentVariable("WINEPREFIX");
    if (prefix.isEmpty())
        prefix = QDir::homePath() + QStringLiteral("/.wine");
    const QString driveC = prefix + QStringLiteral("/drive_c");
    if (QFileInfo(driveC).isDir())
        roots << driveC;
    return roots;
}

QStringList TradeFilePathList::FindTerminalFolders(const QStringList &roots)
{
    QStringList added;
    // Folders found would be written into a file whose rows were never read.
    if (m_unread) {
        m_ctx.log.LogError(QStringLiteral("No terminal folder looked for: ") + unreadReason(),
                           QStringLiteral("TestOdinPath"));
        return added;
    }
    auto dirExists = [](const QString &p) { return QFileInfo(p).isDir(); };
    // ODIN.
    for (const QString &rootIn : roots) {
        const QString root = rootIn.endsWith(u'/') ? rootIn : rootIn + u'/';
        if (!QDir(root).isReadable())
            continue;
        // Trace for root "/mnt/c/": with a Qrel folder the base is /mnt/c/Qrel/OdinIntegrated,
        // otherwise /mnt/c/OdinIntegrated. Then /Client is added if it exists, else /DIET,
        // followed by /OnLineBackup. Its four trade folders are tried only when that last folder
        // exists.
        QString base = dirExists(root + QStringLiteral("Qrel")) ? root + QStringLiteral("Qrel/OdinIntegrated")
                                                                 : root + QStringLiteral("OdinIntegrated");
        if (!dirExists(base))
            continue;
        base += dirExists(base + QStringLiteral("/Client")) ? QStringLiteral("/Client") : QStringLiteral("/DIET");
        base += QStringLiteral("/OnLineBackup");
        if (!dirExists(base))
            continue;
        addFoundFolder(base + QStringLiteral("/Nse Equities/Trades"), "NSE", "CM", "", "mmdd", "trd", &added);
        addFoundFolder(base + QStringLiteral("/Nse Derivatives/Trades"), "NSE", "FO", "", "mmdd", "trd", &added);
        addFoundFolder(base + QStringLiteral("/Bse Derivatives/Trades"), "BSE", "FO", "", "mmdd", "trd", &added);
        addFoundFolder(base + QStringLiteral("/MCX Derivatives/Trades"), "MCX", "FO", "MCX_", "ddMMyyyy", "trd", &added);
    }
    // GETS.
    for (const QString &rootIn : roots) {
        const QString root = rootIn.endsWith(u'/') ? rootIn : rootIn + u'/';
        if (!QDir(root).isReadable())
            continue;
        // The second layout needs only AutoOnlineBackup under the root; its four folders take the
        // autotrd postfix.
        const QString base = root + QStringLiteral("AutoOnlineBackup");
        if (!dirExists(base))
            continue;
        addFoundFolder(base + QStringLiteral("/NSE/EQ"), "NSE", "CM", "", "mmdd", "autotrd", &added);
        addFoundFolder(base + QStringLiteral("/NSE/FO"), "NSE", "FO", "", "mmdd", "autotrd", &added);
        addFoundFolder(base + QStringLiteral("/NSE/CURRENCY"), "NSE", "CD", "", "mmdd", "autotrd", &added);
        addFoundFolder(base + QStringLiteral("/BSE/FO"), "BSE", "FO", "", "mmdd", "autotrd", &added);
    }
    // The box appears only when at least one folder was added.
    if (!added.isEmpty())
        m_ctx.ui.messageBox(QStringLiteral("Trade folders of a trading terminal were found and added to the trade-file "
                                           "path list switched off:\r\n")
                                + added.join(QStringLiteral("\r\n"))
                                + QStringLiteral("\r\nSwitch on in the settings the ones to be loaded."),
                            MsgButtons::Ok, MsgIcon::Information);
    return added;
}

QString TradeFilePathList::folderOf(const TradeFilePathRow &row) const
{
    QString folder = m_ctx.paths.mapStoredPath(row.FolderPath);
    if (isWindowsDrivePath(folder))
        return folder;
    folder = tidied(folder);
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    return folder;
}

QString TradeFilePathList::fileNameOf(const TradeFilePathRow &row, const QDate &d, const QString &extension)
{
    // The name is Prefix, then the date in the row's format (none when that format is empty), then
    // PostFix and the extension, with nothing between them.
    const QString date = row.DateFormat.isEmpty() ? QString() : formatOldDate(d, row.DateFormat);
    return row.Prefix + date + row.PostFix + extension;
}

QString TradeFilePathList::tradeFileOf(const TradeFilePathRow &row, const QDate &d, const QString &extension) const
{
    // Empty when the folder holds no file of that name in any case.
    return findFileNoCase(folderOf(row), fileNameOf(row, d, extension));
}

QStringList TradeFilePathList::folders() const
{
    QStringList out;
    for (const TradeFilePathRow &r : m_rows)
        if (r.rawLine.isEmpty() && !isWindowsDrivePath(folderOf(r)))
            out << folderOf(r);
    return out;
}

} // namespace kav
