/*
 * Checks the settings text file. SettingsFileText and WriteSettings produce CRLF "[Key]=value"
 * lines in Latin-1. WriteSettings refuses, by key name, any value the file could not hold, and
 * then leaves the old file as it was. ReadSettings applies each line it accepts over a Settings
 * that SetDefaultSettings has already filled. It skips and logs bad lines, normalises the
 * day-decrement and expiry times, and can name unreadable key lines, which the writer then puts
 * back in their place. Round trips are driven by settingKeys(), whose entries pair each key with a
 * kind and a member pointer. TempRoot supplies the files, a log, and a ui whose shown list records
 * message boxes.
 */
#include "core/log.h"
#include "core/paths.h"
#include "core/textfile.h"
#include "store/settings.h"
#include "support/fixtures.h"
#include "support/qtprint.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <limits>

#include <gtest/gtest.h>

using namespace kav;
using kav::test::readBytes;
using kav::test::TempRoot;
using kav::test::writeBytes;

namespace {

// Defaults depend on the install paths. The backup folder, for example, defaults to the root
// itself.
Settings defaults(const InstallPaths &paths)
{
    Settings s;
    SetDefaultSettings(s, paths);
    return s;
}

// Joins the lines with CRLF and adds one more CRLF, so a trailing "" entry gives the empty last
// line that the writer ends with: {"a", ""} becomes "a\r\n\r\n".
QByteArray crlf(const QStringList &lines)
{
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1();
}

} // namespace

TEST(SettingsFile, DefaultFileIsByteForByteTheExpectedText)
{
    // A fixed root keeps the paths inside the default text equal to those in the reference file.
    const InstallPaths paths(QStringLiteral("/opt/kaviron-test"));
    const QByteArray expected = readBytes(QStringLiteral(KAVIRON_TEST_DATA "/settings/default-settings.txt"));
    // An empty read means that the reference file was not found, which would otherwise fail the
    // comparison for an unclear reason.
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(SettingsFileText(defaults(paths)), expected);
    // 112 keys, the variant-layout switch, the SPAN calculator and its timeout, the price server that
    // ends its lines
    EXPECT_EQ(settingKeys().size(), 116);
    // These checks pin the position of some keys in settingKeys(), from the first to the last.
    EXPECT_EQ(settingKeys().first().key, QStringLiteral("[01_Load]"));
    EXPECT_EQ(settingKeys()[19].key, QStringLiteral("[02_TrdFormat_BSE_E]"));
    EXPECT_EQ(settingKeys()[112].key, QStringLiteral("[TrdFileVariantLayout]"));
    EXPECT_EQ(settingKeys().last().key, QStringLiteral("[PriceServerLineEnds]"));
}

// Round and small figures are written whole, as the extra settings grid then shows them, and
// read back as they were.
TEST(SettingsFile, FiguresAreWrittenWithoutAnExponent)
{
    TempRoot t;
    const InstallPaths paths(t.root());
    Settings s = defaults(paths);
    s.dblExercisedExp = 1000;
    s.dblSettExpFutLong = 250000;
    s.dblSettExpOptLong = 12345678.25;
    s.dblStockIntRate = 0.00001;
    const QString path = t.file(QStringLiteral("Kavironsettings.txt"));
    ASSERT_TRUE(WriteSettings(s, path));
    const QByteArray file = readBytes(path);
    // Each expected line is wrapped in CRLF so that only a whole line matches. 0.00001 must appear
    // in decimal form, not as 1e-05.
    for (const char *line : {"\r\n[ExercisedExp]=1000\r\n", "\r\n[SettExpFutLong]=250000\r\n",
                             "\r\n[SettExpOptLong]=12345678.25\r\n", "\r\n[StockIntRate]=0.00001\r\n"})
        EXPECT_TRUE(file.contains(line)) << line;
    Settings read = defaults(paths);
    // The values are read into fresh defaults, so the three checks that follow can only pass if
    // the file supplied them.
    ASSERT_TRUE(ReadSettings(read, path, paths, &t.ctx().log, &t.ui()));
    EXPECT_EQ(read.dblExercisedExp, 1000);
    EXPECT_EQ(read.dblSettExpOptLong, 12345678.25);
    EXPECT_EQ(read.dblStockIntRate, 0.00001);
}

TEST(SettingsFile, WrittenFileIsOwnerOnlyAndReplacesTheOldOne)
{
    TempRoot t;
    const QString path = t.file(QStringLiteral("Kavironsettings.txt"));
    writeBytes(path, "old");
    QString error;
    ASSERT_TRUE(WriteSettings(defaults(InstallPaths(t.root())), path, &error)) << error.toStdString();
    // The "old" contents are gone, and the file now starts with the first key.
    EXPECT_TRUE(readBytes(path).startsWith("[01_Load]=0\r\n"));
    // Group and others may not read the file, and others may not write it.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
}

