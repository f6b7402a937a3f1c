// The application's view: the front library finds the simulated scanner, binds the real device library
// and forwards the calls to it.
#include "frontLibraryFixture.h"

#include "cqstatus.h"
#include "plat/module.h"

#include <gtest/gtest.h>
#include <string>

namespace {

class EndToEnd : public cqtest::FrontLibraryFixture {
  protected:
    void SetUp() override {
        FrontLibraryFixture::SetUp();
        if (HasFatalFailure()) return;
        front = plat::loadModule("cqapi");
        ASSERT_NE(front, nullptr) << plat::lastModuleError();
    }
    template <class F>
    F entry(const char* name) {
        auto f = reinterpret_cast<F>(plat::moduleSymbol(front, name));
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
    void* front = nullptr;
};

TEST_F(EndToEnd, InitInquiryAndStatusThroughTheFrontLibrary) {
    auto cqInit = entry<int (*)(int)>("cqInit");
    auto cqInquiry = entry<int (*)(char*)>("cqInquiry");
    auto cqGetStatus = entry<int (*)(DeviceStatus*)>("cqGetStatus");
    ASSERT_EQ(cqInit(-1), 1);
    char text[1024] = {};
    ASSERT_EQ(cqInquiry(text), 1);
    EXPECT_NE(std::string(text).find("BRIVAN Revision HW: 01.00 - SW: 02.05"), std::string::npos) << text;
    sim().setStatusOverride(DOC_IN_FEEDER, 0);
    DeviceStatus s{};
    EXPECT_EQ(cqGetStatus(&s), DOC_IN_FEEDER);
    std::string frontLog = cqtest::readFile(root() + "/CQAPI.LOG");
    EXPECT_NE(frontLog.find("cqInquiry"), std::string::npos) << frontLog;
    std::string deviceLog = cqtest::readFile(root() + "/default.log");
    EXPECT_NE(deviceLog.find("cqInit"), std::string::npos);
    EXPECT_NE(deviceLog.find("Lib: LYRAX - BRIVAN USB API-32 V2.35 (08-09-2008)"), std::string::npos);
}

} // namespace
