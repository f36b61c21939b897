#include "shell/extrasettings.h"

#include "core/context.h"
#include "core/textfile.h"
#include "shell/serversettings.h"
#include "store/settings.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace kav {

namespace {

// The server setting a grid row of a key and its value gives a value to; null for a line
// without "=", which gives none.
const ServerSettingKey *serverKey(const QString &field)
{
    return field.contains(u'=') ? serverLineKey(field) : nullptr;
}

} // namespace

bool ReadExtraSettings1(const QString &path, QList<ExtraSettingsLine> *lines, QString *error)
{
    TextFileLines file(path, kOwnTextFileMaxLine);
    if (!file.open(error))
        return false;
    QString line;
    for (;;) {
        const TextFileLines::Step step = file.next(&line);
        if (step == TextFileLines::Step::End)
            return true;
        if (step == TextFileLines::Step::Error) {
            if (error)
                *error = file.errorString();
            return false;
        }
        if (step == TextFileLines::Step::TooLong) {
            if (error)
                *error = QStringLiteral("line %1 of %2 is longer than %3 characters")
                             .arg(file.lineNumber())
                             .arg(path)
                             .arg(kOwnTextFileMaxLine);
            return false;
        }
        // Blank lines, the writers' closing one among them, hold nothing to show.
        if (line.trimmed().isEmpty())
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0) {
            lines->append({line.trimmed(), QString()});
            continue;
        }
        // The value is all that follows the first "=": a grid saved back must not cut it.
        lines->append({line.left(eq).trimmed() + u'=', line.mid(eq + 1).trimmed()});
    }
}

bool extraSettingsRowHidden(const Settings &s, int row, const QString &field, const ExtraSettingsShow &show)
{
    static const QSet<QString> expense = {
        "[ExercisedExp]=",    "[ExercisedExpVal]=",  "[SettExpFutLong]=",  "[SettExpFutShort]=",
        "[SettExpOptLong]=",  "[SettExpOptLongVal]=", "[SettExpOptShort]=", "[SettExpOptShortVal]=",
    };
    static const QSet<QString> common = {
        "[RefreshDatetoTodaysdate]=", "[ForSheetCommonDate]=",    "[ForSheetCommonIR]=",
        "[ForSymbolCommonDate]=",     "[ForSymbolCommonMarket]=", "[ForSymbolCommonCallIV]=",
        "[ForSymbolCommonPutIV]=",    "[ForSymbolCommonIR]=",
    };
    // These have controls of their own, or are kept by the program.
    static const QSet<QString> always = {
        "[TrdLoadFast]=",
        "[ShowStrikeList]=",
        "[AggGrossOrNetBalance]=",
        "[LoadThruSQL]=",
        "[LiveIV]=",
        "[LiveRateTo]=",
        "[PriceThruSQL]=",
        "[AutoDecrementDaysStartTimeNFO]=",
        "[AutoDecrementDaysEndTimeNFO]=",
        "[AutoDecrementDaysStepsTimeNFO]=",
        "[AutoDecrementDaysStartTimeNCD]=",
        "[AutoDecrementDaysEndTimeNCD]=",
        "[AutoDecrementDaysStepsTimeNCD]=",
        "[Form1ColProfile]=",
    };
    if (!show.paths && row >= 1 && row <= 23)
        return true;
    if (!show.expense && expense.contains(field))
        return true;
    if (!show.common && common.contains(field))
        return true;
    if (always.contains(field))
        return true;
    if (field == QLatin1String("[RefAfterLiveIVChange]="))
        return !show.liveIV;
    if (field == QLatin1String("[ShowHoursMinutes]="))
        return s.intAllowDecimalDays != 1;
    if (field == QLatin1String("[SelectedExpTime]="))
        return s.intShowHoursMinutes == 0;
    if (field == QLatin1String("[ContractExpiryTimeNFO]=") || field == QLatin1String("[ContractExpiryTimeNCD]="))
        return s.intShowHoursMinutes == 0 || s.intSelectedExpTime == 0;
    return false;
}

