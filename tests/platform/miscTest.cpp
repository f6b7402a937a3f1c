#include "plat/msgbox.h"
#include "plat/olestr.h"
#include "plat/path.h"
#include "plat/settings.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

TEST(Path, Rule) {
    using namespace plat::path;
    EXPECT_EQ(fromOutside("C:\\img\\day1"), "C:/img/day1");
    EXPECT_EQ(join("/data/img", "fr0001.tif"), "/data/img/fr0001.tif");
    EXPECT_EQ(join("/data/img/", "fr0001.tif"), "/data/img/fr0001.tif");
    EXPECT_EQ(join("img\\", "\\x.bmp"), "img/x.bmp");
    EXPECT_EQ(join("", "x"), "x");
    EXPECT_EQ(join("/", "x"), "/x");
    EXPECT_EQ(folderOf("D:\\logs\\cq.log"), "D:\\logs\\");
    EXPECT_EQ(folderOf("/var/log/cq/x.log"), "/var/log/cq/");
    EXPECT_EQ(folderOf("x.log"), "");
    EXPECT_EQ(fileOf("a/b\\c.ini"), "c.ini");
    EXPECT_EQ(afterLastSeparator("a\\b/c"), 4u);
}

std::vector<std::string> traced;
int hookAnswer = 0;
std::string hookText;

TEST(MessageBox, HookOrDefaultButtonAndATraceLine) {
    plat::setTraceSink([](const char* l) { traced.push_back(l); });
    EXPECT_EQ(plat::messageBox("Paper jam", "Scanner", plat::MB_OK), plat::IDOK);
    EXPECT_EQ(plat::messageBox("Retry?", "Scanner", plat::MB_RETRYCANCEL), plat::IDRETRY);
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
    EXPECT_EQ(hookText, "Abort?");
    plat::setMessageBoxHook(nullptr);
    plat::setTraceSink(nullptr);
}

TEST(OleString, LengthPrefixedUtf16) {
    plat::OleString s = plat::oleStringFromBytes("CC\xe9"
                                                 "12");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(plat::oleStringLength(s), 5u);
    uint32_t bytes;
    memcpy(&bytes, reinterpret_cast<char*>(s) - 4, 4);
    EXPECT_EQ(bytes, 10u) << "the prefix counts bytes";
    EXPECT_EQ(std::u16string(s), u"CC\u00e912") << "bytes above 0x7f are Latin-1, not sign-extended";
    plat::oleStringFree(s);
    const char16_t withZero[] = {u'a', 0, u'b'};
    plat::OleString z = plat::oleStringAlloc(withZero, 3);
    EXPECT_EQ(plat::oleStringLength(z), 3u);
    EXPECT_EQ(z[1], 0);
    EXPECT_EQ(z[3], 0);
    plat::oleStringFree(z);
    EXPECT_EQ(plat::oleStringLength(nullptr), 0u);
    plat::oleStringFree(nullptr);
}

TEST(Settings, OverrideBeatsEnvironment) {
    setenv("CQ_TEST_SETTING", "env", 1);
    EXPECT_EQ(plat::setting("CQ_TEST_SETTING"), "env");
    plat::setSetting("CQ_TEST_SETTING", "override");
    EXPECT_EQ(plat::setting("CQ_TEST_SETTING"), "override");
    plat::setSetting("CQ_TEST_SETTING", nullptr);
    EXPECT_EQ(plat::setting("CQ_TEST_SETTING"), "env");
    unsetenv("CQ_TEST_SETTING");
    EXPECT_EQ(plat::setting("CQ_TEST_SETTING", "fallback"), "fallback");
}

} // namespace
