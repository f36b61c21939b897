/*
 * Turns the text of a colour and font profile into a QFont and QColor, and a QFont back into
 * profile text. ApplyGridProfile puts a profile's font and colours on a FlexGrid. The two Format
 * functions choose the context's SheetList or TradeTrack profile for it.
 */
#include "shell/ui/gridformats.h"

#include "core/context.h"
#include "core/numbertext.h"
#include "core/ui/flexgrid.h"
#include "shell/colorfontprofiles.h"

#include <QFontDatabase>

namespace kav {

QFont ProfileFont(const QString &fontText)
{
    const FontParts parts = ParseFontText(fontText);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // An empty name, or either of the two old sans-serif names, keeps the family of the system's
    // general font.
    if (!parts.name.isEmpty() && parts.name.compare(QLatin1String("Microsoft Sans Serif"), Qt::CaseInsensitive) != 0
        && parts.name.compare(QLatin1String("MS Sans Serif"), Qt::CaseInsensitive) != 0)
        font.setFamily(parts.name);
    // A size of zero or less keeps the system font's size.
    if (parts.size > 0)
        font.setPointSizeF(parts.size);
    font.setBold(parts.bold);
    font.setItalic(parts.italic);
    font.setStrikeOut(parts.strikeout);
    font.setUnderline(parts.underline);
    return font;
}

QColor ProfileColor(const QString &number)
{
    const auto v = numberOf(number);
    // Text that numberOf cannot read gives a default-constructed QColor, which is invalid.
    return v ? colorFromWin(qint64(*v)) : QColor();
}

QString ProfileFontText(const QFont &font)
{
    FontParts parts;
    parts.name = font.family();
    // A pixel-sized font reports a point size of -1, so its pixel size is converted at 0.75: 16 px
    // is stored as 12 pt.
    parts.size = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 0.75;
    parts.bold = font.bold();
    parts.italic = font.italic();
    parts.strikeout = font.strikeOut();
    parts.underline = font.underline();
    return FontText(parts);
}

void ApplyGridProfile(FlexGrid &grid, const ColorFontProfile &p)
{
    // Redraw stays off while the font and colours change, then goes back to its previous state
    // rather than being forced on.
    const bool drawing = grid.redraw();
    grid.setRedraw(false);
    grid.setGridFont(ProfileFont(p.Font));
    const QColor back = ProfileColor(p.BackColor);
    grid.setGridColors(back, ProfileColor(p.ForeColor));
    // The area past the last cell gets the same back colour as the cells.
    grid.setBackColorBkg(back);
    grid.setRedraw(drawing);
}

void FormatPortfolioGrid(const AppContext &ctx, FlexGrid &grid)
{
    ApplyGridProfile(grid, ctx.colorFont.SheetList);
}

void FormatTrackGrid(const AppContext &ctx, FlexGrid &grid)
{
    ApplyGridProfile(grid, ctx.colorFont.TradeTrack);
}

} // namespace kav
