#include "core/textfile.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace kav;

TEST(TextFile, LinesAreReadOneByOneAsTheWholeTextSplitsThem)
{
    // CR LF, LF and a lone CR each end a line, also where a CR LF falls across the stretches the
    // line reader looks at and where a limit falls between its CR and its LF.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lines.txt"));
    const QByteArray longLine(255, 'a'); // its CR LF straddles the first stretch
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"CR LF", "1,a\r\n2,b\r\n"},
        {"LF", "1,a\n2,b"},
        {"CR alone", "1,a\r2,b\r3,c"},
        {"mixed, with empty lines", "1\r\r\n\n2\r\n\r3\n"},
        {"a CR LF across the stretches", longLine + "\r\n" + longLine + "b\r" + longLine + "\n"},
        {"a line longer than many stretches", QByteArray(5000, 'x') + "\r" + QByteArray(700, 'y')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        {
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(c.bytes);
        }
        for (qint64 limit = -1; limit <= c.bytes.size(); ++limit) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            QStringList read;
            QString line;
            while (readTextLine(f, &line, limit))
                read << line;
            const QByteArray seen = limit < 0 ? c.bytes : c.bytes.left(limit);
            EXPECT_EQ(read, splitLines(QString::fromLatin1(seen))) << "limit " << limit;
        }
    }
}

TEST(TextFile, TheCompleteLinesEndAtTheLastLineEnd)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("growing.txt"));
    const struct {
        QByteArray bytes;
        qint64 complete;
    } cases[] = {{"", 0}, {"1,a", 0}, {"1,a\r\n", 5}, {"1,a\r\n2,b", 5}, {"1,a\r2", 4}, {"1\n" + QByteArray(70000, 'x'), 2}};
    for (const auto &c : cases) {
        {
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(c.bytes);
        }
        qint64 size = -1;
        EXPECT_EQ(completeLinesLength(path, &size), c.complete) << c.bytes.left(20).toStdString();
        EXPECT_EQ(size, c.bytes.size());
    }
    EXPECT_EQ(completeLinesLength(dir.filePath(QStringLiteral("missing.txt"))), -1);
}

namespace {

// Every step of a read as text: a line as itself, "<long>" for a line too long, and "<end>".
QStringList steps(const QByteArray &bytes, qint64 maxLine)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("lines.txt");
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    BoundedLineReader lines(f, maxLine);
    QStringList seen;
    QByteArray line;
    for (int guard = 0; guard < 100; ++guard) {
        const BoundedLineReader::Step step = lines.next(&line);
        if (step == BoundedLineReader::Step::End) {
            seen << "<end>";
            EXPECT_EQ(lines.position(), bytes.size());
            break;
        }
        seen << (step == BoundedLineReader::Step::TooLong ? QString("<long>") : QString::fromLatin1(line));
    }
    return seen;
}

} // namespace

