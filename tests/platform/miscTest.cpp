/*
 * Small platform helpers are checked against fixed values: path handling, message boxes,
 * length-prefixed UTF-16 strings, settings and the decoding of mixed UTF-8 and Latin-1 text. The
 * message box hook, the trace sink, the setting override and the environment variable outlive a
 * single call, so the tests that set them also clear them before they end.
 */
#include "plat/msgbox.h"
#include "plat/olestr.h"
#include "plat/path.h"
#include "plat/settings.h"
#include "plat/text.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

TEST(Path, Rule) {
    using namespace plat::path;
    EXPECT_EQ(fromOutside("C:\\img\\day1"), "C:/img/day1");
    // join puts exactly one slash between the parts, whether neither, one or both bring a
    // separator, and an empty folder adds none, so the name stays relative.
    EXPECT_EQ(join("/data/img", "fr0001.tif"), "/data/img/fr0001.tif");
    EXPECT_EQ(join("/data/img/", "fr0001.tif"), "/data/img/fr0001.tif");
    EXPECT_EQ(join("img\\", "\\x.bmp"), "img/x.bmp");
    EXPECT_EQ(join("", "x"), "x");
    EXPECT_EQ(join("/", "x"), "/x");
    // folderOf leaves the separators as they came and keeps the last one, so a file name can be
    // appended directly. A bare name has the folder "".
    EXPECT_EQ(folderOf("D:\\logs\\cq.log"), "D:\\logs\\");
    EXPECT_EQ(folderOf("/var/log/cq/x.log"), "/var/log/cq/");
    EXPECT_EQ(folderOf("x.log"), "");
    EXPECT_EQ(fileOf("a/b\\c.ini"), "c.ini");
    // Both kinds of separator count: in a\b/c the last one is at index 3, so the name starts at 4.
    EXPECT_EQ(afterLastSeparator("a\\b/c"), 4u);
}

// The lambdas given to the sink and the hook capture nothing, so what they record or answer has to
// live outside the test function.
std::vector<std::string> traced;
int hookAnswer = 0;
std::string hookText;

TEST(MessageBox, HookOrDefaultButtonAndATraceLine) {
    plat::setTraceSink([](const char* l) { traced.push_back(l); });
    EXPECT_EQ(plat::messageBox("Paper jam", "Scanner", plat::MB_OK), plat::IDOK);
    EXPECT_EQ(plat::messageBox("Retry?", "Scanner", plat::MB_RETRYCANCEL), plat::IDRETRY);
    // Without a hook the answer is the default button, the first one unless a flag picks another:
    // the third of Yes, No, Cancel is Cancel.
    EXPECT_EQ(plat::messageBox("Go?", "Scanner", plat::MB_YESNOCANCEL | plat::MB_DEFBUTTON3), plat::IDCANCEL);
    EXPECT_EQ(plat::messageBox("Go?", "Scanner", plat::MB_YESNO | plat::MB_DEFBUTTON2), plat::IDNO);
    ASSERT_EQ(traced.size(), 4u);
    EXPECT_EQ(traced[0], "MessageBox [Scanner] Paper jam");
    plat::setMessageBoxHook([](const char* text, const char*, unsigned) {
        hookText = text;
        return hookAnswer;
    });
    hookAnswer = plat::IDABORT;
    EXPECT_EQ(plat::messageBox("Abort?", nullptr, plat::MB_ABORTRETRYIGNORE), plat::IDABORT);
    // Abort is also the first button of its box, so the recorded text is what shows that the hook
    // was asked.
    EXPECT_EQ(hookText, "Abort?");
    plat::setMessageBoxHook(nullptr);
    plat::setTraceSink(nullptr);
}

