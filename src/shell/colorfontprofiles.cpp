/*
 * Reads each colour-and-font profile file into the shared ColorFontProfiles, then gives blank
 * fields their defaults and puts back any value the grids cannot use, logging it. Reading is
 * tolerant: a line is picked by its first field, so the version and column lines are passed over,
 * and a short line sets only the fields it has. LoadColorFontProfiles reads all five files in turn
 * into the same profiles, then rewrites four of them from what was read. The font text that
 * profiles hold is taken apart and put back together by ParseFontText and FontText.
 */
#include "shell/colorfontprofiles.h"

#include "core/context.h"
#include "core/numbertext.h"

#include <cmath>
#include "core/textfile.h"

#include <QFileInfo>

namespace kav {

namespace {

// Written above every data line; the reader never matches them, since neither "Kaviron" nor
// "Profile" names a profile.
const QString kVersionLine = QStringLiteral("Kaviron|1.0.0|1|");
const QString kColumnLine = QStringLiteral("Profile|Font|BackColor|ForeColor|ColSpacing|RowSpacing");

// Sets `field` from part i when the line has it.
void take(const QStringList &parts, int i, QString &field)
{
    // A missing part leaves the field as it was, so a short line keeps earlier or default values.
    if (i < parts.size())
        field = parts[i];
}

// What the grids can use: a colour number of the old 32-bit type (system colours included),
// spacings of 0 to 200 pixels, a font of 1 to 400 points. A value outside is not taken: the
// profile keeps its default for it, and the log says which.
void refuseUnusable(ColorFontProfiles &profiles, const clsLog *log)
{
    // Logs only; each caller puts the default back itself.
    auto refuse = [&](const QString &name, const char *field, const QString &value) {
        if (log)
            log->LogError(QStringLiteral("%1 of profile %2 refused: %3").arg(QLatin1String(field), name, value),
                          QStringLiteral("ReadSettingsColorFont"));
    };
    for (const QString &name : ColorFontProfiles::names()) {
        ColorFontProfile &p = *profiles.byName(name);
        const ColorFontProfile d = ColorFontProfiles::defaults(name);
        // Member pointers let one loop check all six colour fields. The range takes a number read
        // as signed or as unsigned 32-bit: "16777215" passes, while "1.5" (not whole) and "abc"
        // (no number) are refused.
        const std::pair<const char *, QString ColorFontProfile::*> colours[] = {
            {"BackColor", &ColorFontProfile::BackColor}, {"ForeColor", &ColorFontProfile::ForeColor},
            {"CallColor", &ColorFontProfile::CallColor}, {"PutColor", &ColorFontProfile::PutColor},
            {"LongColor", &ColorFontProfile::LongColor}, {"ShortColor", &ColorFontProfile::ShortColor}};
        for (const auto &[field, member] : colours) {
            // Only blank when the default itself is blank, because fillDefaults runs first.
            const QString text = (p.*member).trimmed();
            if (text.isEmpty())
                continue;
            const auto v = numberOf(text);
            if (!v || *v != std::floor(*v) || *v < -2147483648.0 || *v > 4294967295.0) {
                refuse(name, field, text);
                p.*member = d.*member;
            }
        }
        const std::pair<const char *, QString ColorFontProfile::*> spacings[] = {
            {"ColSpacing", &ColorFontProfile::ColSpacing}, {"RowSpacing", &ColorFontProfile::RowSpacing}};
        for (const auto &[field, member] : spacings) {
            const QString text = (p.*member).trimmed();
            if (text.isEmpty())
                continue;
            // E.g. " 12 " passes; "201", "-1" and "1.5" are refused.
            if (!ProfileSpacing(text)) {
                refuse(name, field, text);
                p.*member = d.*member;
            }
        }
        if (!p.Font.trimmed().isEmpty()) {
            // A size missing or not a number counts as 0 here, and so is refused like
            // "Arial,0,...".
            if (!ProfileFontSizeUsable(ParseFontText(p.Font).size)) {
                refuse(name, "Font", p.Font);
                p.Font = d.Font;
            }
        }
    }
}

// A field that is empty or only spaces takes the default of its profile; filled fields are kept
// even when they are unusable, for refuseUnusable to judge.
void fillDefaults(ColorFontProfiles &profiles)
{
    for (const QString &name : ColorFontProfiles::names()) {
        ColorFontProfile &p = *profiles.byName(name);
        const ColorFontProfile d = ColorFontProfiles::defaults(name);
        QString ColorFontProfile::*fields[] = {&ColorFontProfile::Font,       &ColorFontProfile::BackColor,
                                               &ColorFontProfile::ForeColor,  &ColorFontProfile::CallColor,
                                               &ColorFontProfile::PutColor,   &ColorFontProfile::LongColor,
                                               &ColorFontProfile::ShortColor, &ColorFontProfile::ColSpacing,
                                               &ColorFontProfile::RowSpacing};
        for (auto f : fields)
            if ((p.*f).trimmed().isEmpty())
                p.*f = d.*f;
    }
}

// Case-insensitive and space-tolerant: " true " is on; "1", "Yes" or an empty part is off.
bool isTrueFlag(const QString &text)
{
    return text.trimmed().compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
}

} // namespace

// The whole trimmed text must read as an int, so "12px" fails.
std::optional<int> ProfileSpacing(const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok || v < 0 || v > kMaxProfileSpacing)
        return std::nullopt;
    return v;
}

