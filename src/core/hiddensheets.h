#pragma once

#include <QString>
#include <QStringList>

namespace kav {

class AppContext;
class InstallPaths;

// The sheets the sheet window leaves out of its list and tabs, in the order they were hidden.
// The hidden-sheets file keeps them as one line, each id between apostrophes and followed by a
// comma ("'A|..','B|..',"); in memory they are a set of whole ids, so NIFTY|.. never matches
// BANKNIFTY|.., and no id is ever spliced into SQL.
class HiddenSheetList {
public:
    // Every id between an apostrophe and the next apostrophe followed by a comma (so an id may
    // hold an apostrophe), each once; a last id without its comma ends at the last apostrophe.
    static HiddenSheetList fromText(const QString &text);
    // Why `sheet` cannot come back from the file's line ("'," or a line break in it); empty when
    // it can.
    static QString unkeepable(const QString &sheet);
    // The file's form: "'A','B'," ("" when nothing is hidden).
    QString text() const;

    bool contains(const QString &sheet) const { return m_ids.contains(sheet); }
    bool isEmpty() const { return m_ids.isEmpty(); }
    const QStringList &ids() const { return m_ids; }

    // Appended at the end unless already hidden.
    void hide(const QString &sheet);
    void unhide(const QString &sheet);
    // A renamed sheet keeps its place; false when `from` was not hidden.
    bool rename(const QString &from, const QString &to);
    void clear() { m_ids.clear(); }

    bool operator==(const HiddenSheetList &other) const = default;

private:
    QStringList m_ids;
};

// "KavironHideSheets.txt" in the install root.
QString HideSheetsFilePath(const InstallPaths &paths);

// Writes `strHideSheets` as the file's one line (Latin-1, or UTF-8 after a byte-order mark when an
// id holds a character outside Latin-1), or removes the file when nothing is hidden. An id the line
// cannot give back (HiddenSheetList::unkeepable) is refused by name and nothing is written.
bool WriteSettingsHideSheets(AppContext &ctx, QString *error = nullptr);

} // namespace kav