QString extraSettingsLinePassedOver(const QStringList &fields, qsizetype index, bool serverFile)
{
    // The general file's reader takes a line of a key it knows, written exactly, with its "=".
    auto generalKey = [](const QString &field) -> QString {
        const qsizetype eq = field.indexOf(u'=');
        if (eq < 0)
            return {};
        const QString key = field.left(eq).trimmed();
        const auto &keys = settingKeys();
        const bool read = std::any_of(keys.cbegin(), keys.cend(),
                                      [&](const SettingKeyDef &k) { return k.readable && k.key == key; });
        return read ? key : QString();
    };
    const QString field = fields.value(index);
    const ServerSettingKey *server = serverFile ? serverLineKey(field) : nullptr;
    const QString general = serverFile ? QString() : generalKey(field);
    if (!server && general.isEmpty())
        return {};
    for (qsizetype later = fields.size() - 1; later > index; --later) {
        const bool same = serverFile ? serverLineKey(fields[later]) == server : generalKey(fields[later]) == general;
        if (same)
            return QStringLiteral("\"%1\" stands again further down, and the program reads that later line: this "
                                  "one is passed over and cannot be changed here. Change the later line instead.")
                .arg(field);
    }
    return {};
}

bool isServerPasswordField(const QString &field)
{
    const ServerSettingKey *k = serverKey(field);
    return k && k->password;
}

ExtraSettingsLine serverGridLine(const AppContext &ctx, const ExtraSettingsLine &fileLine)
{
    if (fileLine.noEquals()) {
        // What follows the key may be a password.
        const ServerSettingKey *k = serverLineKey(fileLine.field);
        if (!k || !k->password)
            return fileLine;
        return {fileLine.field.left(qsizetype(qstrlen(k->key))), passwordMask()};
    }
    const ServerSettingKey *k = serverKey(fileLine.field);
    if (!k || !k->password)
        return fileLine;
    const bool none = (ctx.servers.*(k->field)).isEmpty() && fileLine.value.isEmpty();
    return {fileLine.field, none ? QString() : passwordMask()};
}

bool SaveGeneralSettingsGrid(AppContext &ctx, const QString &path, const QList<ExtraSettingsLine> &lines,
                             QString *error)
{
    if (!lines.isEmpty()) {
        QString text;
        for (const ExtraSettingsLine &l : lines) {
            if (l.field.isEmpty())
                continue;
            if (l.noEquals()) {
                // No setting: the reader passes over it, the writer leaves it out.
                text += l.field + QStringLiteral("\r\n");
                continue;
            }
            QString key = l.field;
            if (key.endsWith(u'='))
                key.chop(1);
            const QString why = settingsValueRefusal(key, l.value);
            if (!why.isEmpty()) {
                if (error)
                    *error = why;
                return false;
            }
            text += l.field + l.value + QStringLiteral("\r\n");
        }
        text += QStringLiteral("\r\n");
        if (!writeFileAtomically(path, toLatin1Bytes(text), error, /*ownerOnly=*/true))
            return false;
    }
    ReadSettings(ctx.settings, path, ctx.paths, &ctx.log, &ctx.ui);
    return WriteSettings(ctx.settings, path, error);
}

bool SaveServerSettingsGrid(AppContext &ctx, const QList<ExtraSettingsLine> &lines, QString *error)
{
    // A refused save leaves the values in memory as they were.
    const ServerSettings before = ctx.servers;
    // The lines the program does not read stay as the file holds them now, as the grid showed
    // them, not as they stood when it was last read.
    ReadKeptLines(ctx, serverSettingsFile(ctx.paths));
    // The last line of each key decides, as at a read: a line without "=" keeps the key's line as
    // the file holds it (ReadKeptLines took it).
    QHash<const ServerSettingKey *, qsizetype> last;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (const ServerSettingKey *k = serverLineKey(lines[i].field))
            last.insert(k, i);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const ExtraSettingsLine &l = lines[i];
        const ServerSettingKey *k = serverKey(l.field);
        if (!k || last.value(k) != i)
            continue;
        if (k->password && l.value == passwordMask())
            continue; // not typed over: the password stays as it is
        ctx.servers.*(k->field) = l.value;
        ctx.servers.unreadLines.remove(QLatin1String(k->key)); // the value given takes the line's place
    }
    if (!WriteSettings2(ctx, error)) {
        ctx.servers = before;
        return false;
    }
    ReadSettings2(ctx, serverSettingsFile(ctx.paths));
    return true;
}

} // namespace kav