TEST(SettingsFile, ValuesTheFileCannotHoldAreRefusedByNameAndNothingIsWritten)
{
    TempRoot t;
    const QString path = t.file(QStringLiteral("Kavironsettings.txt"));
    writeBytes(path, "old");
    struct Case {
        QString folder;
        const char *why;
    };
    // Each folder value is refused: a CR LF that would inject a second key line, a bare LF, a tab,
    // the rupee sign (which Latin-1 cannot hold), and an "=" (which would make the reader skip the
    // line). The error must name the key and the reason.
    const Case cases[] = {{QStringLiteral("/backups\r\n[LoadThruSQL]=1"), "line break"},
                          {QStringLiteral("/backups\n"), "line break"},
                          {QStringLiteral("/back\tups"), "control character"},
                          {QStringLiteral("/backups/\u20B9"), "cannot hold"},
                          {QStringLiteral("/back=ups"), "\"=\""}};
    for (const Case &c : cases) {
        Settings s = defaults(InstallPaths(t.root()));
        s.strBackupFolder = c.folder;
        QString error;
        EXPECT_FALSE(WriteSettings(s, path, &error)) << c.why;
        EXPECT_TRUE(error.contains("[BackupFolder]")) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.why))) << error.toStdString();
        // A refused write must leave the old bytes untouched.
        EXPECT_EQ(readBytes(path), "old");
    }
    // A number the reader would refuse is not written either.
    Settings infinite = defaults(InstallPaths(t.root()));
    infinite.dblStockIntRate = std::numeric_limits<double>::infinity();
    QString error;
    EXPECT_FALSE(WriteSettings(infinite, path, &error));
    EXPECT_TRUE(error.contains("[StockIntRate]") && error.contains("finite number")) << error.toStdString();
    EXPECT_EQ(readBytes(path), "old");

    // Latin-1 letters are the file's own.
    Settings s = defaults(InstallPaths(t.root()));
    // é is part of Latin-1, so it is written and read back unchanged.
    s.strBackupFolder = QStringLiteral("/sauvegardes/\u00E9t\u00E9");
    ASSERT_TRUE(WriteSettings(s, path));
    Settings back = defaults(InstallPaths(t.root()));
    ASSERT_TRUE(ReadSettings(back, path, InstallPaths(t.root()), nullptr, nullptr));
    EXPECT_EQ(back.strBackupFolder, s.strBackupFolder);
    EXPECT_EQ(back.varLoadThruSQL, s.varLoadThruSQL);
}

// Every key gets a value unlike its default; writing and reading back must give them all again.
TEST(SettingsFile, WriteReadRoundTripKeepsEveryKey)
{
    TempRoot t;
    const InstallPaths paths(t.root());
    Settings changed = defaults(paths);
    int n = 0;
    for (const auto &k : settingKeys()) {
        ++n;
        // k.field is a variant of member pointers. The lambda picks a change by the member's type:
        // ints of kind Long get 100000+n, which is above 16 bits, and other ints get 7+n. Doubles
        // get 1.25+n, bools are flipped, and texts become "value n". n makes each value unique.
        std::visit(
            [&](auto member) {
                using T = std::remove_cvref_t<decltype(changed.*member)>;
                if constexpr (std::is_same_v<T, int>)
                    changed.*member = k.kind == SettingKind::Long ? 100000 + n : 7 + n;
                else if constexpr (std::is_same_v<T, double>)
                    changed.*member = 1.25 + n;
                else if constexpr (std::is_same_v<T, bool>)
                    changed.*member = !(changed.*member);
                else
                    changed.*member = QStringLiteral("value %1").arg(n);
            },
            k.field);
    }
    // The day-decrement times and expiry times must be valid to survive the reader's normalising.
    changed.dblAutoDecrementDaysStartTimeNFO = 9.3;
    changed.dblAutoDecrementDaysEndTimeNFO = 15.45;
    changed.dblAutoDecrementDaysStartTimeNCD = 9;
    changed.dblAutoDecrementDaysEndTimeNCD = 16.05;
    changed.strContractExpiryTimeNFO = QStringLiteral("02:15:00 PM");
    changed.strContractExpiryTimeNCD = QStringLiteral("4:45:30 PM");

    const QString path = t.file(QStringLiteral("Kavironsettings.txt"));
    ASSERT_TRUE(WriteSettings(changed, path));
    Settings read = defaults(paths);
    ASSERT_TRUE(ReadSettings(read, path, paths, &t.ctx().log, &t.ui()));
    // Comparing the whole file text checks every key at once.
    EXPECT_EQ(SettingsFileText(read), SettingsFileText(changed));
    // Reading derives strExpiryTimeNFO and strExpiryTimeNCD from the contract expiry times with a
    // leading blank.
    EXPECT_EQ(read.strExpiryTimeNFO, QStringLiteral(" 02:15:00 PM"));
    EXPECT_EQ(read.strExpiryTimeNCD, QStringLiteral(" 4:45:30 PM"));
    EXPECT_TRUE(t.ui().shown.isEmpty());
}

