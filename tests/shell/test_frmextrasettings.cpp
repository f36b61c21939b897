#include "core/ui/flexgrid.h"
#include "shell/serversettings.h"
#include "shell/ui/frmExtraSettings.h"
#include "store/settings.h"
#include "support/fixtures.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

struct ExtraFixture : TempRoot {
    ExtraFixture()
    {
        open();
        QString why;
        EXPECT_TRUE(WriteSettings(ctx().settings, ctx().paths.settingsFile(), &why)) << why.toStdString();
        ctx().servers.varSer1ip = "10.1.1.1";
        ctx().servers.varSer1password = "old-pass";
        EXPECT_TRUE(WriteSettings2(ctx(), &why)) << why.toStdString();
        services.chkLiveIV = [this](bool on) { liveIVCalls << on; };
        services.refreshSheet = [this] { ++sheetRefreshes; };
        window = std::make_unique<frmExtraSettings>(ctx(), services);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    template <class W>
    W *find(const char *name)
    {
        W *w = window->findChild<W *>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    FlexGrid &grid() { return *window->grid(); }
    bool hidden(const QString &field) { return grid().isRowHidden(window->rowOf(field) - 1); }
    // Opens the cell's editor with its first key, types the rest and ends with Enter; the editor
    // as it was while typing.
    QLineEdit *typeInto(const QString &field, const QString &text)
    {
        FlexGrid &g = grid();
        g.setFocus();
        g.setRow(window->rowOf(field));
        g.setCol(1);
        QApplication::processEvents();
        QTest::keyClick(&g, text.at(0).toLatin1());
        QApplication::processEvents();
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        if (!editor)
            return nullptr;
        const QLineEdit::EchoMode echo = editor->echoMode();
        QTest::keyClicks(editor, text.mid(1));
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::qWait(10);
        lastEcho = echo;
        return editor;
    }
    // On the box itself: a box stretched wider than its caption takes no click at its centre.
    static void clickBox(QCheckBox *b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2)); }
    void save()
    {
        ui().answer(MsgAnswer::Yes);
        QTest::mouseClick(find<QPushButton>("cmdSave"), Qt::LeftButton);
    }

    ExtraSettingsServices services;
    QList<bool> liveIVCalls;
    int sheetRefreshes = 0;
    QLineEdit::EchoMode lastEcho = QLineEdit::Normal;
    std::unique_ptr<frmExtraSettings> window;
};

} // namespace

TEST(frmExtraSettings, ShowBoxesHideAndShowTheirRowsAndTheKeysWithControlsStayHidden)
{
    ExtraFixture f;
    const int fileLines = int(settingKeys().size());
    EXPECT_EQ(f.grid().rows(), 1 + fileLines);
    EXPECT_EQ(f.grid().textMatrix(0, 0), "Field");
    const struct {
        const char *box;
        QString field;
    } groups[] = {
        {"chkShowPaths", f.grid().textMatrix(1, 0)},
        {"chkShowPaths", f.grid().textMatrix(23, 0)},
        {"chkShowExp", "[SettExpOptShortVal]="},
        {"chkShowCommon", "[ForSheetCommonIR]="},
    };
    for (const auto &g : groups) {
        ASSERT_GT(f.window->rowOf(g.field), 0) << g.field.toStdString();
        EXPECT_TRUE(f.hidden(g.field)) << g.field.toStdString();
        ExtraFixture::clickBox(f.find<QCheckBox>(g.box));
        EXPECT_FALSE(f.hidden(g.field)) << g.field.toStdString();
        ExtraFixture::clickBox(f.find<QCheckBox>(g.box));
        EXPECT_TRUE(f.hidden(g.field)) << g.field.toStdString();
    }
    for (QCheckBox *b : f.window->findChildren<QCheckBox *>(QRegularExpression("^chkShow")))
        b->setChecked(true);
    for (const char *field : {"[LiveIV]=", "[LiveRateTo]=", "[ShowStrikeList]=", "[Form1ColProfile]="})
        EXPECT_TRUE(f.hidden(field)) << field;
    EXPECT_FALSE(f.hidden(f.grid().textMatrix(24, 0)));
}

