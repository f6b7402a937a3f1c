#include "frontExports.h"
#include "frontFixture.h"
#include "frontInit.h"

#include "plat/settings.h"

namespace {

using cqtest::contains;

class Interposition : public cqtest::FrontTest {};

// The test device library's cqStop calls its own cqGetStatus. Linked with -Bsymbolic, that call stays
// inside the library; without it, the front library's export of the same name would catch it.
TEST_F(Interposition, ALibrarysOwnCallsNeverPassTheFrontLibrary) {
    const struct {
        const char* library;
        bool caught;
    } cases[] = {{"cqtestdev", false}, {"cqtestdevnosym", true}};
    for (const auto& c : cases) {
        cqapi::frontReset();
        plat::setSetting("CQ_DEVICE_LIBRARY", c.library);
        ASSERT_EQ(cqInit(0), 1) << c.library;
        clearRecords();
        EXPECT_EQ(cqStop(), 1);
        auto lines = logTexts();
        EXPECT_TRUE(contains(lines, "CC cqStop"));
        EXPECT_EQ(contains(lines, "CC cqGetStatus"), c.caught) << c.library;
        EXPECT_TRUE(contains(deviceCalls(), "cqGetStatus null")) << c.library;
    }
}

} // namespace
