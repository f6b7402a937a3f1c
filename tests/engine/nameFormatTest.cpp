/*
 * Checks that a printf-style name pattern is expanded only if it holds at most one plain integer
 * conversion. nameFormatValid judges the pattern alone; nameFormat refuses the same patterns and
 * otherwise returns the expanded name or writes it into a buffer of given size.
 */
#include "nameFormat.h"

#include <gtest/gtest.h>

namespace {

TEST(NameFormat, Accepted) {
    const struct {
        const char* pattern;
        long value;
        const char* expected;
    } cases[] = {
        {"fr%04d", 12, "fr0012"},
        {"ba%04d", 12345, "ba12345"},
        {"img", 5, "img"},
        {"%d", -3, "-3"},
        {"100%%_%02x", 255, "100%_ff"},
        {"%-5d|", 7, "7    |"},
        {"%+d", 4, "+4"},
        {"%i", 9, "9"},
        {"%08X", 48879, "0000BEEF"},
        {"%%d", 1, "%d"},
        {"", 1, ""},
        {"%o", 8, "10"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(nameFormatValid(c.pattern)) << c.pattern;
        auto r = nameFormat(c.pattern, c.value);
        ASSERT_TRUE(r) << c.pattern;
        EXPECT_EQ(*r, c.expected) << c.pattern;
    }
}

TEST(NameFormat, HostilePatternsRefused) {
    const char* hostile[] = {
        "%s",  "%n",   "fr%04d%s", "%d%d", "%p",  "%x%n", "%.1000d", "%1000d", "%ld",     "%lld",
        "%*d", "%4$d", "%",        "ab%",  "%04", "%f",   "%c",      "%hhn",   "%99999d", "%-0+ #-0+ #d",
    };
    for (const char* p : hostile) {
        EXPECT_FALSE(nameFormatValid(p)) << p;
        EXPECT_FALSE(nameFormat(p, 1)) << p;
    }
    EXPECT_FALSE(nameFormatValid(nullptr));
}

TEST(NameFormat, BoundedByTheDestination) {
    char small[8];
    EXPECT_TRUE(nameFormat(small, sizeof small, "fr%04d", 12));
    EXPECT_STREQ(small, "fr0012");
    // Eight bytes hold seven characters and the terminator. The failed call leaves an empty
    // string, not a cut name or the fr0012 from before.
    EXPECT_FALSE(nameFormat(small, sizeof small, "front%04d", 12)) << "9 characters do not fit in 8 bytes";
    EXPECT_STREQ(small, "");
    EXPECT_FALSE(nameFormat(small, 0, "a", 1));
    // An empty name still needs one byte for its terminator, so a buffer of size 1 is just enough.
    char tiny[1];
    EXPECT_TRUE(nameFormat(tiny, 1, "", 1));
}

} // namespace