TEST(frmExtraSettings, SavingTheGeneralGridWritesEveryKeySoThatTheFileReadsBackEqual)
{
    ExtraFixture f;
    ASSERT_FALSE(f.hidden("[StockIntRate]="));
    ASSERT_NE(f.typeInto("[StockIntRate]=", "7.5"), nullptr);
    EXPECT_EQ(f.grid().textMatrix(f.window->rowOf("[StockIntRate]="), 1), "7.5");
    f.save();
    EXPECT_EQ(f.ctx().settings.dblStockIntRate, 7.5);
    const QByteArray file = readBytes(f.ctx().paths.settingsFile());
    // The file as written by hand: every key of a new install root's file in its order, with this
    // root's folders and the typed rate; the expiry times lose their leading blank, since every
    // value is read trimmed.
    QByteArray expected = readBytes(QStringLiteral(KAVIRON_TEST_DATA "/settings/default-settings.txt"));
    const std::pair<const char *, const char *> edits[] = {
        {"[StockIntRate]=0\r\n", "[StockIntRate]=7.5\r\n"},
        {"[ContractExpiryTimeNFO]= 03:30:00 PM\r\n", "[ContractExpiryTimeNFO]=03:30:00 PM\r\n"},
        {"[ContractExpiryTimeNCD]= 05:00:00 PM\r\n", "[ContractExpiryTimeNCD]=05:00:00 PM\r\n"},
    };
    for (const auto &[from, to] : edits) {
        ASSERT_TRUE(expected.contains(from)) << from;
        expected.replace(from, to);
    }
    expected.replace("/opt/kaviron-test", f.root().toUtf8());
    EXPECT_EQ(file.toStdString(), expected.toStdString());
    Settings again;
    SetDefaultSettings(again, f.ctx().paths);
    ASSERT_TRUE(ReadSettings(again, f.ctx().paths.settingsFile(), f.ctx().paths, nullptr, nullptr));
    EXPECT_EQ(SettingsFileText(again), file);
    EXPECT_EQ(f.sheetRefreshes, 1);
    EXPECT_TRUE(f.find<QPushButton>("cmdCancel1")->isEnabled());

    // No: nothing is written.
    ASSERT_NE(f.typeInto("[StockIntRate]=", "9"), nullptr);
    f.ui().answer(MsgAnswer::No);
    QTest::mouseClick(f.find<QPushButton>("cmdSave"), Qt::LeftButton);
    EXPECT_EQ(readBytes(f.ctx().paths.settingsFile()), file);
}

TEST(frmExtraSettings, AValueTheFileCannotHoldIsRefusedByItsKey)
{
    ExtraFixture f;
    const QByteArray before = readBytes(f.ctx().paths.settingsFile());
    const int row = f.window->rowOf("[StockIntRate]=");
    f.grid().setTextMatrix(row, 1, QString::fromUtf8("7\xE2\x82\xAC"));
    f.save();
    EXPECT_EQ(readBytes(f.ctx().paths.settingsFile()), before);
    EXPECT_TRUE(f.ui().texts().last().contains("[StockIntRate]")) << f.ui().texts().last().toStdString();
}

