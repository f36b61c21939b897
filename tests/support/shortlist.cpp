/*
 * Helpers for tests of boxes that list many items: numbered names to list, a check that a box
 * names only the first kItemsShown of them with a count of the rest, and the log's text in which
 * to find them all.
 */
#include "support/shortlist.h"

#include "core/shownitems.h"
#include "support/fixtures.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace kav::test {

QStringList numberedNames(const QString &stem, int n)
{
    QStringList names;
    for (int i = 1; i <= n; ++i)
        names << stem + QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
    return names;
}

void expectShortList(const QString &box, const QStringList &items, const QString &log)
{
    ASSERT_GT(items.size(), kItemsShown);
    // Counts lines whatever their ending, with CRLF taken as one break.
    const qsizetype lines = box.split(QRegularExpression(QStringLiteral("\r\n|\r|\n"))).size();
    EXPECT_LE(lines, 40) << box.toStdString();
    qsizetype named = 0;
    qsizetype at = 0;
    for (const QString &item : items) {
        const qsizetype found = box.indexOf(item);
        if (found < 0)
            continue;
        ++named;
        // Found positions may not go back, so the items the box names appear in the same order as
        // in `items`.
        EXPECT_GE(found, at) << item.toStdString() << " out of its order";
        at = found;
    }
    EXPECT_EQ(named, kItemsShown) << box.toStdString();
    for (qsizetype i = 0; i < kItemsShown; ++i)
        EXPECT_TRUE(box.contains(items[i])) << "the first ones are named: " << items[i].toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("and %1 more, listed in the log").arg(items.size() - kItemsShown)))
        << box.toStdString();
    qsizetype logged = 0;
    for (const QString &item : items)
        logged += log.contains(item) ? 1 : 0;
    EXPECT_EQ(logged, items.size()) << "every item is in the log";
}

QString logText(const QString &logFile)
{
    return QString::fromLatin1(readBytes(logFile));
}

} // namespace kav::test
