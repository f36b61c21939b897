#include "core/textfile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kav;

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