// Whatever the reader takes from a line, the writer writes back and the reader takes again as it
// was; what it does not take, it logs, and the check made where values are typed refuses the same.
TEST(SettingsFile, EveryValueTheReaderTakesIsWrittenBackAndReadAgainUnchanged)
{
    struct Case {
        const char *line;
        bool taken;
    };
    const Case cases[] = {
        {"[StockIntRate]=1e308", true},
        {"[StockIntRate]=1e400", false},
        {"[StockIntRate]=-1e400", false},
        {"[StockIntRate]=1e-400", true},
        {"[StockIntRate]=4.9e-324", true},
        {"[StockIntRate]=-0", true},
        {"[PrecisionPrice]=.5", true},
        {"[ExercisedExp]=12500.125", true},
        {"[RetainLastLogin]=1.5", true},
        {"[RetainLastLogin]=32767.4", true},
        {"[RetainLastLogin]=32767.5", false},
        {"[RetainLastLogin]=1e400", false},
        {"[SpanTimeout]=2147483647", true},
        {"[SpanTimeout]=/opt/span/spanit", false},
        {"[SpanTimeout]=", false},
        {"[MergeBSEtoNSE]=false", true},
        {"[MergeBSEtoNSE]=1e400", true},
        {"[MergeBSEtoNSE]=maybe", false},
        {"[BackupFolder]=/backups=old", false},
        {"[BackupFolder]=  /back ups  ", true},
        {"[LastLoginUser]=Ren\xe9", true},
        {"[SectionHide]=", true},
        {"[ContractExpiryTimeNFO]=25:70:99 PM", true},
        {"[ContractExpiryTimeNFO]=3:30 PM", true},
        {"[ContractExpiryTimeNCD]=xx:00:00 PM", true},
        {"[AutoDecrementDaysStartTimeNFO]=9.75", true},
        {"[AutoDecrementDaysStartTimeNFO]=23.99", true},
        {"[AutoDecrementDaysEndTimeNFO]=1e23", true}, // taken, then refused as no time of day
        {"[AutoDecrementDaysEndTimeNCD]=-0.75", true},
    };
    TempRoot t;
    const InstallPaths paths(t.root());
    const QString path = t.file(QStringLiteral("s.txt"));
    const QString again = t.file(QStringLiteral("again.txt"));
    // The values as a read of the written defaults leaves them (the expiry times lose their blank).
    Settings base = defaults(paths);
    // Base is the state after one write and read, so any difference later comes only from the
    // case's own line.
    ASSERT_TRUE(WriteSettings(base, again));
    ASSERT_TRUE(ReadSettings(base, again, paths, &t.ctx().log, &t.ui()));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const QString line = QString::fromLatin1(c.line);
        const qsizetype at = line.indexOf(u'=');
        const QString key = line.left(at), value = line.mid(at + 1);
        // The log is recorded only from this offset on, so that just this case's lines are
        // examined.
        const qsizetype logAt = readBytes(t.ctx().log.fileName()).size();
        writeBytes(path, crlf({line, ""}));
        Settings first = base;
        ASSERT_TRUE(ReadSettings(first, path, paths, &t.ctx().log, &t.ui()));
        const QByteArray logged = readBytes(t.ctx().log.fileName()).mid(logAt);
        // A line that is not taken is logged with its line number. settingsValueProblem must give
        // the same verdict as the reader for the same key and value.
        EXPECT_EQ(logged.contains("line 1"), !c.taken) << logged.toStdString();
        EXPECT_EQ(settingsValueProblem(key, value).isEmpty(), c.taken) << settingsValueProblem(key, value).toStdString();

        QString error;
        // Writing what was read and reading it again must change nothing, the derived expiry times
        // included.
        ASSERT_TRUE(WriteSettings(first, again, &error)) << error.toStdString();
        Settings second = first;
        ASSERT_TRUE(ReadSettings(second, again, paths, &t.ctx().log, &t.ui()));
        EXPECT_EQ(SettingsFileText(second).toStdString(), SettingsFileText(first).toStdString());
        EXPECT_EQ(second.strExpiryTimeNFO, first.strExpiryTimeNFO);
        EXPECT_EQ(second.strExpiryTimeNCD, first.strExpiryTimeNCD);
    }
    EXPECT_TRUE(t.ui().shown.isEmpty());
}

TEST(SettingsFile, ReaderAppliesEveryLineTheLastOneToo)
{
    TempRoot t;
    const InstallPaths paths(t.root());
    const QString path = t.file(QStringLiteral("s.txt"));
    Settings s = defaults(paths);
    // Blanks around key and value are trimmed; a last line without the writer's empty line after
    // it, even without its line end, is read like the others.
    writeBytes(path, "  [CommonIV]  =  1  \r\n[ShowEQ]=1\r\n");
    ASSERT_TRUE(ReadSettings(s, path, paths, &t.ctx().log, &t.ui()));
    EXPECT_EQ(s.intCommonIV, 1);
    EXPECT_EQ(s.intShowEQ, 1);
    // The last line here has no line end at all and must still be applied.
    writeBytes(path, "[ShowEQ]=0\r\n[StockIntRate]=6.5");
    ASSERT_TRUE(ReadSettings(s, path, paths, &t.ctx().log, &t.ui()));
    EXPECT_EQ(s.intShowEQ, 0);
    EXPECT_EQ(s.dblStockIntRate, 6.5);
    // ShowEQ is reset to 0 so that the check that follows proves the LF-only file set it.
    s.intShowEQ = 0;

    // LF endings are read the same way.
    writeBytes(path, "[ShowEQ]=1\n\n");
    ASSERT_TRUE(ReadSettings(s, path, paths, &t.ctx().log, &t.ui()));
    EXPECT_EQ(s.intShowEQ, 1);
}