TEST(BoundedLineReader, LinesAsTheFileEndsThemAndLongLinesPassedOverUnread)
{
    const QByteArray piece(64 * 1024, 'x');
    struct Case {
        const char *what;
        QByteArray bytes;
        qint64 maxLine;
        QStringList expected;
    } cases[] = {
        {"CR LF, LF and a lone CR", "a\r\nb\nc\rd", 10, {"a", "b", "c", "d", "<end>"}},
        {"a terminator at the end starts no line", "a\r\n\r\nb\r\n", 10, {"a", "", "b", "<end>"}},
        {"empty", "", 10, {"<end>"}},
        {"the byte-order mark is no part of the first line", "\xEF\xBB\xBFSymbol\r\nCL\r\n", 10,
         {"Symbol", "CL", "<end>"}},
        {"a mark alone is an empty file", "\xEF\xBB\xBF", 10, {"<end>"}},
        {"a mark later on is text", "a\n\xEF\xBB\xBF", 10, {"a", QString::fromLatin1("\xEF\xBB\xBF"), "<end>"}},
        {"a line of exactly the bound is taken", "abcd\r\nabcde\r\nf", 4, {"abcd", "<long>", "f", "<end>"}},
        {"a long last line without its end", "a\nabcdef", 4, {"a", "<long>", "<end>"}},
        // The CR of a CR LF at the end of one piece of the file, its LF at the start of the next.
        {"CR LF across the pieces of the read", piece.left(64 * 1024 - 1) + "\r\nz\r\n", 70000,
         {QString::fromLatin1(piece.left(64 * 1024 - 1)), "z", "<end>"}},
        {"a line many pieces long", "a\n" + piece + piece + piece + "\nb", 100, {"a", "<long>", "b", "<end>"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(steps(c.bytes, c.maxLine), c.expected) << c.what;
}

TEST(BoundedLineReader, ACallerThatStopsAtALongLineReadsNoFurther)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("one-line.txt");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_TRUE(out.resize(50 * 1024 * 1024)); // sparse: one endless line of zero bytes
    out.close();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    BoundedLineReader lines(f, 4096);
    QByteArray line;
    EXPECT_EQ(lines.next(&line), BoundedLineReader::Step::TooLong);
    EXPECT_TRUE(line.isEmpty());
    EXPECT_LE(lines.position(), 64 * 1024) << "no more than one piece of the file was read";
}

// The system's own and the users' text files: a UTF-8 byte-order mark at the head is no part of
// the first line, and says the rest is UTF-8; without it the file is Latin-1.
TEST(TextFile, AByteOrderMarkIsReadPastAndTheRestReadAsUtf8)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.txt"));
    const struct {
        const char *name;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"no mark, Latin-1", "[Ser0ip]=caf\xE9\r\n\r\n", QStringLiteral("[Ser0ip]=caf\u00E9\r\n\r\n")},
        {"no mark, UTF-8 bytes stay Latin-1", "a\xC3\xA9\r\n", QStringLiteral("a\u00C3\u00A9\r\n")},
        {"mark", "\xEF\xBB\xBF[Ser0ip]=10.0.0.5\r\n\r\n", QStringLiteral("[Ser0ip]=10.0.0.5\r\n\r\n")},
        {"mark, UTF-8", "\xEF\xBB\xBF" "caf\xC3\xA9 \xE0\xA4\x96\r\n", QStringLiteral("caf\u00E9 \u0916\r\n")},
        {"mark, then no valid UTF-8", "\xEF\xBB\xBF" "caf\xE9\r\n", QStringLiteral("caf\u00E9\r\n")},
        {"mark only", "\xEF\xBB\xBF", QString()},
        {"a mark later on is text", "a\r\n\xEF\xBB\xBF" "b", QStringLiteral("a\r\n\u00EF\u00BB\u00BFb")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        {
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(c.bytes);
        }
        QString text;
        ASSERT_TRUE(readTextFile(path, &text));
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(textFileText(c.bytes), c.text);
        ASSERT_TRUE(readOwnTextFile(path, &text));
        EXPECT_FALSE(text.startsWith(QChar(0xFEFF)) || text.startsWith(QStringLiteral("\u00EF\u00BB\u00BF")));
    }
    QString text = QStringLiteral("left");
    EXPECT_FALSE(readTextFile(dir.filePath(QStringLiteral("missing.txt")), &text));
    EXPECT_TRUE(text.isEmpty());
}

// The system's own files written with textFileBytes come back from readTextFile as they were
// written, whatever they hold; a text that fits Latin-1 keeps its Latin-1 bytes.
TEST(TextFile, WhatTextFileBytesWritesTheReaderGivesBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("own.txt"));
    const struct {
        const char *name;
        QString text;
        bool latin1;
    } cases[] = {
        {"Latin-1", QStringLiteral("'NIFTY|25-Jan-2024','caf\u00E9',\r\n"), true},
        {"an apostrophe and Devanagari", QStringLiteral("'DR'S|\u0916\u093E',\r\n"), false},
        {"a CJK font name", QStringLiteral("StrikeList|\u6587\u6CC9\u9A5B,9,False,False,False,False,|0|\r\n\r\n"), false},
        {"Latin-1 that opens like a byte-order mark", QStringLiteral("\u00EF\u00BB\u00BFx\r\n"), false},
        {"a zero-width space", QStringLiteral("\u200B[Ser0ip]=10.9.9.9\r\n"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = textFileBytes(c.text);
        if (c.latin1) {
            EXPECT_EQ(bytes, c.text.toLatin1());
        }
        ASSERT_TRUE(writeFileAtomically(path, bytes));
        QString text;
        ASSERT_TRUE(readTextFile(path, &text));
        EXPECT_EQ(text, c.text);
    }
}

// Lines read one by one give what the whole file read and split gives, in both codes, and a line
// past the bound is passed over without being held.
TEST(TextFileLines, LinesAsTheWholeFileGivesThemAndLongOnesPassedOver)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lines.txt"));
    const QByteArray longLine(300, 'x');
    const struct {
        const char *name;
        QByteArray bytes;
        QStringList expected;
    } cases[] = {
        {"Latin-1, last line without its end", "[Ser0ip]=caf\xE9\r\n\r\n[Ser0db]=a=b", {"[Ser0ip]=caf\u00E9", "", "[Ser0db]=a=b"}},
        {"UTF-8 after a mark", "\xEF\xBB\xBF\xE2\x80\x8B[Ser0ip]=1\r\n\xE0\xA4\x96\n", {"\u200B[Ser0ip]=1", "\u0916"}},
        {"UTF-8 bytes without a mark stay Latin-1", "\xE2\x80\x8B" "a\r\n", {QString::fromLatin1("\xE2\x80\x8B" "a")}},
        {"a long line", "a\r\n" + longLine + "\r\nb\r\n", {"a", "<long 2>", "b"}},
        {"a long last line", "a\r\n" + longLine, {"a", "<long 2>"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFileAtomically(path, c.bytes));
        TextFileLines file(path, 256);
        ASSERT_TRUE(file.open());
        QStringList seen;
        QString line;
        for (int guard = 0; guard < 100; ++guard) {
            const TextFileLines::Step step = file.next(&line);
            if (step == TextFileLines::Step::End)
                break;
            ASSERT_NE(step, TextFileLines::Step::Error);
            seen << (step == TextFileLines::Step::TooLong ? QStringLiteral("<long %1>").arg(file.lineNumber()) : line);
        }
        EXPECT_EQ(seen, c.expected);
        if (!c.bytes.contains(longLine)) {
            QString text;
            ASSERT_TRUE(readTextFile(path, &text));
            EXPECT_EQ(seen, splitLines(text));
        }
    }
    TextFileLines missing(dir.filePath(QStringLiteral("missing.txt")), 256);
    QString error;
    EXPECT_FALSE(missing.open(&error));
    EXPECT_FALSE(error.isEmpty());
}

// What a write killed half way leaves beside the file: its name, ".kaviron-tmp-" and six letters
// or digits. Only such a plain file of the user's own goes; nothing that merely looks like one, and
// no file named as a copy made by Qt (or by an older build of the program) is, the name, "." and six
// letters: the user may name a file so.
TEST(LeftWriteCopies, OnlyPlainCopiesOfTheNamedFilesOfTheUsersOwnGo)
{
    QTemporaryDir dir;
    auto path = [&](const QString &name) { return dir.filePath(name); };
    auto plain = [&](const QString &name) { ASSERT_TRUE(writeFileAtomically(path(name), "[Key]=secret\r\n")); };
    const QString file = "KavironsettingsLive.txt";
    const QString copy = file + ".kaviron-tmp-";
    const QStringList go = {copy + "AbCdEf", copy + "qwer12"};
    QStringList stay = {file, file + ".AbCdEf", file + ".backup", file + ".before", file + ".BACKUP",
                        copy + "AbCdE", copy + "AbCdEfG", copy + "AbC-Ef", "X" + copy + "AbCdEf",
                        "KavironsettingsLiveXtxt.kaviron-tmp-AbCdEf", copy + "AbCdEf.txt", file + ".kaviron-tmpAbCdEf"};
    for (const QString &name : go + stay)
        plain(name);
    plain("outside.txt");
    ASSERT_TRUE(QFile::link(path("outside.txt"), path(copy + "LinkAb")));
    ASSERT_TRUE(QDir().mkpath(path(copy + "FolDer")));
    ASSERT_EQ(::link(QFile::encodeName(path("outside.txt")).constData(),
                     QFile::encodeName(path(copy + "HardLk")).constData()),
              0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(copy + "FifoAb")).constData(), 0600), 0);
    stay << copy + "LinkAb" << copy + "FolDer" << copy + "HardLk" << copy + "FifoAb" << "outside.txt";
    if (::geteuid() == 0) {
        plain(copy + "NobOdy");
        ASSERT_EQ(::chown(QFile::encodeName(path(copy + "NobOdy")).constData(), 65534, 65534), 0);
        stay << copy + "NobOdy";
    }

    QStringList failed;
    QStringList removed = removeLeftWriteCopies(dir.path(), QRegularExpression::escape(file), &failed);
    removed.sort();
    QStringList expected;
    for (const QString &name : go)
        expected << path(name);
    expected.sort();
    EXPECT_EQ(removed, expected);
    EXPECT_TRUE(failed.isEmpty());
    for (const QString &name : stay)
        EXPECT_TRUE(QFileInfo(path(name)).exists() || QFileInfo(path(name)).isSymLink()) << name.toStdString();
    EXPECT_EQ(QFile(path("outside.txt")).size(), 14);
    EXPECT_TRUE(removeLeftWriteCopies(dir.filePath("missing"), ".*").isEmpty());
}