TEST(OleString, LengthPrefixedUtf16) {
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // the 1 and 2 would become part of \xe9.
    plat::OleString s = plat::oleStringFromBytes("CC\xe9"
                                                 "12");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(plat::oleStringLength(s), 5u);
    uint32_t bytes;
    // The length sits in the four bytes before the first character, as in a BSTR. It counts bytes
    // without the terminator: five characters of two bytes give 10.
    memcpy(&bytes, reinterpret_cast<char*>(s) - 4, 4);
    EXPECT_EQ(bytes, 10u) << "the prefix counts bytes";
    EXPECT_EQ(std::u16string(s), u"CC\u00e912") << "bytes above 0x7f are Latin-1, not sign-extended";
    plat::oleStringFree(s);
    const char16_t withZero[] = {u'a', 0, u'b'};
    // The length is passed in, so the zero in the middle is ordinary content; z[3] is the
    // terminator added after the three counted characters.
    plat::OleString z = plat::oleStringAlloc(withZero, 3);
    EXPECT_EQ(plat::oleStringLength(z), 3u);
    EXPECT_EQ(z[1], 0);
    EXPECT_EQ(z[3], 0);
    plat::oleStringFree(z);
    // A null string counts as an empty one, and freeing it does nothing.
    EXPECT_EQ(plat::oleStringLength(nullptr), 0u);
    plat::oleStringFree(nullptr);
}

TEST(Settings, OverrideBeatsEnvironment) {
    setenv("CQ_TEST_SETTING", "env", 1);
    EXPECT_EQ(plat::setting("CQ_TEST_SETTING"), "env");
    plat::setSetting("CQ_TEST_SETTING", "override");
    EXPECT_EQ(plat::setting("CQ_TEST_SETTING"), "override");
    // Null takes the override away instead of storing an empty value, so the environment shows
    // through again. The fallback comes last, once neither is set.
    plat::setSetting("CQ_TEST_SETTING", nullptr);
    EXPECT_EQ(plat::setting("CQ_TEST_SETTING"), "env");
    unsetenv("CQ_TEST_SETTING");
    EXPECT_EQ(plat::setting("CQ_TEST_SETTING", "fallback"), "fallback");
}

// The characters a handed-over text holds: UTF-8 where its bytes are valid UTF-8, else each byte its
// Latin-1 character.
TEST(Text, Utf8WithLatin1Bytes) {
    struct Case {
        const char* bytes;
        std::u32string characters;
    } cases[] = {
        {"", U""},
        {"abc", U"abc"},
        {"\xC2\xBF" "Est\xC3\xA1?", U"\u00BFEst\u00E1?"},     // UTF-8
        {"\xBF" "Est\xE1?", U"\u00BFEst\u00E1?"},             // the same text in Latin-1
        {"\xE2\x82\xAC \xF0\x9F\x99\x82", U"\u20AC \U0001F642"},
        {"\xC3", U"\u00C3"},                                  // cut short at the end
        {"\xC3" "A", U"\u00C3A"},                             // no continuation
        {"\xE1\xBF", U"\u00E1\u00BF"},                        // Latin-1 letters that look like a sequence start
        {"\xE2\x82", U"\u00E2\u0082"},                        // a sequence cut short
        {"\xC0\x80", U"\u00C0\u0080"},                        // an overlong form
        {"\xED\xA0\x80", U"\u00ED\u00A0\u0080"},              // a surrogate
        {"\xF4\x90\x80\x80", U"\u00F4\u0090\u0080\u0080"},    // beyond U+10FFFF
        {"\x80\xFF", U"\u0080\u00FF"},
    };
    for (const Case& c : cases) {
        const std::string_view t = c.bytes;
        std::u32string read;
        std::string again;
        for (size_t at = 0; at < t.size();) {
            const size_t before = at;
            // nextCharacter moves at past what it used: a whole valid UTF-8 sequence, or else a
            // single byte. For C3 followed by A it takes C3 alone as U+00C3, and the A is read in
            // the next round.
            read.push_back(plat::nextCharacter(t, at));
            // If nothing were consumed, the loop would never end; the ASSERT leaves the test
            // instead.
            ASSERT_GT(at, before) << ::testing::PrintToString(c.bytes);
            plat::appendUtf8(again, read.back());
        }
        EXPECT_EQ(read, c.characters) << "bytes " << ::testing::PrintToString(c.bytes);
        // Written out in UTF-8, the text reads back as the same characters.
        std::u32string back;
        // Bytes first read as Latin-1 are now valid sequences, for example BF has become C2 BF, so
        // this pass takes the UTF-8 route to the same characters.
        for (size_t at = 0; at < again.size();) back.push_back(plat::nextCharacter(again, at));
        EXPECT_EQ(back, c.characters) << ::testing::PrintToString(c.bytes);
    }
}

} // namespace
