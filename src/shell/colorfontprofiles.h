#pragma once

#include "core/colorfontprofile.h"

#include <QString>

#include <optional>

namespace kav {

class AppContext;
class clsLog;
class InstallPaths;
class UserInterface;

// The profile files "KavironColorFont<Profile>.txt" in the install root: a version line, a column
// line and one data line "<Profile>|<field>|...|", rewritten whole, ending with an empty line.

// The file of a profile, e.g. "<root>/KavironColorFontStrikeList.txt".
QString ColorFontFilePath(const InstallPaths &paths, const QString &profile);

// The data line of a profile: name, Font, BackColor, ForeColor for the box profiles, and also
// CallColor, PutColor, LongColor, ShortColor, ColSpacing, RowSpacing for the grid profiles; every
// field followed by "|".
QString ColorFontDataLine(const QString &profile, const ColorFontProfile &values);

// Reads one profile file into `profiles` (the data line names the profile, wherever it stands in
// the file, a last line without its line end too), then gives every
// empty value of all five profiles its default. A missing file is no error. A file that cannot be
// read shows "Error: Exitting..." / "Unsaved Data Will Be Lost ReadSettingsColorFont", logs it,
// sets *procTrace to "out_ReadSettingsColorFont" and returns false; what was read stays. A data
// line shorter than its profile's layout sets the fields it has.
bool ReadSettingsColorFont(ColorFontProfiles &profiles, const QString &path, const clsLog *log, UserInterface *ui,
                           QString *procTrace = nullptr);

// Replaces the file by the version line, the column line and `dataLine`, each ended by CR LF, and
// one more CR LF: Latin-1, or UTF-8 after a byte-order mark when a font's name holds a character
// outside Latin-1, so that the reader gives it back. False with the reason when it cannot be written.
bool WriteSettingsColorFont(const QString &path, const QString &dataLine, QString *error = nullptr);

// The main window's start: reads the five files in order into ctx.colorFont, then writes the
// LongGain, ShortLoss, SheetList and StrikeList files back from the values read (the TradeTrack
// file is only read). A write failure is logged with the tag "MDILOAD"; false when any step failed.
bool LoadColorFontProfiles(AppContext &ctx);

// What the grids can use of a profile; a value outside is refused (the reader keeps the default
// for it, the window does not write it): a spacing is a whole number of pixels from 0 to
// kMaxProfileSpacing, a font from 1 to 400 points.
inline constexpr int kMaxProfileSpacing = 200;
std::optional<int> ProfileSpacing(const QString &text);
bool ProfileFontSizeUsable(double points);

// The font text "name,size,bold,italic,strikethrough,underline," taken apart and put together.
struct FontParts {
    QString name;
    double size = 0;
    bool bold = false;
    bool italic = false;
    bool strikeout = false;
    bool underline = false;
};
FontParts ParseFontText(const QString &fontText);
QString FontText(const FontParts &font);

} // namespace kav
