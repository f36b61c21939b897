#include "shell/ui/gridformats.h"

#include "core/context.h"
#include "core/numbertext.h"
#include "core/ui/flexgrid.h"
#include "shell/colorfontprofiles.h"

#include <QFontDatabase>

namespace kav {

QFont ProfileFont(const QString &fontText)
{
    const FontSpec spec = ParseFontText(fontText);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (!spec.name.isEmpty() && spec.name.compare(QLatin1String("Microsoft Sans Serif"), Qt::CaseInsensitive) != 0
        && spec.name.compare(QLatin1String("MS Sans Serif"), Qt::CaseInsensitive) != 0)
        font.setFamily(spec.name);
    if (spec.size > 0)
        font.setPointSizeF(spec.size);
    font.setBold(spec.bold);
    font.setItalic(spec.italic);
    font.setStrikeOut(spec.strikeout);
    font.setUnderline(spec.underline);
    return font;
}

QColor ProfileColor(const QString &number)
{
    const auto v = numberOf(number);
    return v ? colorFromWin(qint64(*v)) : QColor();
}

QString ProfileFontText(const QFont &font)
{
    FontSpec spec;
    spec.name = font.family();
    spec.size = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 0.75;
    spec.bold = font.bold();
    spec.italic = font.italic();
    spec.strikeout = font.strikeOut();
    spec.underline = font.underline();
    return FontText(spec);
}

void ApplyGridProfile(FlexGrid &grid, const ColorFontProfile &p)
{
    const bool drawing = grid.redraw();
    grid.setRedraw(false);
    grid.setGridFont(ProfileFont(p.Font));
    const QColor back = ProfileColor(p.BackColor);
    grid.setGridColors(back, ProfileColor(p.ForeColor));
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
