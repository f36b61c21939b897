/*
 * Checks that shownItems gives back a list of up to 20 items unchanged, and for a longer one its
 * first 20 items followed by one line that counts the rest.
 */
#include "core/shownitems.h"

#include <gtest/gtest.h>

using kav::shownItems;

TEST(ShownItems, AListLongerThanTheBoxTakesIsCutAndCounted)
{
    struct Case {
        int items;
        int shown;
        const char *last;
    };
    // With 1000 items, 20 are shown and the last line counts 1000 - 20 = 980 more, so there are 21
    // lines.
    const Case cases[] = {
        {0, 0, nullptr},
        {1, 1, "item 1"},
        {20, 20, "item 20"},
        {21, 21, "and 1 more, listed in the log"},
        {1000, 21, "and 980 more, listed in the log"},
    };
    for (const Case &c : cases) {
        QStringList items;
        for (int i = 1; i <= c.items; ++i)
            items << QStringLiteral("item %1").arg(i);
        const QStringList lines = shownItems(items);
        SCOPED_TRACE(c.items);
        ASSERT_EQ(lines.size(), c.shown);
        // A null last marks the empty list, which has no line to compare.
        if (c.last) {
            EXPECT_EQ(lines.last(), QString::fromLatin1(c.last));
        }
        // The items shown are the first ones, in their order.
        for (int i = 0; i < std::min(c.items, 20); ++i)
            EXPECT_EQ(lines[i], items[i]);
    }
}
