// The language run-time's conversions and text functions, as the component relies on them.
#include "com/vb.h"
#include "com/error.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace com::vb;

// Leading blanks are skipped and reading stops at the first character that cannot continue the
// number. "1e" gives 1 because an exponent needs digits, and "- 3" gives 0 because the blank cuts
// the sign off.
TEST(Val, ReadsTheLongestLeadingNumber) {
    const std::pair<const char*, double> cases[] = {
        {"12abc", 12}, {"2.5", 2.5}, {"  7", 7},   {"-3", -3}, {"", 0},    {"abc", 0},
        {"1e3", 1000}, {"1e", 1},    {".5x", 0.5}, {"+4.", 4}, {"- 3", 0}, {"32767", 32767},
    };
    for (auto [text, value] : cases)
        EXPECT_DOUBLE_EQ(val(text), value) << text;
    // Too large a number becomes infinity and raises no error.
    EXPECT_TRUE(std::isinf(val("1e999")));
}

// Blanks around the number are accepted, anything else left over gives an empty result, where val
// would return the leading part.
TEST(ParseNumber, TakesTheWholeTextOnly) {
    EXPECT_DOUBLE_EQ(*parseNumber(" 000012345 "), 12345);
    EXPECT_DOUBLE_EQ(*parseNumber("-1.25"), -1.25);
    for (const char* bad : {"", " ", "12a45", "1,5", "1 2", "--1"})
        EXPECT_FALSE(parseNumber(bad)) << bad;
}

// The range is checked on the rounded value: 32767.4 becomes 32767 and fits, while 32767.5 goes to
// the even 32768 and overflows.
TEST(RoundInteger, SendsHalvesToTheEvenNeighbourAndStopsAtTheRange) {
    const std::pair<double, int> cases[] = {{2.5, 2},   {3.5, 4},    {-2.5, -2},
                                            {-3.5, -4}, {2.4999, 2}, {32767.4, 32767}};
    for (auto [v, r] : cases)
        EXPECT_EQ(roundInteger(v), r) << v;
    for (double v : {32767.5, -32768.6, 40000.0, 1e300}) {
        try {
            roundInteger(v);
            ADD_FAILURE() << v;
        } catch (const com::Error& e) {
            EXPECT_EQ(e.number(), com::kErrOverflow);
        }
    }
}

TEST(ParseDate, ReadsDayFirstWithoutTheLocale) {
    const double dec31 = dateSerial(1999, 12, 31);
    // Day 0 is 30 December 1899. A hundred years with 24 leap days make 36524, and one more day
    // gives 36525.
    EXPECT_EQ(dec31, 36525);
    // Two-digit years split between 29 and 30: 29 means 2029, 30 means 1930.
    const std::pair<const char*, double> good[] = {
        {"311299", dec31},
        {"31121999", dec31},
        {"31/12/99", dec31},
        {" 31-12-1999 ", dec31},
        {"1.2.29", dateSerial(2029, 2, 1)},
        {"1/2/30", dateSerial(1930, 2, 1)},
        {"29/02/2000", dateSerial(2000, 2, 29)},
    };
    for (auto [text, d] : good)
        EXPECT_EQ(parseDate(text), d) << text;
    // Refused are days the month lacks (1900 was no leap year), missing parts, three-digit years,
    // mixed separators and runs of seven digits.
    for (const char* bad :
         {"310299", "29/02/1900", "31/12", "31/12/199", "31-12/99", "3112999", "", "00/01/99", "aa/bb/cc"})
        EXPECT_FALSE(parseDate(bad)) << bad;
    EXPECT_EQ(formatDate(dec31 + 0.5), "31/12/1999 12:00:00");
}

// Positions count characters, not bytes: the # after "ñ" is at 2. Zero means not found.
TEST(TextFunctions, CountCharactersFromOne) {
    EXPECT_EQ(inStr("ab#c#", '#'), 3u);
    EXPECT_EQ(inStr("ñ#", '#'), 2u);
    EXPECT_EQ(inStr("abc", '#'), 0u);
    EXPECT_EQ(mid("+1234#", 2, 4), "1234");
    EXPECT_EQ(mid("abc", 4), "");
    EXPECT_EQ(mid("ñandú", 2, 3), "and");
    EXPECT_EQ(left("ñandú", 10), "ñandú");
    EXPECT_EQ(left("abc", 0), "");
    EXPECT_EQ(ltrim("  a b "), "a b ");
    EXPECT_EQ(trim("  a b "), "a b");
    EXPECT_TRUE(isBlank("   "));
    EXPECT_FALSE(isBlank(" x "));
    // A start of 0 or a negative length raises an error, whereas a start past the end gives an
    // empty text. The plus turns each lambda into a plain function pointer, so the list has one
    // element type.
    for (auto f : {+[] { mid("abc", 0); }, +[] { mid("abc", 1, -1); }, +[] { left("abc", -1); }}) {
        try {
            f();
            ADD_FAILURE();
        } catch (const com::Error& e) {
            EXPECT_EQ(e.number(), com::kErrInvalidCall);
        }
    }
}
