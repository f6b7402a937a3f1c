/*
 * Tests two ways of splitting text into tokens. mparse keeps its token array and separator mode
 * between calls, so the tests restore the mode, detach the array or provoke an allocation failure
 * to see how that state behaves. splitTokens fills a vector supplied by the caller and must leave
 * mparse's last result alone.
 */
#include "tokens.h"
#include "allocator.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Runs mparse on a writable, terminated copy, since it takes a non-const buffer. The tokens are
// copied into strings before the buffer goes out of scope, and the separator mode is set back to 0
// because it outlives the call.
std::vector<std::string> split(const std::string& text, const char* seps, bool single) {
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    mparse_single_sep_mode(single);
    char** tokens = nullptr;
    int n = mparse(buf.data(), seps, &tokens);
    mparse_single_sep_mode(0);
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i)
        out.emplace_back(tokens[i]);
    EXPECT_EQ(tokens[n], nullptr) << "the array ends with a null pointer";
    return out;
}

using V = std::vector<std::string>;

// In single mode each separator ends a token, so leading and doubled ones give empty tokens, but a
// trailing one adds none. Otherwise runs of separators count as one. With no separators the whole
// text is one token.
TEST(Mparse, Table) {
    const struct {
        const char* text;
        const char* seps;
        bool single;
        V expected;
    } cases[] = {
        {"  a  b ", " ", false, {"a", "b"}},
        {"a  b", " ", true, {"a", "", "b"}},
        {" a", " ", true, {"", "a"}},
        {"a ", " ", true, {"a"}},
        {"a ", " ", false, {"a"}},
        {"", " ", false, {}},
        {"   ", " ", false, {}},
        {"k=v\tw", "=\t", false, {"k", "v", "w"}},
        {"1::2:3", ":", false, {"1", "2", "3"}},
        {"1::2:3", ":", true, {"1", "", "2", "3"}},
        {"word", "", false, {"word"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(split(c.text, c.seps, c.single), c.expected) << '"' << c.text << '"';
}

// A missing text or separator list counts as zero tokens, not as the -1 of a failed allocation.
TEST(Mparse, NullArguments) {
    char text[] = "a b";
    char** tokens = nullptr;
    EXPECT_EQ(mparse(nullptr, " ", &tokens), 0);
    EXPECT_EQ(mparse(text, nullptr, &tokens), 0);
}

TEST(Mparse, GrowsPastHundredsOfTokens) {
    std::string text;
    for (int i = 0; i < 250; ++i)
        text += std::to_string(i) + " ";
    V tokens = split(text, " ", false);
    ASSERT_EQ(tokens.size(), 250u);
    EXPECT_EQ(tokens[0], "0");
    EXPECT_EQ(tokens[249], "249");
}

TEST(Mparse, ForgetHandsTheArrayToTheCaller) {
    char first[] = "x y z";
    char second[] = "p q";
    char** kept = nullptr;
    ASSERT_EQ(mparse(first, " ", &kept), 3);
    // After this call mparse no longer owns the array, so the next split must use another and the
    // caller frees this one with Lfree.
    mparseForget();
    char** next = nullptr;
    ASSERT_EQ(mparse(second, " ", &next), 2);
    EXPECT_NE(kept, next);
    EXPECT_STREQ(kept[0], "x");
    EXPECT_STREQ(kept[2], "z");
    Lfree(kept);
}

// The number of allocations still to be refused; once it reaches 0, failingAlloc passes requests
// on to malloc.
int failuresLeft = 0;
void* failingAlloc(size_t n) {
    if (failuresLeft > 0) {
        --failuresLeft;
        return nullptr;
    }
    return std::malloc(n);
}

TEST(Mparse, FirstAllocationFailure) {
    // Drops an array left by an earlier test; with one at hand, mparse might not allocate at all
    // and the failure would not occur.
    mparseForget();
    allocSetTestAllocator(failingAlloc);
    failuresLeft = 1;
    char text[] = "a b";
    char** tokens = nullptr;
    EXPECT_EQ(mparse(text, " ", &tokens), -1);
    allocSetTestAllocator(nullptr);
    // The failed call must not leave mparse unusable: with the normal allocator back, the same
    // text splits again.
    char again[] = "a b";
    EXPECT_EQ(mparse(again, " ", &tokens), 2);
}

TEST(SplitTokens, SharesNothingWithMparse) {
    char shared[] = "one two";
    char** tokens = nullptr;
    ASSERT_EQ(mparse(shared, " ", &tokens), 2);
    char own[] = "a;b;c";
    std::vector<char*> mine;
    EXPECT_EQ(splitTokens(own, ";", false, mine), 3);
    // The earlier tokens must still be readable, including the null pointer that ends the array.
    EXPECT_STREQ(tokens[0], "one");
    EXPECT_STREQ(tokens[1], "two");
    EXPECT_EQ(tokens[2], nullptr);
}

} // namespace