// What the settings reader would not take back is refused as it is typed: the user is told,
// the cell shows the value it had, and the save keeps that value.
TEST(frmExtraSettings, AValueTheReaderWouldNotTakeIsRefusedWhereItIsTyped)
{
    ExtraFixture f;
    const struct {
        const char *field;
        const char *typed;
        const char *says;
    } cases[] = {
        {"[SpanTimeout]=", "/opt/span/spanit", "is not a whole number"},
        {"[StockIntRate]=", "1e400", "is not a finite number"},
        {"[PrecisionPrice]=", "2x", "is not a finite number"},
        {"[BackupFolder]=", "/backups=old", "holds \"=\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.field);
        const int row = f.window->rowOf(c.field);
        ASSERT_GT(row, 0);
        ASSERT_FALSE(f.hidden(c.field));
        const QString before = f.grid().textMatrix(row, 1);
        f.ui().shown.clear();
        ASSERT_NE(f.typeInto(c.field, c.typed), nullptr);
        EXPECT_EQ(f.grid().textMatrix(row, 1), before);
        ASSERT_EQ(f.ui().shown.size(), 1);
        const QString said = f.ui().shown[0].text;
        EXPECT_TRUE(said.contains(QString(c.field).chopped(1)) && said.contains(c.says)) << said.toStdString();
    }
    // A value it takes stays, and the saved file shows what the reader made of it.
    ASSERT_NE(f.typeInto("[SpanTimeout]=", "900.4"), nullptr);
    f.save();
    EXPECT_EQ(f.ctx().settings.lngSpanTimeout, 900);
    const QByteArray file = readBytes(f.ctx().paths.settingsFile());
    EXPECT_TRUE(file.contains("[SpanTimeout]=900\r\n"));
    EXPECT_TRUE(file.contains("[StockIntRate]=0\r\n"));
    EXPECT_EQ(f.grid().textMatrix(f.window->rowOf("[SpanTimeout]="), 1), "900");
    // Where the user was, and nothing more selected.
    EXPECT_EQ(f.grid().row(), f.window->rowOf("[SpanTimeout]="));
    EXPECT_EQ(f.grid().rowSel(), f.grid().row());
    EXPECT_FALSE(readBytes(f.ctx().log.fileName()).contains("skipped"));
}

TEST(frmExtraSettings, APasswordTypedInTheServerGridNeverReachesTheFile)
{
    ExtraFixture f;
    f.find<QComboBox>("Combo1")->setCurrentIndex(1);
    const QString field = "[Ser1password]=";
    ASSERT_GT(f.window->rowOf(field), 0);
    EXPECT_EQ(f.grid().textMatrix(f.window->rowOf(field), 1), "********");
    EXPECT_EQ(f.grid().textMatrix(f.window->rowOf("[Ser1ip]="), 1), "10.1.1.1");

    ASSERT_NE(f.typeInto(field, "n3w-Secret"), nullptr);
    EXPECT_EQ(f.lastEcho, QLineEdit::Password);
    EXPECT_EQ(f.grid().textMatrix(f.window->rowOf(field), 1), "********");
    ASSERT_NE(f.typeInto("[Ser1ip]=", "10.2.2.2"), nullptr);
    f.save();

    const QByteArray file = readBytes(serverSettingsFile(f.ctx().paths));
    EXPECT_FALSE(file.contains("n3w-Secret")) << file.toStdString();
    EXPECT_FALSE(file.contains("old-pass"));
    EXPECT_TRUE(file.contains("[Ser1ip]=10.2.2.2\r\n"));
    EXPECT_EQ(f.ctx().servers.varSer1ip, "10.2.2.2");
    EXPECT_EQ(f.ctx().servers.varSer1password, "n3w-Secret");
    if (ServerPasswords::available()) {
        QString stored;
        ASSERT_TRUE(ServerPasswords(f.ctx().paths).read("[Ser1password]", &stored));
        EXPECT_EQ(stored, "n3w-Secret");
    }
    // A mask left alone keeps the password.
    f.find<QPushButton>("cmdRefresh")->click();
    f.save();
    EXPECT_EQ(f.ctx().servers.varSer1password, "n3w-Secret");
}

// The server file as edited by hand: a value holding "=" is shown and saved whole, and a key in
// another letter case on a last line without its line end is shown and saved as that key.
TEST(frmExtraSettings, TheServerGridShowsAndSavesEveryValueWhole)
{
    ExtraFixture f;
    const QString path = serverSettingsFile(f.ctx().paths);
    writeBytes(path, "[Ser1ip]=10.1.1.1\r\n[Ser0db]=a=b\r\n[ser0ip]=10.9.9.9");
    f.find<QComboBox>("Combo1")->setCurrentIndex(1);
    ASSERT_GT(f.window->rowOf("[Ser0db]="), 0);
    EXPECT_EQ(f.grid().textMatrix(f.window->rowOf("[Ser0db]="), 1), "a=b");
    ASSERT_GT(f.window->rowOf("[ser0ip]="), 0);
    EXPECT_EQ(f.grid().textMatrix(f.window->rowOf("[ser0ip]="), 1), "10.9.9.9");
    ASSERT_NE(f.typeInto("[ser0ip]=", "10.8.8.8"), nullptr);
    f.save();
    const QByteArray file = readBytes(path);
    EXPECT_TRUE(file.contains("[Ser0ip]=10.8.8.8\r\n[Ser0db]=a=b\r\n")) << file.toStdString();
    EXPECT_EQ(f.ctx().servers.varSer0ip, "10.8.8.8");
    EXPECT_EQ(f.ctx().servers.varSer0db, "a=b");
}

// A server line the program does not read (a key behind an invisible character, another
// program's key) takes no typed value: it reads greyed, the first key typed into it says why, its
// cell keeps its text, and the save leaves the line in the file byte for byte, as the file holds it
// when saved.
TEST(frmExtraSettings, AServerLineTheProgramDoesNotReadSaysWhyItCannotBeEdited)
{
    ExtraFixture f;
    const QString path = serverSettingsFile(f.ctx().paths);
    const QByteArray hiddenKey = "\xE2\x80\x8B[Ser0ip]=10.9.9.9";
    const QByteArray foreign = "[Remark]=D\xE9j\xE0 vu"; // Latin-1 in a file saved as UTF-8
    writeBytes(path, "\xEF\xBB\xBF" + hiddenKey + "\r\n[Ser0db]=Prices\r\n" + foreign + "\r\n\r\n");
    ReadSettings2(f.ctx(), path); // as the log-in does
    f.find<QComboBox>("Combo1")->setCurrentIndex(1);
    const int dbRow = f.window->rowOf("[Ser0db]=");
    ASSERT_GT(dbRow, 0);
    const struct {
        QString field, value, says;
    } cases[] = {
        {QString::fromUtf8("\u200B[Ser0ip]="), "10.9.9.9",
         "\"<U+200B>[Ser0ip]=\" is no server setting: an invisible character (U+200B) stands in its key. The program "
         "does not read this line: it is kept in KavironsettingsLive.txt as it stands and cannot be changed here. "
         "Correct it with a text editor."},
        {"[Remark]=", QString::fromUtf8("D\u00E9j\u00E0 vu"), "\"[Remark]=\" is no server setting. The program does not read"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.field.toStdString());
        const int row = f.window->rowOf(c.field);
        ASSERT_GT(row, 0);
        EXPECT_EQ(f.grid().textMatrix(row, 1), c.value);
        EXPECT_NE(f.grid().cellForeColor(row, 1), f.grid().cellForeColor(dbRow, 1)) << "greyed";
        f.ui().shown.clear();
        EXPECT_EQ(f.typeInto(c.field, "10.8.8.8"), nullptr) << "no editor opens";
        ASSERT_EQ(f.ui().texts().size(), 1);
        EXPECT_TRUE(f.ui().texts()[0].startsWith(c.says)) << f.ui().texts()[0].toStdString();
        EXPECT_EQ(f.ui().shown[0].title, "Extra Settings");
        EXPECT_EQ(f.grid().textMatrix(row, 1), c.value);
    }
    // The lines that are read take what is typed; the others stay as they stood.
    ASSERT_NE(f.typeInto("[Ser0db]=", "Quotes"), nullptr);
    f.save();
    // Each where it stood: before the first setting, after the one it followed.
    const QByteArray file = readBytes(path);
    EXPECT_TRUE(file.startsWith("\xEF\xBB\xBF" + hiddenKey + "\r\n[Ser0ip]=\r\n[Ser0db]=Quotes\r\n" + foreign
                                + "\r\n[Ser1ip]="))
        << file.toHex(' ').toStdString();
    EXPECT_EQ(f.ctx().servers.varSer0db, "Quotes");
    EXPECT_EQ(f.ctx().servers.varSer0ip, "");
    EXPECT_EQ(f.grid().textMatrix(f.window->rowOf(cases[0].field), 1), "10.9.9.9");

    // The file edited by hand since it was last read: the save keeps the lines the grid showed.
    const QByteArray typedByHand = "[Ser1ip]\xE2\x80\x8B=10.3.3.3";
    writeBytes(path, "\xEF\xBB\xBF[Ser0db]=Quotes\r\n" + typedByHand + "\r\n" + foreign + "\r\n");
    f.find<QPushButton>("cmdRefresh")->click();
    ASSERT_NE(f.typeInto("[Ser0db]=", "Prices"), nullptr);
    f.save();
    const QByteArray saved = readBytes(path);
    EXPECT_TRUE(saved.contains("\n[Ser0db]=Prices\r\n" + typedByHand + "\r\n" + foreign + "\r\n[Ser1ip]="))
        << saved.toHex(' ').toStdString();
    EXPECT_FALSE(saved.contains(hiddenKey));
    EXPECT_EQ(f.ctx().servers.varSer0db, "Prices");
}

// A line without "=" (a key line, a remark) stands in the grid where the file has it, greyed and
// taking no typed value; every key after it is shown as the file holds it now, edited by hand
// since the log-in, and the save keeps each, the line without "=" byte for byte.
TEST(frmExtraSettings, TheServerKeysAfterALineWithoutEqualsAreShownAndSavedAsTheFileHoldsThem)
{
    ExtraFixture f;
    const QString path = serverSettingsFile(f.ctx().paths);
    writeBytes(path, "[Ser0ip]=10.9.9.9\r\n[Ser0db]=Prices\r\n[Ser1ip]=10.1.1.1\r\n[Ser1db]=Trades\r\n"
                     "[Ser1ctcl]=C1\r\n\r\n");
    ASSERT_TRUE(ReadSettings2(f.ctx(), path)); // the log-in
    // Edited by hand since.
    writeBytes(path, "[Ser0ip]=10.9.9.9\r\n[Ser0db]\r\n[Ser1ip]=10.4.4.4\r\n[Ser1password]s3cret\r\n"
                     "set by the desk\r\n[Ser1db]=Trades2\r\n[Ser1ctcl]=C9\r\n\r\n");
    f.find<QComboBox>("Combo1")->setCurrentIndex(1);
    f.ui().shown.clear();
    QStringList fields;
    for (int row = 1; row < f.grid().rows(); ++row)
        fields << f.grid().textMatrix(row, 0) + f.grid().textMatrix(row, 1);
    EXPECT_EQ(fields, QStringList({"[Ser0ip]=10.9.9.9", "[Ser0db]", "[Ser1ip]=10.4.4.4", "[Ser1password]********",
                                   "set by the desk", "[Ser1db]=Trades2", "[Ser1ctcl]=C9"}));
    EXPECT_TRUE(f.ui().texts().isEmpty()) << f.ui().texts().join(" | ").toStdString();

    const int ipRow = f.window->rowOf("[Ser1ip]=");
    for (const QString field : {"[Ser0db]", "[Ser1password]", "set by the desk"}) {
        SCOPED_TRACE(field.toStdString());
        const int row = f.window->rowOf(field);
        ASSERT_GT(row, 0);
        EXPECT_NE(f.grid().cellForeColor(row, 0), f.grid().cellForeColor(ipRow, 0)) << "greyed";
        f.ui().shown.clear();
        EXPECT_EQ(f.typeInto(field, "x"), nullptr) << "no editor opens";
        ASSERT_EQ(f.ui().texts().size(), 1);
        EXPECT_EQ(f.ui().texts()[0], '"' + field
                                         + "\" holds no \"=\". The program does not read this line: it is kept in "
                                           "KavironsettingsLive.txt as it stands and cannot be changed here. Correct "
                                           "it with a text editor.");
    }

    ASSERT_NE(f.typeInto("[Ser1ctcl]=", "C10"), nullptr);
    f.save();
    const QByteArray file = readBytes(path);
    for (const char *line : {"\r\n[Ser0db]\r\n", "\r\n[Ser1ip]=10.4.4.4\r\n", "\r\n[Ser1db]=Trades2\r\n",
                             "\r\n[Ser1password]s3cret\r\n", "\r\n[Ser1ctcl]=C10\r\n", "\r\nset by the desk\r\n"})
        EXPECT_TRUE(file.contains(line)) << line << " in " << file.toStdString();
    EXPECT_EQ(f.ctx().servers.varSer1ip, "10.4.4.4");
    EXPECT_EQ(f.ctx().servers.varSer1db, "Trades2");
    EXPECT_EQ(f.ctx().servers.varSer1ctcl, "C10");
    EXPECT_EQ(f.ctx().servers.varSer0db, "Prices") << "its line is not read";
}

// A line without "=" typed by hand as line 5 of the server settings file is line 5 after the
// log-in's read and write and after a save of the grid, in the file and in the grid.
TEST(frmExtraSettings, AServerLineWithoutEqualsStaysWhereTheUserPutIt)
{
    ExtraFixture f;
    const QString path = serverSettingsFile(f.ctx().paths);
    QList<QByteArray> lines = readBytes(path).split('\n');
    ASSERT_GT(lines.size(), 10);
    const QByteArray note = "ask the desk before changing these";
    lines.insert(4, note + "\r");
    writeBytes(path, lines.join('\n'));
    auto lineOf = [&](const QByteArray &file) { return file.split('\n').indexOf(note + "\r"); };
    ASSERT_EQ(lineOf(readBytes(path)), 4);

    // The log-in reads the file and writes it back.
    ReadSettings2(f.ctx(), path);
    QString error;
    ASSERT_TRUE(WriteSettings2(f.ctx(), &error)) << error.toStdString();
    EXPECT_EQ(lineOf(readBytes(path)), 4) << readBytes(path).toStdString();

    f.find<QComboBox>("Combo1")->setCurrentIndex(1);
    EXPECT_EQ(f.grid().textMatrix(5, 0) + f.grid().textMatrix(5, 1), QString::fromLatin1(note));
    ASSERT_NE(f.typeInto("[Ser1type]=", "ODIN"), nullptr);
    f.save();
    EXPECT_EQ(lineOf(readBytes(path)), 4) << readBytes(path).toStdString();
    EXPECT_EQ(f.ctx().servers.varSer1type, "ODIN");
    EXPECT_EQ(f.grid().textMatrix(5, 0) + f.grid().textMatrix(5, 1), QString::fromLatin1(note));
}

// The general file the same way: a remark without "=" stands in the grid, the keys after it are
// shown as edited by hand and saved; the settings writer then leaves the remark out.
TEST(frmExtraSettings, TheGeneralKeysAfterALineWithoutEqualsAreShownAndSaved)
{
    ExtraFixture f;
    const QString path = f.ctx().paths.settingsFile();
    QByteArray text = readBytes(path);
    ASSERT_TRUE(text.contains("\r\n[StockIntRate]=0\r\n"));
    text.replace("\r\n[StockIntRate]=0\r\n", "\r\nrates of the desk\r\n[StockIntRate]=6.25\r\n");
    writeBytes(path, text);
    f.find<QPushButton>("cmdRefresh")->click();
    EXPECT_EQ(f.grid().rows(), 1 + int(settingKeys().size()) + 1);
    const int remark = f.window->rowOf("rates of the desk");
    ASSERT_GT(remark, 0);
    EXPECT_EQ(f.window->rowOf("[StockIntRate]="), remark + 1);
    EXPECT_EQ(f.grid().textMatrix(remark + 1, 1), "6.25");
    EXPECT_EQ(f.grid().textMatrix(f.grid().rows() - 1, 0), settingKeys().back().key + '=');
    f.ui().shown.clear();
    EXPECT_EQ(f.typeInto("rates of the desk", "1"), nullptr);
    ASSERT_EQ(f.ui().texts().size(), 1);
    EXPECT_TRUE(f.ui().texts()[0].startsWith("\"rates of the desk\" holds no \"=\". The program does not read this "
                                             "line and it cannot be changed here"))
        << f.ui().texts()[0].toStdString();

    f.save();
    EXPECT_EQ(f.ctx().settings.dblStockIntRate, 6.25);
    EXPECT_EQ(readBytes(path), SettingsFileText(f.ctx().settings));
    EXPECT_TRUE(readBytes(path).contains("\r\n[StockIntRate]=6.25\r\n"));
}

// A file that holds a key twice: the program reads the later line, so the earlier one reads
// greyed and takes no typed value, in either file; what is typed into the later one is saved, and
// a dedicated control writes its value there too.
TEST(frmExtraSettings, AKeyThatStandsTwiceTakesItsValueOnlyOnItsLastLine)
{
    ExtraFixture f;
    auto lastRowOf = [&](const QString &field) {
        for (int row = f.grid().rows() - 1; row > 0; --row)
            if (f.grid().textMatrix(row, 0) == field)
                return row;
        return -1;
    };
    const QString general = f.ctx().paths.settingsFile();
    QByteArray text = readBytes(general);
    ASSERT_TRUE(text.endsWith("\r\n\r\n"));
    text.chop(2);
    writeBytes(general, text + "[StockIntRate]=2\r\n[LiveRateTo]=0\r\n\r\n");
    const QString server = serverSettingsFile(f.ctx().paths);
    writeBytes(server, readBytes(server) + "[ser1db]=Later\r\n");

    struct Case {
        int file;
        QString field, typed, said;
    };
    for (const Case &c : {Case{0, "[StockIntRate]=", "6.5", "\"[StockIntRate]=\" stands again further down"},
                          Case{1, "[Ser1db]=", "Quotes", "\"[Ser1db]=\" stands again further down"}}) {
        SCOPED_TRACE(c.field.toStdString());
        f.find<QComboBox>("Combo1")->setCurrentIndex(c.file);
        f.find<QPushButton>("cmdRefresh")->click();
        const int first = f.window->rowOf(c.field);
        const int last = c.file == 0 ? lastRowOf(c.field) : lastRowOf("[ser1db]=");
        ASSERT_GT(first, 0);
        ASSERT_GT(last, first);
        EXPECT_NE(f.grid().cellForeColor(first, 1), f.grid().cellForeColor(last, 1)) << "greyed";
        f.ui().shown.clear();
        EXPECT_EQ(f.typeInto(c.field, "9"), nullptr) << "no editor opens";
        ASSERT_EQ(f.ui().texts().size(), 1);
        EXPECT_TRUE(f.ui().texts()[0].startsWith(c.said)) << f.ui().texts()[0].toStdString();
        // The later line takes it.
        f.grid().setFocus();
        f.grid().setRow(last);
        f.grid().setCol(1);
        QApplication::processEvents();
        QTest::keyClick(&f.grid(), c.typed.at(0).toLatin1());
        QApplication::processEvents();
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr);
        QTest::keyClicks(editor, c.typed.mid(1));
        QTest::keyClick(editor, Qt::Key_Return);
        if (c.file == 0) {
            // A control's value goes to the line that is read as well.
            f.find<QRadioButton>("OptAllSheet")->click();
            EXPECT_EQ(f.grid().textMatrix(lastRowOf("[LiveRateTo]="), 1), "2");
        }
        f.save();
    }
    EXPECT_EQ(f.ctx().settings.dblStockIntRate, 6.5);
    EXPECT_EQ(f.ctx().settings.intLiveRateTo, 2);
    EXPECT_EQ(readBytes(general).count("[StockIntRate]="), 1);
    EXPECT_EQ(f.ctx().servers.varSer1db, "Quotes");
    EXPECT_TRUE(readBytes(server).contains("\r\n[Ser1db]=Quotes\r\n")) << readBytes(server).toStdString();
}