bool ProfileFontSizeUsable(double points)
{
    return points >= 1 && points <= 400;
}

QString ColorFontFilePath(const InstallPaths &paths, const QString &profile)
{
    // The profile name is appended with no separator.
    return paths.root() + QStringLiteral("/KavironColorFont") + profile + QStringLiteral(".txt");
}

QString ColorFontDataLine(const QString &profile, const ColorFontProfile &v)
{
    QStringList fields = {profile, v.Font, v.BackColor, v.ForeColor};
    // The six grid fields follow in the order that ReadSettingsColorFont reads them back.
    if (ColorFontProfiles::isGridProfile(profile))
        fields << v.CallColor << v.PutColor << v.LongColor << v.ShortColor << v.ColSpacing << v.RowSpacing;
    return fields.join(u'|') + u'|';
}

bool ReadSettingsColorFont(ColorFontProfiles &profiles, const QString &path, const clsLog *log, UserInterface *ui,
                           QString *procTrace)
{
    // A missing file skips the reading only; defaults and checks still run and the result is true.
    if (QFileInfo::exists(path)) {
        QString content;
        QString error;
        if (!readTextFile(path, &content, &error)) {
            if (ui)
                ui->messageBox(QStringLiteral("Error: Exitting...\rUnsaved Data Will Be Lost ReadSettingsColorFont"),
                               MsgButtons::Ok, MsgIcon::Critical, error);
            if (log)
                log->LogError(ErrorInfo{75, QStringLiteral("Kaviron"), error}, QStringLiteral("ReadSettingsColorFont"));
            if (procTrace)
                *procTrace = QStringLiteral("out_ReadSettingsColorFont");
            return false;
        }
        const QStringList lines = splitLines(content);
        // Every line counts, a last one without its line end too (the writer's closing empty line
        // names no profile).
        for (const QString &line : lines) {
            QStringList parts = line.split(u'|');
            for (QString &p : parts)
                p = p.trimmed();
            const QString name = parts.value(0);
            // Box profiles take three fields whatever the line's length.
            if (name == QLatin1String("LongGain") || name == QLatin1String("ShortLoss")) {
                ColorFontProfile &p = *profiles.byName(name);
                take(parts, 1, p.Font);
                take(parts, 2, p.BackColor);
                take(parts, 3, p.ForeColor);
            } else if (name == QLatin1String("SheetList")) {
                ColorFontProfile &p = profiles.SheetList;
                take(parts, 1, p.Font);
                take(parts, 2, p.BackColor);
                take(parts, 3, p.ForeColor);
                // The trailing "|" adds one empty part. A full written SheetList line has 11 parts
                // and takes this branch; "SheetList|f|b|c|4|2|" has 7 parts and puts 4 and 2 in
                // the spacings; 5 parts set only Font, BackColor and ForeColor.
                if (parts.size() >= 10) {
                    take(parts, 4, p.CallColor);
                    take(parts, 5, p.PutColor);
                    take(parts, 6, p.LongColor);
                    take(parts, 7, p.ShortColor);
                    take(parts, 8, p.ColSpacing);
                    take(parts, 9, p.RowSpacing);
                } else if (parts.size() >= 6) {
                    take(parts, 4, p.ColSpacing);
                    take(parts, 5, p.RowSpacing);
                }
            } else if (name == QLatin1String("StrikeList") || name == QLatin1String("TradeTrack")) {
                // The four colours are taken from any length of line (take skips the missing
                // ones); the spacings only from a line of 10 or more parts.
                ColorFontProfile &p = *profiles.byName(name);
                take(parts, 1, p.Font);
                take(parts, 2, p.BackColor);
                take(parts, 3, p.ForeColor);
                take(parts, 4, p.CallColor);
                take(parts, 5, p.PutColor);
                take(parts, 6, p.LongColor);
                take(parts, 7, p.ShortColor);
                if (parts.size() >= 10) {
                    take(parts, 8, p.ColSpacing);
                    take(parts, 9, p.RowSpacing);
                }
            }
        }
    }
    // This order matters: refuseUnusable compares against defaults after blanks are filled, so
    // each field ends either as read and usable or as its default.
    fillDefaults(profiles);
    refuseUnusable(profiles, log);
    return true;
}