// A line far longer than any setting is passed over unread (the start neither waits for it nor
// holds it) and named in the log; the lines around it are read.
TEST(SettingsFile, ALineLongerThanAnySettingIsSkippedAndTheOthersRead)
{
    TempRoot t;
    const InstallPaths paths(t.root());
    const QString path = t.file(QStringLiteral("s.txt"));
    Settings s = defaults(paths);
    // The value is four times the longest line the text reader keeps. It is placed once in the
    // middle and once as the last line without a line end.
    const QByteArray endless = "[BackupFolder]=" + QByteArray(4 * kOwnTextFileMaxLine, 'x');
    for (const QByteArray &file : {"[ShowEQ]=1\r\n" + endless + "\r\n[StockIntRate]=6.5\r\n\r\n",
                                   "[ShowEQ]=1\r\n[StockIntRate]=6.5\r\n" + endless}) {
        s = defaults(paths);
        const qsizetype logAt = readBytes(t.ctx().log.fileName()).size();
        writeBytes(path, file);
        ASSERT_TRUE(ReadSettings(s, path, paths, &t.ctx().log, &t.ui()));
        EXPECT_EQ(s.intShowEQ, 1);
        EXPECT_EQ(s.dblStockIntRate, 6.5);
        // BackupFolder keeps its default, since the long line is skipped.
        EXPECT_EQ(s.strBackupFolder, defaults(paths).strBackupFolder);
        const QByteArray log = readBytes(t.ctx().log.fileName()).mid(logAt);
        EXPECT_TRUE(log.contains("is longer than 65536 characters: skipped in ReadSettings")) << log.toStdString();
        // The long value must not be copied into the log: the log holds only the notice, well
        // under 1000 bytes.
        EXPECT_LT(log.size(), 1000);
    }
    EXPECT_TRUE(t.ui().shown.isEmpty());
}

TEST(SettingsFile, LinesThatAreNotKeysChangeNothing)
{
    TempRoot t;
    const InstallPaths paths(t.root());
    const QString path = t.file(QStringLiteral("s.txt"));
    Settings s = defaults(paths);
    // The line without "=" and the unknown key are ignored without effect. The lower-case key does
    // not match. Of the two ShowFUT lines, the last is the one applied.
    writeBytes(path, crlf({"[BackupFolder]=/a=b", "[commoniv]=1", "[NetMargin]=1", "no equals sign",
                           "[Unknown]=5", "[ShowFUT]=1", "[ShowFUT]=0", ""}));
    ASSERT_TRUE(ReadSettings(s, path, paths, &t.ctx().log, &t.ui()));
    EXPECT_EQ(s.strBackupFolder, t.root());    // a second "=" skips the line
    EXPECT_EQ(s.intCommonIV, 0);               // keys compare with letter case
    EXPECT_EQ(s.varAggGrossOrNetBalance, "0"); // "[NetMargin]" is written, never read
    EXPECT_EQ(s.intShowFUT, 0);                // the later line wins
    EXPECT_TRUE(t.ui().shown.isEmpty());
}

TEST(SettingsFile, BadValueIsSkippedWithALogLineAndLaterKeysStillRead)
{
    TempRoot t;
    const InstallPaths paths(t.root());
    const QString path = t.file(QStringLiteral("s.txt"));
    Settings s = defaults(paths);
    s.intShowEQ = 0;
    // Each of the four bad lines is logged once and skipped, and reading goes on past them: an
    // empty number, 70000 beyond 16 bits, a non-number, and a bool that is neither word nor
    // number.
    writeBytes(path, crlf({"[CommonIV]=", "[RetainLastLogin]=70000", "[PrecisionPrice]=abc",
                           "[MergeBSEtoNSE]=maybe", "[ShowEQ]=1", "[LastLoginUser]=DEALER1",
                           "[StockIntRate]=6.5", ""}));
    ASSERT_TRUE(ReadSettings(s, path, paths, &t.ctx().log, &t.ui()));
    EXPECT_EQ(s.intCommonIV, 0);         // empty value: kept
    EXPECT_EQ(s.intRetainLastLogin, 1);  // beyond 16 bits: kept
    EXPECT_EQ(s.dblPrecisionPrice, 2.0); // not a number: kept
    EXPECT_TRUE(s.boolMergeBSEtoNSE);
    EXPECT_EQ(s.intShowEQ, 1); // read on past the bad lines
    EXPECT_EQ(s.varLastLoginUser, "DEALER1");
    EXPECT_EQ(s.dblStockIntRate, 6.5);
    EXPECT_TRUE(t.ui().shown.isEmpty()); // no message box for a bad line

    const QString log = QString::fromLatin1(readBytes(t.ctx().log.fileName()));
    // Exactly four log lines come from ReadSettings, one for each bad line, with the formats
    // checked below.
    EXPECT_EQ(log.count(QStringLiteral(" in ReadSettings")), 4) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral(" : Error 13, Source = Kaviron: Type mismatch (line 1: [CommonIV]= skipped) in ReadSettings")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Error 6, Source = Kaviron: Overflow"))) << log.toStdString();
}