TEST(frmExtraSettings, ControlsSetTheirKeysInMemoryAndInTheGrid)
{
    ExtraFixture f;
    f.ctx().settings.intCommonIV = 0;
    QTest::mouseClick(f.find<QRadioButton>("optCurrSymbol"), Qt::LeftButton);
    EXPECT_EQ(f.ctx().settings.intLiveRateTo, 1);
    EXPECT_EQ(f.grid().textMatrix(f.window->rowOf("[LiveRateTo]="), 1), "1");
    QTest::mouseClick(f.find<QRadioButton>("optStrikesTraded"), Qt::LeftButton);
    EXPECT_EQ(f.ctx().settings.intShowStrikeList, 2);
    QTest::mouseClick(f.find<QRadioButton>("Option1"), Qt::LeftButton);
    EXPECT_EQ(f.ctx().settings.varLoadThruSQL, "1");
    EXPECT_EQ(f.grid().textMatrix(f.window->rowOf("[LoadThruSQL]="), 1), "1");

    QCheckBox *live = f.find<QCheckBox>("chkLiveVol");
    ASSERT_TRUE(live->isVisible());
    ExtraFixture::clickBox(live);
    EXPECT_EQ(f.ctx().settings.intLiveIV, 1);
    EXPECT_EQ(f.liveIVCalls, QList<bool>{true});
    EXPECT_EQ(f.grid().textMatrix(f.window->rowOf("[LiveIV]="), 1), "1");

    // A common volatility switches the live ones off at once, and after the save the box goes.
    ASSERT_NE(f.typeInto("[CommonIV]=", "1"), nullptr);
    EXPECT_FALSE(live->isChecked());
    EXPECT_EQ(f.liveIVCalls, (QList<bool>{true, false}));
    f.save();
    EXPECT_EQ(f.ctx().settings.intCommonIV, 1);
    EXPECT_FALSE(live->isVisible());
}

