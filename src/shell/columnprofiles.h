#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace kav {

// A column profile says which columns a grid shows, in which order and how wide: entries
// "Name|Width" separated by ",", the width in twips (0: not shown), in display order. Empty
// entries and entries without "|" are passed over by every reader; an empty profile means none.

struct ColumnProfileEntry {
    int position = 0; // place in the profile, counting every entry (the empty ones too) from 0
    QString name;
    int width = 0; // twips; a width that is not a number counts as 0
    QString text;  // the entry as written
};

// The entries that hold a "|", each with its place.
QList<ColumnProfileEntry> ParseColumnProfile(const QString &profile);

// Which profile: the portfolio list's (`colproForm1`, Tag 1) or the strike grid's
// (`colproStrikeList`, Tag 2).
enum class ColumnProfileKind { SheetList = 1, StrikeList = 2 };

// The columns the editor offers for a profile, in their fixed order.
const QStringList &ColumnProfileColumns(ColumnProfileKind kind);

// The names of the entries shown (width above 0), in profile order.
QStringList ColumnProfileSelected(const QString &profile);

// The profile the editor saves: every selected name with its width in the old profile when that
// is above 0 (200 otherwise, one entry for each old entry of that name), then every available
// name not selected with width 0; each entry followed by ",". Nothing selected: empty.
QString SaveColumnProfile(const QString &oldProfile, const QStringList &selected, const QStringList &available);

// A grid's live layout as a profile: "Name|Width" per column, joined by "," with no trailing one.
QString RecordColumnProfile(const QStringList &headers, const QList<int> &widthsTwips);

// The editor's two lists and its moves, without the window. `current` is the selected entry of
// `selected` (-1 for none).
struct ColumnProfileLists {
    QStringList available;
    QStringList selected;
    int current = -1;

    // Appends a name unless it is there already (an empty name does nothing).
    void add(const QString &name);
    // Removes the current entry, the first one when none is current.
    void remove();
    void moveUp();
    void moveDown();
};

} // namespace kav