TEST(SettingsFile, AValueTheWriterWouldRefuseIsNotReadSoTheFileCanBeWrittenAgain)
{
    TempRoot t;
    const InstallPaths paths(t.root());
    const QString path = t.file(QStringLiteral("s.txt"));
    struct Case {
        const char *line;
        const char *key;
    };
    // Each value holds a control character (\x01, a tab or DEL) that WriteSettings would refuse.
    // The reader must skip it so that the settings it leaves can still be written.
    const Case cases[] = {
        {"[Form1ColProfile]=Sheet|900,\x01Market|900", "[Form1ColProfile]"},
        {"[BackupFolder]=/back\tups", "[BackupFolder]"},
        {"[LastLoginUser]=DEAL\x7f" "ER", "[LastLoginUser]"},
    };
    for (const Case &c : cases) {
        const Settings before = defaults(paths);
        Settings s = defaults(paths);
        const qsizetype logAt = readBytes(t.ctx().log.fileName()).size();
        writeBytes(path, crlf({c.line, "[StockIntRate]=6.5", ""}));
        ASSERT_TRUE(ReadSettings(s, path, paths, &t.ctx().log, &t.ui()));
        // All three fields are checked in every case, so a bad line may not change another key
        // either.
        EXPECT_EQ(s.colproForm1, before.colproForm1) << c.key;
        EXPECT_EQ(s.strBackupFolder, before.strBackupFolder) << c.key;
        EXPECT_EQ(s.varLastLoginUser, before.varLastLoginUser) << c.key;
        EXPECT_EQ(s.dblStockIntRate, 6.5) << c.key << ": the lines after it are read";
        const QStringList lines =
            QString::fromLatin1(readBytes(t.ctx().log.fileName()).mid(logAt)).split(QRegularExpression("[\r\n]+"), Qt::SkipEmptyParts);
        // Exactly one log line is expected, naming the key, the reason and the skipped line.
        ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines[0].contains(QLatin1String(c.key)) && lines[0].contains("control character")
                    && lines[0].contains("line 1 skipped"))
            << lines[0].toStdString();
        QString error;
        // Writing after such a read must succeed.
        EXPECT_TRUE(WriteSettings(s, t.file(QStringLiteral("out.txt")), &error)) << c.key << ": " << error.toStdString();
    }
    EXPECT_TRUE(t.ui().shown.isEmpty());
}

TEST(SettingsFile, MissingFileShowsTheErrorBoxAndKeepsValues)
{
    TempRoot t;
    const InstallPaths paths(t.root());
    Settings s = defaults(paths);
    s.intCommonIV = 1;
    // A missing file makes ReadSettings return false, leave the values alone, show one message box
    // and set strProcTrace.
    EXPECT_FALSE(ReadSettings(s, t.file(QStringLiteral("missing.txt")), paths, &t.ctx().log, &t.ui()));
    EXPECT_EQ(s.intCommonIV, 1);
    ASSERT_EQ(t.ui().shown.size(), 1);
    EXPECT_EQ(t.ui().shown[0].text, QStringLiteral("Error: Exitting...\rUnsaved Data Will Be Lost ReadSettings"));
    EXPECT_EQ(s.strProcTrace, QStringLiteral("out_ReadSettings"));
}

TEST(SettingsFile, EmptyTextsTakeTheirDefaultsExceptLoadThruSqlAndProfiles)
{
    TempRoot t;
    const InstallPaths paths(t.root());
    const QString path = t.file(QStringLiteral("s.txt"));
    Settings s = defaults(paths);
    s.colproForm1 = QStringLiteral("old profile");
    // SectionHide and 01_TrdFolder_NSE_D become a single blank. LoadThruSQL and Form1ColProfile
    // become empty, so the "old profile" set above is overwritten. BackupFolder, being blank,
    // falls back to the root, and LastLoginUser falls back to the default user.
    writeBytes(path, crlf({"[SectionHide]=", "[LoadThruSQL]=", "[Form1ColProfile]=", "[BackupFolder]=  ",
                           "[01_TrdFolder_NSE_D]=", "[LastLoginUser]=", ""}));
    ASSERT_TRUE(ReadSettings(s, path, paths, &t.ctx().log, &t.ui()));
    EXPECT_EQ(s.strSectionHide, QStringLiteral(" "));
    EXPECT_EQ(s.varLoadThruSQL, QString());
    EXPECT_EQ(s.colproForm1, QString());
    EXPECT_EQ(s.strBackupFolder, t.root());
    EXPECT_EQ(s.var01_TrdFolder_NSE_D, QStringLiteral(" "));
    EXPECT_EQ(s.varLastLoginUser, QStringLiteral("MERLO"));
}

