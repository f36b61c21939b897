// The server settings file and how a dealer server is reached.
#include "shell/dealerdatabase.h"
#include "shell/extrasettings.h"
#include "shell/serversettings.h"
#include "core/textfile.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

using namespace kav;
using kav::test::TempRoot;

namespace {

void fillAll(ServerSettings &s)
{
    int n = 0;
    for (const ServerSettingKey &k : serverSettingKeys())
        s.*k.field = QStringLiteral("v%1 %2").arg(++n).arg(QLatin1String(k.key).mid(1, 4));
    s.varSer1password = "Pa55 w0rd;x}";
    s.varSer0password = "reader-secret";
}

} // namespace

TEST(ServerSettingsFile, WrittenAndReadBackWithPasswordsOutOfTheFile)
{
    TempRoot t;
    t.open();
    fillAll(t.ctx().servers);
    const ServerSettings written = t.ctx().servers;
    QString error;
    ASSERT_TRUE(WriteSettings2(t.ctx(), &error)) << error.toStdString();

    const QString path = serverSettingsFile(t.ctx().paths);
    const QString text = QString::fromLatin1(test::readBytes(path));
    EXPECT_TRUE(text.startsWith("[Ser0ip]=v1 Ser0\r\n[Ser0db]=v2 Ser0\r\n[Ser1ip]=v3 Ser1\r\n"));
    EXPECT_TRUE(text.contains("[Ser3ctcl]=v26 Ser3\r\n[Ser0user]="));
    EXPECT_TRUE(text.endsWith("\r\n\r\n"));
    EXPECT_FALSE(text.contains("Pa55")) << text.toStdString();
    EXPECT_FALSE(text.contains("reader-secret"));
    EXPECT_EQ(QFile(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    if (ServerPasswords::available()) {
        // A fresh run gets every value back, the passwords from the keyring.
        t.ctx().servers = {};
        ASSERT_TRUE(ReadSettings2(t.ctx(), path));
        for (const ServerSettingKey &k : serverSettingKeys())
            EXPECT_EQ(t.ctx().servers.*k.field, written.*k.field) << k.key;
    } else {
        // No keyring: the file says nothing of the passwords and the run keeps them in memory.
        EXPECT_TRUE(text.contains("[Ser1password]=\r\n"));
        ASSERT_TRUE(ReadSettings2(t.ctx(), path));
        for (const ServerSettingKey &k : serverSettingKeys())
            EXPECT_EQ(t.ctx().servers.*k.field, written.*k.field) << k.key;
    }
}

// Every line counts, the last one without its line end too; a key is matched in any letter case
// and its value is all that follows the first "=".
TEST(ServerSettingsFile, EveryLineIsAppliedAndAValueIsAllAfterItsKey)
{
    TempRoot t;
    t.open();
    const QString path = serverSettingsFile(t.ctx().paths);
    test::writeBytes(path, "[Ser0ip]=10.1.1.5\r\n[Ser0db]=Prices = old\r\n junk line\r\n[Ser1type]= ODIN \r\n"
                           "[Ser1type]=GETS\r\n[SER1CTCL]=C=1\r\n[Ser3ctcl]=777");
    ASSERT_TRUE(ReadSettings2(t.ctx(), path));
    EXPECT_EQ(t.ctx().servers.varSer0ip, "10.1.1.5");
    EXPECT_EQ(t.ctx().servers.varSer0db, "Prices = old");
    EXPECT_EQ(t.ctx().servers.varSer1type, "GETS"); // the later line wins
    EXPECT_EQ(t.ctx().servers.varSer1ctcl, "C=1");
    EXPECT_EQ(t.ctx().servers.varSer3ctcl, "777"); // no empty line after it
}

TEST(ServerSettingsFile, AClearTextPasswordLeavesTheFile)
{
    if (!ServerPasswords::available())
        GTEST_SKIP() << "no keyring in this session";
    TempRoot t;
    t.open();
    const QString path = serverSettingsFile(t.ctx().paths);
    test::writeBytes(path, "[Ser1ip]=tradesrv\r\n[Ser1user]=dealer\r\n[Ser1password]=OldSecret1\r\n"
                           "[Ser2password]=p=q\r\n\r\n");
    ASSERT_TRUE(ReadSettings2(t.ctx(), path));
    EXPECT_EQ(t.ctx().servers.varSer1password, "OldSecret1");
    EXPECT_EQ(t.ctx().servers.varSer2password, "p=q"); // whole, not cut at its own "="
    const QString text = QString::fromLatin1(test::readBytes(path));
    EXPECT_FALSE(text.contains("OldSecret1")) << text.toStdString();
    EXPECT_TRUE(text.contains("[Ser1ip]=tradesrv\r\n"));
    EXPECT_FALSE(QString::fromLatin1(test::readBytes(t.ctx().paths.logFile())).contains("OldSecret1"));
    QString stored;
    ASSERT_TRUE(ServerPasswords(t.ctx().paths).read("[Ser1password]", &stored));
    EXPECT_EQ(stored, "OldSecret1");
    EXPECT_TRUE(text.contains("[Ser1password]=" + keyringMarker() + "\r\n"));
    ASSERT_TRUE(ServerPasswords(t.ctx().paths).read("[Ser2password]", &stored));
    EXPECT_EQ(stored, "p=q");
    EXPECT_FALSE(text.contains("p=q"));
}

// Without a keyring an older file's clear-text password is not thrown away: it stays in the file
// (the user is told once) until a keyring can take it; a password typed meanwhile never goes there.
TEST(ServerSettingsFile, WithoutAKeyringAClearTextPasswordStaysUntilOneCanTakeIt)
{
    const QByteArray keyring = qgetenv("KAVIRON_TEST_KEYRING");
    qunsetenv("KAVIRON_TEST_KEYRING");
    ASSERT_FALSE(ServerPasswords::available());
    TempRoot t;
    t.open();
    const QString path = serverSettingsFile(t.ctx().paths);
    test::writeBytes(path, "[Ser1ip]=tradesrv\r\n[Ser1password]=OldSecret1\r\n[Ser2password]=Other2\r\n\r\n");
    for (int start = 0; start < 2; ++start) {
        t.ctx().servers = {}; // a new run
        ASSERT_TRUE(ReadSettings2(t.ctx(), path));
        EXPECT_EQ(t.ctx().servers.varSer1password, "OldSecret1");
        ASSERT_TRUE(WriteSettings2(t.ctx())); // as the log-in does
        ASSERT_TRUE(ReadSettings2(t.ctx(), path));
        EXPECT_EQ(t.ctx().servers.varSer1password, "OldSecret1") << "start " << start;
    }
    EXPECT_EQ(t.ui().texts().count(), 2); // once a run
    EXPECT_TRUE(t.ui().texts().value(0).contains("clear text in KavironsettingsLive.txt")) << t.ui().texts().value(0).toStdString();

    // A password typed in this run lives in memory only.
    t.ctx().servers.varSer2password = "Typed3";
    ASSERT_TRUE(WriteSettings2(t.ctx()));
    QString text = QString::fromLatin1(test::readBytes(path));
    EXPECT_TRUE(text.contains("[Ser1password]=OldSecret1\r\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("[Ser2password]=\r\n"));
    EXPECT_FALSE(text.contains("Typed3"));

    if (keyring.isEmpty())
        return;
    qputenv("KAVIRON_TEST_KEYRING", keyring);
    if (!ServerPasswords::available())
        return;
    // With a keyring the next read moves it there and out of the file.
    ASSERT_TRUE(ReadSettings2(t.ctx(), path));
    text = QString::fromLatin1(test::readBytes(path));
    EXPECT_FALSE(text.contains("OldSecret1"));
    QString stored;
    ASSERT_TRUE(ServerPasswords(t.ctx().paths).read("[Ser1password]", &stored));
    EXPECT_EQ(stored, "OldSecret1");
}

TEST(ServerSettingsFile, AMissingFileIsMadeAndABadLineCostsOnlyItself)
{
    TempRoot t;
    t.open();
    const QString path = serverSettingsFile(t.ctx().paths);
    // A fresh install root: the file is made from the values in hand, nothing is shown.
    t.ctx().servers.varSer0ip = "kept";
    EXPECT_TRUE(ReadSettings2(t.ctx(), path));
    EXPECT_TRUE(t.ui().texts().isEmpty()) << t.ui().texts().join(" | ").toStdString();
    EXPECT_EQ(t.ctx().servers.varSer0ip, "kept");
    EXPECT_TRUE(QString::fromLatin1(test::readBytes(path)).startsWith("[Ser0ip]=kept\r\n[Ser0db]=\r\n"));

    test::writeBytes(path, "[Ser0ip]=1.2.3.4\r\n[Ser1password] secret-without-equals\r\n[Ser0db]=x\r\n"
                           "[Ser1db] another\r\n[Ser1type]=ODIN\r\n\r\n");
    EXPECT_FALSE(ReadSettings2(t.ctx(), path));
    EXPECT_EQ(t.ui().texts(), QStringList({"Error: Exitting...\rUnsaved Data Will Be Lost ReadSettings2"}));
    EXPECT_EQ(t.ctx().servers.varSer0ip, "1.2.3.4");
    // The lines after a bad one are read all the same.
    EXPECT_EQ(t.ctx().servers.varSer0db, "x");
    EXPECT_EQ(t.ctx().servers.varSer1type, "ODIN");
    EXPECT_EQ(t.ctx().settings.strProcTrace, "out_ReadSettings2");
    const QString log = QString::fromLatin1(test::readBytes(t.ctx().paths.logFile()));
    EXPECT_EQ(log.count("without \"=\" in ReadSettings2"), 2) << log.toStdString();
    EXPECT_FALSE(log.contains("secret-without-equals"));

    // A write keeps the lines it could not read as they stood, in their keys' places: what they
    // hold is not lost to the values in memory. A value given for the key takes the line's place.
    QString error;
    ASSERT_TRUE(WriteSettings2(t.ctx(), &error)) << error.toStdString();
    QString text = QString::fromLatin1(test::readBytes(path));
    EXPECT_TRUE(text.startsWith("[Ser0ip]=1.2.3.4\r\n[Ser0db]=x\r\n[Ser1ip]=\r\n[Ser1db] another\r\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("\r\n[Ser1password] secret-without-equals\r\n[Ser1tblPrev]="));
    ASSERT_TRUE(SaveServerSettingsGrid(t.ctx(), {{"[Ser1db]=", "Trades"}}, &error)) << error.toStdString();
    text = QString::fromLatin1(test::readBytes(path));
    EXPECT_TRUE(text.contains("\r\n[Ser1db]=Trades\r\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\r\n[Ser1password] secret-without-equals\r\n"));
    // A line outside the code page (read from a file saved as UTF-8) is not turned into another:
    // it goes back as it stood, in UTF-8 after a byte-order mark, and is read back the same.
    t.ctx().servers.byteOrderMark = true;
    t.ctx().servers.unreadLines.insert("[Ser2db]", "[Ser2db]=\xE0\xA4\x96");
    ASSERT_TRUE(WriteSettings2(t.ctx(), &error)) << error.toStdString();
    EXPECT_TRUE(test::readBytes(path).startsWith("\xEF\xBB\xBF[Ser0ip]=1.2.3.4\r\n"));
    EXPECT_TRUE(test::readBytes(path).contains("\r\n[Ser2db]=\xE0\xA4\x96\r\n"));
    t.ctx().servers.unreadLines.clear();
    ReadSettings2(t.ctx(), path); // false: its lines without "=" are still there
    EXPECT_EQ(t.ctx().servers.unreadLines.value("[Ser2db]"), "[Ser2db]=\xE0\xA4\x96");
}

// The extra settings grid's save takes the last line of a key, as a read does: a line without
// "=" after a value keeps its line as the file holds it (and the key its value in memory); a value
// after it takes its place.
TEST(ServerSettingsFile, TheGridsLastLineOfAKeyDecides)
{
    const struct {
        QByteArray file;
        QList<ExtraSettingsLine> grid;
        QByteArray written;
        QString value;
    } cases[] = {
        {"[Ser1db]=Old\r\n[Ser1db] kept\r\n\r\n",
         {{"[Ser1db]=", "Typed"}, {"[Ser1db] kept", ""}},
         "[Ser1db] kept",
         "Mem"},
        {"[Ser1db] kept\r\n[Ser1db]=Old\r\n\r\n",
         {{"[Ser1db] kept", ""}, {"[Ser1db]=", "Typed"}},
         "[Ser1db]=Typed",
         "Typed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        TempRoot t;
        t.open();
        const QString path = serverSettingsFile(t.ctx().paths);
        test::writeBytes(path, c.file);
        t.ctx().servers.varSer1db = "Mem";
        QString error;
        ASSERT_TRUE(SaveServerSettingsGrid(t.ctx(), c.grid, &error)) << error.toStdString();
        const QByteArray file = test::readBytes(path);
        EXPECT_TRUE(file.contains("\r\n[Ser1ip]=\r\n" + c.written + "\r\n[Ser1user]=")) << file.toStdString();
        EXPECT_EQ(t.ctx().servers.varSer1db, c.value);
    }
}

// A file saved by an editor as UTF-8 opens with a byte-order mark: its first key, the price
// database's address, is read, and a log-in through the real window keeps it in the file.
TEST(ServerSettingsFile, AByteOrderMarkKeepsThePriceServerThroughALogIn)
{
    TempRoot t;
    t.open();
    const QString path = serverSettingsFile(t.ctx().paths);
    test::writeBytes(path, "\xEF\xBB\xBF[Ser0ip]=10.20.30.40\r\n[Ser0db]=Prices\r\n\r\n");
    ASSERT_TRUE(ReadSettings2(t.ctx(), path));
    EXPECT_EQ(t.ctx().servers.varSer0ip, "10.20.30.40");
    EXPECT_EQ(t.ctx().servers.varSer0db, "Prices");
    EXPECT_TRUE(t.ui().texts().isEmpty()) << t.ui().texts().join(" | ").toStdString();
    ASSERT_TRUE(WriteSettings2(t.ctx()));
    EXPECT_TRUE(test::readBytes(path).startsWith("[Ser0ip]=10.20.30.40\r\n[Ser0db]=Prices\r\n"));
}

// The reader takes no value its writer would refuse: a control character costs only that line,
// named by its key, and what was read can always be written back, a clear-text password moving
// to the keyring with it (or, without one, staying in the file as it was).
TEST(ServerSettingsFile, TheReaderSkipsWhatTheWriterWouldRefuse)
{
    TempRoot t;
    t.open();
    const QString path = serverSettingsFile(t.ctx().paths);
    t.ctx().servers.varSer1db = "Trades";
    t.ctx().servers.varSer1ctcl = "C1";
    test::writeBytes(path, "[Ser1ip]=tradesrv\r\n[Ser1db]=TR\tADES\r\n[Ser1password]=Old\tSecret\r\n"
                           "[Ser1ctcl]=C\x01" "7\r\n[Ser1type]=ODIN\r\n\r\n");
    const qsizetype logAt = test::readBytes(t.ctx().paths.logFile()).size();
    ASSERT_TRUE(ReadSettings2(t.ctx(), path));
    EXPECT_EQ(t.ctx().servers.varSer1ip, "tradesrv");
    EXPECT_EQ(t.ctx().servers.varSer1db, "Trades");
    EXPECT_EQ(t.ctx().servers.varSer1ctcl, "C1");
    EXPECT_EQ(t.ctx().servers.varSer1type, "ODIN"); // the lines after them are read
    EXPECT_EQ(t.ctx().servers.varSer1password, "Old\tSecret");
    const QString log = QString::fromLatin1(test::readBytes(t.ctx().paths.logFile()).mid(logAt));
    EXPECT_TRUE(log.contains("The value of [Ser1db] holds a line break or another control character: line 2 "
                             "skipped, [Ser1db] keeps its value in ReadSettings2"))
        << log.toStdString();
    EXPECT_TRUE(log.contains("line 4 skipped, [Ser1ctcl] keeps"));
    EXPECT_FALSE(log.contains("TR\tADES"));
    if (ServerPasswords::available()) { // the read moved it at once
        EXPECT_FALSE(test::readBytes(path).contains("Old\tSecret"));
    }

    // The skipped lines go back as they stood; a value given for the key takes their place.
    QString error;
    ASSERT_TRUE(WriteSettings2(t.ctx(), &error)) << error.toStdString();
    QString text = QString::fromLatin1(test::readBytes(path));
    EXPECT_TRUE(text.contains("\r\n[Ser1db]=TR\tADES\r\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\r\n[Ser1ctcl]=C\x01" "7\r\n"));
    if (ServerPasswords::available())
        EXPECT_FALSE(text.contains("Old\tSecret")) << "moved to the keyring";
    else
        EXPECT_TRUE(text.contains("[Ser1password]=Old\tSecret\r\n")) << "kept until a keyring can take it";
    ASSERT_TRUE(SaveServerSettingsGrid(t.ctx(), {{"[Ser1db]=", "Trades"}, {"[Ser1ctcl]=", "C1"}}, &error))
        << error.toStdString();
    text = QString::fromLatin1(test::readBytes(path));
    EXPECT_TRUE(text.contains("[Ser1db]=Trades\r\n"));
    t.ctx().servers = {};
    ASSERT_TRUE(ReadSettings2(t.ctx(), path));
    EXPECT_EQ(t.ctx().servers.varSer1password, "Old\tSecret");
    EXPECT_EQ(t.ctx().servers.varSer1db, "Trades");
    EXPECT_EQ(t.ctx().servers.varSer1ctcl, "C1");
    EXPECT_TRUE(t.ctx().servers.unreadLines.isEmpty());
}

// A line that holds no key the reader knows is not the reader's to drop: it is named in the log
// (its text up to "=", an invisible character by its code) and goes back as it stood, where it
// stood (after the setting it followed), at every write; the key it hides stays as it was.
TEST(ServerSettingsFile, LinesThatHoldNoKeyGoBackAsTheyStoodAndAreNamed)
{
    TempRoot t;
    t.open();
    const QString path = serverSettingsFile(t.ctx().paths);
    const struct {
        const char *what;
        QByteArray file;
        QByteArray kept;  // the line as the file holds it after a write
        const char *named; // in the log
        bool first;        // no setting above it: it opens the file
    } cases[] = {
        {"a zero-width space saved as UTF-8 without a mark", "\xE2\x80\x8B[Ser0ip]=10.9.9.9\r\n[Ser0db]=Prices\r\n\r\n",
         "\xE2\x80\x8B[Ser0ip]=10.9.9.9", "<U+0080><U+008B>[Ser0ip]=\"", true},
        {"a zero-width space in a file saved as UTF-8", "\xEF\xBB\xBF\xE2\x80\x8B[Ser0ip]=10.9.9.9\r\n[Ser0db]=Prices\r\n\r\n",
         "\xE2\x80\x8B[Ser0ip]=10.9.9.9", "\"<U+200B>[Ser0ip]=\"", true},
        {"another program's key", "[Ser0db]=Prices\r\n[Timeout]=30\r\n", "[Timeout]=30", "\"[Timeout]=\"", false},
        {"a line without \"=\"", "[Ser0db]=Prices\r\nremember: ask the dealer", "remember: ask the dealer",
         "a line without \"=\"", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        t.ctx().servers = {};
        t.ctx().servers.varSer0ip = "kept";
        test::writeBytes(path, c.file);
        const qsizetype logAt = test::readBytes(t.ctx().paths.logFile()).size();
        EXPECT_TRUE(ReadSettings2(t.ctx(), path));
        EXPECT_EQ(t.ctx().servers.varSer0ip, "kept");
        EXPECT_EQ(t.ctx().servers.varSer0db, "Prices");
        const QString log = QString::fromUtf8(test::readBytes(t.ctx().paths.logFile()).mid(logAt));
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.named)) && log.contains("holds no server setting: kept"))
            << log.toStdString();
        EXPECT_FALSE(log.contains("10.9.9.9")) << "a value may be a password";

        QString error;
        ASSERT_TRUE(WriteSettings2(t.ctx(), &error)) << error.toStdString();
        const QByteArray written = test::readBytes(path);
        const QByteArray settings = "[Ser0ip]=kept\r\n[Ser0db]=Prices\r\n";
        EXPECT_TRUE(written.contains(c.first ? c.kept + "\r\n" + settings : settings + c.kept + "\r\n[Ser1ip]="))
            << written.toStdString();
        EXPECT_TRUE(written.endsWith("\r\n[Ser3ctcl]=\r\n[Ser0user]=\r\n[Ser0password]=\r\n[OdbcDriver]=\r\n[Ser0port]=\r\n"
                                     "[Ser1port]=\r\n[Ser2port]=\r\n[Ser3port]=\r\n[PriceSources]=\r\n\r\n"))
            << written.toStdString();
        // Read and written again: the same file, the line not doubled.
        ASSERT_TRUE(ReadSettings2(t.ctx(), path));
        ASSERT_TRUE(WriteSettings2(t.ctx()));
        EXPECT_EQ(test::readBytes(path), written);
    }
}

// A file the reader cannot read as text is told and left as it is: no field changes, the log-in's
// write and the extra settings' save do not write over it, until a read takes it again.
TEST(ServerSettingsFile, AFileThatIsNoTextIsToldAndNeverWrittenOver)
{
    TempRoot t;
    t.open();
    const QString path = serverSettingsFile(t.ctx().paths);
    const QString text = QStringLiteral("[Ser0ip]=10.9.9.9\r\n[Ser0db]=Prices\r\n\r\n");
    QByteArray utf16le("\xFF\xFE"), utf16be;
    for (const QChar c : text) {
        utf16le += char(c.unicode() & 0xff);
        utf16le += char(c.unicode() >> 8);
        utf16be += char(c.unicode() >> 8);
        utf16be += char(c.unicode() & 0xff);
    }
    const struct {
        const char *what;
        QByteArray file;
        const char *why;
    } cases[] = {
        {"UTF-16 with its mark", utf16le, "saved as UTF-16"},
        {"UTF-16 without a mark", utf16be, "NUL bytes"},
        {"a line longer than any setting", "[Ser0ip]=10.9.9.9\r\n[Ser0db]=" + QByteArray(kOwnTextFileMaxLine, 'x') + "\r\n",
         "line 2 is longer than"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        t.ctx().servers = {};
        t.ctx().servers.varSer0ip = "in memory";
        t.ui().shown.clear();
        test::writeBytes(path, c.file);
        EXPECT_FALSE(ReadSettings2(t.ctx(), path));
        EXPECT_EQ(t.ctx().servers.varSer0ip, "in memory");
        ASSERT_EQ(t.ui().texts().size(), 1);
        EXPECT_TRUE(t.ui().texts()[0].startsWith("KavironsettingsLive.txt cannot be read as text: ")
                    && t.ui().texts()[0].contains(c.why))
            << t.ui().texts()[0].toStdString();
        EXPECT_TRUE(test::readBytes(t.ctx().paths.logFile()).contains("cannot be read as text"));
        QString error;
        EXPECT_FALSE(WriteSettings2(t.ctx(), &error));
        EXPECT_TRUE(error.contains("left as it is")) << error.toStdString();
        EXPECT_FALSE(SaveServerSettingsGrid(t.ctx(), {{"[Ser0ip]=", "typed"}}, &error));
        EXPECT_EQ(test::readBytes(path), c.file);
    }
    // Saved again as text, the file is read and written as ever.
    test::writeBytes(path, text.toLatin1());
    ASSERT_TRUE(ReadSettings2(t.ctx(), path));
    EXPECT_EQ(t.ctx().servers.varSer0ip, "10.9.9.9");
    ASSERT_TRUE(WriteSettings2(t.ctx()));
    EXPECT_TRUE(test::readBytes(path).startsWith("[Ser0ip]=10.9.9.9\r\n[Ser0db]=Prices\r\n"));
}

// The writer refuses what the file cannot hold, by its key, and writes nothing; a refused save
// of the extra settings grid leaves the values in memory as they were.
TEST(ServerSettingsFile, WhatTheFileCannotHoldIsRefused)
{
    TempRoot t;
    t.open();
    const QString path = serverSettingsFile(t.ctx().paths);
    t.ctx().servers.varSer1db = "Trades";
    ASSERT_TRUE(WriteSettings2(t.ctx()));
    const QByteArray before = test::readBytes(path);
    const struct {
        QString value;
        const char *why;
    } cases[] = {
        {"Trades\r\n[Ser1ip]=evil", "line break"},
        {"Trades\nx", "line break"},
        {QString("Trad") + QChar(0x0100) + "s", "cannot hold"},
    };
    for (const auto &c : cases) {
        t.ctx().servers.varSer1db = c.value;
        QString error;
        EXPECT_FALSE(WriteSettings2(t.ctx(), &error)) << c.why;
        EXPECT_TRUE(error.contains("[Ser1db]")) << error.toStdString();
        EXPECT_TRUE(error.contains(c.why)) << error.toStdString();
        EXPECT_EQ(test::readBytes(path), before);

        t.ctx().servers.varSer1db = "Trades";
        EXPECT_FALSE(SaveServerSettingsGrid(t.ctx(), {{"[Ser1db]=", c.value}, {"[Ser1ip]=", "changed"}}, &error));
        EXPECT_EQ(t.ctx().servers.varSer1db, "Trades");
        EXPECT_EQ(t.ctx().servers.varSer1ip, "");
    }
    // "=" is no trouble: a value is all that follows its key's first "=".
    t.ctx().servers.varSer1db = "Trades=2";
    t.ctx().servers.varSer1ip = "a=b=c";
    ASSERT_TRUE(WriteSettings2(t.ctx()));
    t.ctx().servers = {};
    ASSERT_TRUE(ReadSettings2(t.ctx(), path));
    EXPECT_EQ(t.ctx().servers.varSer1db, "Trades=2");
    EXPECT_EQ(t.ctx().servers.varSer1ip, "a=b=c");

    // A password goes to the keyring or stays in memory, never into the file: it is not refused.
    t.ctx().servers.varSer1password = "p=ss\nword";
    EXPECT_TRUE(WriteSettings2(t.ctx()));
    const QByteArray text = test::readBytes(path);
    EXPECT_TRUE(text.contains("[Ser1password]=\r\n") || text.contains("[Ser1password]=(keyring)\r\n"));
    EXPECT_FALSE(text.contains("p=ss"));
}

TEST(DealerConnection, EachAttributeOnItsOwnAndQuoted)
{
    ServerSettings s;
    EXPECT_FALSE(dealerConnection(s, 0)) << "no price database without a server";
    s.varSer0ip = "192.168.1.20";
    s.varSer0db = "Spread";
    s.varSer0user = "reader";
    s.varSer0password = "a;b}c";
    std::optional<DealerConnection> c = dealerConnection(s, 0);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->driver, "FreeTDS");
    EXPECT_EQ(c->port, "1433");
    EXPECT_EQ(odbcConnectionText(*c),
              "DRIVER=FreeTDS;SERVER=192.168.1.20;PORT=1433;DATABASE=Spread;UID=reader;PWD={a;b}}c};"
              "Encryption=request;");
    s.varSer0ip = "PRICESRV";
    EXPECT_EQ(dealerConnection(s, 0)->port, "");
    s.varSer1ip = "tradesrv";
    s.varSer1port = "51433";
    s.varSer1db = "x;DRIVER={evil}";
    s.varOdbcDriver = "PostgreSQL Unicode";
    c = dealerConnection(s, 1);
    ASSERT_TRUE(c);
    EXPECT_EQ(odbcConnectionText(*c),
              "DRIVER=PostgreSQL Unicode;SERVER=tradesrv;PORT=51433;DATABASE={x;DRIVER={evil}}};");
    c->port = "1433;UID=sa";
    EXPECT_EQ(odbcConnectionText(*c), "");
    c->port.clear();
    c->password = QString("a") + QChar(0);
    EXPECT_EQ(odbcConnectionText(*c), "");
    EXPECT_FALSE(dealerConnection(s, 4));
}

// Only the connection text's password is masked in a driver's message, wherever the driver
// echoes the text; a short password does not mask every letter it shares with the message.
TEST(DealerConnection, ADriverMessageLosesOnlyTheConnectionsPassword)
{
    const struct {
        const char *message, *masked;
    } cases[] = {
        {"[FreeTDS][SQL Server]Adaptive Server connection failed (PWD=p;)",
         "[FreeTDS][SQL Server]Adaptive Server connection failed (PWD=***;)"},
        {"DRIVER=FreeTDS;SERVER=db;UID=sa;PWD={a;b}}c};Encryption=request;",
         "DRIVER=FreeTDS;SERVER=db;UID=sa;PWD=***;Encryption=request;"},
        {"login failed: pwd = secret", "login failed: pwd = ***"},
        {"Unable to connect: Adaptive Server is unavailable", "Unable to connect: Adaptive Server is unavailable"},
        {"PASSWORD=kept; PWD=x;PWD=y", "PASSWORD=kept; PWD=***;PWD=***"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(maskedDriverMessage(c.message), c.masked) << c.message;
}

TEST(DealerConnection, PriceDatabaseExpiryCountsFrom1980)
{
    EXPECT_EQ(priceDatabaseExpiry(QDate(1980, 1, 1)), 52200);
    EXPECT_EQ(priceDatabaseExpiry(QDate(1980, 1, 2)), 86400 + 52200);
    EXPECT_EQ(priceDatabaseExpiry(QDate(2026, 12, 29)), qint64(QDate(1980, 1, 1).daysTo(QDate(2026, 12, 29))) * 86400 + 52200);
}
