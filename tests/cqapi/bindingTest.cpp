/*
 * Checks how the front library binds the entries of a device library, and what its calls answer
 * when an entry is missing or nothing could be loaded. Each test names a library in
 * CQ_DEVICE_LIBRARY before cqInit, then compares the front library's log with the calls that the
 * device library recorded. Clearing the records after cqInit keeps the lines of the binding apart
 * from those of the calls tested.
 */
#include "frontExports.h"
#include "frontFixture.h"

#include "plat/settings.h"

namespace {

using cqtest::contains;
using cqtest::indexOf;

class Binding : public cqtest::FrontTest {};

void intCallback(int) {}

// Each miss is traced by its kind: plain, "dyn_" for the marked names, the display call by its own
// text, and none at all for the quiet names.
TEST_F(Binding, TracesEveryMissingName) {
    plat::setSetting("CQ_DEVICE_LIBRARY", "cqtestdevpartial");
    ASSERT_EQ(cqInit(0), 1);
    auto errors = logTexts(1);
    for (const char* what :
         {"GetProcAddress(dyn_cqStart)", "GetProcAddress(cqStop)", "GetProcAddress(_cqCloseDisplay)",
          "GetProcAddress(cqIsCodelineBadge)", "GetProcAddress(cqOnRawImage)"}) {
        int at = indexOf(errors, std::string("Error API     ") + what);
        ASSERT_GE(at, 0) << what;
        EXPECT_EQ(errors[at + 1], "    code =    127");
        EXPECT_EQ(errors[at + 2].rfind("    message= ", 0), 0u);
    }
    // The count closes the gap left by the list above: with five names found and five misses in
    // all, no unlisted name can have failed.
    int misses = 0;
    for (const std::string& line : errors) {
        misses += line.rfind("Error API", 0) == 0;
        EXPECT_EQ(line.find("FastSort"), std::string::npos) << line;
    }
    EXPECT_EQ(misses, 5);
    EXPECT_EQ(errors.back(), "cqbridge.dll load ok");
}

TEST_F(Binding, AMissingEntryAnswersItsUnboundResult) {
    plat::setSetting("CQ_DEVICE_LIBRARY", "cqtestdevpartial");
    ASSERT_EQ(cqInit(0), 1);
    clearRecords();
    EXPECT_EQ(cqStop(), 0);
    EXPECT_EQ(cqStart(), 0);
    EXPECT_EQ(cqOnRawImage(0, nullptr), 0);
    // cqOnError is present in this library, so it answers 1 and is the one call recorded below.
    EXPECT_EQ(cqOnError(intCallback), 1);
    EXPECT_EQ(logTexts(),
              (std::vector<std::string>{"CC cqStop", "CC cqStart", "CC cqOnRawImage", "CC cqOnError"}));
    auto calls = deviceCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rfind("cqOnError 0x", 0), 0u);
}

TEST_F(Binding, ALibraryThatCannotBeLoaded) {
    plat::setSetting("CQ_DEVICE_LIBRARY", "cqnosuchdevice");
    EXPECT_EQ(cqInit(0), 0);
    auto errors = logTexts(1);
    EXPECT_TRUE(contains(errors, "cqbridge.dll load failure"));
    EXPECT_TRUE(contains(errors, "Error API     LoadLibrary(cqnosuchdevice)"));
    clearRecords();
    EXPECT_EQ(cqStop(), 0);
    EXPECT_EQ(logTexts(), std::vector<std::string>{"CC cqStop"});
}

} // namespace