// A replacing write killed half way (a child of the test dies of its file-size limit) leaves the
// copy the start looks for, and the file as it was.
TEST(LeftWriteCopies, TheCopyAKilledWriteLeavesIsTheOneLookedFor)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("Kavironsettings.txt");
    ASSERT_TRUE(writeFileAtomically(file, "[Key]=1\r\n"));
    QStringList made;
    for (int i = 0; i < 5; ++i)
        made << test::copyOfKilledWrite(file);
    EXPECT_EQ(test::readBytes(file), "[Key]=1\r\n");
    QStringList removed = removeLeftWriteCopies(dir.path(), "Kavironsettings\\.txt");
    removed.sort();
    made.sort();
    EXPECT_EQ(removed, made);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"Kavironsettings.txt"});
}

// The write itself: the file's permissions and links kept, nothing left behind when it cannot
// end, the file as it was.
TEST(ReplacingFile, ReplacesTheFileWholeOrLeavesItAsItWas)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("own.txt");
    test::writeBytes(file, "old\r\n");
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    ASSERT_TRUE(QFile::link(file, dir.filePath("link.txt")));
    ASSERT_TRUE(writeFileAtomically(dir.filePath("link.txt"), "new\r\n"));
    EXPECT_EQ(test::readBytes(file), "new\r\n");
    EXPECT_TRUE(QFileInfo(dir.filePath("link.txt")).isSymLink());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    {
        ReplacingFile cancelled(file);
        ASSERT_TRUE(cancelled.open(QIODevice::WriteOnly));
        EXPECT_TRUE(cancelled.fileName().startsWith(file + ".kaviron-tmp-")) << cancelled.fileName().toStdString();
        cancelled.write("half");
        cancelled.cancelWriting();
        EXPECT_FALSE(cancelled.commit());
        EXPECT_EQ(cancelled.errorString(), "Writing canceled by application");
    }
    {
        ReplacingFile dropped(file);
        ASSERT_TRUE(dropped.open(QIODevice::WriteOnly));
        dropped.write("half");
    } // never committed
    QString error;
    EXPECT_FALSE(writeFileAtomically(dir.filePath("no/such/folder.txt"), "x", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(test::readBytes(file), "new\r\n");
    QStringList names = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    EXPECT_EQ(names, QStringList({"link.txt", "own.txt"}));
}