// With no keyring a password typed in the server grid cannot be kept beyond the run: the file
// holds none, and Save says so by the key. A save that types no password says nothing of it.
TEST(frmExtraSettings, APasswordNoKeyringTakesIsToldAtSave)
{
    struct NoKeyring {
        QByteArray was = qgetenv("KAVIRON_TEST_KEYRING");
        NoKeyring() { qunsetenv("KAVIRON_TEST_KEYRING"); }
        ~NoKeyring()
        {
            if (!was.isEmpty())
                qputenv("KAVIRON_TEST_KEYRING", was);
        }
    } noKeyring;
    ASSERT_FALSE(ServerPasswords::available());
    ExtraFixture f;
    f.find<QComboBox>("Combo1")->setCurrentIndex(1);
    ASSERT_NE(f.typeInto("[Ser1password]=", "n3w-Secret"), nullptr);
    f.ui().shown.clear();
    f.save();
    const QString told = "No desktop keyring took the password of [Ser1password]: it is not written to "
                         "KavironsettingsLive.txt and is kept for this run only. Type it again after the next start.";
    EXPECT_EQ(f.ui().texts().filter("keyring"), QStringList({told}));
    EXPECT_FALSE(readBytes(serverSettingsFile(f.ctx().paths)).contains("n3w-Secret"));
    EXPECT_EQ(f.ctx().servers.varSer1password, "n3w-Secret");

    f.ui().shown.clear();
    ASSERT_NE(f.typeInto("[Ser1ip]=", "10.3.3.3"), nullptr);
    f.save();
    EXPECT_TRUE(f.ui().texts().filter("keyring").isEmpty()) << f.ui().texts().join(" / ").toStdString();
    EXPECT_EQ(f.ctx().servers.varSer1password, "n3w-Secret");
}
