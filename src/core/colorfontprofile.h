#pragma once

#include <QString>
#include <QStringList>

namespace kav {

// The colours and font of one family of grids or boxes, all held as text as the profile files
// carry them. Colours are the old system's colour numbers (red + 256 x green + 65536 x blue); the
// font is "name,size,bold,italic,strikethrough,underline," with "True"/"False" flags; the
// spacings are extra pixels per column and row. The summary-box profiles use only the first three.
struct ColorFontProfile {
    QString Font;
    QString BackColor;
    QString ForeColor;
    QString CallColor;
    QString PutColor;
    QString LongColor;
    QString ShortColor;
    QString ColSpacing;
    QString RowSpacing;

    bool operator==(const ColorFontProfile &) const = default;
};

// The five profiles: LongGain and ShortLoss colour the sheet window's summary boxes by sign,
// SheetList the portfolio list, StrikeList the strike grid, TradeTrack the trade history.
struct ColorFontProfiles {
    ColorFontProfile LongGain = defaults(QStringLiteral("LongGain"));
    ColorFontProfile ShortLoss = defaults(QStringLiteral("ShortLoss"));
    ColorFontProfile SheetList = defaults(QStringLiteral("SheetList"));
    ColorFontProfile StrikeList = defaults(QStringLiteral("StrikeList"));
    ColorFontProfile TradeTrack = defaults(QStringLiteral("TradeTrack"));

    // In the order the profile files are read.
    static QStringList names()
    {
        return {QStringLiteral("LongGain"), QStringLiteral("ShortLoss"), QStringLiteral("SheetList"),
                QStringLiteral("StrikeList"), QStringLiteral("TradeTrack")};
    }
    static bool isGridProfile(const QString &name)
    {
        return name == QLatin1String("SheetList") || name == QLatin1String("StrikeList")
               || name == QLatin1String("TradeTrack");
    }

    // nullptr for an unknown name.
    ColorFontProfile *byName(const QString &name)
    {
        if (name == QLatin1String("LongGain"))
            return &LongGain;
        if (name == QLatin1String("ShortLoss"))
            return &ShortLoss;
        if (name == QLatin1String("SheetList"))
            return &SheetList;
        if (name == QLatin1String("StrikeList"))
            return &StrikeList;
        if (name == QLatin1String("TradeTrack"))
            return &TradeTrack;
        return nullptr;
    }
    const ColorFontProfile *byName(const QString &name) const
    {
        return const_cast<ColorFontProfiles *>(this)->byName(name);
    }

    // The values a profile takes when its file leaves them empty.
    static ColorFontProfile defaults(const QString &name)
    {
        const QString font = QStringLiteral("Microsoft Sans Serif,8.25,True,False,False,False,");
        const QString yellow = QStringLiteral("65535");
        if (name == QLatin1String("LongGain"))
            return {font, QStringLiteral("0"), QStringLiteral("16776960"), {}, {}, {}, {}, {}, {}};
        if (name == QLatin1String("ShortLoss"))
            return {font, QStringLiteral("0"), yellow, {}, {}, {}, {}, {}, {}};
        const QString spacingCol = QStringLiteral("10");
        const QString spacingRow = QStringLiteral("3");
        const QString cyan = QStringLiteral("16776960");
        const QString red = QStringLiteral("255");
        if (name == QLatin1String("SheetList"))
            return {font,
                    QStringLiteral("0"),
                    yellow,
                    QStringLiteral("0"),
                    QStringLiteral("16777215"),
                    cyan,
                    red,
                    spacingCol,
                    spacingRow};
        if (name == QLatin1String("StrikeList"))
            return {QStringLiteral("Microsoft Sans Serif,10,True,False,False,False,"),
                    QStringLiteral("0"),
                    yellow,
                    yellow,
                    QStringLiteral("65280"),
                    cyan,
                    red,
                    spacingCol,
                    spacingRow};
        if (name == QLatin1String("TradeTrack"))
            return {QStringLiteral("Microsoft Sans Serif,8,False,False,False,False,"),
                    QStringLiteral("0"),
                    yellow,
                    yellow,
                    QStringLiteral("65280"),
                    cyan,
                    red,
                    spacingCol,
                    spacingRow};
        return {};
    }
};

} // namespace kav