TEST(SettingsFile, ExpiryTimesAreCappedOrLeftAsTheyAre)
{
    struct Case {
        const char *value;
        const char *field;   // after the read
        const char *derived; // strExpiryTimeNFO after the read
    };
    const Case cases[] = {
        {"25:70:99 PM", "23:59:59 PM", " 23:59:59 PM"},
        {"3:5:7 AM", "3:5:7 AM", " 3:5:7 AM"},
        {"15:30:00", "15:30:00", " 03:30:00 PM"}, // no AM/PM: the fixed text
        {"xx:30:00 PM", "xx:30:00 PM", " previous"}, // hours not a number: both unchanged
        {"1:2:3:4 PM", "1:2:3:4 PM", " previous"},
    };
    TempRoot t;
    const InstallPaths paths(t.root());
    const QString path = t.file(QStringLiteral("s.txt"));
    for (const auto &c : cases) {
        Settings s = defaults(paths);
        // " previous" is a marker, so a derived time that was left unchanged can be told apart
        // from one that was recomputed.
        s.strExpiryTimeNFO = QStringLiteral(" previous");
        writeBytes(path, crlf({QStringLiteral("[ContractExpiryTimeNFO]=") + c.value, ""}));
        ASSERT_TRUE(ReadSettings(s, path, paths, &t.ctx().log, &t.ui()));
        EXPECT_EQ(s.strContractExpiryTimeNFO, QString::fromLatin1(c.field)) << c.value;
        EXPECT_EQ(s.strExpiryTimeNFO, QString::fromLatin1(c.derived)) << c.value;
    }
    // The currency fallback has no leading zero.
    Settings s = defaults(paths);
    writeBytes(path, crlf({"[ContractExpiryTimeNCD]=17:00", ""}));
    ASSERT_TRUE(ReadSettings(s, path, paths, &t.ctx().log, &t.ui()));
    EXPECT_EQ(s.strExpiryTimeNCD, QStringLiteral(" 5:00:00 PM"));
}