bool WriteSettingsColorFont(const QString &path, const QString &dataLine, QString *error)
{
    // E.g. dataLine "LongGain|Arial,9,...|0|255|" yields four CR LF-ended lines, the last empty.
    const QString text = kVersionLine + QStringLiteral("\r\n") + kColumnLine + QStringLiteral("\r\n") + dataLine
                         + QStringLiteral("\r\n\r\n");
    // Latin-1, unless a font's name holds more: then UTF-8, which the reader knows by its mark.
    return writeFileAtomically(path, textFileBytes(text), error);
}

bool LoadColorFontProfiles(AppContext &ctx)
{
    bool ok = true;
    // "&& ok" comes after the call so that a failed file never stops the later ones from being
    // read.
    for (const QString &name : ColorFontProfiles::names())
        ok = ReadSettingsColorFont(ctx.colorFont, ColorFontFilePath(ctx.paths, name), &ctx.log, &ctx.ui,
                                   &ctx.settings.strProcTrace)
             && ok;
    // Written from the values after defaults and checks, so a refused value is replaced on disk
    // too.
    for (const QString &name : {QStringLiteral("LongGain"), QStringLiteral("ShortLoss"), QStringLiteral("SheetList"),
                                QStringLiteral("StrikeList")}) {
        QString error;
        if (!WriteSettingsColorFont(ColorFontFilePath(ctx.paths, name),
                                    ColorFontDataLine(name, *ctx.colorFont.byName(name)), &error)) {
            ctx.log.LogError(error, QStringLiteral("MDILOAD"));
            ok = false;
        }
    }
    return ok;
}

FontParts ParseFontText(const QString &fontText)
{
    const QStringList parts = fontText.split(u',');
    FontParts f;
    f.name = parts.value(0).trimmed();
    // "Arial,9.75,True,False,False,False," gives name "Arial", size 9.75, bold on, the rest off;
    // the empty part after the last comma is ignored.
    f.size = numberOf(parts.value(1)).value_or(0);
    f.bold = isTrueFlag(parts.value(2));
    f.italic = isTrueFlag(parts.value(3));
    f.strikeout = isTrueFlag(parts.value(4));
    f.underline = isTrueFlag(parts.value(5));
    return f;
}

QString FontText(const FontParts &f)
{
    auto flag = [](bool on) { return on ? QStringLiteral("True") : QStringLiteral("False"); };
    // The trailing comma matches what ParseFontText passes over, so parsing this text gives back
    // the same parts.
    return f.name + u',' + numberText(f.size) + u',' + flag(f.bold) + u',' + flag(f.italic) + u','
           + flag(f.strikeout) + u',' + flag(f.underline) + u',';
}

} // namespace kav
