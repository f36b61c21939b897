#include "core/textfile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
