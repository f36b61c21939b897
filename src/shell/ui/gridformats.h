#pragma once

#include "core/colorfontprofile.h"

#include <QColor>
#include <QFont>

namespace kav {

class AppContext;
class FlexGrid;

// How a colour and font profile reaches the screen.

// The font of a profile's font text; the old sans-serif names become the desktop's sans serif.
QFont ProfileFont(const QString &fontText);
// A profile colour number as a colour; invalid when the text is not a number.
QColor ProfileColor(const QString &number);
// A font as profile font text.
QString ProfileFontText(const QFont &font);

// The profile's font, its back colour (cells and the area beyond them) and its fore colour.
void ApplyGridProfile(FlexGrid &grid, const ColorFontProfile &profile);

// The portfolio list grid in the SheetList profile, the trade history grid in the TradeTrack one.
void FormatPortfolioGrid(const AppContext &ctx, FlexGrid &grid);
void FormatTrackGrid(const AppContext &ctx, FlexGrid &grid);

} // namespace kav