TEST(DayDecrementTimes, NormalizeHourMin)
{
    const std::pair<const char *, double> cases[] = {
        {"9.75", 10.15}, {"9.05", 9.05}, {"15.3", 15.3}, {"9.6", 10}, {"9.15", 9.15}, {"17", 17}, {"0.6", 1},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_DOUBLE_EQ(NormalizeHourMin(QString::fromLatin1(text)), expected) << text;
}

TEST(DayDecrementTimes, ReaderNormalisesTimesAndRefusesValuesThatDivideByZero)
{
    TempRoot t;
    const InstallPaths paths(t.root());
    const QString path = t.file(QStringLiteral("s.txt"));
    Settings s = defaults(paths);
    // NFO's start of 9.75 is normalised to 10.15, while its step of 0 minutes is refused and keeps
    // the default of 15. NCD's end of 9.6 normalises to 10.00, equal to its start of 10, so the
    // pair is refused and both keep their defaults. The step of 30 is taken.
    writeBytes(path, crlf({"[AutoDecrementDaysStartTimeNFO]=9.75", "[AutoDecrementDaysEndTimeNFO]=15.3",
                           "[AutoDecrementDaysStepsTimeNFO]=0", "[AutoDecrementDaysStartTimeNCD]=10",
                           "[AutoDecrementDaysEndTimeNCD]=9.6", "[AutoDecrementDaysStepsTimeNCD]=30", ""}));
    ASSERT_TRUE(ReadSettings(s, path, paths, &t.ctx().log, &t.ui()));
    EXPECT_DOUBLE_EQ(s.dblAutoDecrementDaysStartTimeNFO, 10.15);
    EXPECT_DOUBLE_EQ(s.dblAutoDecrementDaysEndTimeNFO, 15.3);
    EXPECT_EQ(s.lngAutoDecrementDaysStepsTimeNFO, 15); // 0 minutes refused
    // 10.00 to 9.60 (= 10.00) is an empty day: refused, the defaults stay.
    EXPECT_DOUBLE_EQ(s.dblAutoDecrementDaysStartTimeNCD, 9.15);
    EXPECT_DOUBLE_EQ(s.dblAutoDecrementDaysEndTimeNCD, 17);
    EXPECT_EQ(s.lngAutoDecrementDaysStepsTimeNCD, 30);
    const QString log = QString::fromLatin1(readBytes(t.ctx().log.fileName()));
    // Exactly two refusals are logged: the zero step and the empty NCD day.
    EXPECT_EQ(log.count(QStringLiteral("refused")), 2) << log.toStdString();
}

// An editor that saves as UTF-8 may put a byte-order mark before "[01_Load]": the first key is
// read all the same, and a value in UTF-8 behind the mark is read as the letters it spells.
TEST(SettingsFile, AByteOrderMarkHidesNoKey)
{
    TempRoot t;
    const InstallPaths paths(t.root());
    const QString path = t.file(QStringLiteral("Kavironsettings.txt"));
    Settings written = defaults(paths);
    written.var01_Load = "1";
    written.strBackOfficeCode = QStringLiteral("Z\u00C9J001");
    ASSERT_TRUE(WriteSettings(written, path));
    const QByteArray latin1 = readBytes(path);
    // The mark is placed once before the Latin-1 bytes and once before the same text re-encoded as
    // UTF-8. É must be read as É in both.
    for (const QByteArray &bytes : {"\xEF\xBB\xBF" + latin1,
                                    "\xEF\xBB\xBF" + QString::fromLatin1(latin1).toUtf8()}) {
        writeBytes(path, bytes);
        Settings s = defaults(paths);
        ASSERT_TRUE(ReadSettings(s, path, paths, &t.ctx().log, &t.ui()));
        EXPECT_EQ(s.var01_Load, "1");
        EXPECT_EQ(s.strBackOfficeCode, QStringLiteral("Z\u00C9J001"));
        // Written back without the mark, in the file's own code page.
        ASSERT_TRUE(WriteSettings(s, path));
        EXPECT_TRUE(readBytes(path).startsWith("[01_Load]=1\r\n"));
        EXPECT_TRUE(readBytes(path).contains("\r\n[BackOfficeCode]=Z\xC9J001\r\n"));
    }
    EXPECT_TRUE(t.ui().shown.isEmpty());
}

// An install root whose name the file cannot hold (Devanagari letters, an "="): the defaults built
// from it are used, written empty, and come back from the reader; a value set in their place is
// written as usual, and one the file cannot hold is still refused.
TEST(SettingsFile, ADefaultOfTheRootThatTheFileCannotHoldIsUsedButNotWritten)
{
    TempRoot t;
    for (const QString &folder : {QStringLiteral("\u0916\u093E\u0924\u093E"), QStringLiteral("a=b")}) {
        SCOPED_TRACE(folder.toStdString());
        // The root's name holds a character that the file cannot hold, either a Devanagari letter
        // or "=".
        const InstallPaths paths(t.root() + u'/' + folder);
        ASSERT_TRUE(paths.ensureFolders());
        const QString path = paths.settingsFile();
        Settings s = defaults(paths);
        EXPECT_EQ(s.strBackupFolder, paths.root());
        // Two defaults are built from the root and cannot be kept in the file: MonthlyUpdatePath
        // and BackupFolder.
        EXPECT_EQ(s.unkeptDefaults.keys().size(), 2);
        const QString told = unkeptDefaultsText(s);
        // The text names the first character the file cannot hold, which is index 1 for "a=b" and
        // index 0 for the Devanagari name.
        EXPECT_TRUE(told.contains("[MonthlyUpdatePath] " + paths.file("Kaviron.exe") + " (the character \""
                                  + folder.at(folder.contains(u'=') ? 1 : 0) + "\")"))
            << told.toStdString();
        EXPECT_TRUE(told.contains("[BackupFolder] " + paths.root() + " ("));

        QString error;
        ASSERT_TRUE(WriteSettings(s, path, &error)) << error.toStdString();
        const QByteArray text = readBytes(path);
        // Both keys are written with an empty value.
        EXPECT_TRUE(text.contains("\r\n[MonthlyUpdatePath]=\r\n"));
        EXPECT_TRUE(text.contains("\r\n[BackupFolder]=\r\n"));
        Settings read = defaults(paths);
        read.strBackupFolder = "/elsewhere";
        // The reader turns the empty values back into the defaults from the paths, overriding
        // "/elsewhere".
        ASSERT_TRUE(ReadSettings(read, path, paths, &t.ctx().log, &t.ui()));
        EXPECT_EQ(read.strBackupFolder, paths.root());
        EXPECT_EQ(read.strMonthlyUpdatePath, paths.file("Kaviron.exe"));

        read.strBackupFolder = "/backups";
        ASSERT_TRUE(WriteSettings(read, path, &error)) << error.toStdString();
        EXPECT_TRUE(readBytes(path).contains("\r\n[BackupFolder]=/backups\r\n"));
        // A folder under such a root still holds the character, so the write is refused and the
        // error names the key.
        read.strBackupFolder = paths.root() + "/sub";
        EXPECT_FALSE(WriteSettings(read, path, &error));
        EXPECT_TRUE(error.contains("[BackupFolder]")) << error.toStdString();
    }
    // A root the file can hold has nothing to tell.
    const Settings plain = defaults(InstallPaths(t.root()));
    EXPECT_TRUE(plain.unkeptDefaults.isEmpty());
    EXPECT_TRUE(unkeptDefaultsText(plain).isEmpty());
}

// A key line the reader cannot take sets nothing and is named for the caller to tell; the writer
// puts it back where it stood, as the user wrote it, until a value is given for its key.
TEST(SettingsFile, AKeyLineTheReaderCannotTakeIsNamedAndWrittenBackAsItStood)
{
    TempRoot t;
    const InstallPaths paths(t.root());
    const QString path = t.file(QStringLiteral("s.txt"));
    // The file as the program leaves it after a read (the expiry times lose their blank), then edited.
    writeBytes(path, SettingsFileText(defaults(paths)));
    Settings read = defaults(paths);
    ASSERT_TRUE(ReadSettings(read, path, paths, &t.ctx().log, &t.ui()));
    QByteArray file = SettingsFileText(read);
    // The edits give a non-number, a value beyond 16 bits, a line without "=" and a value with a
    // second "=". The ShowEQ edit that follows is valid and must be applied.
    const std::pair<QByteArray, QByteArray> edits[] = {
        {"[CommonIV]=0\r\n", "[CommonIV]=abc\r\n"},
        {"[LivePriceDivideBy]=100\r\n", "[LivePriceDivideBy]=40000\r\n"},
        {"[ShowFUT]=0\r\n", " [ShowFUT]  1\r\n"},
        {"[StockIntRate]=0\r\n", "[StockIntRate]=5=6\r\n"},
    };
    for (const auto &[from, to] : edits) {
        ASSERT_TRUE(file.contains(from)) << from.toStdString();
        file.replace(from, to);
    }
    file.replace("[ShowEQ]=0\r\n", "[ShowEQ]=1\r\n");
    writeBytes(path, file);
    const QStringList lines = QString::fromLatin1(file).split(QStringLiteral("\r\n"));
    // Gives the 1-based line number of a given text in the edited file.
    auto lineOf = [&](const char *text) { return lines.indexOf(QString::fromLatin1(text)) + 1; };

    Settings s = defaults(paths);
    QStringList passedOver;
    ASSERT_TRUE(ReadSettings(s, path, paths, &t.ctx().log, &t.ui(), &passedOver));
    EXPECT_EQ(s.intCommonIV, 0);
    EXPECT_EQ(s.intLivePriceDivideBy, 100);
    EXPECT_EQ(s.intShowFUT, 0);
    EXPECT_EQ(s.dblStockIntRate, 0);
    EXPECT_EQ(s.intShowEQ, 1);
    // Each entry gives the line number, the line as written and the reason. Nothing is set from
    // these lines.
    EXPECT_EQ(passedOver,
              QStringList({QStringLiteral("line %1: [CommonIV]=abc (The value of [CommonIV], \"abc\", is not a whole "
                                          "number from -32768 to 32767)")
                               .arg(lineOf("[CommonIV]=abc")),
                           QStringLiteral("line %1: [LivePriceDivideBy]=40000 (The value of [LivePriceDivideBy], "
                                          "\"40000\", is not a whole number from -32768 to 32767)")
                               .arg(lineOf("[LivePriceDivideBy]=40000")),
                           QStringLiteral("line %1: [StockIntRate]=5=6 (the value holds \"=\")")
                               .arg(lineOf("[StockIntRate]=5=6")),
                           QStringLiteral("line %1:  [ShowFUT]  1 (no \"=\")").arg(lineOf(" [ShowFUT]  1"))}))
        << passedOver.join('\n').toStdString();
    EXPECT_TRUE(t.ui().shown.isEmpty()) << "the caller tells";

    // Written back: every line where it was, as it was.
    const QString out = t.file(QStringLiteral("out.txt"));
    QString error;
    ASSERT_TRUE(WriteSettings(s, out, &error)) << error.toStdString();
    // Lists, line by line, where the written file differs from the expected one. An empty string
    // means the two are identical.
    auto differences = [&](const QStringList &expected) {
        const QStringList written = QString::fromLatin1(readBytes(out)).split(QStringLiteral("\r\n"));
        QStringList d;
        for (qsizetype i = 0; i < std::max(written.size(), expected.size()); ++i)
            if (written.value(i) != expected.value(i))
                d << QStringLiteral("line %1: written \"%2\", expected \"%3\"").arg(i + 1).arg(written.value(i), expected.value(i));
        return d.join(u'\n').toStdString();
    };
    // With no value changed, the written file must equal the edited file, bad lines included.
    EXPECT_EQ(differences(lines), "");

    // A value given to a key takes its line's place; the others stay.
    s.intCommonIV = 1;
    ASSERT_TRUE(WriteSettings(s, out, &error)) << error.toStdString();
    QStringList expected = lines;
    expected.replace(lineOf("[CommonIV]=abc") - 1, "[CommonIV]=1");
    EXPECT_EQ(differences(expected), "");

    // Read again, the lines left are named again; a file without them names none.
    Settings again = defaults(paths);
    ASSERT_TRUE(ReadSettings(again, out, paths, &t.ctx().log, &t.ui(), &passedOver));
    // Three unreadable lines remain in the output, and they are named again.
    EXPECT_EQ(passedOver.size(), 3);
    EXPECT_EQ(again.intCommonIV, 1);
    writeBytes(path, SettingsFileText(defaults(paths)));
    // Reading a clean file must clear both passedOver and unreadLines rather than keep the earlier
    // entries.
    ASSERT_TRUE(ReadSettings(again, path, paths, &t.ctx().log, &t.ui(), &passedOver));
    EXPECT_TRUE(passedOver.isEmpty());
    EXPECT_TRUE(again.unreadLines.isEmpty());
}
